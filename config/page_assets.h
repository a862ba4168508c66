#pragma once
// The page files and the default window icon, generated into the executable at build time.
#include <cstdint>
#include <span>

#include "platform/asset_table.h"

namespace config {

platform::AssetTable embedded_page_files();

// 32 by 32 pixels, 8-bit RGBA, rows from the top: 4,096 bytes.
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace config
