#include "platform/kept_events.h"

#include <gtest/gtest.h>

namespace {

using platform::Json;
using platform::KeptEvents;

std::vector<std::uint64_t> seqs(const Json& backlog) {
    std::vector<std::uint64_t> out;
    for (const Json& e : backlog) out.push_back(e["seq"].get<std::uint64_t>());
    return out;
}

TEST(KeptEvents, DeliversWrappedAndKeepsUntilHandled) {
    KeptEvents kept;
    std::string script = kept.keep("controller", "pn:x", R"({"noteId":"a","patch":{"t":"\u2028"}})");
    EXPECT_EQ(script,
              R"(!!(window.__PINORA__&&window.__PINORA__.deliver({"event":"app:kept","payload":)"
              R"({"seq":1,"event":"pn:x","payload":{"noteId":"a","patch":{"t":"\u2028"}}}})))");
    kept.keep("controller", "pn:y", "2");
    kept.keep("manager", "pn:x", "3");
    Json backlog = kept.backlog("controller");
    EXPECT_EQ(seqs(backlog), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(backlog[0]["payload"]["patch"]["t"], "\u2028");
    EXPECT_EQ(backlog[1], Json::parse(R"({"seq":2,"event":"pn:y","payload":2})"));

    // Handled up to a mark: those go, later ones and other windows' stay.
    kept.handled("controller", 1);
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{2}));
    kept.handled("controller", 0);
    EXPECT_EQ(kept.count("controller"), 1u);
    kept.handled("controller", 99);
    EXPECT_EQ(kept.count("controller"), 0u);
    EXPECT_EQ(kept.backlog("controller"), Json::array());
    EXPECT_EQ(seqs(kept.backlog("manager")), (std::vector<std::uint64_t>{3}));

    // A window that goes takes what was kept for it along; numbers never start again.
    kept.forget("manager");
    EXPECT_EQ(kept.count("manager"), 0u);
    kept.keep("manager", "pn:x", "4");
    EXPECT_EQ(seqs(kept.backlog("manager")), (std::vector<std::uint64_t>{4}));
}

TEST(KeptEvents, LetsTheOldestGoPastItsBoundButNeverTheNewest) {
    KeptEvents kept(100);
    const std::string quarter = "\"" + std::string(23, 'x') + "\"";  // 25 bytes
    for (int i = 0; i < 5; ++i) kept.keep("controller", "pn:x", quarter);
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{2, 3, 4, 5}));
    kept.keep("controller", "pn:x", quarter);
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{3, 4, 5, 6}));
    kept.keep("controller", "pn:x", "\"" + std::string(200, 'y') + "\"");
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{7}));
}

}  // namespace
