// The codec seam: formats, limits, orientation, profiles and the encoders.

#include "media/codec.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>
#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "pictures.hpp"
#include "testing/pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
using media::MediaError;
using testing_support::TiffWriter;

namespace {

std::string sixteen_bit_png(std::uint16_t value) {
  std::vector<std::uint16_t> samples(4 * 3, value);
  VipsImage* in = vips_image_new_from_memory(samples.data(), samples.size() * 2, 2, 2, 3, VIPS_FORMAT_USHORT);
  in->Type = VIPS_INTERPRETATION_RGB16;
  void* buf = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(vips_pngsave_buffer(in, &buf, &len, nullptr), 0);
  g_object_unref(in);
  std::string out(static_cast<char*>(buf), len);
  g_free(buf);
  return out;
}

// A 16 × 8 JPEG: left half red, right half blue.
std::string halves_jpeg() {
  return jpeg(draw(16, 8, 3, [](std::uint32_t x, std::uint32_t) {
    return x < 8 ? std::array<std::uint8_t, 4>{255, 0, 0, 0} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
  }));
}

// A picture with detail in every block, so that every scan carries real entropy-coded data.
media::Image textured(std::uint32_t w, std::uint32_t h, std::uint8_t ch) {
  return draw(w, h, ch, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * y),
                                       static_cast<std::uint8_t>(255 - y * 7), static_cast<std::uint8_t>(128 + x)};
  });
}

std::string progressive_jpeg(const media::Image& img) {
  VipsImage* in = vips_image_new_from_memory(img.data(), img.size_bytes(), static_cast<int>(img.width()),
                                             static_cast<int>(img.height()), img.channels(), VIPS_FORMAT_UCHAR);
  void* buf = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(vips_jpegsave_buffer(in, &buf, &len, "Q", 90, "interlace", TRUE, nullptr), 0) << vips_error_buffer();
  g_object_unref(in);
  std::string out(static_cast<char*>(buf), len);
  g_free(buf);
  return out;
}

// A photo-like picture made by libvips, Perlin noise at four scales in grey, through JPEG: what a
// person's photo is once placed.
media::Image jpeg_photo(int w, int h) {
  VipsImage* sum = nullptr;
  double k = 1;
  for (int cell : {256, 64, 16, 4}) {
    VipsImage *p = nullptr, *scaled = nullptr, *next = nullptr;
    EXPECT_EQ(vips_perlin(&p, w, h, "cell_size", cell, "seed", cell, nullptr), 0);
    EXPECT_EQ(vips_linear1(p, &scaled, 100 * k, sum ? 0.0 : 128.0, nullptr), 0);
    if (sum) EXPECT_EQ(vips_add(sum, scaled, &next, nullptr), 0);
    else next = scaled, g_object_ref(next);
    for (VipsImage* i : {p, scaled, sum})
      if (i) g_object_unref(i);
    sum = next;
    k *= 0.5;
  }
  VipsImage* u8 = nullptr;
  EXPECT_EQ(vips_cast_uchar(sum, &u8, nullptr), 0);
  g_object_unref(sum);
  std::size_t len = 0;
  void* mem = vips_image_write_to_memory(u8, &len);
  g_object_unref(u8);
  media::Image grey(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1);
  std::memcpy(grey.data(), mem, std::min(len, grey.size_bytes()));
  g_free(mem);
  return media::decode_picture_bytes(jpeg(media::convert(grey, 3), 85)).value().image;
}

std::string interlaced_png(const media::Image& img) {
  return vips_saved(img, [](VipsImage* in, void** buf, std::size_t* len) {
    return vips_pngsave_buffer(in, buf, len, "interlace", TRUE, nullptr);
  });
}

void put_be16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  put_be16(s, at, v >> 16);
  put_be16(s, at + 2, v & 0xFFFF);
}

// The JPEG up to `keep` bytes into its first scan's entropy-coded data, then the end marker: the
// file looks complete, the scan is not. With `keep` npos nothing is cut.
std::string jpeg_scan_cut(const std::string& jpeg, std::size_t keep) {
  const std::size_t sos = jpeg.find("\xff\xda");
  EXPECT_NE(sos, std::string::npos);
  const std::size_t header = (static_cast<std::uint8_t>(jpeg[sos + 2]) << 8) | static_cast<std::uint8_t>(jpeg[sos + 3]);
  const std::size_t body = jpeg.size() - 2;  // without the end marker
  return jpeg.substr(0, std::min(body, sos + 2 + header + std::min(keep, body))) + "\xff\xd9";
}

// The JPEG with its frame header claiming `w` × `h`; the data stays that of the small picture.
std::string jpeg_claiming(std::string jpeg, std::uint32_t w, std::uint32_t h) {
  const std::size_t sof = jpeg.find("\xff\xc0");
  EXPECT_NE(sof, std::string::npos);
  put_be16(jpeg, sof + 5, h);
  put_be16(jpeg, sof + 7, w);
  return jpeg;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (const char b : bytes) {
    c ^= static_cast<std::uint8_t>(b);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320U & (0U - (c & 1U)));
  }
  return ~c;
}

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string out(4, '\0');
  put_be32(out, 0, static_cast<std::uint32_t>(data.size()));
  out.append(type).append(data);
  std::string crc(4, '\0');
  put_be32(crc, 0, crc32(out.substr(4)));
  return out + crc;
}

