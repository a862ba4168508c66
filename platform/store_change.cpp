/*
 * Builds store changes and applies them to a JSON document. A key is replaced whole, or a record
 * found by its text id in the key's list is replaced or appended, patched field by field, removed,
 * or has one text field spliced. A splice arrives in UTF-16 units; its first application turns it
 * into a byte range and keeps that in the change, so a later application to an identical copy
 * reuses it. Values are copied unless the caller marks the last use, which moves them.
 */
#include "platform/store_change.h"

#include <utility>

namespace platform {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The UTF-16 units of the character that starts with byte `c`: 2 for one of four bytes.
std::size_t units_of(unsigned char c) { return c >= 0xF0 ? 2 : 1; }

// The byte where the text's first `units` UTF-16 units end; nothing when that falls inside a
// character (between the two units of a surrogate pair).
std::optional<std::size_t> byte_at_unit(std::string_view text, std::size_t from_byte, std::size_t from_unit,
                                        std::size_t units) {
    // Walks whole characters from a known byte and unit position, so a caller can resume from an
    // earlier result instead of starting at zero.
    std::size_t i = from_byte, u = from_unit;
    while (u < units && i < text.size()) {
        u += units_of(static_cast<unsigned char>(text[i]));
        ++i;
        while (i < text.size() && continuation(static_cast<unsigned char>(text[i]))) ++i;
    }
    // Overshooting means the target unit fell inside a pair. For "a😀b" (units 1, 2, 1) and units =
    // 2, u goes 1 then 3, so nothing is returned; units = 3 gives byte 5.
    if (u != units) return std::nullopt;
    return i;
}

// The record of `id` in the list, or null.
Json* record_of(Json& list, const std::string& id) {
    // Entries that are not objects or lack a string id are skipped. With duplicate ids, the first
    // match wins.
    for (Json& entry : list) {
        if (!entry.is_object()) continue;
        auto it = entry.find("id");
        if (it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &entry;
    }
    return nullptr;
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        // One unit per character, plus one more for a four-byte lead byte. "é😀" (C3 A9, F0 9F 98
        // 80) counts 1 + 2 = 3.
        units += static_cast<std::size_t>(!continuation(c)) + static_cast<std::size_t>(c >= 0xF0);
    }
    return units;
}

namespace {

StoreChange of_record(StoreChange::Kind kind, std::string key, std::string id, Json value) {
    StoreChange c;
    c.kind = kind;
    c.key = std::move(key);
    c.id = std::move(id);
    c.value = std::move(value);
    return c;
}

}  // namespace

StoreChange StoreChange::set(std::string key, Json value) {
    return of_record(Kind::set, std::move(key), {}, std::move(value));
}

StoreChange StoreChange::set_record(std::string key, std::string id, Json record) {
    return of_record(Kind::set_record, std::move(key), std::move(id), std::move(record));
}

StoreChange StoreChange::patch_record(std::string key, std::string id, Json fields) {
    return of_record(Kind::patch_record, std::move(key), std::move(id), std::move(fields));
}

StoreChange StoreChange::remove_record(std::string key, std::string id) {
    return of_record(Kind::remove_record, std::move(key), std::move(id), Json());
}

StoreChange StoreChange::splice_record(std::string key, std::string id, std::string field, std::size_t at,
                                       std::size_t remove, std::size_t base, std::string insert) {
    StoreChange c;
    c.kind = Kind::splice_record;
    c.key = std::move(key);
    c.id = std::move(id);
    c.field = std::move(field);
    c.at = at;
    c.remove = remove;
    c.base = base;
    c.insert = std::move(insert);
    return c;
}

std::optional<std::string> apply_store_change(Json& doc, StoreChange& change, bool last_use) {
    // Moving only on the last use leaves the change's value intact for a second application to the
    // writer's copy.
    auto taken = [&]() -> Json { return last_use ? std::move(change.value) : change.value; };
    if (change.kind == StoreChange::Kind::set) {
        doc[change.key] = taken();
        return std::nullopt;
    }
    auto list = doc.find(change.key);
    // Every record kind needs the key to hold an array; a missing key is not created.
    if (list == doc.end() || !list->is_array()) return "\"" + change.key + "\" holds no list";
    Json* record = record_of(*list, change.id);
    switch (change.kind) {
    case StoreChange::Kind::set_record: {
        // The record's own id must equal the change's id, so the record replaced and the record
        // stored share one id.
        auto id = change.value.is_object() ? change.value.find("id") : change.value.end();
        if (id == change.value.end() || !id->is_string() || id->get_ref<const std::string&>() != change.id)
            return "a record of \"" + change.key + "\" must be an object with the id " + change.id;
        if (record) *record = taken();
        else list->push_back(taken());
        return std::nullopt;
    }
    case StoreChange::Kind::remove_record:
        if (!record) return "\"" + change.key + "\" holds no record " + change.id;
        // The offset of the found entry from the first element is its position in the list.
        list->erase(list->begin() + (record - &*list->begin()));
        return std::nullopt;
    case StoreChange::Kind::patch_record:
        if (!record) return "\"" + change.key + "\" holds no record " + change.id;
        if (!change.value.is_object()) return "a patch of a record must be an object";
        // A null value removes the field, and "id" is skipped so the record stays findable. Each
        // field is moved only on the last use.
        for (auto& [name, value] : change.value.items()) {
            if (name == "id") continue;  // an id never changes
            if (value.is_null()) record->erase(name);
            else (*record)[name] = last_use ? std::move(value) : value;
        }
        return std::nullopt;
    case StoreChange::Kind::splice_record: {
        if (!record) return "\"" + change.key + "\" holds no record " + change.id;
        auto field = record->find(change.field);
        if (field == record->end() || !field->is_string())
            return "record " + change.id + " holds no text \"" + change.field + "\"";
        auto& text = field->get_ref<std::string&>();
        if (!change.bytes) {
            // The check is written as remove > base - at so that at + remove cannot overflow. With
            // base 4, at 3 and remove 2, 2 > 1 refuses it. A text whose length is no longer base
            // refuses it too.
            if (change.at > change.base || change.remove > change.base - change.at || utf16_length(text) != change.base)
                return "the splice of \"" + change.field + "\" of record " + change.id + " was made from another text";
            auto from = byte_at_unit(text, 0, 0, change.at);
            // The end is counted on from the start's byte and unit, so the text is walked once.
            auto to = from ? byte_at_unit(text, *from, change.at, change.at + change.remove) : std::nullopt;
            if (!to) return "the splice of \"" + change.field + "\" of record " + change.id + " cuts a character";
            // Cached as (offset, length) and reused as is whenever this change is applied again.
            change.bytes = {*from, *to - *from};
        }
        text.replace(change.bytes->first, change.bytes->second, change.insert);
        return std::nullopt;
    }
    // Handled before the switch; listed only so the switch covers every kind.
    case StoreChange::Kind::set:
        break;
    }
    return std::nullopt;
}

}  // namespace platform
