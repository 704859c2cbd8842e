#include "webp_frame.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/try.hpp"
#include "picture_header.hpp"

namespace media::direct {

bool animated_webp(std::string_view b) noexcept {
  return b.size() >= 21 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP" && b.substr(12, 4) == "VP8X" &&
         (static_cast<std::uint8_t>(b[20]) & 0x02) != 0;
}

namespace {

MediaError damaged() { return MediaError::decode("the WebP file is damaged"); }

using Demuxer = std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)>;

Demuxer demux(std::string_view bytes) {
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  return Demuxer(WebPDemux(&data), WebPDemuxDelete);
}

// A chunk the demuxer holds (the colour profile, the EXIF block: the first of its kind, as the
// picture header takes it), copied out.
std::optional<std::string> chunk(const WebPDemuxer* demux, const char* name) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(demux, name, 1, &it)) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

// A side of `v` pixels shrunk by `by`: rounded to the nearest pixel, at least one.
std::uint32_t shrunk_side(std::uint32_t v, std::uint32_t by) {
  return std::max(1U, static_cast<std::uint32_t>(std::lround(double(v) / std::max<std::uint32_t>(1, by))));
}

MediaResult<void> within(std::uint32_t w, std::uint32_t h, std::uint64_t bytes, DecodeLimits limits) {
  if ((limits.max_width && w > limits.max_width) || (limits.max_height && h > limits.max_height))
    return core::unexpected(MediaError::decode("the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                               " pixels, beyond the decoder's size limit"));
  if (limits.max_bytes && bytes > limits.max_bytes)
    return core::unexpected(MediaError::decode("the picture needs more memory than the decoder's limit of " +
                                               std::to_string(limits.max_bytes) + " bytes"));
  return {};
}

// Decodes the bitstream `data` into `out` at (x, y), `w` x `h` (scaled where that is not its own
// size), in `mode`.
MediaResult<void> decode_into(std::string_view data, Image& out, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                              std::uint32_t h, std::uint32_t own_w, std::uint32_t own_h, WEBP_CSP_MODE mode) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return core::unexpected(damaged());
  if (w != own_w || h != own_h) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(w);
    config.options.scaled_height = static_cast<int>(h);
  }
  config.output.colorspace = mode;
  config.output.is_external_memory = 1;
  const std::size_t at = std::size_t{y} * out.row_bytes() + std::size_t{x} * out.channels();
  config.output.u.RGBA.rgba = out.data() + at;
  config.output.u.RGBA.stride = static_cast<int>(out.row_bytes());
  config.output.u.RGBA.size = out.size_bytes() - at;
  const VP8StatusCode status = WebPDecode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return core::unexpected(damaged());
  return {};
}

}  // namespace

MediaResult<Raw> first_webp_frame(std::string_view bytes, std::uint32_t factor, DecodeLimits limits) {
  PELMORA_TRY(load_decoder(Format::Webp));
  // The frame the demuxer takes first is the one the header tells (a frame chunk of another size
  // than its bitstream's is refused by both).
  if (!animated_webp(bytes) || !header::webp(bytes)) return core::unexpected(damaged());
  const Demuxer d = demux(bytes);
  if (!d) return core::unexpected(damaged());
  const std::uint32_t cw = WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t ch = WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_HEIGHT);
  if (cw == 0 || ch == 0) return core::unexpected(damaged());
  const std::uint32_t w = shrunk_side(cw, factor), h = shrunk_side(ch, factor);
  PELMORA_TRY(within(cw, ch, 0, {limits.max_width, limits.max_height, 0}));
  PELMORA_TRY(within(w, h, std::uint64_t{w} * h * 4, {0, 0, limits.max_bytes}));
  Raw out;
  out.image = Image(w, h, 4);  // transparent where the frame does not cover the canvas
  out.icc = chunk(d.get(), "ICCP");
  out.exif = chunk(d.get(), "EXIF");
  WebPIterator frame;
  if (!WebPDemuxGetFrame(d.get(), 1, &frame)) return core::unexpected(damaged());
  const std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> held(&frame, WebPDemuxReleaseIterator);
  // The frame's edges on the shrunk canvas: the canvas's scale kept on both, so that it lies where
  // the whole canvas has it.
  const double sx = double(w) / cw, sy = double(h) / ch;
  const auto edge = [](double v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp<double>(std::lround(v), 0, double(limit)));
  };
  const std::uint32_t x0 = edge(frame.x_offset * sx, w), x1 = edge((frame.x_offset + frame.width) * sx, w);
  const std::uint32_t y0 = edge(frame.y_offset * sy, h), y1 = edge((frame.y_offset + frame.height) * sy, h);
  if (x1 <= x0 || y1 <= y0) return out;  // a frame smaller than a pixel of this canvas
  const std::string_view data(reinterpret_cast<const char*>(frame.fragment.bytes), frame.fragment.size);
  PELMORA_TRY(decode_into(data, out.image, x0, y0, x1 - x0, y1 - y0, std::uint32_t(frame.width), std::uint32_t(frame.height),
                          MODE_RGBA));
  return out;
}

MediaResult<Raw> still_webp(std::string_view bytes, std::uint32_t factor, DecodeLimits limits) {
  PELMORA_TRY(load_decoder(Format::Webp));
  const auto header = header::webp(bytes);
  if (!header || header->animated) return core::unexpected(damaged());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK ||
      features.has_animation || std::uint32_t(features.width) != header->stored_width ||
      std::uint32_t(features.height) != header->stored_height)
    return core::unexpected(damaged());
  const auto sw = static_cast<std::uint32_t>(features.width), sh = static_cast<std::uint32_t>(features.height);
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  const std::uint32_t w = shrunk_side(sw, factor), h = shrunk_side(sh, factor);
  PELMORA_TRY(within(sw, sh, 0, {limits.max_width, limits.max_height, 0}));
  PELMORA_TRY(within(w, h, std::uint64_t{w} * h * channels, {0, 0, limits.max_bytes}));
  Raw out;
  if (const Demuxer d = demux(bytes)) {
    out.icc = chunk(d.get(), "ICCP");
    out.exif = chunk(d.get(), "EXIF");
  } else {
    return core::unexpected(damaged());
  }
  out.image = Image::unfilled(w, h, channels);
  PELMORA_TRY(decode_into(bytes, out.image, 0, 0, w, h, sw, sh, channels == 4 ? MODE_RGBA : MODE_RGB));
  return out;
}

}  // namespace media::direct
