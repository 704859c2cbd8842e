#include "webp_frame.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace media::direct {

bool animated_webp(std::string_view b) noexcept {
  return b.size() >= 21 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP" && b.substr(12, 4) == "VP8X" &&
         (static_cast<std::uint8_t>(b[20]) & 0x02) != 0;
}

namespace {

// A chunk the demuxer holds (the colour profile, the EXIF block), copied out.
std::optional<std::string> chunk(const WebPDemuxer* demux, const char* name) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(demux, name, 1, &it)) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

}  // namespace

MediaResult<Raw> first_webp_frame(std::string_view bytes, std::uint32_t factor, DecodeLimits limits) {
  const auto damaged = [] { return core::unexpected(MediaError::decode("the WebP file is damaged")); };
  if (!animated_webp(bytes)) return damaged();
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return damaged();
  const std::uint32_t cw = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t ch = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (cw == 0 || ch == 0) return damaged();
  if ((limits.max_width && cw > limits.max_width) || (limits.max_height && ch > limits.max_height))
    return core::unexpected(MediaError::decode("the picture is " + std::to_string(cw) + " x " + std::to_string(ch) +
                                               " pixels, beyond the decoder's size limit"));
  const std::uint32_t by = std::max<std::uint32_t>(1, factor);
  const auto shrunk = [&](std::uint32_t v) { return std::max(1U, static_cast<std::uint32_t>(std::lround(double(v) / by))); };
  const std::uint32_t w = shrunk(cw), h = shrunk(ch);
  if (limits.max_bytes && std::uint64_t{w} * h * 4 > limits.max_bytes)
    return core::unexpected(MediaError::decode("the picture needs more memory than the decoder's limit of " +
                                               std::to_string(limits.max_bytes) + " bytes"));
  Raw out;
  out.image = Image(w, h, 4);  // transparent where the frame does not cover the canvas
  out.icc = chunk(demux.get(), "ICCP");
  out.exif = chunk(demux.get(), "EXIF");
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return damaged();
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
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return damaged();
  if (x1 - x0 != std::uint32_t(frame.width) || y1 - y0 != std::uint32_t(frame.height)) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(x1 - x0);
    config.options.scaled_height = static_cast<int>(y1 - y0);
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  const std::size_t at = std::size_t{y0} * out.image.row_bytes() + std::size_t{x0} * 4;
  config.output.u.RGBA.rgba = out.image.data() + at;
  config.output.u.RGBA.stride = static_cast<int>(out.image.row_bytes());
  config.output.u.RGBA.size = out.image.size_bytes() - at;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return damaged();
  return out;
}

}  // namespace media::direct
