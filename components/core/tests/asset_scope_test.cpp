/*
 * Checks core::AssetScope on real files, links and pipes in a temporary folder: which requests it
 * serves, and which AssetError the others get. Requests are percent-encoded absolute paths, so the
 * tests build them with encode(), while grants take plain paths. The table test sends each request
 * through resolve() and open() and expects both to give the same answer. Another test races open()
 * against a thread that keeps renaming what the requested paths name.
 */
#include "core/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using core::AssetError;

// Works byte by byte: a space becomes %20, and the two UTF-8 bytes of "ب" become %D8%A8. The loop
// variable is unsigned because std::isalnum is undefined for negative values, and a negative char
// would print as more than two hex digits.
std::string encode(const fs::path& p) {
  std::string out;
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
    else {
      // Room for the percent sign, two hex digits and the closing NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The file holds exactly one byte, "x"; the table test checks both the size and the byte.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(AssetScope, ServesOnlyInsideGrantedFolders) {
  testing_support::TempDir tmp;
  // Served paths are compared with this root as a prefix, so links in the temporary folder's own
  // path must be resolved first.
  const fs::path root = fs::canonical(tmp.path());
  touch(root / "granted/a.png");
  touch(root / "granted/sub dir/ب.jpg");
  touch(root / "granted-sibling/b.png");
  touch(root / "outside/secret.png");
  fs::create_directories(root / "granted/folder");
  fs::create_symlink(root / "outside/secret.png", root / "granted/escape.png");
  fs::create_symlink(root / "outside", root / "granted/escape-dir");
  // "other" lies beside the granted folder, so link-in leads out of the scope just as the two
  // escape links do.
  touch(root / "other/inner.png");
  fs::create_symlink(root / "other", root / "granted/link-in");

  core::AssetScope scope;
  ASSERT_TRUE(scope.grant(root / "granted"));

  struct Case {
    std::string request;
    std::optional<AssetError> error;
  };
  const std::string g = encode(root / "granted");
  // No error means the request is served. Decoding comes before the check: "%2e%2e%2foutside"
  // turns into "../outside" and is refused as outside, "%2" is an escape cut short, and "%00"
  // would put a NUL into the path.
  const Case cases[] = {
      {g + "/a.png", std::nullopt},
      {encode(root / "granted/sub dir/ب.jpg"), std::nullopt},
      {g + "/../outside/secret.png", AssetError::OutsideScope},            // traversal
      {g + "/%2E%2E/outside/secret.png", AssetError::OutsideScope},        // percent-encoded dots
      {g + "/%2e%2e%2foutside%2fsecret.png", AssetError::OutsideScope},
      {g + "/escape.png", AssetError::OutsideScope},                       // symlink out of the folder
      {g + "/escape-dir/secret.png", AssetError::OutsideScope},
      {g + "/link-in/inner.png", AssetError::OutsideScope},
      {encode(root / "granted-sibling/b.png"), AssetError::OutsideScope},  // common prefix only
      {g + "/folder", AssetError::NotRegularFile},
      {g, AssetError::NotRegularFile},
      {g + "/missing.png", AssetError::NotFound},
      {"relative/a.png", AssetError::InvalidPath},
      {"", AssetError::InvalidPath},
      {g + "/a%2", AssetError::InvalidPath},
      {g + "/a.png%00.jpg", AssetError::InvalidPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto r = scope.resolve(c.request);
    const auto opened = scope.open(c.request);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->string().starts_with((root / "granted").string()));
      ASSERT_TRUE(opened);
      // open() must report the same path that resolve() gives, not the text of the request.
      EXPECT_EQ(opened->path(), *r);
      EXPECT_EQ(opened->size(), 1u);
      char byte = 0;
      // Reads through the descriptor itself, which shows that it is open for reading and stands at
      // the start of the file.
      EXPECT_EQ(::read(opened->fd(), &byte, 1), 1);
      EXPECT_EQ(byte, 'x');
    }
  }

  // Widening the scope at run time.
  ASSERT_TRUE(scope.grant(root / "outside"));
  // The link refused in the table is served now, since its target lies in a granted folder: the
  // target decides, not the place of the link. The sibling folder stays refused.
  EXPECT_TRUE(scope.resolve(g + "/escape.png"));
  EXPECT_FALSE(scope.resolve(encode(root / "granted-sibling/b.png")));
}

