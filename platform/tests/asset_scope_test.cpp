/*
 * Checks that an asset scope hands out files only from folders granted to it, using real files and
 * symlinks in a temporary directory. Requests are percent-encoded absolute paths, and each refused
 * one must give the expected error, which separates bad syntax, a missing file, a non-file and a
 * path outside the scope. Grants add up within one scope object, so the order of grant and resolve
 * calls decides the outcome.
 */
#include "platform/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using platform::AssetError;

// Encodes byte by byte and leaves "/" alone so the path keeps its structure: ب becomes "%D8%A8".
// The unsigned char matters, because a negative value is invalid for isalnum and would print as
// more than two hex digits.
std::string encode(const fs::path& p) {
  std::string out;
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
    else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream(p) << "x";
}

TEST(AssetScope, ServesOnlyInsideGrantedFolders) {
  testing_support::TempDir tmp;
  // Resolved up front: if the temporary directory were itself reached through a symlink, the
  // prefix check on results could compare two spellings of the same folder.
  const fs::path root = fs::canonical(tmp.path());
  touch(root / "granted/a.png");
  touch(root / "granted/sub dir/ب.jpg");
  touch(root / "granted-sibling/b.png");
  touch(root / "outside/secret.png");
  fs::create_directories(root / "granted/folder");
  fs::create_symlink(root / "outside/secret.png", root / "granted/escape.png");
  fs::create_symlink(root / "outside", root / "granted/escape-dir");
  touch(root / "other/inner.png");
  // Despite its name, this link leads to a folder that has not been granted, so files behind it
  // count as outside.
  fs::create_symlink(root / "other", root / "granted/link-in");

  platform::AssetScope scope;
  ASSERT_TRUE(scope.grant(root / "granted"));

  struct Case {
    std::string request;
    // Empty means the request must succeed.
    std::optional<AssetError> error;
  };
  const std::string g = encode(root / "granted");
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
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->string().starts_with((root / "granted").string()));
    }
  }

  // Widening the scope at run time.
  ASSERT_TRUE(scope.grant(root / "outside"));
  // The link refused above now resolves, since its target lies in a granted folder: what counts is
  // where a link ends, not where it sits. The sibling folder stays refused.
  EXPECT_TRUE(scope.resolve(g + "/escape.png"));
  EXPECT_FALSE(scope.resolve(encode(root / "granted-sibling/b.png")));
}

TEST(AssetScope, GrantNeedsAnExistingAbsoluteFolder) {
  testing_support::TempDir tmp;
  platform::AssetScope scope;
  // A missing absolute folder and a relative path fail with different errors, so callers can tell
  // them apart.
  EXPECT_EQ(scope.grant(tmp.path() / "missing").error(), AssetError::NotFound);
  EXPECT_EQ(scope.grant("relative").error(), AssetError::InvalidPath);
  ASSERT_TRUE(scope.grant(tmp.path()));
  ASSERT_TRUE(scope.grant(tmp.path() / "."));  // the same folder twice is kept once
  EXPECT_EQ(scope.granted().size(), 1u);
}

// The root already ends in a slash, so a containment test that simply appended another would look
// for "//" and match nothing.
TEST(AssetScope, RootGrantCoversEverything) {
  platform::AssetScope scope;
  ASSERT_TRUE(scope.grant("/"));
  EXPECT_TRUE(scope.allows("/etc/hostname"));
}

}  // namespace
