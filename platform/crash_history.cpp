/*
 * Keeps the times of crashes in a row and starts over after a gap of kInARowMs or more; the
 * back-off wait and the comma-separated environment text both come from that list.
 */
#include "platform/crash_history.h"

#include <charconv>

namespace platform {

void CrashHistory::crashed(std::int64_t now_ms) {
    if (!times_.empty() && now_ms - times_.back() >= kInARowMs) times_.clear();
    times_.push_back(now_ms);
}

unsigned CrashHistory::back_off_ms() const {
    if (times_.size() <= 1) return 0;
    // Two crashes give 1000 << 0 = 1 s, and three give 2 s.
    return 1000u << (times_.size() - 2);  // 1 s, 2 s, ...
}

std::string CrashHistory::text() const {
    std::string out;
    for (std::int64_t t : times_) out += (out.empty() ? "" : ",") + std::to_string(t);
    return out;
}

CrashHistory CrashHistory::from_text(const std::string& text) {
    CrashHistory history;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        std::int64_t t = 0;
        auto [next, error] = std::from_chars(p, end, t);
        // A malformed number or separator throws away the whole history.
        if (error != std::errc() || (next != end && *next != ',')) return {};
        history.crashed(t);
        p = next == end ? end : next + 1;
    }
    return history;
}

}  // namespace platform