TEST(AssetScope, GrantNeedsAnExistingAbsoluteFolder) {
  testing_support::TempDir tmp;
  core::AssetScope scope;
  EXPECT_EQ(scope.grant(tmp.path() / "missing").error(), AssetError::NotFound);
  EXPECT_EQ(scope.grant("relative").error(), AssetError::InvalidPath);
  // A NUL would make the system calls see only the existing folder before it.
  EXPECT_EQ(scope.grant(tmp.path().string() + std::string("/\0x", 3)).error(), AssetError::InvalidPath);
  // None of the refused grants above left an entry behind.
  EXPECT_TRUE(scope.granted().empty());
  ASSERT_TRUE(scope.grant(tmp.path()));
  ASSERT_TRUE(scope.grant(tmp.path() / "."));  // the same folder twice is kept once
  EXPECT_EQ(scope.granted().size(), 1u);
}

// Another process swaps what a path names while files are served: a folder on the way for a link
// to a folder outside, and the file for a pipe. Whatever is served was inside the scope and a
// regular file when it was opened, and nothing waits on the pipe.
TEST(AssetScope, OpenHoldsAgainstSwapsBetweenCheckAndOpen) {
  testing_support::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "granted/sub");
  fs::create_directories(root / "outside");
  // The two files share a name but not their text, so the bytes read tell which folder was really
  // opened.
  std::ofstream(root / "granted/sub/a.png") << "inside";
  std::ofstream(root / "outside/a.png") << "secret";
  fs::create_symlink(root / "outside", root / "granted/swap");
  std::ofstream(root / "granted/b.png") << "inside";
  // A plain open of a pipe for reading blocks until a writer comes, and there is none here: an
  // open() that waited would hang the test.
  ASSERT_EQ(::mkfifo((root / "granted/pipe").c_str(), 0600), 0);

  core::AssetScope scope;
  ASSERT_TRUE(scope.grant(root / "granted"));

  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps two names in one step, so neither path is ever missing: "sub" is the
  // real folder or the link to "outside", and "b.png" is the file or the pipe.
  std::thread swapper([&] {
    const std::string sub = (root / "granted/sub").string(), swap = (root / "granted/swap").string();
    const std::string b = (root / "granted/b.png").string(), pipe = (root / "granted/pipe").string();
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE);
    }
  });
  const std::string dir_request = encode(root / "granted/sub/a.png");
  const std::string file_request = encode(root / "granted/b.png");
  int served = 0;
  std::string leaked;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // Runs for at least half a second and at least 200 rounds, so that a slow machine also gets
  // enough tries.
  for (int i = 0; std::chrono::steady_clock::now() < until || i < 200; ++i) {
    for (const std::string* request : {&dir_request, &file_request}) {
      auto file = scope.open(*request);
      // A refusal is a right answer while the names are swapped; only what is served gets checked.
      if (!file) continue;
      ++served;
      char buf[16] = {};
      const ssize_t n = ::read(file->fd(), buf, sizeof buf);
      const std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (text != "inside") leaked = text;
    }
  }
  // The thread has to be joined before it goes out of scope, since destroying a joinable
  // std::thread ends the program.
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, "") << "served a file other than the one checked";
  // If nothing had been served, the empty `leaked` would prove nothing.
  EXPECT_GT(served, 0);
}

// "/" already ends in its separator: a check for the granted path plus "/" as a prefix would look
// for "//" and match no path.
TEST(AssetScope, RootGrantCoversEverything) {
  core::AssetScope scope;
  ASSERT_TRUE(scope.grant("/"));
  EXPECT_TRUE(scope.allows("/etc/hostname"));
}

}  // namespace

namespace {

TEST(AssetScope, FileGrantCoversThatFileAlone) {
  testing_support::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  touch(root / "cache/a/reference.png");
  touch(root / "cache/a/source.psd");
  touch(root / "cache/a/sub/other.png");
  fs::create_symlink(root / "cache/a/reference.png", root / "link.png");

  core::AssetScope scope;
  EXPECT_EQ(scope.grant_file(root / "cache/a").error(), AssetError::NotRegularFile);
  EXPECT_EQ(scope.grant_file(root / "cache/missing.png").error(), AssetError::NotFound);
  EXPECT_EQ(scope.grant_file("relative.png").error(), AssetError::InvalidPath);
  ASSERT_TRUE(scope.grant_file(root / "link.png")) << "a link grants the file it names";

  // The grant was made through link.png but holds for its target, so the direct path and the link
  // are both served.
  EXPECT_TRUE(scope.resolve(encode(root / "cache/a/reference.png")).has_value());
  EXPECT_TRUE(scope.open(encode(root / "link.png")).has_value());
  EXPECT_EQ(scope.resolve(encode(root / "cache/a/source.psd")).error(), AssetError::OutsideScope);
  EXPECT_EQ(scope.resolve(encode(root / "cache/a/sub/other.png")).error(), AssetError::OutsideScope);
  // Granting a file opens neither its neighbours nor the folder that holds it.
  EXPECT_FALSE(scope.allows(root / "cache/a"));
}

}  // namespace
