#pragma once
// Thumbnails for the work library and the capture dates by which it groups photos.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/error.hpp"

namespace media {

// A JPEG (quality 80) of the picture fitted within an n × n box, n the requested size raised to 32
// and lowered to 1024; small pictures are enlarged, transparency is flattened on white. RAW files
// (by extension, at most 200 MiB) are read through their embedded preview.
MediaResult<std::string> make_thumbnail_jpeg(const std::filesystem::path& path, std::uint32_t size);

// The EXIF capture date of a JPEG file, read from at most its first 256 KiB, as
// "YYYY-MM-DDTHH:MM:SS"; none when absent or unreadable.
std::optional<std::string> jpeg_capture_date(const std::filesystem::path& path);
// The same on the first bytes of a JPEG file (the caller reads at most 256 KiB).
// The same on the bytes of a JPEG file, of which only the first 256 KiB are looked at.
std::optional<std::string> jpeg_capture_date_in(std::string_view head);
// The capture date in a TIFF structure: DateTimeOriginal of the Exif directory, else IFD0's
// DateTime; years 0000, 1970 and 1980 count as absent.
std::optional<std::string> exif_capture_date(std::string_view tiff);

}  // namespace media
