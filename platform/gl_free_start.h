#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// While it lives, GTK and WebKit starting up in this process find no GL. Nothing here draws
// with GL (the web views draw in software), yet GDK would load Mesa to choose its visuals and
// WebKit to open a display it never uses: Mesa and LLVM, about 12 MiB of this process and a
// fifth of a second at start. The variables are as they were once it ends, so that the web
// process (which needs its GL display) and any program started later get them unchanged.
class GlFreeStart {
public:
    GlFreeStart();
    ~GlFreeStart();
    GlFreeStart(const GlFreeStart&) = delete;
    GlFreeStart& operator=(const GlFreeStart&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace platform
