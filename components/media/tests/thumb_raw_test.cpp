// RAW kinds, the embedded preview search, RAW previews turned upright, thumbnails and EXIF dates.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "media/codec.hpp"
#include "media/raw.hpp"
#include "media/thumb.hpp"
#include "pictures.hpp"
#include "testing/pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
using testing_support::TiffWriter;
namespace fs = std::filesystem;

namespace {

// High byte first, as JPEG markers need. The braces build the string from two characters, so a
// zero byte stays in it: 17 gives 00 11. Values above 65535 lose their upper bits.
std::string be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A marker-level JPEG stream of the given frame size (never decoded): SOI, `extra` segments, a
// baseline frame header, a scan with stuffed and restart bytes, EOI.
std::string stream(std::uint32_t w, std::uint32_t h, const std::string& extra = "") {
  std::string s = "\xFF\xD8" + extra;
  // The length counts itself: 2 + 1 precision byte + 4 size bytes + 10 component bytes = 17.
  // Height goes before width. The literal's explicit length of 10 keeps the bytes after its
  // embedded zero.
  s += "\xFF\xC0" + be16(17) + "\x08" + be16(h) + be16(w) + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  s += "\xFF\xDA" + be16(12) + std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10);
  // FF 00 is a data byte of FF and FF D3 a restart marker. Neither ends the scan, so a search that
  // stopped at the first FF here would cut the stream short.
  s += std::string("\x12\x34\xFF\x00\x56\xFF\xD3\x78", 8);
  s += "\xFF\xD9";
  return s;
}

// The segment length includes its own two bytes, so a payload may hold at most 65533 bytes before
// be16 wraps.
std::string app1(const std::string& payload) { return "\xFF\xE1" + be16(static_cast<std::uint32_t>(payload.size() + 2)) + payload; }

// A complete, decodable baseline JPEG of w × h flat grey RGB pixels, written marker by marker: one
// Huffman code ("0") for a zero DC difference and one for end-of-block, so every 8 × 8 block of the
// three components takes two bits and the scan is zero bytes. A huge picture costs a small stream.
std::string flat_jpeg(std::uint32_t w, std::uint32_t h) {
  std::string s = "\xFF\xD8";
  s += "\xFF\xDB" + be16(67) + std::string(1, '\0') + std::string(64, '\x01');
  s += "\xFF\xC0" + be16(17) + "\x08" + be16(h) + be16(w) + std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
  // Table 0 of the DC class (0x00), then of the AC class (0x10). Each has one code of length 1 for
  // symbol 0, giving a length of 2 + 1 + 16 + 1 = 20.
  for (const char table : {'\x00', '\x10'}) s += "\xFF\xC4" + be16(20) + table + "\x01" + std::string(15, '\0') + '\0';
  s += "\xFF\xDA" + be16(12) + std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 10);
  // Sides round up to whole blocks: 160 x 120 gives 20 * 15 * 3 = 900 blocks, 1800 bits, 225
  // bytes. The product is taken in 64 bits so that large sides don't overflow.
  const std::uint64_t blocks = std::uint64_t{(w + 7) / 8} * ((h + 7) / 8) * 3;
  s += std::string(static_cast<std::size_t>((blocks * 2 + 7) / 8), '\0');
  s += "\xFF\xD9";
  return s;
}

}  // namespace

TEST(Raw, Kinds) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"IMG_0001.CR2", "cr2"}, {"a.Nef", "nef"}, {"x.RW2", "rw2"}, {"dir/x.dng", "dng"}, {"photo.jpeg", std::nullopt},
      {"x.dng.txt", std::nullopt}, {"x.tiff", std::nullopt}, {"noext", std::nullopt}, {".cr2", std::nullopt},
  };
  // The match ignores case and looks at the last extension only; a name that is nothing but ".cr2"
  // counts as having none.
  for (const auto& [name, want] : cases) EXPECT_EQ(media::raw_format_from_extension(name), want) << name;
}

