// A store that cannot be serialised (no memory left) never writes a stand-in over its file.
// Large allocations fail on request here: this executable replaces the global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/kv_store.h"
#include "kv_store_save.h"
#include "temp_dir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define PINORA_OWN_ALLOCATOR 0
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PINORA_OWN_ALLOCATOR 0
#endif
#ifndef PINORA_OWN_ALLOCATOR
#define PINORA_OWN_ALLOCATOR 1
#endif

namespace {
thread_local std::size_t fail_allocations_from = 0;  // bytes; 0: none fails
}

#if PINORA_OWN_ALLOCATOR
// The replacement pairs malloc with free; the compiler sees only the names.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (fail_allocations_from != 0 && size >= fail_allocations_from) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

namespace fs = std::filesystem;
using platform::Json;

TEST(KvStoreOutOfMemory, AStoreThatCannotBeSerialisedLeavesItsFileAndFailsItsSave) {
    if (!PINORA_OWN_ALLOCATOR) GTEST_SKIP() << "the sanitizer owns the allocator";
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    store->set("notes", Json::array({"kept"}));
    ASSERT_EQ(save_store(*store), std::nullopt);
    const std::string before = read_bytes(file);

    store->set("notes", Json::array({std::string(2 << 20, 'x')}));
    fail_allocations_from = 1 << 20;
    auto err = save_store(*store);
    auto failures = registry.save_all();
    auto copy = store->save_copy_in(tmp / "state");
    fail_allocations_from = 0;

    ASSERT_TRUE(err);
    EXPECT_NE(err->find("out of memory"), std::string::npos) << *err;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].written);
    EXPECT_TRUE(copy.path.empty());
    EXPECT_EQ(read_bytes(file), before);
    // With memory again, the save goes through.
    EXPECT_EQ(save_store(*store), std::nullopt);
    EXPECT_EQ(read_bytes(file).size(), before.size() + (2 << 20) - 4);
}

}  // namespace
