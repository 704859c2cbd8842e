// The drawn pictures' PNG writer against files it wrote before: small pictures of each kind its
// bands are coded by, each file's length and SHA-256 recorded from the writer as it was before it
// handed its bytes out as it makes them (the writer that laid the whole file in one string). Written
// whole, handed to a sink and written into a file, on one thread and on several, every file is
// the recorded one, and reads back as the picture.
//
// A change that is meant to change the bytes records them again: PELMORA_RECORD_PNG=1 prints the
// table below from the writer built, instead of checking it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "media/codec.hpp"
#include "pictures.hpp"
#include "testing/temp_dir.hpp"

namespace {

using media_test::draw;

// The next value of a fixed sequence: the same pictures on every machine.
struct Sequence {
  std::uint32_t state;
  std::uint8_t next() {
    state = state * 1664525U + 1013904223U;
    return static_cast<std::uint8_t>(state >> 24);
  }
};

struct Fixture {
  const char* name;
  media::Image picture;
};

// Each band coding the writer has: flat colour with shapes and lines of text (matched by zlib, and
// in runs), a photo's smooth colour with grain (literals and runs of the writer's own), smooth
// colour alone (libdeflate), translucent noise (its alpha kept), an opaque RGBA picture (written
// without its alpha), grey and grey with alpha; the first two of several pieces of rows.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  out.push_back({"shapes on flat colour, 640 x 480 RGB", draw(640, 480, 3, [](std::uint32_t x, std::uint32_t y) {
                   const int dx = static_cast<int>(x) - 420, dy = static_cast<int>(y) - 260;
                   if (dx * dx + dy * dy < 120 * 120) return std::array<std::uint8_t, 4>{200, 40, 60, 0};
                   if (x > 40 && x < 300 && y > 60 && y < 200) return std::array<std::uint8_t, 4>{20, 90, 180, 0};
                   // Lines of "text": short dark strokes in rows.
                   if (y % 24 < 12 && y > 300 && (x * 7 + y / 24 * 13) % 11 < 3) return std::array<std::uint8_t, 4>{30, 30, 30, 0};
                   return std::array<std::uint8_t, 4>{245, 240, 228, 0};
                 })});
  Sequence grain{7};
  out.push_back({"a photo's smooth colour with grain, 640 x 480 RGB", draw(640, 480, 3, [&](std::uint32_t x, std::uint32_t y) {
                   const int g = (grain.next() & 15) - 8;
                   const auto at = [&](int v) { return static_cast<std::uint8_t>(std::clamp(v + g, 0, 255)); };
                   return std::array<std::uint8_t, 4>{at(60 + static_cast<int>(x) / 4), at(40 + static_cast<int>(y) / 3),
                                                      at(200 - static_cast<int>(x + y) / 8), 0};
                 })});
  out.push_back({"smooth colour, 500 x 400 RGB", draw(500, 400, 3, [](std::uint32_t x, std::uint32_t y) {
                   return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>((x * x / 300 + y) & 255), static_cast<std::uint8_t>(y * 255 / 399),
                                                      static_cast<std::uint8_t>((x * y / 500) & 255), 0};
                 })});
  Sequence noise{3};
  out.push_back({"translucent noise, 300 x 200 RGBA", draw(300, 200, 4, [&](std::uint32_t, std::uint32_t) {
                   return std::array<std::uint8_t, 4>{noise.next(), noise.next(), noise.next(), noise.next()};
                 })});
  out.push_back({"opaque RGBA, 400 x 300", draw(400, 300, 4, [](std::uint32_t x, std::uint32_t y) {
                   return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y), 255};
                 })});
  out.push_back({"grey, 256 x 100", draw(256, 100, 1, [](std::uint32_t x, std::uint32_t y) {
                   return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x + (y / 10) * 3), 0, 0, 0};
                 })});
  out.push_back({"grey with alpha, 200 x 100", draw(200, 100, 2, [](std::uint32_t x, std::uint32_t y) {
                   return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 2 + 40), 0, 0};
                 })});
  return out;
}

struct Setting {
  const char* name;
  media::PngOptions options;
};

const Setting kSettings[] = {{"drawn", media::kDrawnPicturePng},
                             {"level 1", {.compression = 1}},
                             {"level 9", {.compression = 9}},
                             {"stored", media::kComparedPicturePng}};

struct Recorded {
  std::size_t bytes;
  const char* sha256;
};