// The PNG rebuilt from its IHDR (with the size replaced when `w` is not 0) and the first `keep`
// bytes of its image data (npos: all of it), closed by a proper IEND: every chunk is well formed,
// the image data ends early.
std::string png_rebuilt(const std::string& png, std::size_t keep, std::uint32_t w = 0, std::uint32_t h = 0) {
  std::string ihdr = png.substr(16, 13);
  if (w != 0) {
    put_be32(ihdr, 0, w);
    put_be32(ihdr, 4, h);
  }
  std::string data;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24) |
                              (static_cast<std::uint8_t>(png[at + 1]) << 16) | (static_cast<std::uint8_t>(png[at + 2]) << 8) |
                              static_cast<std::uint8_t>(png[at + 3]);
    if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, len);
    at += 12 + len;
  }
  return png.substr(0, 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", data.substr(0, keep)) + png_chunk("IEND", "");
}

}  // namespace

TEST(Codec, SniffsByFirstBytes) {
  struct Case {
    std::string head;
    std::optional<media::Format> want;
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\nrest", media::Format::Png},
      {"\xff\xd8\xff\xe0", media::Format::Jpeg},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), media::Format::Webp},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
      {"GIF89a...", media::Format::Gif},
      {"BM....", media::Format::Bmp},
      {std::string("II*\0", 4), media::Format::Tiff},
      {std::string("\0\0\1\0\1\0", 6), media::Format::Ico},
      {std::string("\0\0\0\x18" "ftypheic", 12), media::Format::Heif},
      {"\xff\xd8", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media::sniff_format(c.head), c.want) << c.head;
  EXPECT_EQ(media::format_from_extension("JPG"), media::Format::Jpeg);
  EXPECT_EQ(media::format_from_extension("tiff"), media::Format::Tiff);
  EXPECT_EQ(media::format_from_extension("txt"), std::nullopt);
}

TEST(Codec, DecodeErrorsByCase) {
  testing_support::TempDir dir;
  const std::string good_png = png(solid(4, 3, {10, 20, 30, 255}, 3));
  const std::string cut_jpeg = jpeg(solid(64, 64, {10, 20, 30, 0}, 3)).substr(0, 300);
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view code;
  };
  const Case cases[] = {
      {"unknown.bin", "just some text", "media.unsupported_format"},
      {"noext", "just some text", "media.unsupported_format"},
      {"anim.gif", "GIF89a\x01\0\x01\0\0\0\0;", "media.decode"},
      {"named.gif", "not a gif at all", "media.decode"},      // the extension names a format without a decoder
      {"broken.png", "not a png at all", "media.decode"},     // the extension names PNG, the data is not
      {"cut.jpg", cut_jpeg, "media.decode"},
      {"png-as.jpg", good_png, ""},                            // content wins over the name
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, c.bytes);
    auto r = media::decode_picture_file(path);
    if (c.code.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().message());
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().code(), c.code) << c.name << ": " << r.error().message();
    }
  }
  EXPECT_EQ(media::decode_picture_file(dir / "missing.png").error().code(), "media.io");
}

