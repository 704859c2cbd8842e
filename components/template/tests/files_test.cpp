#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "core/text.hpp"
#include "package_fixtures.hpp"
#include "template/composite.hpp"
#include "template/files.hpp"

namespace {

namespace fs = std::filesystem;
using tmpl::CacheError;
using K = CacheError::Kind;
using MK = tmpl::ManifestError::Kind;

core::UniqueFd open_fd(const fs::path& p) { return core::UniqueFd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)); }

// CRC-32 of PNG chunks.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (const char ch : bytes) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320U & (0U - (c & 1U)));
  }
  return c ^ 0xFFFFFFFFU;
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The PNG grown to exactly `size` bytes by a private ancillary chunk before its end.
std::string padded_png(const std::string& png, std::size_t size) {
  const std::size_t iend = png.size() - 12;
  std::string data(size - png.size() - 12, 'p');
  std::string chunk;
  put32(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string body = "prVt" + data;
  chunk += body;
  put32(chunk, crc32(body));
  return png.substr(0, iend) + chunk + png.substr(iend);
}

class Files : public ::testing::Test {
 protected:
  testing_support::TempDir tmp{"pelmora-template-files"};

  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path p = tmp / name;
    pkgfix::write(p, bytes);
    return p;
  }
};

TEST_F(Files, SourceHeaderAndLength) {
  struct Row {
    const char* what;
    std::function<void(std::string& source, nlohmann::json& manifest)> change;
    bool passes;
    bool resealed = true;  // header changes are sealed into the manifest, so only the header can fail
  };
  const auto set16 = [](std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v & 0xFF);
  };
  const Row rows[] = {
      {"as made", [](auto&, auto&) {}, true},
      {"version 2 for psd", [&](auto& s, auto&) { set16(s, 4, 2); }, false},
      {"version 2 for psb", [&](auto& s, auto& m) { set16(s, 4, 2); m["source"]["format"] = "psb"; }, true},
      {"reserved byte", [](auto& s, auto&) { s[9] = 1; }, false},
      {"0 channels", [&](auto& s, auto&) { set16(s, 12, 0); }, false},
      {"56 channels", [&](auto& s, auto&) { set16(s, 12, 56); }, true},
      {"57 channels", [&](auto& s, auto&) { set16(s, 12, 57); }, false},
      {"sides swapped", [](auto&, auto& m) { m["source"]["width"] = 20; m["source"]["height"] = 16; }, false},
      {"rgb file, cmyk manifest", [](auto&, auto& m) { m["source"]["color_mode"] = "cmyk"; }, false},
      {"depth", [](auto&, auto& m) { m["source"]["depth"] = 16; }, false},
      {"signature", [](auto& s, auto&) { s[0] = '7'; }, false},
      {"one byte more", [](auto& s, auto&) { s.push_back('x'); }, false, false},
      {"one byte less", [](auto& s, auto&) { s.pop_back(); }, false, false},
  };
  for (const auto& r : rows) {
    auto p = pkgfix::package();
    r.change(p.source, p.manifest);
    if (r.resealed) p.seal();
    const auto m = tmpl::template_manifest_parse(p.text());
    ASSERT_TRUE(m) << r.what;
    const auto got = tmpl::check_source_file(*m, open_fd(put("source.psd", p.source)));
    EXPECT_EQ(got.has_value(), r.passes) << r.what;
    if (got) {
      EXPECT_EQ(*got, core::sha256_hex(p.source));
    } else {
      EXPECT_EQ(got.error().kind, MK::SourceMismatch) << r.what;
    }
  }
}

TEST_F(Files, SourceSizeOutOfBoundsIsNotRead) {
  auto m = fixtures::manifest();
  m.source.bytes = 25;
  // An unreadable descriptor shows that nothing was read.
  EXPECT_EQ(tmpl::check_source_file(m, core::UniqueFd()).error().kind, MK::SourceMismatch);
  m.source.bytes = tmpl::kMaxSourceBytes + 1;
  EXPECT_EQ(tmpl::check_source_file(m, core::UniqueFd()).error().kind, MK::SourceMismatch);
}

