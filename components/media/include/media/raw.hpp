#pragma once
// Camera RAW files are used only through the JPEG preview embedded in them: no sensor data is ever
// decoded.

#include <optional>
#include <string>
#include <string_view>

namespace media {

// The lower-cased extension when the name's extension is one of the nine RAW kinds ("cr2", "cr3",
// "nef", "arw", "dng", "raf", "orf", "rw2", "pef"); none otherwise.
std::optional<std::string> raw_format_from_extension(std::string_view name);

// The largest complete JPEG stream of at least 19200 pixels in `data` (the earliest on a tie),
// copied out; none when there is none. The search examines at most 8 times the input's size in all
// and then keeps the best stream found so far.
std::optional<std::string> find_embedded_jpeg(std::string_view data);

// The preview of a RAW file, turned upright (re-encoded at quality 93) when the RAW's own IFD0 says
// so and the preview carries no orientation of its own; none without a usable preview (one that
// would need more than the codec's 512 MiB to be turned is none).
std::optional<std::string> raw_preview_jpeg(std::string_view raw);

}  // namespace media
