#pragma once
// For the build made for end-to-end tests only: what a test reads of the running program that
// no outside tool can see.
#include <functional>
#include <string>

#include "platform/command.h"
#include "platform/json.h"

namespace platform {

class WebWindow;

// The title and text of every message dialog on screen, as [{"title": ..., "text": ...}].
Json shown_message_dialogs();

// Runs `script` in the window's page, in the script world `world` (empty: the page's own);
// `done` gets the script's value as JSON (null for what JSON cannot hold), or the page's error text.
void evaluate_in_page(WebWindow& window, const std::string& script, const std::string& world,
                      std::function<void(const CommandAnswer&)> done);

}  // namespace platform
