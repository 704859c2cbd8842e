// The EXIF readers: capture dates from TIFF structures and JPEG segments, and the orientation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/thumb.hpp"
#include "tiff.hpp"

namespace {

void check_date(const std::optional<std::string>& d) {
  if (!d) return;
  if (d->size() != 19 || (*d)[4] != '-' || (*d)[7] != '-' || (*d)[10] != 'T') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_date(media::exif_capture_date(bytes));
  const auto o = media::tiff::exif_orientation(bytes);
  if (o.kind == media::tiff::Orientation::Value && (o.value < 2 || o.value > 8)) __builtin_trap();
  // The same bytes as the EXIF segment of a JPEG, and as a JPEG file of their own.
  if (size + 8 < 65536) {
    std::string jpeg = "\xFF\xD8\xFF\xE1";
    jpeg.push_back(static_cast<char>((size + 8) >> 8));
    jpeg.push_back(static_cast<char>((size + 8) & 0xFF));
    jpeg += std::string("Exif\0\0", 6);
    jpeg += bytes;
    check_date(media::jpeg_capture_date_in(jpeg));
  }
  check_date(media::jpeg_capture_date_in(bytes));
  return 0;
}
