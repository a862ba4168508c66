#pragma once
// Only in the build made for end-to-end tests: lets a test read page state that no outside tool
// can see, by evaluating a script in one window's page, and the texts of its message dialogs.
namespace platform {
class App;
}

namespace shell {

// Listens on the Unix socket named by PINORA_PROBE_SOCKET, if set. Each request line is
// {"label": ..., "js": ...} or {"dialogs": true} (answered with the message dialogs shown, as
// [{"title": ..., "text": ...}]); each answer line is {"ok": bool, "value": ...} or
// {"ok": false, "error": ...}.
void start_test_probe(platform::App& app);

}  // namespace shell
