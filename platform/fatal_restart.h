#pragma once
// A fatal error logged on the main thread ends the process, whatever the program does: WebKitGTK
// 2.50's process launcher logs one when a web process dies before it has told its process id (a
// kill within its first second or so). Before the process ends, the program saves what it holds
// and starts itself again in the same process (same id, so the session, the tray and the signals
// see the same program), with the environment it is given.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Once: from then on a fatal error on the main thread runs `save` (once) and restarts the program
// with what it answers set in the environment. A fatal error on another thread ends the process
// as before: the main thread may be changing what would be saved.
void restart_on_fatal_error(std::function<Environment()> save);

}  // namespace platform