// Fixture by fixture, setting by setting (kSettings' order), as the writer wrote them before it
// handed its bytes out as it makes them.
const Recorded kRecorded[][std::size(kSettings)] = {
    {{3283, "11580400e4e653b9b25793deedeea147f50e21e17783cea8857720b7086c2b99"}, {4990, "b6e10decc6715a59ce9cba5e716a007704b74fba04f722071a2bcea278c67c00"}, {3020, "fb46a9cecf0d924c61a1b3aa948d5faa3689c4adf71183da58471251075d5b7d"}, {922218, "d646faa31b8dd1f9ef2b6c337abcf9a9141c9138c1ed0c77330bc45998f2a644"}},
    {{353423, "f4f27818e70cb2b52711d8038398a44f8621e158c094631ef099a856826bbed1"}, {372948, "aa6739967294063779ea9976fff0858743a8be5f8db0383f3ffec045120f0efe"}, {351169, "753cf9d7edd73a1fb988e3bbf70af6b64ba3fb33989b4d688ad6012e54f9dabe"}, {922218, "bca66db123332b35d498db081993088de86ed0e95c825b6d77e68734da786bf0"}},
    {{22381, "3b4da8ecb713d977f55f3a42eafa9a9e5aa47d3dd8b24afa7fe3007ad873a696"}, {40710, "b3a5a9ff5c3311ae0c49e296d1d90c765d3c7821ca3701dff17e9e379cf551a7"}, {16390, "bb6f684ea8c13bf3dc129f51f97006175a04cc18b349ddcbb4b073d7f3e78b87"}, {600513, "9a6d8446892814a8cc49d8c317cb926b14730c577e9a6813d20cb2396187fd66"}},
    {{240290, "bb345d27c27ff561e478d8a8232325827cddaed427f53012bee87241ef0250e2"}, {240290, "5c0dfdd8c50483f5c0f59aef5e48cc78f6f92f92c0f5fd2b929a1f3d05ec0fbd"}, {240290, "bb345d27c27ff561e478d8a8232325827cddaed427f53012bee87241ef0250e2"}, {240283, "d12ad829ed04ddc242bc7084c92a507ca4dc7b1d3cf53074569786c20157a0b5"}},
    {{2103, "a47120629405ce2decc32570daf3cb553fc512c23ad71fe3a26a538422da7a1f"}, {5066, "0bdede3d56e87cfdf8127d3b51b1ad9aa6823a97aeefa15651fc44e9a7a797ec"}, {1859, "e05009d55d754af348b56c96bdf7173c33b0507cef9d65afda6eff67b3aed8a2"}, {360393, "bce6e708ce124bd96cf578bf0775c6de8278f70bde8edc12d327fe7beb997e6b"}},
    {{277, "9795904bd6addca85274829f6ccc5e38a1e1ac889dbaf71a62cab50e60681b07"}, {318, "a3d86431fa502250846a7747675fb1bc12aed55cb1d056ef0b93c6e38e222663"}, {245, "a2bace3b2072ac2ae379cff7b0fefe9391beeb3c6b38ee0c75b968f617b98c50"}, {25768, "b8c20d2113f25929eba428c356cd2b606a4a111114bdf4e4334f18bbacc5b051"}},
    {{369, "119ca2b95f83f39eb8e1fe1bb58827bfc33df567843fc3ab3010a89044b6787c"}, {408, "c10bfb86794cd6ea4ca04c07f321c879decb62bca80e4a5a9ebdaa419561f359"}, {344, "7e3e713e00590d6822e5d81bba403e42af569674c9e4ec08cc072a5f411fa959"}, {40168, "20abb57045b562cf58f524a1c70f3706e324527123e22d0a388704d02c27ab38"}},
};

bool recording() {
  const char* v = std::getenv("PELMORA_RECORD_PNG");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

TEST(PngRecorded, EveryWayOfWritingIsTheFileRecordedBefore) {
  const std::vector<Fixture> all = fixtures();
  ASSERT_EQ(all.size(), std::size(kRecorded));
  testing_support::TempDir dir;
  for (std::size_t f = 0; f < all.size(); ++f) {
    if (recording()) std::printf("    {");
    for (std::size_t s = 0; s < std::size(kSettings); ++s) {
      SCOPED_TRACE(std::string(all[f].name) + ", " + kSettings[s].name);
      for (const unsigned threads : {1U, 0U}) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "the default threads");
        media::PngOptions how = kSettings[s].options;
        how.threads = threads;
        const auto whole = media::encode_png(all[f].picture, how);
        ASSERT_TRUE(whole.has_value()) << whole.error().message();
        if (recording()) {
          if (threads == 1) std::printf("{%zu, \"%s\"}%s", whole->size(), core::sha256_hex(*whole).c_str(), s + 1 < std::size(kSettings) ? ", " : "},\n");
          continue;
        }
        const Recorded& want = kRecorded[f][s];
        EXPECT_EQ(whole->size(), want.bytes);
        EXPECT_EQ(core::sha256_hex(*whole), want.sha256);

        std::string streamed;
        ASSERT_TRUE(media::encode_png_to(all[f].picture, how, [&](std::string_view bytes) {
          streamed.append(bytes);
          return true;
        }));
        EXPECT_EQ(core::sha256_hex(streamed), want.sha256) << streamed.size() << " bytes streamed";

        const auto file = dir.path() / "written.png";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::optional<media::MediaError> not_encoded;
        EXPECT_EQ(media::encode_png_to_fd(all[f].picture, how, fd, not_encoded), 0);
        ::close(fd);
        std::ifstream in(file, std::ios::binary);
        const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(core::sha256_hex(on_disk), want.sha256) << on_disk.size() << " bytes in the file";
      }
      if (recording()) continue;
      // And the file is the picture (its alpha left out where every pixel is opaque).
      const auto back = media::decode_picture_bytes(*media::encode_png(all[f].picture, kSettings[s].options));
      ASSERT_TRUE(back.has_value()) << back.error().message();
      const media::Image& pic = all[f].picture;
      for (std::uint32_t y = 0; y < pic.height(); ++y)
        for (std::uint32_t x = 0; x < pic.width(); ++x)
          for (unsigned c = 0; c < back->image.channels(); ++c)
            ASSERT_EQ(back->image.at(x, y)[c], pic.at(x, y)[c]) << x << "," << y << " channel " << c;
    }
  }
}

}  // namespace