// A file read through a descriptor opened before the file was replaced or removed is the picture it
// was when opened; the limits and the content-only format hold as for bytes.
TEST(Codec, OpenFileIsReadAsItWasWhenOpened) {
  testing_support::TempDir dir;
  const std::string first = png(solid(4, 3, {10, 20, 30, 255}, 3));
  const auto path = dir.write("shown.png", first);
  const int kept = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  const int removed = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(removed, 0);
  // Replaced by a rename, as an atomic writer does, and then removed altogether.
  const auto next = dir.write("next.png", png(solid(6, 2, {200, 0, 0, 255}, 3)));
  ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  for (const int fd : {kept, removed}) {
    auto r = media::decode_picture_fd(fd);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->image.width(), 4u);
    EXPECT_EQ(r->image.height(), 3u);
    EXPECT_EQ(r->image.at(1, 1)[1], 20);
    ::close(fd);
  }
  const auto text = dir.write("text.png", "just some text");
  const int t = ::open(text.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(media::decode_picture_fd(t).error().code(), "media.unsupported_format");
  ::close(t);
  const int big = ::open(dir.write("big.png", first).c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(media::decode_picture_fd(big, {0, 0, 16}).error().code(), "media.decode");
  ::close(big);
  EXPECT_EQ(media::decode_picture_fd(-1).error().code(), "media.io");
}

// Data that ends early, or a header that promises far more pixels than the data holds, is refused
// before any picture is handed out, not filled in with grey; intact pictures of every kind still
// decode.
TEST(Codec, DamagedDataIsRefused) {
  const media::Image rgb = textured(64, 48, 3);
  const std::string baseline = jpeg(rgb, 90);
  const std::string progressive = progressive_jpeg(rgb);
  const std::string small_jpeg = jpeg(textured(16, 16, 3), 90);
  const std::string rgba_png = png(textured(64, 48, 4));
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"jpeg", baseline, true},
      {"progressive jpeg", progressive, true},
      {"png with alpha", rgba_png, true},
      {"interlaced png", interlaced_png(textured(64, 48, 3)), true},
      // The fixtures' own rebuilding, with nothing cut, gives pictures that decode.
      {"jpeg rebuilt with its whole scan", jpeg_scan_cut(baseline, std::string::npos), true},
      {"png rebuilt with all its image data", png_rebuilt(rgba_png, std::string::npos), true},
      {"jpeg scan cut, end marker kept", jpeg_scan_cut(baseline, 40), false},
      {"progressive jpeg scan cut, end marker kept", jpeg_scan_cut(progressive, 40), false},
      {"jpeg cut without an end marker", baseline.substr(0, baseline.size() / 2), false},
      {"jpeg header claiming 18000 x 18000", jpeg_claiming(small_jpeg, 18000, 18000), false},
      {"png image data cut, IEND kept", png_rebuilt(rgba_png, 200), false},
      {"png header claiming 18000 x 18000", png_rebuilt(rgba_png, 200, 18000, 18000), false},
  };
  for (const auto& c : cases) {
    auto r = media::decode_picture_bytes(c.bytes);
    if (c.ok) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error().message());
      continue;
    }
    EXPECT_FALSE(r.has_value()) << c.what;
    if (!r) {
      EXPECT_EQ(r.error().code(), "media.decode") << c.what;
    }
  }
  // The large header fails at the first missing row, not after filling 18000 × 18000 pixels.
  const std::string huge = jpeg_claiming(small_jpeg, 18000, 18000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(media::decode_picture_bytes(huge).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Every decoder entry refuses it the same way.
  testing_support::TempDir dir;
  const auto cut = dir.write("cut.jpg", jpeg_scan_cut(baseline, 40));
  for (const auto& r : {media::decode_picture_file(cut), media::decode_picture_file_for_box(cut, 16)})
    EXPECT_EQ(r ? "ok" : r.error().code(), std::string_view("media.decode"));
  const auto rgba = media::load_rgba(cut);
  EXPECT_EQ(rgba ? "ok" : rgba.error().code(), std::string_view("media.decode"));
}

// A four-band CMYK JPEG of `w` x `h`: no cyan, full magenta and yellow, no black is red.
std::string cmyk_jpeg(int w, int h) {
  std::vector<std::uint8_t> cmyk(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < cmyk.size(); i += 4) {
    cmyk[i] = 0;
    cmyk[i + 1] = 255;
    cmyk[i + 2] = 255;
    cmyk[i + 3] = 0;
  }
  VipsImage* in = vips_image_new_from_memory(cmyk.data(), cmyk.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  in->Type = VIPS_INTERPRETATION_CMYK;
  void* buf = nullptr;
  std::size_t len = 0;
  const int rc = vips_jpegsave_buffer(in, &buf, &len, "Q", 95, nullptr);
  g_object_unref(in);
  EXPECT_EQ(rc, 0) << vips_error_buffer();
  std::string bytes = rc == 0 ? std::string(static_cast<char*>(buf), len) : std::string();
  g_free(buf);
  return bytes;
}

// A JPEG whose frame its decoder would read otherwise than its header tells is refused on every
// road before the codec library reads it: a second frame header (before its scan or after it), and
// a picture one pixel wide whose quantisation table's marker is damaged, so that the decoder passes
// over the table's bytes to the frame header. A picture narrower than the scale asked is read at a
// scale within its sides (the codec library stopped the process on an assertion of its own over
// both, decoding one pixel wide shrunk by 2 or more).
TEST(Codec, AJpegWhoseFrameIsReadTwoWaysIsRefusedOnEveryRoad) {
  const std::string small_jpeg = jpeg(textured(16, 16, 3), 90), thin = jpeg(textured(1, 64, 3), 90);
  const std::size_t sof = small_jpeg.find("\xff\xc0");
  const std::size_t sof_length = (static_cast<std::uint8_t>(small_jpeg[sof + 2]) << 8 | static_cast<std::uint8_t>(small_jpeg[sof + 3])) + 2;
  const std::string other_frame = jpeg_claiming(small_jpeg.substr(sof, sof_length), 4, 64);
  // A comment first, as a writer may put one, for the file to start as a JPEG does.
  std::string lost_table = "\xff\xd8\xff\xfe" + std::string("\0\x04ok", 4) + thin.substr(2);
  lost_table[lost_table.find("\xff\xdb")] = '\0';
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {"as written", small_jpeg, true},
      {"one pixel wide, as written", thin, true},
      {"one pixel wide in CMYK (read by the codec library)", cmyk_jpeg(1, 64), true},
      {"a second frame header before the scan", small_jpeg.substr(0, sof + sof_length) + other_frame + small_jpeg.substr(sof + sof_length), false},
      {"a second frame header after the scan", small_jpeg.substr(0, small_jpeg.size() - 2) + other_frame + "\xff\xd9", false},
      {"one pixel wide, its quantisation table's marker damaged", lost_table, false},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir.write("picture.jpg", c.bytes);
    const auto header = media::read_picture_header(c.bytes);
    EXPECT_EQ(bool(header), c.read) << (header ? "read" : header.error().message());
    for (const std::uint32_t factor : {1U, 2U, 3U, 8U}) {
      const auto shrunk = media::decode_picture_shrunk(c.bytes, factor);
      EXPECT_EQ(bool(shrunk), c.read) << factor << ": " << (shrunk ? "decoded" : shrunk.error().message());
    }
    const auto size = media::picture_size(c.bytes);
    EXPECT_EQ(bool(size), c.read) << (size ? "read" : size.error().message());
    for (const auto& r : {media::decode_picture_bytes(c.bytes), media::decode_picture_file(file),
                          media::decode_picture_file_for_box(file, 4)}) {
      EXPECT_EQ(r ? "decoded" : r.error().code(), std::string_view(c.read ? "decoded" : "media.decode"));
    }
    const auto rgba = media::load_rgba(file);
    EXPECT_EQ(bool(rgba), c.read);
    EXPECT_EQ(media::picture_orientation(c.bytes).has_value(), c.read);
  }
}

TEST(Codec, SizeLimitsAreCheckedFromTheHeader) {
  const std::string wide = png(media::Image(20001, 1, 1));
  auto r = media::decode_picture_bytes(wide);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "media.decode");
  EXPECT_TRUE(media::decode_picture_bytes(png(media::Image(20000, 1, 1))).has_value());
  // A caller's own limits: 10 × 10 pixels.
  const std::string pic = png(solid(11, 4, {1, 2, 3, 255}, 3));
  EXPECT_EQ(media::decode_picture_bytes(pic, {10, 10, 0}).error().code(), "media.decode");
  EXPECT_EQ(media::decode_picture_bytes(pic, {0, 0, 11 * 4 * 3 - 1}).error().code(), "media.decode");
  EXPECT_TRUE(media::decode_picture_bytes(pic, {0, 0, 11 * 4 * 3}).has_value());
}