TEST_F(Files, ReferencePictures) {
  struct Row {
    const char* what;
    std::uint64_t source_w, source_h;
    std::function<std::string()> bytes;
    bool passes;
  };
  const Row rows[] = {
      {"1080 x 1350", 1080, 1350, [] { return pkgfix::png(1080, 1350); }, true},
      {"1080 x 1349", 1080, 1350, [] { return pkgfix::png(1080, 1349); }, true},
      {"540 x 675", 1080, 1350, [] { return pkgfix::png(540, 675); }, true},
      {"1080 x 1080", 1080, 1350, [] { return pkgfix::png(1080, 1080); }, false},
      {"8192 wide", 8192, 1, [] { return pkgfix::png(8192, 1); }, true},
      {"9000 wide", 9000, 1, [] { return pkgfix::png(9000, 1); }, false},
      {"RGBA 5000 x 5000", 5000, 5000, [] { return pkgfix::png(5000, 5000, 4); }, false},
      {"a JPEG", 4, 5, [] { return media::encode_jpeg(media::Image(4, 5, 3), 90).value(); }, false},
      {"not a picture", 4, 5, [] { return std::string("\x89PNG\r\n\x1a\nbroken"); }, false},
      {"20,971,520 bytes", 4, 5, [] { return padded_png(pkgfix::png(4, 5), tmpl::kMaxReferenceBytes); }, true},
      {"20,971,521 bytes", 4, 5, [] { return padded_png(pkgfix::png(4, 5), tmpl::kMaxReferenceBytes + 1); }, false},
  };
  // Twice: a reference found good is not decoded again, and that changes no answer.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& r : rows) {
      const std::string bytes = r.bytes();
      auto m = fixtures::manifest();
      m.source.width = r.source_w;
      m.source.height = r.source_h;
      m.reference_render->sha256 = core::sha256_hex(bytes);
      const auto got = tmpl::check_reference_file(m, open_fd(put("reference.png", bytes)));
      EXPECT_EQ(got.has_value(), r.passes) << r.what << ", pass " << pass;
      if (!got) {
        EXPECT_EQ(got.error().kind, MK::ReferenceMismatch) << r.what;
      }
    }
  }
  // A picture already found good for one source is still measured against another's shape.
  {
    const std::string bytes = pkgfix::png(1080, 1350);
    auto m = fixtures::manifest();
    m.reference_render->sha256 = core::sha256_hex(bytes);
    m.source.width = 1080, m.source.height = 1350;
    EXPECT_TRUE(tmpl::check_reference_file(m, open_fd(put("reference.png", bytes))));
    m.source.width = 1350, m.source.height = 1080;
    EXPECT_FALSE(tmpl::check_reference_file(m, open_fd(put("reference.png", bytes))));
  }
  // Another digest fails; so does a manifest without a reference render, before reading.
  auto m = fixtures::manifest();
  m.source.width = 4;
  m.source.height = 5;
  EXPECT_FALSE(tmpl::check_reference_file(m, open_fd(put("reference.png", pkgfix::png(4, 5)))));
  m.reference_render.reset();
  EXPECT_FALSE(tmpl::check_reference_file(m, core::UniqueFd()));
}

