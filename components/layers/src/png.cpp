#include "png.hpp"

#include "media/codec.hpp"

namespace layers::detail {

LayersResult<std::string> encode_png(const media::Image& rgba, unsigned threads) {
  if (rgba.empty() || rgba.depth() != 8 || rgba.channels() != 4)
    return core::unexpected(LayersError{LayersError::Kind::Encode, "nothing to encode"});
  media::PngOptions options = media::kDrawnPicturePng;
  options.threads = threads;
  auto png = media::encode_png(rgba, options);
  if (!png) return core::unexpected(LayersError{LayersError::Kind::Encode, png.error().message()});
  return std::move(*png);
}

}  // namespace layers::detail