TEST(Codec, DecodesLayoutsAndDepths) {
  auto grey_alpha = media::decode_picture_bytes(png(solid(3, 2, {40, 200, 0, 0}, 2)));
  ASSERT_TRUE(grey_alpha.has_value());
  EXPECT_EQ(grey_alpha->image.channels(), 2);
  EXPECT_EQ(px(grey_alpha->image, 2, 1)[1], 200);
  // 16-bit samples become 8 bits as (v × 255 + 32767) / 65535.
  for (const auto& [v16, v8] : std::vector<std::pair<std::uint16_t, std::uint8_t>>{{25700, 100}, {32768, 128}, {128, 0}, {65535, 255}}) {
    auto r = media::decode_picture_bytes(sixteen_bit_png(v16));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->image.depth(), 16);
    EXPECT_EQ(px(media::convert(r->image, 3), 1, 1)[0], v8) << v16;
  }
}

TEST(Codec, OrientationTurnsThePictureUpright) {
  const std::string base = halves_jpeg();
  struct Case {
    std::string exif;
    std::uint32_t w, h;
    std::array<std::uint8_t, 4> top_left;
    std::string_view error;
  };
  const Case cases[] = {
      {"", 16, 8, {255, 0, 0, 0}, ""},
      {TiffWriter(false).short_value(testing_support::kTagOrientation, 6).bytes(), 8, 16, {255, 0, 0, 0}, ""},
      {TiffWriter(true).short_value(testing_support::kTagOrientation, 8).bytes(), 8, 16, {0, 0, 255, 0}, ""},
      {TiffWriter(true).short_value(testing_support::kTagOrientation, 2).bytes(), 16, 8, {0, 0, 255, 0}, ""},
      {TiffWriter(true).short_value(testing_support::kTagOrientation, 9).bytes(), 16, 8, {255, 0, 0, 0}, ""},
      {TiffWriter(true).ascii(testing_support::kTagDateTime, "2020:01:01 00:00:00").bytes(), 16, 8, {255, 0, 0, 0}, ""},
      {"XX garbage that is no TIFF", 0, 0, {}, "media.decode"},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.exif.empty() ? base : testing_support::with_exif(base, c.exif);
    auto r = media::decode_picture_bytes(bytes);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->image.width(), c.w);
    EXPECT_EQ(r->image.height(), c.h);
    EXPECT_TRUE(near(px(r->image, 0, 0), c.top_left, 40)) << c.w;
  }
}

TEST(Codec, LoadRgbaKeepsTheStoredPixels) {
  testing_support::TempDir dir;
  const auto path = dir.write("turned.jpg", testing_support::with_exif(halves_jpeg(),
                                                                     TiffWriter().short_value(0x0112, 6).bytes()));
  auto r = media::load_rgba(path);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->width(), 16);  // no orientation applied
  EXPECT_EQ(r->channels(), 4);
  EXPECT_EQ(px(*r, 0, 0)[3], 255);
  EXPECT_EQ(media::load_rgba(dir.write("x.bin", "plain text")).error().code(), "media.decode");
  EXPECT_EQ(media::load_rgba(dir / "none.png").error().code(), "media.io");
}

TEST(Codec, EncodersClampQualityAndRoundTrip) {
  const auto img = draw(32, 16, 3, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 16), 77, 0};
  });
  EXPECT_EQ(jpeg(img, 0), jpeg(img, 1));
  EXPECT_EQ(jpeg(img, 150), jpeg(img, 100));
  EXPECT_NE(jpeg(img, 50), jpeg(img, 100));
  EXPECT_EQ(media::encode_jpeg(solid(2, 2, {0, 0, 0, 0}), 90).error().code(), "media.encode");  // RGBA
  for (std::uint8_t ch : {1, 3, 4}) {
    const auto pic = draw(5, 4, ch, [](std::uint32_t x, std::uint32_t y) {
      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y), 9, 128};
    });
    auto back = media::decode_picture_bytes(png(pic));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->image.channels(), ch);
    EXPECT_EQ(std::memcmp(back->image.data(), pic.data(), pic.size_bytes()), 0);
    EXPECT_FALSE(back->icc.has_value());
  }
}

// The drawn pictures' writer: the pixels come back as they were, alpha dropped only where every
// pixel is opaque; the pictures hold noise, flat colour and a gradient.
TEST(Codec, DrawnPicturePngKeepsThePixelsAndDropsOnlyAnOpaqueAlpha) {
  struct Case {
    const char* name;
    std::uint8_t channels;
    std::uint8_t corner_alpha;  // the alpha of pixel (0, 0); every other pixel is opaque
    std::uint8_t written_channels;
    media::PngOptions options;
  };
  const Case cases[] = {
      {"opaque RGBA", 4, 255, 3, media::kDrawnPicturePng},
      {"RGBA with one translucent pixel", 4, 254, 4, media::kDrawnPicturePng},
      {"opaque grey and alpha", 2, 255, 1, media::kDrawnPicturePng},
      {"RGB", 3, 255, 3, media::kDrawnPicturePng},
      {"grey", 1, 255, 1, media::kDrawnPicturePng},
      {"stored, unfiltered, alpha kept", 4, 255, 4, media::PngOptions{0, false, false, 1}},
      {"a compared picture", 4, 255, 3, media::kComparedPicturePng},
      {"level 9 on one thread", 4, 255, 3, media::PngOptions{9, true, true, 1}},
  };
  std::uint32_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Noise in the top 40 rows, flat colour and a gradient below.
    const auto pic = draw(70, 100, c.channels, [&](std::uint32_t x, std::uint32_t y) {
      seed = seed * 1664525U + 1013904223U;
      const std::uint8_t a = x == 0 && y == 0 ? c.corner_alpha : 255;
      const auto v = static_cast<std::uint8_t>(y < 40 ? seed >> 24 : (y < 70 ? 90 : x * 3));
      return c.channels <= 2 ? std::array<std::uint8_t, 4>{v, a, 0, 0}
                             : std::array<std::uint8_t, 4>{v, static_cast<std::uint8_t>(y * 2), 200, a};
    });
    auto png = media::encode_png(pic, c.options);
    ASSERT_TRUE(png.has_value()) << png.error().message();
    auto back = media::decode_picture_bytes(*png);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(back->image.channels(), c.written_channels);
    ASSERT_EQ(back->image.width(), 70U);
    ASSERT_EQ(back->image.height(), 100U);
    for (std::uint32_t y = 0; y < 100; ++y)
      for (std::uint32_t x = 0; x < 70; ++x)
        for (std::uint8_t ch = 0; ch < c.written_channels; ++ch)
          ASSERT_EQ(back->image.at(x, y)[ch], pic.at(x, y)[ch]) << x << "," << y << " channel " << int(ch);
  }
  EXPECT_EQ(media::encode_png(media::Image(), media::kDrawnPicturePng).error().code(), "media.encode");
  // The codec's own settings still keep the alpha of an opaque picture.
  auto plain = media::decode_picture_bytes(png(solid(4, 4, {1, 2, 3, 255})));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->image.channels(), 4);
}

