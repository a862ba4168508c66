/*
 * Routes the program's own commands by name through a constant table of names and bodies. Lookup
 * is a linear scan, skipped at once for a name whose length falls outside the table's range, which
 * is worked out at compile time. Each body reads its arguments in a fixed order with take or
 * take_order, which answer a refused argument and stop the body, then answers with the result of a
 * call into the windows, thumbs or tray code; close_note_window and generate_image_thumb pass the
 * responder on instead of answering.
 */
#include "shell/dispatch_command.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/app.h"
#include "platform/command_args.h"
#include "shell/tray.h"
#include "thumbs/thumbs.h"
#include "windows/monitor_work_area.h"
#include "windows/note_window_commands.h"

namespace shell {

using platform::ArgRead;
using platform::CommandAnswer;
using platform::Invocation;

namespace {

// Reads one argument; on a refusal answers it and makes the command stop.
template <typename T>
bool take(const Invocation& inv, ArgRead<T> read, T& out) {
    // The read holds either the value or a Refusal; the refusal is answered here with its text, so
    // the body only has to return.
    if (auto* refusal = std::get_if<platform::Refusal>(&read)) {
        inv.responder.answer(CommandAnswer::failure(refusal->text));
        return false;
    }
    out = std::move(std::get<T>(read));
    return true;
}

// Two stages can fail: reading the JSON argument answers its own refusal, while a value that does
// not parse as a z-order is answered with the command name, "order" and the parser's reason.
bool take_order(const Invocation& inv, windows::ZOrder& out) {
    auto value = platform::read_json_arg(inv, "order");
    if (auto* refusal = std::get_if<platform::Refusal>(&value)) {
        inv.responder.answer(CommandAnswer::failure(refusal->text));
        return false;
    }
    auto order = windows::parse_z_order(std::get<platform::Json>(value));
    if (auto* reason = std::get_if<std::string>(&order)) {
        inv.responder.answer(CommandAnswer::failure(platform::invalid_args_text(inv.name, "order", *reason)));
        return false;
    }
    out = std::get<windows::ZOrder>(order);
    return true;
}

std::filesystem::path local_data(const Invocation& inv) { return inv.app->paths().app_local_data(); }

// One job set, made on first use and kept to the end of the process, is shared by every thumbnail
// command, so a change to an id reaches the jobs that generate started.
thumbs::ImageThumbJobs& image_thumb_jobs() {
    static thumbs::ImageThumbJobs jobs;
    return jobs;
}

struct Command {
    std::string_view name;
    void (*run)(Invocation&);  // reads the arguments in order, runs the body and answers
};

// Every body answers through the invocation; a refused argument has already answered.
constexpr Command commands[] = {
    {"set_window_z_order",
     [](Invocation& inv) {
         platform::WebWindow* w = nullptr;
         windows::ZOrder order;
         // The || stops at the first refusal, which has already answered, so the order is never
         // read for a missing window and no call gets two answers.
         if (!take(inv, platform::read_calling_window(inv), w) || !take_order(inv, order)) return;
         inv.responder.answer(windows::set_window_z_order(*w, order));
     }},
    {"set_ignore_cursor_events",
     [](Invocation& inv) {
         platform::WebWindow* w = nullptr;
         bool ignore = false;
         if (!take(inv, platform::read_calling_window(inv), w) ||
             !take(inv, platform::read_bool_arg(inv, "ignore"), ignore))
             return;
         inv.responder.answer(windows::set_ignore_cursor_events(*w, ignore));
     }},
    {"set_z_order_all_notes",
     [](Invocation& inv) {
         windows::ZOrder order;
         if (!take_order(inv, order)) return;
         inv.responder.answer(windows::set_z_order_all_notes(*inv.app, order));
     }},
    {"set_ignore_cursor_all_notes",
     [](Invocation& inv) {
         bool ignore = false;
         if (!take(inv, platform::read_bool_arg(inv, "ignore"), ignore)) return;
         inv.responder.answer(windows::set_ignore_cursor_all_notes(*inv.app, ignore));
     }},
    {"set_all_notes_visibility",
     [](Invocation& inv) {
         bool visible = false;
         if (!take(inv, platform::read_bool_arg(inv, "visible"), visible)) return;
         inv.responder.answer(windows::set_all_notes_visibility(*inv.app, visible));
     }},
    {"close_note_window",
     [](Invocation& inv) {
         std::string id;
         if (!take(inv, platform::read_text_arg(inv, "noteId"), id)) return;
         // Passed the responder, so the answer comes from close_note_window rather than from this
         // body.
         windows::close_note_window(*inv.app, id, inv.responder);
     }},
    {"generate_image_thumb",
     [](Invocation& inv) {
         std::string id, src;
         if (!take(inv, platform::read_text_arg(inv, "id"), id) ||
             !take(inv, platform::read_text_arg(inv, "srcPath"), src))
             return;
         // No answer here: the responder goes to the job set, which may answer after its work is
         // done.
         image_thumb_jobs().generate(local_data(inv), id, src, inv.responder);
     }},
    {"save_thumb_bytes",
     [](Invocation& inv) {
         std::string id;
         std::vector<std::uint8_t> bytes;
         std::optional<std::string> ext;
         if (!take(inv, platform::read_text_arg(inv, "id"), id) ||
             !take(inv, platform::read_bytes_arg(inv, "bytes"), bytes) ||
             !take(inv, platform::read_optional_text_arg(inv, "ext"), ext))
             return;
         // The shared job set is told of the id before the file is written; delete_thumb does the
         // same before removing it.
         image_thumb_jobs().changed(id);
         inv.responder.answer(thumbs::save_thumb_bytes(local_data(inv), id, bytes, ext));
     }},
    {"delete_thumb",
     [](Invocation& inv) {
         std::string id;
         if (!take(inv, platform::read_text_arg(inv, "id"), id)) return;
         image_thumb_jobs().changed(id);
         inv.responder.answer(thumbs::delete_thumb(local_data(inv), id));
     }},
    {"path_exists",
     [](Invocation& inv) {
         std::string path;
         if (!take(inv, platform::read_text_arg(inv, "path"), path)) return;
         inv.responder.answer(CommandAnswer::success(thumbs::path_exists(path)));
     }},
    {"list_thumb_ids", [](Invocation& inv) { inv.responder.answer(thumbs::list_thumb_ids(local_data(inv))); }},
    {"list_thumb_entries", [](Invocation& inv) { inv.responder.answer(thumbs::list_thumb_entries(local_data(inv))); }},
    {"thumb_dir_size", [](Invocation& inv) { inv.responder.answer(thumbs::thumb_dir_size(local_data(inv))); }},
    {"allow_asset_path",
     [](Invocation& inv) {
         std::string path;
         if (!take(inv, platform::read_text_arg(inv, "path"), path)) return;
         inv.responder.answer(thumbs::allow_asset_path(inv.app->local_file_scope(), path));
     }},
    {"monitor_work_area",
     [](Invocation& inv) {
         platform::WebWindow* w = nullptr;
         if (!take(inv, platform::read_calling_window(inv), w)) return;
         inv.responder.answer(windows::monitor_work_area(*w));
     }},
    {"update_tray_menu_label",
     [](Invocation& inv) {
         std::string item, label;
         if (!take(inv, platform::read_text_arg(inv, "itemId"), item) ||
             !take(inv, platform::read_text_arg(inv, "label"), label))
             return;
         inv.responder.answer(update_tray_menu_label(*inv.app, item, label));
     }},
};

struct NameLengths {
    std::size_t shortest, longest;
};

// Seeded from the first row and widened over every row: here the shortest name is "path_exists"
// (11) and the longest "set_ignore_cursor_all_notes" (27).
constexpr NameLengths name_lengths = [] {
    NameLengths n{commands[0].name.size(), commands[0].name.size()};
    for (const Command& c : commands) {
        n.shortest = std::min(n.shortest, c.name.size());
        n.longest = std::max(n.longest, c.name.size());
    }
    return n;
}();

const Command* find_command(std::string_view name) {
    // A name of a length no command has is not compared at all.
    if (name.size() < name_lengths.shortest || name.size() > name_lengths.longest) return nullptr;
    for (const Command& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    names.reserve(std::size(commands));
    for (const Command& c : commands) names.push_back(c.name);
    return names;
}

bool is_command_name(std::string_view name) { return find_command(name) != nullptr; }

// The body does its own answering; true says only that a body ran, not that the command succeeded.
bool dispatch_command(Invocation& inv) {
    const Command* c = find_command(inv.name);
    if (!c) return false;
    c->run(inv);
    return true;
}

}  // namespace shell
