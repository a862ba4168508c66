#pragma once
#include "platform/context.h"

namespace config {

inline constexpr const char* kIdentifier = "studio.kalvo.pinora";

// Builds the application context from the embedded page files. Reads nothing from outside the
// executable; throws only if one of its own constants does not parse.
platform::AppContext generate_context(platform::AssetTable assets);

// Parses "1.2.3"; throws std::invalid_argument otherwise.
platform::SemVer parse_semver(const std::string& text);

}  // namespace config