// A reference this process encoded is checked without decoding it, by the size it was encoded at:
// the same bytes as a preview, and the same answers as after a decode.
TEST_F(Files, EncodedReferencesAreCheckedByTheirSize) {
  struct Row {
    const char* what;
    std::uint32_t w, h;
    std::uint64_t source_w, source_h;
    bool passes;
  };
  const Row rows[] = {
      {"the source's shape", 108, 135, 1080, 1350, true},
      {"the source turned", 108, 135, 1350, 1080, false},
      {"scaled to 2048 x 1537", 4000, 3001, 4000, 3001, true},
      {"scaled, the source turned", 4000, 3001, 3001, 4000, false},
  };
  for (const auto& r : rows) {
    media::Image picture(r.w, r.h, 4);
    for (std::size_t i = 0; i < picture.size_bytes(); ++i) picture.data()[i] = static_cast<std::uint8_t>(i * 7);
    const auto encoded = tmpl::encode_reference_png(picture);
    ASSERT_TRUE(encoded) << r.what;
    EXPECT_EQ(encoded->png, tmpl::encode_preview_png(picture).value()) << r.what;
    EXPECT_EQ(encoded->sha256, core::sha256_hex(encoded->png)) << r.what;
    auto m = fixtures::manifest();
    m.source.width = r.source_w;
    m.source.height = r.source_h;
    m.reference_render->sha256 = encoded->sha256;
    EXPECT_EQ(tmpl::check_reference_file(m, open_fd(put("reference.png", encoded->png))).has_value(), r.passes) << r.what;
  }
}

TEST_F(Files, PackageFileLookup) {
  fs::create_directories(tmp / "pkg" / "manifest.json");
  pkgfix::write(tmp / "pkg" / "source.psd", "s");
  fs::create_symlink(tmp / "pkg" / "source.psd", tmp / "pkg" / "reference.png");
  EXPECT_EQ(tmpl::package_file(tmp / "pkg", "source.psd").value(), tmp / "pkg" / "source.psd");
  for (const char* name : {"manifest.json", "reference.png", "missing.txt", "../pkg/source.psd", ""})
    EXPECT_EQ(tmpl::package_file(tmp / "pkg", name).error().kind, K::CacheStorage) << name;
}

