// Digests, the bounded copy, the atomic write and picture names.

#include "media/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Only direct entries of `dir` are looked at, so each test passes the folder that holds the
// target. `rfind` from position 0 can match only at the very start of the name.
bool has_part_file(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".write-", 0) == 0) return true;
  return false;
}

}  // namespace

// "abc" is the well-known SHA-256 example message, so the expected text does not come from the
// code under test. It also fixes the output as lower-case hex.
TEST(Files, Digest) {
  EXPECT_EQ(media::media_sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Files, CopyWithDigestStopsPastTheLimit) {
  testing_support::TempDir dir;
  // 600000 bytes are 262144 + 262144 + 75712, so losing the short last piece would change both the
  // digest and the copy.
  const std::string content(600000, 'q');  // more than two 256 KiB pieces
  const auto src = dir.write("src.bin", content);
  // The limit is inclusive: a file of exactly that many bytes passes.
  auto ok = media::copy_with_digest(src, dir / "exact.bin", content.size());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->bytes, content.size());
  EXPECT_EQ(ok->sha256, media::media_sha256_hex(content));
  EXPECT_EQ(dir.read("exact.bin"), content);

  auto over = media::copy_with_digest(src, dir / "over.bin", content.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().code(), "media.too_large");
  EXPECT_EQ(over.error().limit, content.size() - 1);
  EXPECT_TRUE(fs::exists(dir / "over.bin"));  // left for the caller

  EXPECT_EQ(media::copy_with_digest(dir / "missing", dir / "t", 10).error().code(), "media.io");
  // A plain open of a FIFO for reading waits for a writer and none comes here, so the type has to
  // be found out without such a wait.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(media::copy_with_digest(dir / "fifo.png", dir / "t", 10).error().code(), "path.not_a_file");
  // The link is refused even though it leads to the regular file that was copied above.
  fs::create_symlink(src, dir / "link.bin");
  EXPECT_EQ(media::copy_with_digest(dir / "link.bin", dir / "t", 10).error().code(), "path.reparse_point");
}

TEST(Files, WriteFileAtomic) {
  testing_support::TempDir dir;
  // Missing folders are made with their parents; an existing file is replaced.
  const auto target = dir / "a" / "b" / "out.png";
  ASSERT_TRUE(media::write_file_atomic(target, "first").has_value());
  ASSERT_TRUE(media::write_file_atomic(target, "second").has_value());
  EXPECT_EQ(dir.read("a/b/out.png"), "second");
  EXPECT_FALSE(has_part_file(dir / "a" / "b"));

  // A bare file name has an empty parent path. It is refused, not written into the working
  // directory.
  auto no_parent = media::write_file_atomic("out.png", "x");
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error().code(), "media.io");
  EXPECT_EQ(no_parent.error().detail, "target has no parent folder");

  // The rename fails (the target is a folder that is not empty): the temporary file is gone.
  dir.write("busy/inside.txt", "keep");
  auto failed = media::write_file_atomic(dir / "busy", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "media.io");
  EXPECT_EQ(dir.read("busy/inside.txt"), "keep");
  EXPECT_FALSE(has_part_file(dir.path()));
}

TEST(Files, PictureExtension) {
  // Only the last dot of the last path part counts: "a.b.WebP" gives "webp", while "dir.png/file"
  // gives nothing. A dot that opens the name does not start an extension, so ".png" has none but
  // ".a.png" has one. Bytes that are not UTF-8 give no extension and must not throw.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"IMG_1.JPG", "jpg"}, {"a.b.WebP", "webp"}, {"dir.x/photo.jpeg", "jpeg"}, {"x.png", "png"},
      {".png", std::nullopt}, {"name.", std::nullopt}, {"x.gif", std::nullopt}, {"noext", std::nullopt},
      {"dir.png/file", std::nullopt}, {"x.\xff\xfe", std::nullopt}, {".a.png", "png"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(media::picture_extension(name), want) << name;
}
