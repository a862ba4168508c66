#pragma once
// Events that a sender asked to be kept for a window until its page says it has handled them.
// The web process can die with events its pages were given but had not made lasting yet; the page
// that comes back in the same window is handed what is still kept, in the order it was sent.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"

namespace platform {

class KeptEvents {
public:
    // The event that carries a kept event to its page: {seq, event, sender, payload}.
    static constexpr const char* kEvent = "app:kept";
    // Past this many bytes kept for one window its oldest events are let go: a page that never
    // says it has handled them must not grow the program without end.
    static constexpr std::size_t kMaxBytesPerWindow = std::size_t{128} << 20;

    explicit KeptEvents(std::size_t max_bytes_per_window = kMaxBytesPerWindow) : max_bytes_(max_bytes_per_window) {}

    // Keeps one event for the window `label` and answers the script that delivers it. The
    // payload is its JSON text, written once by the caller; `sender` is the label of the window
    // that sent it. An event the window's page said it does not take is delivered, not kept.
    std::string keep(const std::string& label, const std::string& event, std::string payload_json,
                     const std::string& sender);
    // The window's page takes only the kept events of these names: those of other names that
    // are kept for it go, and later ones are not kept.
    void takes(const std::string& label, const std::vector<std::string>& names);
    // What is kept for the window, oldest first: [{seq, event, sender, payload}].
    Json backlog(const std::string& label) const;
    // The window's page has handled every event up to `seq`: they are let go.
    void handled(const std::string& label, std::uint64_t seq);
    // The window is gone, and with it what was kept for it.
    void forget(const std::string& label);
    std::size_t count(const std::string& label) const;
    bool empty() const;
    // Everything kept, for a later run of the program: [{label, event, sender, payload}], the
    // payload as its JSON text, oldest first.
    Json snapshot() const;
    // Keeps again what a snapshot holds, after what is kept now; entries not of its form are
    // left out.
    void restore(const Json& snapshot);
    // What is kept for the window in bytes, its texts and the entries that hold them.
    std::size_t bytes(const std::string& label) const;

private:
    struct Entry {
        std::uint64_t seq;
        std::string event;
        std::string sender;
        std::string payload_json;
        std::size_t bytes() const;
    };
    struct Queue {
        std::deque<Entry> entries;
        std::size_t bytes = 0;
        std::optional<std::set<std::string>> taken;  // the names the page takes, once it said
    };
    void drop_front(Queue& queue);

    std::size_t max_bytes_;
    std::map<std::string, Queue> queues_;
    std::uint64_t last_seq_ = 0;
};

}  // namespace platform
