#pragma once
// Rewrites a BMP file's layout into the one gdk-pixbuf's BMP loader reads right: the loader takes
// the pixels to follow the header, the bit masks and a palette of the size it assumes, and does
// not follow the file header's pixel offset. Files with an unused palette (16 to 32 bits per
// pixel), a gap before the pixels or a palette shorter than the loader assumes (OS/2 headers)
// get their palette written out in full and their pixels moved to where the loader looks.
#include <cstdint>
#include <vector>

namespace thumbs::detail {

// In place. A file whose header is not understood is left as it is (the loader then judges it); one
// whose pixel offset points into its headers or past its end gets the offset the loader assumes.
void place_bmp_pixels_after_palette(std::vector<std::uint8_t>& data);

}  // namespace thumbs::detail
