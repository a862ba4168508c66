#pragma once
// The web process's last crashes in a row: the wait before the views are made again on a new one,
// and the crash loop after which they are not. Carried over a restart of the program itself (in
// the environment), so that a loop across restarts ends too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class CrashHistory {
public:
    // Crashes less than this apart are in a row.
    static constexpr std::int64_t kInARowMs = 5000;
    // The crash in a row that ends the program.
    static constexpr std::size_t kLoopCrashes = 4;
    // The environment variable that carries the history into the restarted program.
    static constexpr const char* kEnvironment = "PINORA_WEB_PROCESS_CRASHES";

    // Times are of the monotonic clock, in milliseconds (it runs on across an exec).
    void crashed(std::int64_t now_ms);
    std::size_t in_a_row() const { return times_.size(); }
    bool loop() const { return times_.size() >= kLoopCrashes; }
    // How long to wait before making the views again after the last crash: none after a first
    // one, then longer after each in a row.
    unsigned back_off_ms() const;

    // The history as the environment carries it, and back.
    std::string text() const;
    static CrashHistory from_text(const std::string& text);

private:
    std::vector<std::int64_t> times_;
};

}  // namespace platform