// A smooth photo with a camera's fine grain: slow waves of colour, each sample a step or two off
// at random, as no run and no repeat longer than chance gives.
media::Image grainy_photo(std::uint32_t w, std::uint32_t h) {
  std::uint32_t seed = 17;
  return draw(w, h, 3, [&](std::uint32_t x, std::uint32_t y) {
    std::array<std::uint8_t, 4> v{};
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525U + 1013904223U;
      const double wave = 120 + 60 * std::sin(x / (40.0 + 10 * c)) * std::cos(y / (55.0 - 7 * c));
      v[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(wave) + static_cast<int>(seed >> 30) - 1, 0, 255));
    }
    return v;
  });
}

// The zlib stream of a PNG's image data, its chunks joined.
std::string image_data(const std::string& png) {
  std::string z;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[i])); };
    const std::uint32_t len = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (png.compare(at + 4, 4, "IDAT") == 0) z += png.substr(at + 8, len);
    at += 12 + len;
  }
  return z;
}

// Pictures of several pieces: the same file on any number of threads, one stream that decodes to
// the pixels (read by libpng, and the stream inflated by zlib and by libdeflate, which refuses
// what zlib lets pass), where each of the writer's codings is met alone and where they change from
// band to band within a piece: rows that repeat across a piece's edge (matches reach into the piece
// above), a row so narrow that the window above a piece spans hundreds of rows, translucent pixels,
// a photo through JPEG (libdeflate's bands, made to go on), a smooth photo with fine grain
// (literals and runs), each over flat colour and noise in a picture's lower two thirds, a large
// picture of all three codings, and flat colour a pixel of each row apart between gradients (runs
// and matching).
TEST(Codec, DrawnPicturePngIsTheSameOneStreamOnAnyNumberOfThreads) {
  enum class Photo { none, jpeg, grain };
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::uint8_t channels;
    bool translucent;
    Photo photo = Photo::none;  // its top third only where `mixed`
    bool mixed = false;
    bool flat = false;  // flat colour but a pixel of each row, in the rows a gradient leaves
  };
  const Case cases[] = {
      {"opaque RGBA, rows repeating every 13", 700, 420, 4, false},
      {"translucent RGBA", 600, 500, 4, true},
      {"grey forty pixels wide", 40, 20000, 1, false},
      {"one translucent pixel", 1, 1, 4, true},
      {"a photo through JPEG", 900, 700, 3, false, Photo::jpeg},
      {"a grainy photo", 900, 700, 3, false, Photo::grain},
      {"a photo through JPEG over flat colour and noise", 900, 700, 3, false, Photo::jpeg, true},
      {"a grainy photo over flat colour and noise", 901, 700, 3, false, Photo::grain, true},
      {"the same, large, translucent", 5600, 4000, 4, true, Photo::grain, true},
      {"flat colour, a pixel of each row apart, between gradients", 1500, 2600, 3, false, Photo::none, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t seed = 11;
    auto pic = draw(c.w, c.h, c.channels, [&](std::uint32_t x, std::uint32_t y) {
      seed = seed * 1664525U + 1013904223U;
      auto v = static_cast<std::uint8_t>(y % 100 < (c.w > 4000 ? 1 : 30) ? seed >> 24 : x * 7 + (y % 13) * 3);
      if (c.flat) v = y % 700 < 200 ? static_cast<std::uint8_t>(x * 7 + (y % 13) * 3) : x == (y * 37) % c.w ? 250 : 90;
      const auto a = static_cast<std::uint8_t>(c.translucent ? 40 + (x + y) % 200 : 255);
      return c.channels == 1 ? std::array<std::uint8_t, 4>{v, 0, 0, 0}
                             : std::array<std::uint8_t, 4>{v, static_cast<std::uint8_t>(y), 200, a};
    });
    if (c.photo != Photo::none) {
      const media::Image photo = c.photo == Photo::jpeg ? jpeg_photo(static_cast<int>(c.w), static_cast<int>(c.h))
                                                        : grainy_photo(c.w, c.h);
      for (std::uint32_t y = 0; y < (c.mixed ? c.h / 3 : c.h); ++y)
        for (std::uint32_t x = 0; x < c.w; ++x) std::memcpy(pic.at(x, y), photo.at(x, y), 3);
    }
    std::optional<std::string> first;
    for (unsigned threads : {1U, 3U, 8U}) {
      media::PngOptions options = media::kDrawnPicturePng;
      options.threads = threads;
      auto png = media::encode_png(pic, options);
      ASSERT_TRUE(png.has_value()) << png.error().message();
      if (!first) first = *png;
      EXPECT_EQ(*png, *first) << threads << " threads";
    }
    auto back = media::decode_picture_bytes(*first);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    const std::uint8_t written = c.channels == 4 && !c.translucent ? 3 : c.channels;
    ASSERT_EQ(back->image.channels(), written);
    ASSERT_EQ(back->image.width(), c.w);
    ASSERT_EQ(back->image.height(), c.h);
    const media::Image expected = written == c.channels ? pic : media::convert(pic, 3);
    for (std::uint32_t y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(back->image.row(y), expected.row(y), back->image.row_bytes()), 0) << "row " << y;
    // The stream, a zlib header of level 7's class, inflated whole by both.
    const std::string z = image_data(*first);
    ASSERT_GE(z.size(), 2U);
    EXPECT_EQ(static_cast<std::uint8_t>(z[0]), 0x78);
    EXPECT_EQ(static_cast<std::uint8_t>(z[1]) >> 6, 3);
    const std::size_t raw = (std::size_t{c.w} * written + 1) * c.h;
    std::vector<std::uint8_t> by_zlib(raw), by_libdeflate(raw);
    uLongf got = raw;
    ASSERT_EQ(::uncompress(by_zlib.data(), &got, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
    EXPECT_EQ(got, raw);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ASSERT_NE(d, nullptr);
    std::size_t in = 0, out = 0;
    const auto rc = libdeflate_zlib_decompress_ex(d, z.data(), z.size(), by_libdeflate.data(), raw, &in, &out);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(rc, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(in, z.size());
    EXPECT_TRUE(by_zlib == by_libdeflate);
  }
}

// A large photo, grainy as a camera's and through JPEG, is mostly literals once filtered, and its
// chance repeats read as worth matching: its file is no larger than its filtered rows (read back
// from the file) coded as runs in one stream, which the earlier writer wrote of it. ImageMagick
// makes the photo, as the bench's montage is made (libvips' Perlin noise, the other tests' photo,
// reads as runs already).
TEST(Codec, ALargePhotoIsCodedNoLargerThanAsRuns) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "photo.jpg";
  const std::string cmd = "convert -size 3000x500 -seed 5 plasma:fractal -resize 12000x2000! -attenuate 0.05 "
                          "+noise Gaussian -quality 85 '" + file.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto photo = media::decode_picture_file(file);
  ASSERT_TRUE(photo.has_value());
  const media::Image& pic = photo->image;
  ASSERT_EQ(pic.channels(), 3U);
  const auto png = media::encode_png(pic, media::kDrawnPicturePng);
  ASSERT_TRUE(png.has_value());
  const auto idat = png->find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::size_t coded = (static_cast<std::uint32_t>(static_cast<std::uint8_t>((*png)[idat - 4])) << 24 |
                             static_cast<std::uint32_t>(static_cast<std::uint8_t>((*png)[idat - 3])) << 16 |
                             static_cast<std::uint32_t>(static_cast<std::uint8_t>((*png)[idat - 2])) << 8 |
                             static_cast<std::uint8_t>((*png)[idat - 1]));
  std::vector<Bytef> rows((std::size_t{pic.width()} * 3 + 1) * pic.height());
  uLongf size = rows.size();
  ASSERT_EQ(::uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(png->data() + idat + 4), coded), Z_OK);
  ASSERT_EQ(size, rows.size());
  z_stream z{};
  ASSERT_EQ(::deflateInit2(&z, 7, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  std::vector<Bytef> runs(::deflateBound(&z, size));
  z.next_in = rows.data();
  z.avail_in = static_cast<uInt>(size);
  z.next_out = runs.data();
  z.avail_out = static_cast<uInt>(runs.size());
  ASSERT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
  const std::size_t as_runs = runs.size() - z.avail_out;
  ::deflateEnd(&z);
  EXPECT_LE(coded, as_runs + as_runs / 200) << coded << " bytes against " << as_runs << " as runs";
}

// Each row of a drawn picture's PNG takes, of the five filters, the first whose bytes have the
// least sum of magnitudes (each byte read as signed), taken here byte by byte from the pixels: for
// one to four channels, on rows whose length is no multiple of sixteen bytes, over noise, steps,
// gradients and rows that repeat.
TEST(Codec, DrawnPicturePngRowsTakeTheFilterOfTheLeastSumOfMagnitudes) {
  for (const std::uint8_t ch : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}}) {
    for (const std::uint32_t w : {1U, 5U, 37U, 70U}) {
      SCOPED_TRACE(std::to_string(ch) + " channels, " + std::to_string(w) + " wide");
      std::uint32_t seed = 3;
      const std::uint32_t h = 48;
      const auto pic = draw(w, h, ch, [&](std::uint32_t x, std::uint32_t y) {
        seed = seed * 1664525U + 1013904223U;
        const std::uint32_t kind = (y / 4) % 4;
        const auto v =
            static_cast<std::uint8_t>(kind == 0 ? seed >> 24 : kind == 1 ? (x / 3) * 40 : kind == 2 ? x * 9 + y : 77);
        // A translucent alpha, so that it is written.
        const auto second = static_cast<std::uint8_t>(ch == 2 ? 100 + x % 50 : y * 5);
        return std::array<std::uint8_t, 4>{v, second, static_cast<std::uint8_t>(255 - v),
                                           static_cast<std::uint8_t>(60 + (x * y) % 190)};
      });
      auto png = media::encode_png(pic, media::kDrawnPicturePng);
      ASSERT_TRUE(png.has_value()) << png.error().message();
      std::string z;
      for (std::size_t at = 8; at + 12 <= png->size();) {
        const auto byte = [&](std::size_t i) {
          return static_cast<std::uint32_t>(static_cast<std::uint8_t>((*png)[i]));
        };
        const std::uint32_t len = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (png->compare(at + 4, 4, "IDAT") == 0) z += png->substr(at + 8, len);
        at += 12 + len;
      }
      const std::size_t n = std::size_t{w} * ch;
      std::vector<std::uint8_t> raw((n + 1) * h);
      uLongf raw_len = raw.size();
      ASSERT_EQ(uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
      ASSERT_EQ(raw_len, raw.size());
      const std::vector<std::uint8_t> zeros(n, 0);
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* cur = pic.row(y);
        const std::uint8_t* up = y == 0 ? zeros.data() : pic.row(y - 1);
        std::uint32_t best_cost = 0;
        int best = -1;
        std::vector<std::uint8_t> best_row;
        for (int f = 0; f < 5; ++f) {
          std::vector<std::uint8_t> out(n);
          std::uint32_t cost = 0;
          for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= ch ? cur[i - ch] : 0, b = up[i], c = i >= ch ? up[i - ch] : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int pred = f == 0   ? 0
                             : f == 1 ? a
                             : f == 2 ? b
                             : f == 3 ? (a + b) / 2
                                      : (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
            out[i] = static_cast<std::uint8_t>(cur[i] - pred);
            cost += static_cast<std::uint32_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(out[i]))));
          }
          if (best < 0 || cost < best_cost) best = f, best_cost = cost, best_row = out;
        }
        const std::uint8_t* got = raw.data() + std::size_t{y} * (n + 1);
        ASSERT_EQ(got[0], best) << "row " << y;
        ASSERT_EQ(std::memcmp(got + 1, best_row.data(), n), 0) << "row " << y;
      }
    }
  }
}

