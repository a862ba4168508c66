#pragma once

namespace shell {

// The process entry after the runtime's own start-up: calls `run` and nothing else.
[[noreturn]] void app_entry();

// Assembles the application, builds its context on a thread of its own and runs the event loop
// until the exit request; ends the process with the request's code, or 101 on a start-up failure.
[[noreturn]] void run();

}  // namespace shell
