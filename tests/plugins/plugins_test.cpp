// The pure parts of the dialog, hotkey and opener plug-ins: shortcut forms, file-filter patterns
// and the open-path scope.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/path_resolver.h"
#include "platform/plugins/dialog_plugin.h"
#include "platform/plugins/hotkey_plugin.h"
#include "platform/plugins/opener_plugin.h"
#include "platform/shortcut_grammar.h"

namespace {

using platform::keybinder_accelerator;

// Aliases, spaces around plus signs and any modifier order all map to one GTK form with
// canonically ordered modifiers and lowercased letters. For example, Meta+Shift+Digit3 becomes
// <Shift><Super>3, and AltGr maps to <Mod5>.
TEST(KeybinderAccelerator, TranslatesThePageForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"CommandOrControl+Shift+Space", "<Ctrl><Shift>space"},
        {"Ctrl+Shift+Space", "<Ctrl><Shift>space"},
        {"Shift+Control+space", "<Ctrl><Shift>space"},
        {"CmdOrCtrl + Alt + Delete", "<Ctrl><Alt>Delete"},
        {"Alt+F1", "<Alt>F1"},
        {"Super+K", "<Super>k"},
        {"Meta+Shift+Digit3", "<Shift><Super>3"},
        {"Option+KeyQ", "<Alt>q"},
        {"AltGr+E", "<Mod5>e"},
        {"F24", "F24"},
        {"Ctrl+Plus", "<Ctrl>plus"},
        {"Ctrl+/", "<Ctrl>slash"},
        {"Ctrl+PageDown", "<Ctrl>Page_Down"},
        {"Ctrl+num7", "<Ctrl>KP_7"},
        {"MediaPlayPause", "XF86AudioPlay"},
    };
    for (const auto& [shortcut, accel] : cases) EXPECT_EQ(keybinder_accelerator(shortcut), accel) << shortcut;
}

TEST(KeybinderAccelerator, RefusesOtherForms) {
    // Refused are an empty string, a modifier alone, a trailing or doubled plus, an unknown key or
    // modifier, a modifier after the key, two keys, function numbers outside 1 to 24 and Key
    // followed by a digit.
    for (const char* shortcut : {"", "Ctrl", "Ctrl+Shift", "Ctrl+", "Ctrl++", "Ctrl+Foo", "Hyper+A", "A+Ctrl",
                                 "Ctrl+A+B", "Ctrl+F0", "Ctrl+F25", "Ctrl+Key1"})
        EXPECT_EQ(keybinder_accelerator(shortcut), std::nullopt) << shortcut;
}

// Every key name gives a form that GTK reads back as a real key with the same modifiers.
TEST(KeybinderAccelerator, EveryKeyNameIsARealKey) {
    for (const char* key : {"Space", "Enter", "Return", "Tab", "Esc", "Escape", "Backspace", "Del", "Insert", "Home",
                            "End", "PageUp", "PageDown", "Up", "ArrowDown", "Left", "ArrowRight", "Plus", "Minus",
                            "PrintScreen", "CapsLock", "NumLock", "ScrollLock", "Pause", "-", "=", ",", ".", "/", ";",
                            "'", "[", "]", "\\", "`", "num0", "NumAdd", "numsub", "nummult", "numdiv", "numdec",
                            "VolumeUp", "VolumeDown", "VolumeMute", "MediaNextTrack", "MediaPreviousTrack",
                            "MediaStop", "MediaPlayPause", "F1", "F24", "0", "9", "a", "Z"}) {
        auto accel = keybinder_accelerator(std::string("Ctrl+Alt+") + key);
        ASSERT_TRUE(accel) << key;
        guint keyval = 0;
        GdkModifierType mods{};
        // gtk_accelerator_parse leaves keyval at 0 for a name it does not know, so a nonzero
        // keyval shows the key is real.
        gtk_accelerator_parse(accel->c_str(), &keyval, &mods);
        EXPECT_NE(keyval, 0u) << key << " -> " << *accel;
        // The modifiers must come back as exactly Control and Mod1, so no key name adds a modifier
        // of its own.
        EXPECT_EQ(mods, GDK_CONTROL_MASK | GDK_MOD1_MASK) << key << " -> " << *accel;
    }
}

// The chooser's own filter, built from our patterns, decides.
bool filter_admits(std::initializer_list<const char*> extensions, const char* name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // ref_sink takes over the floating reference, so the single unref at the end frees the filter.
    g_object_ref_sink(filter);
    for (const char* e : extensions) gtk_file_filter_add_pattern(filter, platform::extension_pattern(e).c_str());
    GtkFileFilterInfo info{};
    // Only the display name is filled in, so the pattern is matched against the file name alone.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    bool admitted = gtk_file_filter_filter(filter, &info);
    g_object_unref(filter);
    return admitted;
}

TEST(ExtensionPattern, MatchesWithoutRegardToCase) {
    struct Case {
        std::initializer_list<const char*> extensions;
        const char* name;
        bool admitted;
    };
    // Extensions match in any letter case but only at the end after a dot. jsonl and a bare json
    // are refused, while a multi-part extension like tar.gz and the wildcard * admit matching
    // names.
    const Case cases[] = {
        {{"json"}, "notes.json", true},
        {{"json"}, "NOTES.JSON", true},
        {{"JSON"}, "notes.Json", true},
        {{"json"}, "notes.jsonl", false},
        {{"json"}, "json", false},
        {{"json"}, "notes.txt", false},
        {{"png", "jpg"}, "photo.JPG", true},
        {{"png", "jpg"}, "photo.gif", false},
        {{"tar.gz"}, "a.TAR.GZ", true},
        {{"mp4"}, "clip.MP4", true},
        {{"*"}, "README", true},
        {{"*"}, "photo.gif", true},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_admits(c.extensions, c.name), c.admitted) << c.name;
}

TEST(OpenPathScope, AdmitsOnlyPathsBelowTheResourceDirectory) {
    // In these cases the resolver maps $RESOURCE to /opt/pinora.
    platform::PathResolver resolver("studio.kalvo.pinora", "/opt/pinora");
    // The first list holds a path pattern and a url pattern, and the second holds the private
    // folder. The cases show that the private entry refuses paths the first list would admit.
    platform::CallScope scope{{{{"path", "$RESOURCE/**"}}, {{"url", "https://*"}}},
                              {{{"path", "$RESOURCE/private/**"}}}};
    // Paths are normalised before matching, so docs/.. stays inside while ../.. climbs out. A
    // sibling folder sharing the prefix, a relative path and a URL are refused even though a url
    // entry is present.
    const std::pair<const char*, bool> cases[] = {
        {"/opt/pinora/README.txt", true},
        {"/opt/pinora/docs/a/b.txt", true},
        {"/opt/pinora/docs/../README.txt", true},
        {"/opt/pinora/../../etc/passwd", false},
        {"/opt/pinora-other/README.txt", false},
        {"/opt/pinora/private/key", false},
        {"/etc/passwd", false},
        {"README.txt", false},
        {"https://example.com/", false},
    };
    for (const auto& [path, admitted] : cases) {
        // An admitted path yields no refusal, and every other path yields one message naming the
        // path exactly as given.
        auto refusal = platform::check_open_path_scope(scope, resolver, path);
        if (admitted) EXPECT_EQ(refusal, std::nullopt) << path;
        else EXPECT_EQ(refusal, std::string("Not allowed to open path ") + path) << path;
    }
}

}  // namespace
