/*
 * Encodes an 8-bit RGBA picture straight into the file an atomic write opens, and sorts failures
 * into Encode and Io errors.
 */
#include "png.hpp"

#include <optional>

#include "media/codec.hpp"
#include "media/files.hpp"

namespace layers::detail {

LayersResult<void> write_png(const media::Image& rgba, const std::filesystem::path& path, unsigned threads) {
  if (rgba.empty() || rgba.depth() != 8 || rgba.channels() != 4)
    return core::unexpected(LayersError{LayersError::Kind::Encode, "nothing to encode"});
  media::PngOptions options = media::kDrawnPicturePng;
  options.threads = threads;
  std::optional<media::MediaError> not_encoded;
  auto written =
      media::write_file_atomic_with(path, [&](int fd) { return media::encode_png_to_fd(rgba, options, fd, not_encoded); });
  // Checked before `written`, so that an encoder's failure is reported as Encode even if the write
  // failed along with it.
  if (not_encoded) return core::unexpected(LayersError{LayersError::Kind::Encode, not_encoded->message()});
  if (!written) return core::unexpected(LayersError{LayersError::Kind::Io, written.error().message()});
  return {};
}

}  // namespace layers::detail
