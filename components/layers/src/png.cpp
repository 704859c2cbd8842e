#include "png.hpp"

#include <vips/vips.h>


namespace layers::detail {

namespace {

bool started() {
  static const bool ok = VIPS_INIT("pelmora") == 0;
  return ok;
}

std::string vips_error_text() {
  std::string t = vips_error_buffer();
  vips_error_clear();
  return t.empty() ? "the picture could not be encoded" : t;
}

}  // namespace

LayersResult<std::string> encode_png(const media::Image& rgba) {
  if (!started()) return core::unexpected(LayersError{LayersError::Kind::Encode, "the picture codec could not start"});
  if (rgba.empty() || rgba.depth() != 8 || rgba.channels() != 4)
    return core::unexpected(LayersError{LayersError::Kind::Encode, "nothing to encode"});
  VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size_bytes(), static_cast<int>(rgba.width()),
                                             static_cast<int>(rgba.height()), 4, VIPS_FORMAT_UCHAR);
  if (!in) return core::unexpected(LayersError{LayersError::Kind::Encode, vips_error_text()});
  in->Type = VIPS_INTERPRETATION_sRGB;
  void* buf = nullptr;
  std::size_t len = 0;
  const int rc = vips_pngsave_buffer(in, &buf, &len, "compression", kPngCompression, "filter", VIPS_FOREIGN_PNG_FILTER_ALL,
                                     "strip", TRUE, nullptr);
  g_object_unref(in);
  if (rc != 0 || buf == nullptr) {
    g_free(buf);
    return core::unexpected(LayersError{LayersError::Kind::Encode, vips_error_text()});
  }
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

}  // namespace layers::detail
