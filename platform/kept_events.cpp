#include "platform/kept_events.h"

#include <cstdio>

#include "platform/event_script.h"

namespace platform {

std::string KeptEvents::keep(const std::string& label, const std::string& event, std::string payload_json) {
    Queue& queue = queues_[label];
    const std::uint64_t seq = ++last_seq_;
    std::string wrapped = "{\"seq\":" + std::to_string(seq) + ",\"event\":" + dump_json(event) +
                          ",\"payload\":" + payload_json + "}";
    queue.bytes += payload_json.size();
    queue.entries.push_back(Entry{seq, event, std::move(payload_json)});
    std::size_t let_go = 0;
    for (; queue.bytes > max_bytes_ && queue.entries.size() > 1; ++let_go) drop_front(queue);
    if (let_go)
        std::fprintf(stderr, "%zu events kept for %s let go: its page has not handled them\n", let_go, label.c_str());
    return event_script_of_text(kEvent, wrapped);
}

Json KeptEvents::backlog(const std::string& label) const {
    Json out = Json::array();
    auto it = queues_.find(label);
    if (it == queues_.end()) return out;
    for (const Entry& e : it->second.entries) {
        std::optional<Json> payload = parse_page_json(e.payload_json);
        out.push_back(Json{{"seq", e.seq}, {"event", e.event}, {"payload", payload ? std::move(*payload) : Json()}});
    }
    return out;
}

void KeptEvents::handled(const std::string& label, std::uint64_t seq) {
    auto it = queues_.find(label);
    if (it == queues_.end()) return;
    Queue& queue = it->second;
    while (!queue.entries.empty() && queue.entries.front().seq <= seq) drop_front(queue);
    if (queue.entries.empty()) queues_.erase(it);
}

void KeptEvents::forget(const std::string& label) { queues_.erase(label); }

std::size_t KeptEvents::count(const std::string& label) const {
    auto it = queues_.find(label);
    return it == queues_.end() ? 0 : it->second.entries.size();
}

void KeptEvents::drop_front(Queue& queue) {
    queue.bytes -= queue.entries.front().payload_json.size();
    queue.entries.pop_front();
}

}  // namespace platform
