/*
 * Keeps a queue of kept events for each window label, numbered by one sequence shared by every
 * window. Each kept event is answered with a script that delivers it, wrapped with its number. A
 * queue's byte count follows every push and drop, and its oldest entries go once it passes the
 * limit. takes() filters a queue by the names its page accepts, and handled() lets entries go by
 * number. snapshot() and restore() carry entries into a later run, with restore renumbering them
 * through keep().
 */
#include "platform/kept_events.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/event_script.h"

namespace platform {

std::size_t KeptEvents::Entry::bytes() const {
    // The entry itself and its place in the queue beside what its texts hold.
    return sizeof(Entry) + sizeof(void*) + event.capacity() + sender.capacity() + payload_json.capacity();
}

std::string KeptEvents::keep(const std::string& label, const std::string& event, std::string payload_json,
                             const std::string& sender) {
    Queue& queue = queues_[label];
    // Once the page has named what it takes, any other event is delivered as itself, under its own
    // name and sender, and is given no number.
    if (queue.taken && !queue.taken->contains(event)) {
        if (queue.entries.empty()) queues_.erase(label);
        return event_script_of_text(event, payload_json, sender);
    }
    // Numbers rise across all windows, so snapshot() can merge the queues back into sending order.
    const std::uint64_t seq = ++last_seq_;
    // The payload text is spliced in unparsed, so the caller's text must already be one JSON
    // value.
    std::string wrapped = "{\"seq\":" + std::to_string(seq) + ",\"event\":" + dump_json(event) +
                          (sender.empty() ? "" : ",\"sender\":" + dump_json(sender)) + ",\"payload\":" + payload_json +
                          "}";
    queue.entries.push_back(Entry{seq, event, sender, std::move(payload_json)});
    queue.bytes += queue.entries.back().bytes();
    std::size_t let_go = 0;
    // The newest entry always stays, even alone over the limit. With a limit of 100 and entries of
    // 60 and 50 bytes, the 60 goes; a single 150-byte entry is kept.
    for (; queue.bytes > max_bytes_ && queue.entries.size() > 1; ++let_go) drop_front(queue);
    if (let_go)
        std::fprintf(stderr, "%zu events kept for %s let go: its page has not handled them\n", let_go, label.c_str());
    return event_script_of_text(kEvent, wrapped);
}

void KeptEvents::takes(const std::string& label, const std::vector<std::string>& names) {
    Queue& queue = queues_[label];
    // Replaces any earlier set of names. Subtracting the bytes of the entries that go keeps the
    // queue's total right.
    queue.taken.emplace(names.begin(), names.end());
    std::deque<Entry> kept;
    for (Entry& e : queue.entries) {
        if (queue.taken->contains(e.event)) {
            kept.push_back(std::move(e));
        } else {
            queue.bytes -= e.bytes();
        }
    }
    queue.entries = std::move(kept);
}

Json KeptEvents::backlog(const std::string& label) const {
    Json out = Json::array();
    auto it = queues_.find(label);
    if (it == queues_.end()) return out;
    for (const Entry& e : it->second.entries) {
        std::optional<Json> payload = parse_page_json(e.payload_json);
        Json entry{{"seq", e.seq}, {"event", e.event}};
        if (!e.sender.empty()) entry["sender"] = e.sender;
        // A payload that no longer parses is handed on as null.
        entry["payload"] = payload ? std::move(*payload) : Json();
        out.push_back(std::move(entry));
    }
    return out;
}

void KeptEvents::handled(const std::string& label, std::uint64_t seq) {
    auto it = queues_.find(label);
    if (it == queues_.end()) return;
    Queue& queue = it->second;
    while (!queue.entries.empty() && queue.entries.front().seq <= seq) drop_front(queue);
}

bool KeptEvents::empty() const {
    return std::all_of(queues_.begin(), queues_.end(), [](const auto& q) { return q.second.entries.empty(); });
}

Json KeptEvents::snapshot() const {
    std::vector<std::pair<std::uint64_t, Json>> all;
    for (const auto& [label, queue] : queues_)
        for (const Entry& e : queue.entries)
            all.emplace_back(e.seq, Json{{"label", label}, {"event", e.event}, {"sender", e.sender}, {"payload", e.payload_json}});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::array();
    for (auto& [seq, entry] : all) out.push_back(std::move(entry));
    return out;
}

void KeptEvents::restore(const Json& snapshot) {
    if (!snapshot.is_array()) return;
    for (const Json& e : snapshot) {
        auto text = [&](const char* name) -> const std::string* {
            auto it = e.is_object() ? e.find(name) : e.end();
            return it != e.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
        };
        const std::string *label = text("label"), *event = text("event"), *sender = text("sender"),
                          *payload = text("payload");
        // Going through keep() gives each entry a new number after those kept now, and applies the
        // taken names and the byte limit; the delivery script is discarded.
        if (label && event && sender && payload && !label->empty()) keep(*label, *event, *payload, *sender);
    }
}

void KeptEvents::forget(const std::string& label) { queues_.erase(label); }

std::size_t KeptEvents::count(const std::string& label) const {
    auto it = queues_.find(label);
    return it == queues_.end() ? 0 : it->second.entries.size();
}

std::size_t KeptEvents::bytes(const std::string& label) const {
    auto it = queues_.find(label);
    return it == queues_.end() ? 0 : it->second.bytes;
}

// The caller must make sure the queue is not empty.
void KeptEvents::drop_front(Queue& queue) {
    queue.bytes -= queue.entries.front().bytes();
    queue.entries.pop_front();
}

}  // namespace platform