// Where memory is short (the engine runs under a data-size limit), a piece whose thread found no
// room for its scratch beside the others' is written again alone, and the file is the same. The
// picture is written in a child whose data size is capped a little above what it already holds.
TEST(Codec, DrawnPicturePngIsTheSameWhereMemoryIsShort) {
  std::uint32_t seed = 5;
  const auto pic = draw(2000, 2000, 4, [&](std::uint32_t x, std::uint32_t y) {
    seed = seed * 1664525U + 1013904223U;
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(y % 50 < 5 ? seed >> 24 : x / 8),
                                       static_cast<std::uint8_t>(y), 90, static_cast<std::uint8_t>(40 + (x + y) % 200)};
  });
  const auto free_png = media::encode_png(pic, media::kDrawnPicturePng);
  ASSERT_TRUE(free_png.has_value());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    std::size_t data_kb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmData:", 0) == 0) data_kb = std::stoul(line.substr(7));
    const rlimit cap{(data_kb << 10) + (pic.size_bytes() / 4), RLIM_INFINITY};
    if (data_kb == 0 || ::setrlimit(RLIMIT_DATA, &cap) != 0) ::_exit(2);
    const auto png = media::encode_png(pic, media::kDrawnPicturePng);
    if (!png) ::_exit(3);
    for (std::size_t at = 0; at < png->size();) {
      const ssize_t n = ::write(fds[1], png->data() + at, png->size() - at);
      if (n <= 0) ::_exit(4);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string short_png;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) short_png.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no cap, 3: not written, 4: not sent";
  EXPECT_TRUE(short_png == *free_png) << short_png.size() << " bytes against " << free_png->size();
}

