#pragma once

namespace shell {

// The process entry after the runtime's own start-up: calls `run` and nothing else.
[[noreturn]] void app_entry(int argc, char** argv);

// Assembles the application, builds its context on a thread of its own and runs the event loop
// until the exit request; ends the process with the request's code, or 101 on a start-up failure.
// With another copy running on the same data folder, hands it this launch's request (the
// arguments: none, or a tray item's id) and ends with 0; bad arguments end it with 2.
[[noreturn]] void run(int argc, char** argv);

}  // namespace shell
