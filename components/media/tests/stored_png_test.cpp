// The compared pictures' PNG: written in stored blocks without zlib, and read back by copying its
// rows out. The files are read by libvips, libpng and zlib as any PNG; a file the direct read does
// not take, or that is damaged, is left to the decoders as before.

#include <gtest/gtest.h>
#include <png.h>
#include <vips/vips.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "direct_decode.hpp"
#include "media/codec.hpp"
#include "pictures.hpp"

using namespace media_test;

namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

struct Chunk {
  std::size_t at;  // of its length field
  std::string type;
  std::uint32_t len;
};

std::vector<Chunk> chunks(const std::string& png) {
  std::vector<Chunk> out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = be32(png, at);
    out.push_back({at, png.substr(at + 4, 4), len});
    if (out.back().type == "IEND" || len > png.size() - at - 12) break;
    at += 12 + std::size_t{len};
  }
  return out;
}

// The CRC of the chunk whose length field is at `at`, made right again after its bytes changed.
void fix_crc(std::string& png, std::size_t at) {
  const std::uint32_t len = be32(png, at);
  put32(png, at + 8 + len,
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4)));
}

// The IDAT chunks' data end to end: the zlib stream.
std::string zlib_stream(const std::string& png) {
  std::string z;
  for (const Chunk& c : chunks(png))
    if (c.type == "IDAT") z += png.substr(c.at + 8, c.len);
  return z;
}

struct Samples {
  std::uint32_t w = 0, h = 0, channels = 0;
  std::string bytes;
  friend bool operator==(const Samples&, const Samples&) = default;
};

Samples of(const media::Image& img) {
  return {img.width(), img.height(), img.channels(),
          std::string(reinterpret_cast<const char*>(img.data()), img.size_bytes())};
}

