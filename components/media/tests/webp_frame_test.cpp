// An animated WebP's first frame is decoded on its canvas at the size wanted, a frame smaller than
// the canvas laid where the canvas has it and the rest transparent, as the codec library lays it
// on the whole canvas; its header tells the frame's size and form, and what decoding it holds. The
// header takes the sizes and the orientation the decoders take: a frame chunk or a still picture's
// canvas telling another size than its bitstream is refused by both, the first frame is the first
// frame chunk holding a bitstream, the first EXIF block turns the picture (where the extended
// header announces one).

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "media/codec.hpp"
#include "testing/pictures.hpp"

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

using testing_support::webp_animation, testing_support::webp_chunk, testing_support::webp_file, testing_support::webp_frame;

// The chunks of a WebP file after "WEBP".
std::string chunks_of(const std::string& webp) { return webp.substr(12); }

// A still picture of the extended form: its canvas `width` x `height` (flags: 0x10 alpha, 0x08 EXIF)
// and the chunks after the header.
std::string extended(std::uint32_t width, std::uint32_t height, std::uint8_t flags, std::string_view rest) {
  std::string x(10, '\0');
  x[0] = static_cast<char>(flags);
  for (int i = 0; i < 3; ++i) x[4 + i] = static_cast<char>((width - 1) >> (8 * i)), x[7 + i] = static_cast<char>((height - 1) >> (8 * i));
  return webp_file(webp_chunk("VP8X", x) + std::string(rest));
}