// A PNG handed to a sink as it is written is the file encode_png lays in one string, in pieces (a
// picture of several pieces of rows comes in more than its head and tail), and decodes to the
// pixels: flat colour, a photo's grain and translucent noise, of 1 to 4 channels, compressed and stored. A
// sink that cannot take the bytes ends the writing at once, at the head, a piece or the tail, and
// is told as Io.
TEST(Codec, DrawnPicturePngStreamedIsTheFileOfOneString) {
  const media::Image photo = grainy_photo(700, 900);
  std::uint32_t seed = 3;
  const media::Image noise = draw(1000, 800, 4, [&](std::uint32_t, std::uint32_t) {
    seed = seed * 1664525U + 1013904223U;
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                                       static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 20)};
  });
  const struct {
    const char* name;
    media::Image pic;
    bool opaque;  // written without its alpha
  } pictures[] = {{"flat", solid(900, 700, {30, 140, 220, 255}), true}, {"grainy photo", photo, true}, {"noise", noise, false}};
  for (const auto& p : pictures)
    for (std::uint8_t ch = 1; ch <= 4; ++ch)
      for (const media::PngOptions& how : {media::kDrawnPicturePng, media::kComparedPicturePng}) {
        SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(ch) + " channels" + (how.adaptive_filter ? "" : ", stored"));
        const media::Image pic = media::convert(media::Image(p.pic), ch);
        const auto whole = media::encode_png(pic, how);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        std::string streamed;
        std::size_t calls = 0;
        const auto done = media::encode_png_to(pic, how, [&](std::string_view bytes) {
          ++calls;
          streamed.append(bytes);
          return true;
        });
        ASSERT_TRUE(done.has_value()) << done.error().message();
        EXPECT_TRUE(streamed == *whole) << streamed.size() << " bytes against " << whole->size();
        if (how.adaptive_filter) {
          EXPECT_GT(calls, 3U);
        }
        auto back = media::decode_picture_bytes(streamed);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        const unsigned kept = back->image.channels();
        ASSERT_EQ(kept, p.opaque && (ch == 4 || ch == 2) ? ch - 1U : ch);
        for (std::uint32_t y = 0; y < pic.height(); y += 7)
          for (std::uint32_t x = 0; x < pic.width(); x += 5)
            for (unsigned c = 0; c < kept; ++c) {
              ASSERT_EQ(back->image.at(x, y)[c], pic.at(x, y)[c]) << x << "," << y;
            }
      }

  // A stored picture of more than 32 chunks of about 1 MiB comes in spans of 32, the same file.
  {
    const media::Image large = draw(4500, 3000, 3, [](std::uint32_t x, std::uint32_t y) {
      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y), 0};
    });
    const auto whole = media::encode_png(large, media::kComparedPicturePng);
    ASSERT_TRUE(whole.has_value());
    std::string streamed;
    std::size_t spans = 0;
    ASSERT_TRUE(media::encode_png_to(large, media::kComparedPicturePng, [&](std::string_view bytes) {
      ++spans;
      streamed.append(bytes);
      return true;
    }));
    EXPECT_EQ(spans, 2U);
    EXPECT_TRUE(streamed == *whole) << streamed.size() << " bytes against " << whole->size();
    auto back = media::decode_picture_bytes(streamed);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->image.at(4499, 2999)[0], static_cast<std::uint8_t>(4499));
    EXPECT_EQ(back->image.at(4499, 2999)[2], static_cast<std::uint8_t>(4499 ^ 2999));
  }

  // The photo at compression 7 comes in its head, pieces and tail: the sink refuses the first,
  // the second, the last call.
  std::size_t calls = 0;
  ASSERT_TRUE(media::encode_png_to(photo, media::kDrawnPicturePng, [&](std::string_view) { return ++calls > 0; }));
  for (const std::size_t refused : {std::size_t{1}, std::size_t{2}, calls}) {
    SCOPED_TRACE("refused at call " + std::to_string(refused));
    std::size_t made = 0;
    const auto r = media::encode_png_to(photo, media::kDrawnPicturePng, [&](std::string_view) { return ++made != refused; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "media.io");
    EXPECT_EQ(r.error().detail, "the PNG's bytes could not be written");
    EXPECT_EQ(made, refused);
  }
  const auto stored = media::encode_png_to(photo, media::kComparedPicturePng, [](std::string_view) { return false; });
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().code(), "media.io");
  const auto nothing = media::encode_png_to(media::Image(), media::kDrawnPicturePng, [](std::string_view) { return true; });
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().code(), "media.encode");
}

