#pragma once
// One change of a store's document: a key set whole, or one record of a key's list (an object
// with a text "id") set, patched, removed, or one of its text fields spliced. A store applies
// each change to its document at once and, later, to the copy its writer serialises; so a save
// after one typed key costs what that key changed, not the whole list.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/json.h"

namespace platform {

struct StoreChange {
    enum class Kind { set, set_record, patch_record, remove_record, splice_record };
    Kind kind = Kind::set;
    std::string key;
    // The record kinds: the record's id.
    std::string id;
    // set: the key's value; set_record: the record; patch_record: its fields (null removes one).
    Json value;
    // splice_record: in the text `field` of `base` UTF-16 units (as the page counts), the `remove`
    // units from `at` on give way to `insert`.
    std::string field;
    std::size_t at = 0, remove = 0, base = 0;
    std::string insert;

    static StoreChange set(std::string key, Json value);
    // The record takes the place of the one of its id, or goes after the others.
    static StoreChange set_record(std::string key, std::string id, Json record);
    static StoreChange patch_record(std::string key, std::string id, Json fields);
    static StoreChange remove_record(std::string key, std::string id);
    static StoreChange splice_record(std::string key, std::string id, std::string field, std::size_t at,
                                     std::size_t remove, std::size_t base, std::string insert);

    // Set once the splice has been applied: where it lies in the text's bytes, so that the
    // writer's copy, the same text, is spliced without counting again.
    std::optional<std::pair<std::size_t, std::size_t>> bytes;
};

// Applies `change` to `doc`, a JSON object; nothing on success, else why it does not apply, and
// `doc` is as it was. A splice applies only to a text of `base` units whose cuts fall between
// characters (never inside a surrogate pair). `last_use`: the change's values are moved in.
std::optional<std::string> apply_store_change(Json& doc, StoreChange& change, bool last_use = false);

// The text's length in UTF-16 units, as the page counts it.
std::size_t utf16_length(std::string_view utf8);

}  // namespace platform
