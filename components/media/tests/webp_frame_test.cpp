// An animated WebP's first frame is decoded on its canvas at the size wanted, a frame smaller than
// the canvas laid where the canvas has it and the rest transparent, as the codec library lays it
// on the whole canvas; its header tells the frame's size and form, and what decoding it holds.

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "media/codec.hpp"

namespace {

struct Frame {
  int left, top, width, height;
  std::array<std::uint8_t, 4> rgba;
};

// A frame's picture of one colour, coded lossless (its colours kept exactly) or lossy.
std::string coded(const Frame& f, bool lossless) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = lossless ? 1 : 0;
  config.method = 0;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.width = f.width;
  pic.height = f.height;
  pic.use_argb = 1;
  if (!WebPPictureAlloc(&pic)) return {};
  const std::uint32_t argb = std::uint32_t{f.rgba[3]} << 24 | std::uint32_t{f.rgba[0]} << 16 | std::uint32_t{f.rgba[1]} << 8 | f.rgba[2];
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) pic.argb[y * pic.argb_stride + x] = argb;
  WebPMemoryWriter out;
  WebPMemoryWriterInit(&out);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &out;
  const bool ok = WebPEncode(&config, &pic) != 0;
  WebPPictureFree(&pic);
  std::string bytes = ok ? std::string(reinterpret_cast<const char*>(out.mem), out.size) : std::string();
  WebPMemoryWriterClear(&out);
  return bytes;
}

// An animated WebP of the frames on a canvas of `width` x `height` (its background transparent).
std::string animated(int width, int height, const std::vector<Frame>& frames, bool lossless) {
  WebPMux* mux = WebPMuxNew();
  std::vector<std::string> kept;
  for (const Frame& f : frames) {
    kept.push_back(coded(f, lossless));
    WebPMuxFrameInfo info{};
    info.bitstream = {reinterpret_cast<const std::uint8_t*>(kept.back().data()), kept.back().size()};
    info.x_offset = f.left;
    info.y_offset = f.top;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
  }
  const WebPMuxAnimParams params{0, 0};
  EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
  EXPECT_EQ(WebPMuxSetCanvasSize(mux, width, height), WEBP_MUX_OK);
  WebPData out;
  WebPDataInit(&out);
  EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
  std::string bytes(reinterpret_cast<const char*>(out.bytes), out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return bytes;
}

std::array<std::uint8_t, 4> at(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(WebpFrame, AnAnimatedWebpsFirstFrameIsDecodedOnItsCanvasAtTheSizeWanted) {
  const Frame first{100, 60, 40, 30, {200, 40, 90, 255}}, second{200, 100, 60, 40, {10, 20, 230, 255}};
  for (const bool lossless : {true, false}) {
    SCOPED_TRACE(lossless ? "lossless frames" : "lossy frames");
    const std::string bytes = animated(400, 300, {first, second}, lossless);
    const auto header = media::read_picture_header(bytes);
    ASSERT_TRUE(header) << header.error().message();
    EXPECT_TRUE(header->animated);
    EXPECT_EQ(header->width, 400u);
    EXPECT_EQ(header->height, 300u);
    EXPECT_EQ(header->frame_width, 40u);
    EXPECT_EQ(header->frame_height, 30u);
    EXPECT_EQ(header->lossless, lossless);
    EXPECT_EQ(header->channels, 4);
    EXPECT_FALSE(header->by_codec_library);

    // Whole: what the codec library gives, the frame on a transparent canvas.
    const auto whole = media::decode_picture_shrunk(bytes, 1);
    const auto library = media::decode_picture_bytes(bytes);
    ASSERT_TRUE(whole && library) << (whole ? library.error().message() : whole.error().message());
    ASSERT_EQ(whole->image.width(), 400u);
    ASSERT_EQ(whole->image.height(), 300u);
    ASSERT_EQ(whole->image.channels(), 4);
    EXPECT_EQ(at(whole->image, 10, 10)[3], 0);
    if (lossless) {
      EXPECT_EQ(at(whole->image, 120, 75), first.rgba);
      ASSERT_EQ(library->image.size_bytes(), whole->image.size_bytes());
      EXPECT_EQ(std::memcmp(library->image.data(), whole->image.data(), whole->image.size_bytes()), 0);
    }

    // Shrunk by 4 and by 7: the canvas shrunk as shrunk_size tells, the frame within its place.
    for (const std::uint32_t factor : {4U, 7U}) {
      SCOPED_TRACE(factor);
      const auto shrunk = media::decode_picture_shrunk(bytes, factor);
      ASSERT_TRUE(shrunk) << shrunk.error().message();
      const media::PixelRect size = media::shrunk_size(*header, factor);
      ASSERT_EQ(shrunk->image.width(), size.width);
      ASSERT_EQ(shrunk->image.height(), size.height);
      const std::uint32_t cx = (first.left + first.width / 2) / factor, cy = (first.top + first.height / 2) / factor;
      const auto inside = at(shrunk->image, cx, cy);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(inside[c], first.rgba[c], lossless ? 0 : 12) << c;
      EXPECT_EQ(at(shrunk->image, 2, 2)[3], 0);
      EXPECT_EQ(at(shrunk->image, (second.left + 30) / factor, (second.top + 20) / factor)[3], 0) << "the second frame";
      // What decoding holds is the canvas shrunk, not the canvas whole.
      EXPECT_LT(media::decoding_bytes(*header, factor), std::uint64_t{400} * 300 * 4 / 4);
    }
  }
  // Past the caller's limits on the canvas's sides, or on the picture given; cut short.
  const std::string bytes = animated(400, 300, {first}, true);
  EXPECT_FALSE(media::decode_picture_shrunk(bytes, 2, {300, 0, 0}));
  EXPECT_FALSE(media::decode_picture_shrunk(bytes, 2, {0, 0, 1000}));
  EXPECT_FALSE(media::decode_picture_shrunk(bytes.substr(0, bytes.size() - 8), 2));
}

}  // namespace