// A region of a PNG of stored blocks (read by copying its rows) is the region the codec library
// reads of the same picture compressed: whole, inside it, and asked past its edges.
TEST(Codec, RegionOfAStoredPngIsTheCodecLibrarysRegion) {
  testing_support::TempDir dir;
  std::uint32_t seed = 3;
  const auto pic = draw(61, 47, 4, [&](std::uint32_t x, std::uint32_t y) {
    seed = seed * 1664525U + 1013904223U;
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(x * 4),
                                       static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(y < 20 ? 255 : 128)};
  });
  const auto stored = dir.write("stored.png", media::encode_png(pic, media::kComparedPicturePng).value());
  const auto packed = dir.write("packed.png", media::encode_png(pic, media::kDrawnPicturePng).value());
  const media::PixelRect asked[] = {{0, 0, 61, 47}, {5, 9, 20, 30}, {50, 40, 100, 100}, {70, 0, 5, 5}};
  for (const auto& want : asked) {
    SCOPED_TRACE(std::to_string(want.x) + "," + std::to_string(want.y) + " " + std::to_string(want.width) + "x" +
                 std::to_string(want.height));
    const auto region = [&](const std::filesystem::path& path) {
      return media::decode_picture_file_region(path, [&](std::uint32_t, std::uint32_t) { return want; });
    };
    const auto a = region(stored), b = region(packed);
    ASSERT_TRUE(a.has_value()) << a.error().message();
    ASSERT_TRUE(b.has_value()) << b.error().message();
    ASSERT_EQ(a->image.width(), b->image.width());
    ASSERT_EQ(a->image.height(), b->image.height());
    ASSERT_EQ(a->image.channels(), b->image.channels());
    for (std::uint32_t y = 0; y < a->image.height(); ++y)
      ASSERT_EQ(std::memcmp(a->image.row(y), b->image.row(y), a->image.row_bytes()), 0) << "row " << y;
  }
}

TEST(Codec, RegionDecodeMatchesACropOfTheUprightPicture) {
  testing_support::TempDir dir;
  // 48 × 32 in six 16 × 16 blocks of distinct colours.
  const std::array<std::uint8_t, 4> colours[] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
                                                 {255, 255, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
  const std::string base = jpeg(draw(48, 32, 3, [&](std::uint32_t x, std::uint32_t y) { return colours[y / 16 * 3 + x / 16]; }), 100);
  for (int o = 1; o <= 8; ++o) {
    const auto path = dir.write("o" + std::to_string(o) + ".jpg",
                                testing_support::with_exif(base, TiffWriter(o % 2 == 0).short_value(0x0112, o).bytes()));
    auto full = media::decode_picture_file(path);
    ASSERT_TRUE(full.has_value());
    const media::PixelRect want{8, 16, 16, 16};
    auto part = media::decode_picture_file_region(path, [&](std::uint32_t w, std::uint32_t h) {
      EXPECT_EQ(w, full->image.width());
      EXPECT_EQ(h, full->image.height());
      return want;
    });
    ASSERT_TRUE(part.has_value());
    const media::Image expected = media::crop(full->image, want);
    ASSERT_EQ(part->image.width(), 16);
    ASSERT_EQ(part->image.height(), 16);
    for (std::uint32_t y = 0; y < 16; y += 3)
      for (std::uint32_t x = 0; x < 16; x += 3) ASSERT_TRUE(near(px(part->image, x, y), px(expected, x, y), 40)) << o;
  }
}

TEST(Codec, CmykJpegBecomesRgb) {
  const std::string bytes = cmyk_jpeg(16, 16);
  ASSERT_FALSE(bytes.empty());
  auto r = media::decode_picture_bytes(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->image.channels(), 3);
  const auto p = px(media::convert(r->image, 3), 8, 8);
  EXPECT_GT(p[0], 180);
  EXPECT_LT(p[1], 90);
}
