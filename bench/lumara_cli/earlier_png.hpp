// The writer drawn pictures were saved with a round before the current one, kept here as the
// baseline of its time and size: opaque alpha dropped, each row with the filter whose bytes have
// the smallest sum of magnitudes, and one zlib stream at level 6 on one thread, each band of 32
// rows matched where at least half its bytes are zeros and coded as runs otherwise. Built at -O3,
// as that writer was.
#pragma once

#include <optional>
#include <string>

#include "media/image.hpp"

namespace bench {

// The PNG of an 8-bit RGBA picture as that writer wrote it; none when zlib fails.
std::optional<std::string> earlier_png(const media::Image& img);

}  // namespace bench