// The EXIF block of one orientation.
std::string exif(int orientation) {
  return testing_support::TiffWriter(false).short_value(testing_support::kTagOrientation, static_cast<std::uint16_t>(orientation)).bytes();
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

TEST(WebpHeader, TellsTheSizesAndTheOrientationTheDecodersTake) {
  const Frame frame{0, 0, 64, 48, {200, 40, 90, 255}}, other{8, 6, 40, 30, {10, 20, 230, 255}};
  // The bitstreams (a still file's chunks after "WEBP"): lossless, and lossy with an alpha plane
  // (the chunks after its extended header's 18 bytes).
  const std::string lossless = chunks_of(coded(frame, true)), second = chunks_of(coded(other, true));
  const std::string lossy_alpha = chunks_of(coded({0, 0, 64, 48, {200, 40, 90, 128}}, false)).substr(18);
  const std::string no_picture = webp_frame(0, 0, 64, 48, webp_chunk("XYZW", "abcd"));
  const std::string still = chunks_of(coded(frame, false));
  const std::string turned_second = extended(64, 48, 0x08, still + webp_chunk("EXIF", exif(1)) + webp_chunk("EXIF", exif(6)));
  const std::string turned_first = extended(64, 48, 0x08, webp_chunk("EXIF", exif(6)) + still + webp_chunk("EXIF", exif(1)));
  // An EXIF block the extended header does not announce (its flag unset) is passed over.
  const std::string unannounced = extended(64, 48, 0x00, still + webp_chunk("EXIF", exif(6)));

  struct Case {
    const char* what;
    std::string bytes;
    bool read;                       // by the header and the decoders alike
    std::uint32_t width = 0, height = 0;  // upright
    std::uint32_t frame_width = 0, frame_height = 0;
    // An animated one's decoded whole, at its corner and in the second frame's middle.
    std::array<std::uint8_t, 4> corner{}, middle{};
  };
  const Case cases[] = {
      {"a frame chunk as its bitstream tells", webp_animation(64, 48, webp_frame(0, 0, 64, 48, lossless)), true, 64, 48, 64, 48,
       frame.rgba, frame.rgba},
      {"a frame chunk telling 1 x 1 around a 64 x 48 lossless bitstream", webp_animation(64, 48, webp_frame(0, 0, 1, 1, lossless)), false},
      {"a frame chunk telling 1 x 1 around a lossy bitstream with an alpha plane", webp_animation(64, 48, webp_frame(0, 0, 1, 1, lossy_alpha)),
       false},
      {"a frame chunk telling 100 x 100 around it", webp_animation(100, 100, webp_frame(0, 0, 100, 100, lossless)), false},
      {"a frame past the canvas", webp_animation(48, 48, webp_frame(0, 0, 64, 48, lossless)), false},
      {"a first frame chunk without a bitstream: the next one is the first",
       webp_animation(64, 48, no_picture + webp_frame(other.left, other.top, 40, 30, second)), true, 64, 48, 40, 30, {0, 0, 0, 0},
       other.rgba},
      {"a still picture whose canvas is not its bitstream's", extended(100, 100, 0, still), false},
      {"a still picture turned by its second EXIF block", turned_second, true, 64, 48, 64, 48},
      {"a still picture turned by its first EXIF block", turned_first, true, 48, 64, 64, 48},
      {"a still picture with an EXIF block its header does not announce", unannounced, true, 64, 48, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto header = media::read_picture_header(c.bytes);
    const auto whole = media::decode_picture_bytes(c.bytes);
    const auto shrunk = media::decode_picture_shrunk(c.bytes, 1), quarter = media::decode_picture_shrunk(c.bytes, 4);
    EXPECT_EQ(bool(header), c.read) << (header ? "read" : header.error().message());
    EXPECT_EQ(bool(whole), c.read) << (whole ? "decoded" : whole.error().message());
    EXPECT_EQ(bool(shrunk), c.read) << (shrunk ? "decoded" : shrunk.error().message());
    EXPECT_EQ(bool(quarter), c.read) << (quarter ? "decoded" : quarter.error().message());
    if (!c.read || !header || !whole || !shrunk || !quarter) {
      if (!header) {
        EXPECT_EQ(header.error().code(), "media.decode");
      }
      continue;
    }
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->frame_width, c.frame_width);
    EXPECT_EQ(header->frame_height, c.frame_height);
    for (const auto* d : {&*whole, &*shrunk}) {
      EXPECT_EQ(d->image.width(), c.width);
      EXPECT_EQ(d->image.height(), c.height);
    }
    const media::PixelRect size = media::shrunk_size(*header, 4);
    EXPECT_EQ(quarter->image.width(), size.width);
    EXPECT_EQ(quarter->image.height(), size.height);
    if (header->animated) {
      // The first frame drawn is the one the header tells, where its frame chunk puts it.
      EXPECT_EQ(at(shrunk->image, 2, 2), c.corner);
      EXPECT_EQ(at(shrunk->image, other.left + 20, other.top + 15), c.middle);
    }
  }
}

// A still picture of the extended form has the channels the codec library gives it (the decoder a
// frame's picture is drawn from), whatever its header's alpha flag says: a lossless bitstream tells
// its own, a lossy one takes the flag, and an alpha plane before the bitstream gives alpha.
TEST(WebpHeader, TellsTheChannelsTheCodecLibraryGives) {
  const Frame opaque{0, 0, 16, 12, {200, 40, 90, 255}}, see_through{0, 0, 16, 12, {200, 40, 90, 128}};
  const struct {
    const char* what;
    std::string chunks;  // after the extended header
    std::uint32_t unflagged, flagged;  // channels without the alpha flag, and with it
  } pictures[] = {
      {"lossless, opaque", chunks_of(coded(opaque, true)), 3, 3},
      {"lossless, see-through", chunks_of(coded(see_through, true)), 4, 4},
      {"lossy, opaque", chunks_of(coded(opaque, false)), 3, 4},
      {"lossy with an alpha plane", chunks_of(coded(see_through, false)).substr(18), 4, 4},
  };
  for (const auto& p : pictures)
    for (const std::uint8_t flags : {0x00, 0x10}) {
      SCOPED_TRACE(std::string(p.what) + (flags ? ", alpha flag set" : ", alpha flag unset"));
      const std::string bytes = extended(16, 12, flags, p.chunks);
      const auto header = media::read_picture_header(bytes);
      const auto shrunk = media::decode_picture_shrunk(bytes, 2);
      ASSERT_TRUE(header && shrunk);
      EXPECT_EQ(header->channels, flags ? p.flagged : p.unflagged);
      EXPECT_EQ(shrunk->image.channels(), header->channels);
    }
}

}  // namespace