std::optional<Samples> with_vips(const std::string& png) {
  if (VIPS_INIT("media-tests") != 0) return std::nullopt;
  VipsImage* img = nullptr;
  if (vips_pngload_buffer(const_cast<char*>(png.data()), png.size(), &img, "fail_on", VIPS_FAIL_ON_ERROR, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Samples s{static_cast<std::uint32_t>(img->Xsize), static_cast<std::uint32_t>(img->Ysize),
            static_cast<std::uint32_t>(img->Bands), {}};
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(img, &size);
  g_object_unref(img);
  if (!mem) {
    vips_error_clear();
    return std::nullopt;
  }
  s.bytes.assign(static_cast<const char*>(mem), size);
  g_free(mem);
  return s;
}

// libpng's own reading, through its simplified interface, in the file's own layout.
std::optional<Samples> with_libpng(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  static constexpr png_uint_32 kFormats[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
  const std::uint32_t channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  image.format = kFormats[channels];
  Samples s{image.width, image.height, channels, std::string(PNG_IMAGE_SIZE(image), '\0')};
  if (!png_image_finish_read(&image, nullptr, s.bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return s;
}

// Colour and alpha that change from pixel to pixel; `alpha` false: every pixel opaque.
media::Image busy(std::uint32_t w, std::uint32_t h, std::uint8_t ch, bool alpha = true) {
  return draw(w, h, ch, [&](std::uint32_t x, std::uint32_t y) {
    const auto a = static_cast<std::uint8_t>(alpha ? (x * 7 + y * 3) % 256 : 255);
    return ch == 2 ? std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 5 + y), a, 0, 0}
                   : std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 37 + y * 5), static_cast<std::uint8_t>(y * 23 + x),
                                                 static_cast<std::uint8_t>((x * y) % 251), a};
  });
}

// The picture as the file holds it: without its alpha where every pixel is opaque.
Samples written(const media::Image& img, std::uint8_t channels) {
  return of(channels == img.channels() ? img : media::convert(img, channels));
}

std::string compared(const media::Image& img, unsigned threads = 0) {
  media::PngOptions options = media::kComparedPicturePng;
  options.threads = threads;
  auto png = media::encode_png(img, options);
  EXPECT_TRUE(png.has_value()) << png.error().message();
  return png ? *png : std::string();
}

std::string vips_stored(const media::Image& img, bool unfiltered) {
  VipsImage* in = vips_image_new_from_memory(img.data(), img.size_bytes(), static_cast<int>(img.width()),
                                             static_cast<int>(img.height()), img.channels(), VIPS_FORMAT_UCHAR);
  in->Type = VIPS_INTERPRETATION_sRGB;
  void* buf = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(vips_pngsave_buffer(in, &buf, &len, "compression", 0, "filter",
                                unfiltered ? VIPS_FOREIGN_PNG_FILTER_NONE : VIPS_FOREIGN_PNG_FILTER_ALL, "strip", TRUE,
                                nullptr),
            0);
  g_object_unref(in);
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

}  // namespace

// The writer's files on one thread and on eight are the same bytes, a zlib stream of stored blocks
// that zlib inflates and checks, decoded to the same samples by libvips, libpng and the direct
// read, which takes them.
TEST(StoredPng, WriterFilesAreReadByEveryDecoder) {
  struct Case {
    const char* name;
    media::Image picture;
    std::uint8_t written_channels;
    std::size_t idat_chunks;
  };
  const Case cases[] = {
      {"RGB, one row", busy(9, 1, 3), 3, 1},
      {"RGBA, two rows", busy(5, 2, 4), 4, 1},
      {"opaque RGBA written as RGB", busy(33, 17, 4, false), 3, 1},
      {"RGBA whose last pixel alone is translucent", draw(90, 70, 4, [](std::uint32_t x, std::uint32_t y) {
         return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9,
                                            static_cast<std::uint8_t>(x == 89 && y == 69 ? 254 : 255)};
       }), 4, 1},
      {"grey and alpha", busy(12, 7, 2), 2, 1},
      {"opaque grey and alpha written as grey", busy(12, 7, 2, false), 1, 1},
      // Rows of 4 × 17000 + 1 bytes: every row crosses a block's edge.
      {"RGBA rows longer than a block", busy(17000, 3, 4), 4, 1},
      // Rows of 3 × 20000 + 1 bytes, the alpha dropped: blocks end inside pixels.
      {"opaque RGBA of the widest rows", busy(20000, 4, 4, false), 3, 1},
      // 1.4 MB of rows: two IDAT chunks, a block's edge inside a pixel where the alpha is dropped.
      {"opaque RGBA larger than one IDAT chunk", busy(700, 500, 4, false), 3, 2},
      {"RGBA of six IDAT chunks", busy(1080, 1350, 4), 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = compared(c.picture, 1);
    EXPECT_EQ(compared(c.picture, 8), png);
    const Samples want = written(c.picture, c.written_channels);

    std::size_t idats = 0;
    for (const Chunk& ch : chunks(png)) idats += ch.type == "IDAT";
    EXPECT_EQ(idats, c.idat_chunks);
    const std::string z = zlib_stream(png);
    std::string raw(std::size_t{want.h} * (want.bytes.size() / want.h + 1), '\0');
    uLongf raw_len = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_len, reinterpret_cast<const Bytef*>(z.data()), z.size()),
              Z_OK);
    EXPECT_EQ(raw_len, raw.size());
    EXPECT_EQ(static_cast<std::uint8_t>(z[2]) & 0x06, 0) << "the first block is stored";

    const auto vips = with_vips(png);
    ASSERT_TRUE(vips);
    EXPECT_TRUE(*vips == want) << "libvips";
    const auto libpng = with_libpng(png);
    ASSERT_TRUE(libpng);
    EXPECT_TRUE(*libpng == want) << "libpng";
    const auto direct = media::direct::stored_png(png, media::kPictureLimits);
    ASSERT_TRUE(direct) << "declined";
    EXPECT_TRUE(of(direct->image) == want) << "the direct read";
    EXPECT_FALSE(direct->icc || direct->exif);
    auto decoded = media::decode_picture_bytes(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(of(decoded->image) == want);
  }
}

