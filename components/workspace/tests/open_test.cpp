// Opening files the workspace must not use: a newer schema is refused without a byte of the file
// changed, and a file SQLite can only read is refused at open rather than at the first save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using workspace::Workspace;
using workspace::WorkspaceError;
using wstest::RawDb;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file SQLite can open only for reading. Permission bits do not bind root (CI runs as root), so
// there the file gets the immutable attribute, which refuses every writer; undone on destruction.
class Unwritable {
 public:
  explicit Unwritable(fs::path file) : file_(std::move(file)) {
    if (::geteuid() != 0) {
      fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      made_ = true;
      return;
    }
    immutable_ = set_immutable(true);
    made_ = immutable_;
  }
  ~Unwritable() {
    if (immutable_) set_immutable(false);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool made() const { return made_; }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  fs::path file_;
  bool made_ = false;
  bool immutable_ = false;
};

TEST(Open, NewerRollbackJournalFileIsRefusedByteForByteUnchanged) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  fs::create_directories(root);
  {
    RawDb db(root / "studio.db");
    EXPECT_EQ(db.one("PRAGMA journal_mode"), "delete");
    db.exec("CREATE TABLE later (x TEXT); INSERT INTO later VALUES ('kept'); PRAGMA user_version = 24");
  }
  const std::string before = bytes_of(root / "studio.db");

  auto ws = Workspace::open(root);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error(), WorkspaceError::newer_schema(24, 23));
  EXPECT_EQ(bytes_of(root / "studio.db"), before);
  EXPECT_FALSE(fs::exists(root / "studio.db-wal"));
  EXPECT_FALSE(fs::exists(root / "studio.db-journal"));
}

TEST(Open, FileSqliteCanOnlyReadIsRefusedAtOpen) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  ASSERT_TRUE(Workspace::open(root));
  const std::string before = bytes_of(root / "studio.db");
  Unwritable unwritable(root / "studio.db");
  if (!unwritable.made()) GTEST_SKIP() << "this file system cannot make a file immutable";

  auto ws = Workspace::open(root);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().kind, WorkspaceError::Kind::Db);
  EXPECT_EQ(ws.error().code(), "workspace.db");
  EXPECT_NE(ws.error().message().find("SQLite cannot open the file for writing"), std::string::npos)
      << ws.error().message();
  EXPECT_EQ(bytes_of(root / "studio.db"), before);
}

}  // namespace
