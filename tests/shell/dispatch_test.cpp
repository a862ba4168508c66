// The command channel's native end: names, argument kinds and the first refusal.
#include <gtest/gtest.h>

#include "platform/command_args.h"
#include "shell/dispatch_command.h"

namespace {

using platform::Invocation;
using platform::Json;

// Records whether the responder ran and the answer it was given.
struct Answered {
    bool called = false;
    platform::CommandAnswer answer;
};

Invocation invocation(const std::string& name, platform::CommandBody body, Answered& out) {
    Invocation inv;
    inv.name = name;
    inv.body = std::move(body);
    // The responder captures out by reference, so out must outlive every call through the
    // invocation's responder.
    inv.responder = platform::Responder([&out](const platform::CommandAnswer& a) {
        out.called = true;
        out.answer = a;
    });
    return inv;
}

// Dispatches and returns the answer's text (or the JSON of a success), "<not handled>" otherwise.
std::string dispatch(const std::string& name, platform::CommandBody body) {
    Answered out;
    Invocation inv = invocation(name, std::move(body), out);
    // The strings below tell apart an unknown name, a handled call that never answered and one
    // that answered without being handled.
    bool handled = shell::dispatch_command(inv);
    if (!handled) return out.called ? "<answered but not handled>" : "<not handled>";
    if (!out.called) return "<no answer>";
    // A success prints as ok followed by the JSON of its value, for example ok true.
    return out.answer.ok ? "ok " + out.answer.value.dump() : out.answer.error;
}

// A raw bytes payload in place of a JSON body, used to check the refusal each reader gives for
// bytes.
const std::vector<std::uint8_t> raw_bytes{1, 2, 3};

// Names must match a command exactly, so a near miss, other case, trailing space or longer name
// sharing a prefix is not handled and gets no answer. For a known name the refusal names the
// argument and the command. Extra keys are ignored, and an array body reads as an object with no
// keys. For save_thumb_bytes, id is checked before bytes.
TEST(DispatchCommand, NamesAndFirstRefusal) {
    struct Case {
        const char* name;
        platform::CommandBody body;
        std::string expected;
    } cases[] = {
        {"path_exist", Json::object(), "<not handled>"},  // 10 bytes
        {"Path_exists", Json::object(), "<not handled>"},
        {"path_exists ", Json::object(), "<not handled>"},
        {"", Json::object(), "<not handled>"},
        {"update_tray_menu_label_x_y_z", Json::object(), "<not handled>"},  // 28 bytes
        {"path_exists", Json{{"path", 5}},
         "invalid args `path` for command `path_exists`: invalid type: integer `5`, expected a string"},
        {"path_exists", Json::object(),
         "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
        {"path_exists", Json::array({"/"}),
         "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
        {"path_exists", raw_bytes,
         "invalid args `path` for command `path_exists`: command path_exists expected a value for key path but the "
         "IPC call used a bytes payload"},
        {"path_exists", Json{{"path", "/"}, {"extra", 1}}, "ok true"},
        {"path_exists", Json{{"path", "/no/such/place"}}, "ok false"},
        // Only the first wrong argument is told.
        {"save_thumb_bytes", Json{{"bytes", "abc"}},
         "invalid args `id` for command `save_thumb_bytes`: command save_thumb_bytes missing required key id"},
        {"save_thumb_bytes", Json{{"id", "a"}, {"bytes", {256}}},
         "invalid args `bytes` for command `save_thumb_bytes`: invalid value: integer `256`, expected u8"},
        {"save_thumb_bytes", Json{{"id", "a"}, {"bytes", {0, 1}}, {"ext", 3}},
         "invalid args `ext` for command `save_thumb_bytes`: invalid type: integer `3`, expected a string"},
        {"save_thumb_bytes", raw_bytes,
         "invalid args `id` for command `save_thumb_bytes`: command save_thumb_bytes expected a value for key id but "
         "the IPC call used a bytes payload"},
        {"set_ignore_cursor_all_notes", Json{{"ignore", "yes"}},
         "invalid args `ignore` for command `set_ignore_cursor_all_notes`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"set_z_order_all_notes", Json{{"order", "Top"}},
         "invalid args `order` for command `set_z_order_all_notes`: unknown variant `Top`, expected one of `top`, "
         "`normal`, `bottom`"},
        {"set_z_order_all_notes", Json{{"order", 2}},
         "invalid args `order` for command `set_z_order_all_notes`: invalid type: integer `2`, expected string or "
         "map"},
        // The calling window comes first; a call from no web-view window is told so, unwrapped.
        {"set_window_z_order", Json{{"order", "Top"}}, "current webview is not a webview window"},
        {"update_tray_menu_label", Json{{"itemId", "toggle_edit"}},
         "invalid args `label` for command `update_tray_menu_label`: command update_tray_menu_label missing required "
         "key label"},
    };
    // The failure message shows the body as JSON, or as <bytes> for a raw payload.
    for (auto& c : cases) EXPECT_EQ(dispatch(c.name, c.body), c.expected) << c.name << " " << (std::holds_alternative<Json>(c.body) ? std::get<Json>(c.body).dump() : "<bytes>");
}

TEST(DispatchCommand, EveryTableNameDispatches) {
    const auto names = shell::command_names();
    // Without this check an empty name list would pass the loop below with nothing tested.
    ASSERT_FALSE(names.empty());
    for (std::string_view name : names) EXPECT_TRUE(shell::is_command_name(name)) << name;
}

// read_bytes_arg accepts only an array of integers from 0 to 255. Floats are refused even when
// whole, so 1e2 is reported as 100.0, strings are refused too, and the first bad element decides
// the message.
TEST(CommandArgs, ByteArrays) {
    struct Case {
        Json value;
        std::string expected;  // the bytes as a list, or the reason
    } cases[] = {
        {Json::array({0, 255}), "[0,255]"},
        {Json::array(), "[]"},
        {Json::array({256}), "invalid value: integer `256`, expected u8"},
        {Json::array({-1}), "invalid value: integer `-1`, expected u8"},
        {Json::array({1.5}), "invalid type: floating point `1.5`, expected u8"},
        {Json::parse("[1e2]"), "invalid type: floating point `100.0`, expected u8"},
        {Json::array({"1"}), "invalid type: string \"1\", expected u8"},
        {Json::array({1, 300, "x"}), "invalid value: integer `300`, expected u8"},  // stops at the first
        {"abc", "invalid type: string \"abc\", expected a sequence"},
        {nullptr, "invalid type: null, expected a sequence"},
    };
    for (auto& c : cases) {
        Answered out;
        // The command name given here appears in the refusal prefix checked below.
        Invocation inv = invocation("save_thumb_bytes", Json{{"bytes", c.value}}, out);
        auto read = platform::read_bytes_arg(inv, "bytes");
        std::string got;
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) {
            got = Json(*bytes).dump();
        } else {
            got = std::get<platform::Refusal>(read).text;
            const std::string prefix = "invalid args `bytes` for command `save_thumb_bytes`: ";
            // Every refusal begins with the same prefix naming the argument and command. rfind at
            // position 0 tests that the text starts with it, and the prefix is then cut so the
            // cases list only the reason.
            ASSERT_EQ(got.rfind(prefix, 0), 0u) << got;
            got = got.substr(prefix.size());
        }
        EXPECT_EQ(got, c.expected) << c.value.dump();
    }
}

// An absent key, a null value and a body that is not an object all read as absent, while a
// non-string value and a bytes payload are refused.
TEST(CommandArgs, OptionalText) {
    struct Case {
        platform::CommandBody body;
        std::string expected;
    } cases[] = {
        {Json::object(), "<absent>"},
        {Json{{"ext", nullptr}}, "<absent>"},
        {Json{{"ext", "png"}}, "png"},
        {Json("not an object"), "<absent>"},
        {Json{{"ext", 3}}, "refused"},
        {raw_bytes, "refused"},
    };
    for (auto& c : cases) {
        Answered out;
        Invocation inv = invocation("save_thumb_bytes", c.body, out);
        auto read = platform::read_optional_text_arg(inv, "ext");
        // The result holds either a Refusal or, as alternative 0, an optional string that is empty
        // when the argument is absent.
        std::string got = std::holds_alternative<platform::Refusal>(read) ? "refused"
                          : std::get<0>(read)                             ? *std::get<0>(read)
                                                                          : "<absent>";
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
