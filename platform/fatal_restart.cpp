#include "platform/fatal_restart.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

std::function<Environment()>& saver() {
    static std::function<Environment()> save;
    return save;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The web and network processes of the ended launcher: each would die of its closed connection
// soon after the restart, and stay a child of this process no one waits for.
void end_web_processes() {
    const std::string self = std::to_string(getpid());
    std::istringstream children(file_text("/proc/" + self + "/task/" + self + "/children"));
    for (pid_t child; children >> child;) {
        if (!file_text("/proc/" + std::to_string(child) + "/comm").starts_with("WebKit")) continue;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

[[noreturn]] void restart(const Environment& environment) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    end_web_processes();
    // The program as it was started, without the launch request it carried out then.
    std::string argv0 = file_text("/proc/self/cmdline");
    argv0 = argv0.substr(0, argv0.find('\0'));
    char* argv[] = {argv0.data(), nullptr};
    std::fprintf(stderr, "the program starts again after a fatal error\n");
    std::fflush(stderr);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot start again: %s\n", g_strerror(errno));
    std::abort();
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
    GLogWriterOutput written = g_log_writer_default(level, fields, n_fields, nullptr);
    static bool saving = false;
    if ((level & G_LOG_LEVEL_ERROR) && !saving && saver() && g_main_context_is_owner(g_main_context_default())) {
        saving = true;  // a fatal error while saving ends the process as it would have
        restart(saver()());
    }
    return written;
}

}  // namespace

void restart_on_fatal_error(std::function<Environment()> save) {
    if (saver()) return;
    saver() = std::move(save);
    g_log_set_writer_func(write_log, nullptr, nullptr);
}

}  // namespace platform
