#pragma once
// A store's save as the store plug-in makes it: the text of the moment written, then the refusals.
#include <optional>
#include <string>

#include "platform/kv_store.h"

inline std::optional<std::string> save_store(const platform::KvStore& store) {
    if (auto err = store.write(store.snapshot())) return err;
    return store.refusals();
}
