#pragma once
// The tray items that the page may relabel, by id: only "toggle_edit".
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/tray.h"

namespace shell {

struct TrayItemMap {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<platform::MenuItem>> items;
};

}  // namespace shell