TEST(Raw, EmbeddedJpegSearch) {
  // 160 x 120 is exactly the 19200-pixel minimum, and one row less gives 19040, so these two pin
  // both sides of the boundary.
  const std::string small = stream(160, 120), big = stream(4000, 3000), tiny = stream(160, 119);
  // Same frame size, but the one-byte comment segment makes the bytes differ, so the tie case can
  // tell which stream was returned.
  const std::string first = stream(6000, 4000, "\xFF\xFE" + be16(3) + "a"), second = stream(6000, 4000);
  // The filler bytes read as a 257 x 257 frame, above the pixel minimum, so size alone would not
  // rule this stream out.
  const std::string before_scan = "\xFF\xD8\xFF\xC0" + be16(17) + std::string(15, '\x01') + "\xFF\xD9";
  // The inner stream has 160000 pixels against the outer one's 60000. Getting the outer one back
  // shows that segments are stepped over by their length and not searched for a bigger picture.
  const std::string with_thumb = stream(300, 200, app1("Exif\0\0" + stream(400, 400)));
  struct Case {
    const char* name;
    std::string data;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"the larger of two", "junk" + small + "pad" + big + "tail", big},
      {"exactly 19200 pixels", "xx" + small + "yyyy", small},
      {"below 19200 pixels", "xx" + tiny + "yyyy", std::nullopt},
      {"a tie keeps the first", first + second, first},
      {"end of image before a scan", before_scan + big, big},
      {"thumbnail inside APP1", "RAW" + with_thumb + "more", with_thumb},
      {"cut stream", big.substr(0, big.size() - 2), std::nullopt},
      {"no stream", std::string(100, '\xFF'), std::nullopt},
      {"short", "\xFF\xD8\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media::find_embedded_jpeg(c.data), c.want) << c.name;
}

TEST(Raw, HostileInputStopsWithTheBestSoFar) {
  // Scans that never end, one after another: without a bound every start would walk to the end.
  std::string hostile = stream(200, 200);
  // Six bytes per start makes roughly 699,000 starts in 4 MiB, so walking to the end from each
  // would cost quadratic time.
  const std::string start = "\xFF\xD8\xFF\xDA" + be16(2);
  while (hostile.size() < (4u << 20)) hostile += start;
  const auto t0 = std::chrono::steady_clock::now();
  const auto found = media::find_embedded_jpeg(hostile);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(found, stream(200, 200));
}

TEST(Raw, PreviewTurnedUprightByTheRawOrientation) {
  // Red on the left and blue on the right, so a turn in the wrong direction shows up as the wrong
  // colour and not only as a wrong size.
  const std::string preview = jpeg(draw(160, 120, 3, [](std::uint32_t x, std::uint32_t) {
    return x < 80 ? std::array<std::uint8_t, 4>{255, 0, 0, 0} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
  }));
  const auto raw = [&](int orientation, const std::string& p) {
    return TiffWriter(true).short_value(0x0112, static_cast<std::uint16_t>(orientation)).bytes("SENSOR" + p + "DATA");
  };
  // Orientation 6 asks for a quarter turn clockwise: 160 x 120 becomes 120 x 160 and the left edge
  // becomes the top. The colour check is loose because the picture has been through JPEG coding.
  auto turned = media::raw_preview_jpeg(raw(6, preview));
  ASSERT_TRUE(turned.has_value());
  auto d = media::decode_picture_bytes(*turned);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->image.width(), 120);
  EXPECT_EQ(d->image.height(), 160);
  EXPECT_TRUE(near(px(d->image, 60, 10), {255, 0, 0, 0}, 40));  // the left half is now on top
  // Comparing whole strings shows that a preview needing no turn comes back byte for byte, without
  // being encoded again.
  EXPECT_EQ(media::raw_preview_jpeg(raw(1, preview)), preview);
  EXPECT_EQ(media::raw_preview_jpeg("no tiff header" + preview), preview);
  // A preview with an orientation of its own is returned as it is.
  const std::string own = testing_support::with_exif(preview, TiffWriter().short_value(0x0112, 3).bytes());
  EXPECT_EQ(media::raw_preview_jpeg(raw(6, own)), own);
  EXPECT_EQ(media::raw_preview_jpeg(raw(6, "")), std::nullopt);
}

TEST(Raw, PreviewTurnedUprightOnlyWithinTheDecoderLimit) {
  const auto raw = [](const std::string& p) {
    return TiffWriter(true).short_value(0x0112, 6).bytes("SENSOR" + p + "DATA");
  };
  // The small picture goes through the same builder and the same orientation, which shows that
  // such streams can be decoded and turned. The refusal below therefore comes from size: 13380 *
  // 13380 * 3 is 537,073,200 bytes, against 536,870,912 in 512 MiB.
  auto small = media::raw_preview_jpeg(raw(flat_jpeg(160, 120)));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(media::picture_size(*small).value(), (media::PixelRect{0, 0, 120, 160}));
  // 13380 × 13380 RGB needs just over 512 MiB: a hostile preview of a few megabytes is refused
  // from its header instead of being decoded, turned and encoded again.
  EXPECT_FALSE(media::raw_preview_jpeg(raw(flat_jpeg(13380, 13380))).has_value());
}

TEST(Thumb, BoxSizesAndFlattening) {
  testing_support::TempDir dir;
  const auto wide = dir.write("wide.png", png(solid(2000, 1000, {10, 120, 200, 255}, 3)));
  struct Case {
    fs::path path;
    std::uint32_t size, w, h;
  };
  // The longer side takes the requested size, held between 32 and 1024, and smaller pictures are
  // enlarged to it. The other side is rounded: at 33 the 2:1 picture gives 16.5, hence 17.
  const Case cases[] = {
      {wide, 0, 32, 16}, {wide, 32, 32, 16}, {wide, 33, 33, 17}, {wide, 5000, 1024, 512},
      {dir.write("small.png", png(solid(100, 50, {0, 0, 0, 255}, 3))), 256, 256, 128},
      {dir.write("photo.jpg", jpeg(solid(2000, 1500, {200, 30, 30, 0}, 3))), 256, 256, 192},  // shrunk on load
  };
  for (const auto& c : cases) {
    auto t = media::make_thumbnail_jpeg(c.path, c.size);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    auto d = media::decode_picture_bytes(*t);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->image.width(), c.w) << c.size;
    EXPECT_EQ(d->image.height(), c.h) << c.size;
    EXPECT_EQ(d->image.channels(), 3);
  }
  // JPEG has no alpha, so transparent pixels are laid on white. The source pixels are transparent
  // black, so merely dropping the alpha would give black here.
  auto clear = media::make_thumbnail_jpeg(dir.write("clear.png", png(solid(64, 64, {0, 0, 0, 0}))), 64);
  ASSERT_TRUE(clear.has_value());
  EXPECT_TRUE(near(px(media::decode_picture_bytes(*clear)->image, 10, 10), {255, 255, 255, 0}, 2));
}

