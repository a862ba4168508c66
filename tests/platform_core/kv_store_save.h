#pragma once
// A store's save as the store plug-in makes it: the store written, then the refusals.
#include <optional>
#include <string>

#include "platform/kv_store.h"

inline std::optional<std::string> save_store(platform::KvStore& store) {
    if (auto err = store.write()) return err;
    return store.refusals();
}
