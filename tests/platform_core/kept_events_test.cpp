/*
 * Tests KeptEvents, which queues events per window label until the page marks them handled. keep
 * numbers each kept event from one counter shared by all windows that never restarts, and returns
 * the script that delivers it. handled drops entries up to a mark, takes narrows the names one
 * window keeps, and snapshot with restore carry queues into a later run. Each window's queue is
 * bounded in bytes and gives up its oldest entries first.
 */
#include "platform/kept_events.h"

#include <gtest/gtest.h>

namespace {

using platform::Json;
using platform::KeptEvents;
using platform::dump_json;

// Pulls each backlog entry's seq, so order and numbering can be compared without the payloads.
std::vector<std::uint64_t> seqs(const Json& backlog) {
    std::vector<std::uint64_t> out;
    for (const Json& e : backlog) out.push_back(e["seq"].get<std::uint64_t>());
    return out;
}

// The payload is embedded as parsed JSON, so the escaped character in the patch reads back as the
// character itself. handled with mark 0 removes nothing, and mark 99 clears every entry up to it.
TEST(KeptEvents, DeliversWrappedAndKeepsUntilHandled) {
    KeptEvents kept;
    // The returned script wraps the event as app:kept with its seq and sender, and !! turns the
    // deliver call's result into a boolean.
    std::string script = kept.keep("controller", "pn:x", R"({"noteId":"a","patch":{"t":"\u2028"}})", "note-a");
    EXPECT_EQ(script,
              R"(!!(window.__PINORA__&&window.__PINORA__.deliver({"event":"app:kept","payload":)"
              R"({"seq":1,"event":"pn:x","sender":"note-a","payload":{"noteId":"a","patch":{"t":"\u2028"}}}})))");
    kept.keep("controller", "pn:y", "2", "");
    kept.keep("manager", "pn:x", "3", "note-a");
    Json backlog = kept.backlog("controller");
    EXPECT_EQ(seqs(backlog), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(backlog[0]["payload"]["patch"]["t"], "\u2028");
    EXPECT_EQ(backlog[0]["sender"], "note-a");
    // The native side's own events have no sender.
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
    // After forget the counter carries on, so this event is numbered 4, not 1.
    kept.keep("manager", "pn:x", "4", "note-a");
    EXPECT_EQ(seqs(kept.backlog("manager")), (std::vector<std::uint64_t>{4}));
}

// probe measures what one entry costs, which is more than its payload and name alone. With a bound
// of three and a half entries, the fourth and fifth events push out the oldest. A single entry
// larger than the bound is still kept on its own.
TEST(KeptEvents, LetsTheOldestGoPastItsBoundButNeverTheNewest) {
    // The bound counts all that an entry keeps: one entry of these is about a third of it.
    const std::string payload = "\"" + std::string(998, 'x') + "\"";
    const std::string name(250, 'n');
    KeptEvents probe;
    probe.keep("controller", name, payload, "note-a");
    const std::size_t entry = probe.bytes("controller");
    EXPECT_GT(entry, payload.size() + name.size() + 6);

    // Three and a half entries: room for three, never four.
    KeptEvents kept(3 * entry + entry / 2);
    for (int i = 0; i < 4; ++i) kept.keep("controller", name, payload, "note-a");
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{2, 3, 4}));
    kept.keep("controller", name, payload, "note-a");
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_LE(kept.bytes("controller"), 3 * entry + entry / 2);
    // One event four entries large pushes out every earlier entry, yet stays itself as the newest.
    kept.keep("controller", "pn:x", "\"" + std::string(4 * entry, 'y') + "\"", "note-a");
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{6}));
    kept.handled("controller", 6);
    EXPECT_EQ(kept.bytes("controller"), 0u);
}

// After takes, kept entries of unlisted names are removed at once, and later ones are delivered
// bare, with no seq. The bare pn:unknown event takes no number, so the following pn:y becomes 4,
// and its empty sender is left out.
TEST(KeptEvents, EventsOfNamesThePageDoesNotTakeAreNotKeptForIt) {
    KeptEvents kept;
    kept.keep("controller", "pn:x", "1", "note-a");
    kept.keep("controller", "pn:unknown", "2", "note-a");
    kept.keep("controller", "pn:x", "3", "note-a");
    const std::size_t before = kept.bytes("controller");
    // Said once the page listens: those kept of other names go at once.
    kept.takes("controller", {"pn:x", "pn:y"});
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_LT(kept.bytes("controller"), before);
    // Later ones are delivered as they are, not kept.
    EXPECT_EQ(kept.keep("controller", "pn:unknown", "4", "note-a"),
              R"(!!(window.__PINORA__&&window.__PINORA__.deliver({"event":"pn:unknown","sender":"note-a","payload":4})))");
    kept.keep("controller", "pn:y", "5", "");
    EXPECT_EQ(seqs(kept.backlog("controller")), (std::vector<std::uint64_t>{1, 3, 4}));
    // Other windows keep every name.
    kept.keep("manager", "pn:unknown", "6", "note-a");
    EXPECT_EQ(kept.count("manager"), 1u);
}

}  // namespace

namespace {

// A snapshot holds only entries not yet handled, here two. restore takes them back in order with
// their numbers, and it keeps none of the three malformed items given to it.
TEST(KeptEvents, ASnapshotKeepsAgainInOrderInALaterRun) {
    KeptEvents before;
    before.keep("controller", "pn:x", R"({"noteId":"a"})", "note-a");
    before.keep("manager", "pn:y", "2", "");
    before.keep("controller", "pn:z", "[3]", "note-b");
    before.handled("manager", 2);
    Json snapshot = before.snapshot();
    EXPECT_EQ(snapshot.size(), 2u);

    KeptEvents after;
    EXPECT_TRUE(after.empty());
    // Passing the snapshot through dump_json and parse shows that it survives as text, as it must
    // between runs.
    after.restore(Json::parse(dump_json(snapshot)));
    after.restore(Json::parse(R"([{"label":"controller","event":"pn:w"}, 7, {"label":"","event":"e","sender":"","payload":"1"}])"));
    Json backlog = after.backlog("controller");
    ASSERT_EQ(backlog.size(), 2u);
    EXPECT_EQ(backlog[0], Json::parse(R"({"seq":1,"event":"pn:x","sender":"note-a","payload":{"noteId":"a"}})"));
    EXPECT_EQ(backlog[1], Json::parse(R"({"seq":2,"event":"pn:z","sender":"note-b","payload":[3]})"));
    after.handled("controller", 2);
    EXPECT_TRUE(after.empty());
}

}  // namespace