// Files the direct read declines: other writers' layouts, damaged files, files beyond the limits.
// Each is then decoded, or refused, by the decoders as before: where it decodes, to libvips'
// samples.
TEST(StoredPng, AnythingElseIsLeftToTheDecoders) {
  const media::Image pic = busy(300, 260, 4);  // 312 KB of rows: several blocks
  const std::string ours = compared(pic);
  const auto idat = chunks(ours)[1];
  ASSERT_EQ(idat.type, "IDAT");
  const std::size_t z = idat.at + 8;  // the zlib stream
  const std::size_t block2 = z + 2 + 5 + 65535;

  auto edited = [&](auto&& edit, bool crc = true) {
    std::string s = ours;
    edit(s);
    if (crc)
      for (const Chunk& c : chunks(s)) fix_crc(s, c.at);
    return s;
  };
  // The first row's filter byte made 1 (Sub), the checksum made right: a valid PNG of other pixels.
  std::string sub = edited([&](std::string& s) { s[z + 7] = 1; });
  {
    std::string raw;
    for (std::uint32_t y = 0; y < pic.height(); ++y)
      raw.append(1, y == 0 ? '\1' : '\0').append(reinterpret_cast<const char*>(pic.row(y)), pic.row_bytes());
    put32(sub, idat.at + 8 + idat.len - 4,
          static_cast<std::uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(raw.data()), raw.size())));
    fix_crc(sub, idat.at);
  }
  auto with_chunk = [&](const std::string& type, const std::string& data) {
    std::string c(8, '\0');
    put32(c, 0, static_cast<std::uint32_t>(data.size()));
    c.replace(4, 4, type);
    c += data + std::string(4, '\0');
    std::string s = ours;
    s.insert(idat.at, c);
    fix_crc(s, idat.at);
    return s;
  };

  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"libvips' stored, filtered rows", vips_stored(pic, false), true},
      {"compressed blocks", media::encode_png(pic, media::PngOptions{1, false, false, 1}).value(), true},
      {"a row filtered with Sub", sub, true},
      {"significant bits", with_chunk("sBIT", "\x08\x08\x08\x08"), true},
      {"a private chunk", with_chunk("prVt", "x"), true},
      {"a gamma", with_chunk("gAMA", std::string("\0\0\xb1\x8f", 4)), true},
      {"cut inside the image data", ours.substr(0, block2 + 1000), false},
      {"cut before IEND", ours.substr(0, ours.size() - 12), true},
      {"cut inside a block's header", ours.substr(0, block2 + 3), false},
      {"a block's LEN not NLEN's complement", edited([&](std::string& s) { s[block2 + 1] ^= 1; }), false},
      {"a block's LEN and NLEN one shorter", edited([&](std::string& s) {
         s[block2 + 1] = static_cast<char>(static_cast<std::uint8_t>(s[block2 + 1]) - 1);
         s[block2 + 3] = static_cast<char>(static_cast<std::uint8_t>(s[block2 + 3]) + 1);
       }),
       false},
      {"a wrong CRC", edited([&](std::string& s) { s[z + 100] ^= 1; }, false), false},
      {"a wrong Adler-32", edited([&](std::string& s) { s[z + 100] ^= 1; }), true},
      {"a height the data does not hold", edited([&](std::string& s) { put32(s, 20, 261); }), false},
      {"a size beyond the decoder's limit", edited([&](std::string& s) { put32(s, 16, 20001); }), false},
      {"a chunk claiming more than the file holds", edited([&](std::string& s) { put32(s, idat.at, 0x7FFFFFF0); }, false),
       false},
      {"interlaced", edited([&](std::string& s) { s[28] = 1; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(media::direct::stored_png(c.bytes, media::kPictureLimits));
    auto r = media::decode_picture_bytes(c.bytes);
    EXPECT_EQ(r.has_value(), c.decodes) << (r ? "" : r.error().message());
    if (r) {
      const auto vips = with_vips(c.bytes);
      ASSERT_TRUE(vips);
      EXPECT_TRUE(of(r->image) == *vips);
    } else {
      EXPECT_EQ(r.error().code(), "media.decode");
    }
  }
  // libvips' stored, unfiltered rows (IDAT chunks of 8 KiB, blocks across them) are taken.
  const std::string theirs = vips_stored(pic, true);
  EXPECT_GT(chunks(theirs).size(), 4U);
  const auto direct = media::direct::stored_png(theirs, media::kPictureLimits);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(of(direct->image) == *with_vips(theirs));
  // The caller's limits hold.
  EXPECT_FALSE(media::direct::stored_png(ours, {299, 0, 0}));
  EXPECT_FALSE(media::direct::stored_png(ours, {0, 0, 300 * 260 * 4 - 1}));
  EXPECT_TRUE(media::direct::stored_png(ours, {300, 260, 300 * 260 * 4}));
}