TEST_F(Files, PlacingByLinkAndByCopy) {
  const std::string content(100000, 's');
  const fs::path src = put("in/source.psd", content);
  fs::create_directories(tmp / "stage");
  auto stage = core::Folder::open_root(tmp / "stage").value();

  // Same volume: a hard link, whatever the bound.
  ASSERT_TRUE(tmpl::place_package_file(stage, "linked.psd", src, 10));
  EXPECT_EQ(fs::hard_link_count(src), 2u);
  // A name that is taken: no link, and no copy either.
  EXPECT_EQ(tmpl::place_package_file(stage, "linked.psd", src, content.size()).error().kind, K::CacheStorage);

  // A link as the source is neither linked nor followed: nothing of the file behind it is placed.
  fs::create_symlink(src, tmp / "in" / "via-link.psd");
  EXPECT_EQ(tmpl::place_package_file(stage, "copied.psd", tmp / "in" / "via-link.psd", content.size()).error().kind,
            K::CacheStorage);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "stage" / "copied.psd")));

  // Another volume, where no hard link can be made: a bounded copy, and still no link followed.
  struct stat here {}, there {};
  if (::stat(tmp.path().c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 && S_ISDIR(there.st_mode) &&
      here.st_dev != there.st_dev) {
    testing_support::TempDir other("/dev/shm/pelmora-files");  // an absolute prefix replaces the temporary folder
    const fs::path far = other.write("source.psd", content);
    fs::create_symlink(far, other / "via-link.psd");
    ASSERT_TRUE(tmpl::place_package_file(stage, "copied.psd", far, content.size()));
    EXPECT_EQ(fs::hard_link_count(tmp / "stage" / "copied.psd"), 1u);
    EXPECT_EQ(pkgfix::read(tmp / "stage" / "copied.psd"), content);
    EXPECT_EQ(tmpl::place_package_file(stage, "over.psd", far, content.size() - 1).error().kind, K::InvalidCachePackage);
    EXPECT_EQ(tmpl::place_package_file(stage, "far-link.psd", other / "via-link.psd", content.size()).error().kind,
              K::CacheStorage);
  }

  // From an open file, from its current position.
  auto fd = open_fd(src);
  ASSERT_EQ(::lseek(fd.get(), 99990, SEEK_SET), 99990);
  ASSERT_TRUE(tmpl::place_open_file(stage, "tail.psd", std::move(fd), 10));
  EXPECT_EQ(pkgfix::read(tmp / "stage" / "tail.psd"), std::string(10, 's'));
  EXPECT_EQ(tmpl::place_open_file(stage, "short.psd", open_fd(src), content.size() - 1).error().kind,
            K::InvalidCachePackage);

  // Neither a FIFO nor a missing file is copied.
  ASSERT_EQ(::mkfifo((tmp / "in" / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(tmpl::place_package_file(stage, "fifo.psd", tmp / "in" / "fifo", 10).error().kind, K::CacheStorage);
  EXPECT_EQ(tmpl::place_package_file(stage, "gone.psd", tmp / "in" / "gone", 10).error().kind, K::CacheStorage);
}

// A source this process copied is not read again while its file is unchanged, and its new links
// share that; a later write to the file (through any of its names) is seen again.
TEST_F(Files, AKnownSourceIsTrustedOnlyWhileItsFileIsUnchanged) {
  auto p = pkgfix::package();
  p.seal();
  const auto m = tmpl::template_manifest_parse(p.text());
  ASSERT_TRUE(m);
  const fs::path src = put("in/source.psd", p.source);
  fs::create_directories(tmp / "stage");
  fs::create_directories(tmp / "other");
  auto stage = core::Folder::open_root(tmp / "stage").value();
  auto other = core::Folder::open_root(tmp / "other").value();
  ASSERT_TRUE(tmpl::place_open_file(stage, "source.psd", open_fd(src), p.source.size(), true));
  ASSERT_TRUE(tmpl::place_package_file(other, "source.psd", tmp / "stage" / "source.psd", p.source.size()));
  for (const fs::path& placed : {tmp / "stage" / "source.psd", tmp / "other" / "source.psd"}) {
    const auto got = tmpl::check_source_file(*m, open_fd(placed));
    ASSERT_TRUE(got) << placed;
    EXPECT_EQ(*got, core::sha256_hex(p.source));
  }
  // A copy of other bytes is known by its own digest, which the manifest does not name.
  std::string changed = p.source;
  changed.back() = static_cast<char>(changed.back() ^ 1);
  ASSERT_TRUE(tmpl::place_open_file(stage, "changed.psd", open_fd(put("in/changed.psd", changed)), changed.size(), true));
  EXPECT_EQ(tmpl::check_source_file(*m, open_fd(tmp / "stage" / "changed.psd")).error().kind, MK::SourceMismatch);

  // One byte written in place. A write within the copy's clock tick may leave its modification time
  // as it was, so the time is then set a second later, as a later write would leave it.
  {
    core::UniqueFd w(::open((tmp / "stage" / "source.psd").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(w.get(), 0);
    struct stat copied {};
    ASSERT_EQ(::fstat(w.get(), &copied), 0);
    const char flipped = static_cast<char>(p.source.back() ^ 1);
    ASSERT_EQ(::pwrite(w.get(), &flipped, 1, static_cast<off_t>(p.source.size() - 1)), 1);
    const timespec times[2] = {{0, UTIME_OMIT}, {copied.st_mtim.tv_sec + 1, copied.st_mtim.tv_nsec}};
    ASSERT_EQ(::futimens(w.get(), times), 0);
  }
  for (const fs::path& placed : {tmp / "stage" / "source.psd", tmp / "other" / "source.psd"})
    EXPECT_EQ(tmpl::check_source_file(*m, open_fd(placed)).error().kind, MK::SourceMismatch) << placed;
}

TEST_F(Files, ManifestWrites) {
  fs::create_directories(tmp / "stage");
  auto stage = core::Folder::open_root(tmp / "stage").value();
  const std::string full(tmpl::kMaxManifestBytes, ' ');
  ASSERT_TRUE(tmpl::write_manifest_file(stage, "a.json", full));
  EXPECT_EQ(fs::file_size(tmp / "stage" / "a.json"), full.size());
  EXPECT_EQ(tmpl::write_manifest_file(stage, "b.json", full + " ").error().kind, K::InvalidCachePackage);
  EXPECT_EQ(tmpl::write_manifest_file(stage, "a.json", "{}").error().kind, K::CacheStorage);
}

}  // namespace