TEST(Thumb, RawFilesAndErrors) {
  testing_support::TempDir dir;
  const std::string preview = jpeg(solid(320, 240, {0, 200, 0, 0}, 3));
  // Orientation 8 is a quarter turn, so the upright height fills the box and the width is 240 * 64
  // / 320 = 48. Without the turn the width would be 64.
  const auto nef = dir.write("x.NEF", TiffWriter(false).short_value(0x0112, 8).bytes(preview));
  auto t = media::make_thumbnail_jpeg(nef, 64);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(media::decode_picture_bytes(*t)->image.width(), 48);  // 240 × 320 once upright
  EXPECT_EQ(media::make_thumbnail_jpeg(dir.write("x.cr3", "no preview here"), 64).error().code(),
            "media.unsupported_format");
  // The file is created empty and then extended to 250 MiB, past the 200 MiB (209715200 bytes)
  // that the error reports as its limit.
  const auto huge = dir.write("x.arw", "");
  fs::resize_file(huge, 250ull << 20);  // sparse
  auto big = media::make_thumbnail_jpeg(huge, 64);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code(), "media.too_large");
  EXPECT_EQ(big.error().limit, 209715200u);
  EXPECT_EQ(media::make_thumbnail_jpeg(dir / "gone.jpg", 64).error().code(), "media.io");
  EXPECT_EQ(media::make_thumbnail_jpeg(dir.write("a.txt", "text"), 64).error().code(), "media.unsupported_format");
}

TEST(Thumb, CaptureDates) {
  testing_support::TempDir dir;
  const std::string base = jpeg(solid(8, 8, {1, 2, 3, 0}, 3));
  struct Case {
    const char* name;
    std::string exif;
    std::optional<std::string> want;
  };
  // Tag 0x9003 wins over 0x0132 when both are usable. If its type is not ASCII (7 here), the date
  // falls back to 0x0132. A 1970 date, other separators or a missing time give no date at all.
  const Case cases[] = {
      {"original", TiffWriter().ascii(0x9003, "2023:07:01 18:05:09", true).ascii(0x0132, "2020:01:01 00:00:00").bytes(),
       "2023-07-01T18:05:09"},
      {"only DateTime", TiffWriter(true).ascii(0x0132, "2019:12:31 23:59:58").bytes(), "2019-12-31T23:59:58"},
      {"1970", TiffWriter().ascii(0x0132, "1970:01:01 00:00:00").bytes(), std::nullopt},
      {"original not ASCII",
       TiffWriter().entry(0x9003, 7, 20, "2023:07:01 18:05:09", true).ascii(0x0132, "2021:02:03 04:05:06").bytes(),
       "2021-02-03T04:05:06"},
      {"malformed", TiffWriter().ascii(0x0132, "2021-02-03 04:05:06").bytes(), std::nullopt},
      {"too short", TiffWriter().ascii(0x0132, "2021:02:03").bytes(), std::nullopt},
      {"no TIFF", "nothing", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(std::string(c.name) + ".jpg", testing_support::with_exif(base, c.exif));
    EXPECT_EQ(media::jpeg_capture_date(path), c.want) << c.name;
  }
  // Beyond the first 256 KiB: comments fill the start.
  std::string padded = base.substr(0, 2);
  // Each segment takes 60002 bytes, its marker included. Five make 300,010, past 262,144; four
  // would make only 240,008 and leave the EXIF block within reach.
  for (int i = 0; i < 5; ++i) padded += "\xFF\xFE" + be16(60000) + std::string(59998, 'c');
  // Dropping the first two bytes avoids a second start marker. The date itself is well formed, so
  // only its distance from the start can explain the empty result.
  padded += testing_support::with_exif(base, TiffWriter().ascii(0x0132, "2022:01:01 10:00:00").bytes()).substr(2);
  EXPECT_EQ(media::jpeg_capture_date(dir.write("far.jpg", padded)), std::nullopt);
  // A PNG under a .jpg name: the content decides, not the extension, and the outcome is an empty
  // result, as for a missing file.
  EXPECT_EQ(media::jpeg_capture_date(dir.write("png.jpg", png(solid(2, 2, {0, 0, 0, 255})))), std::nullopt);
  EXPECT_EQ(media::jpeg_capture_date(dir / "missing.jpg"), std::nullopt);
}
