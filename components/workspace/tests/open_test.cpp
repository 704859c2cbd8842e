// Opening a workspace. A console program's folder named relative to where it runs is held by its
// whole path. Files the workspace must not use: a newer schema or another program's SQLite file is
// refused without a byte of the file changed, a studio.db that is a symbolic link is refused
// without following it, and a file SQLite can only read is refused at open rather than at the
// first save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "migrations_internal.hpp"
#include "support.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/data_folder.hpp"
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

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A console program's workspace named relative to where it runs is that folder, held by its whole
// path (the programs it starts run elsewhere); the rule's own folder is absolute already.
TEST(Open, AConsoleWorkspaceNamedRelativeIsHeldByItsWholePath) {
  testing_support::TempDir tmp;
  const fs::path relative = fs::relative(tmp / "ws", fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  auto ws = workspace::open_console_workspace(relative.string());
  ASSERT_TRUE(ws) << ws.error();
  EXPECT_TRUE(ws->root().is_absolute()) << ws->root();
  EXPECT_TRUE(fs::equivalent(ws->root(), tmp / "ws"));
  EXPECT_TRUE(fs::exists(tmp / "ws" / "studio.db"));
}

// Under the usual umask (022) a new workspace, its folders, the folders made above it, studio.db
// and SQLite's -wal and -shm files are the owner's alone; a folder that was there keeps its mode.
TEST(Open, NewWorkspaceIsForTheOwnerOnly) {
  testing_support::TempDir tmp;
  const mode_t old_umask = ::umask(022);
  const fs::path shared = tmp / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(0755));
  const fs::path made = shared / "made" / "ws";
  for (const fs::path& root : {made, shared}) {
    SCOPED_TRACE(root.string());
    auto ws = Workspace::open(root);
    ASSERT_TRUE(ws) << ws.error().message();
    for (const char* folder : {"projects", "cache", "cache/templates", "cache/brand-kit", "logs"})
      EXPECT_EQ(mode_of(root / folder), 0700u) << folder;
    for (const char* file : {"studio.db", "studio.db-wal", "studio.db-shm"}) {
      ASSERT_TRUE(fs::exists(root / file)) << file;
      EXPECT_EQ(mode_of(root / file), 0600u) << file;
    }
  }
  EXPECT_EQ(mode_of(made), 0700u);
  EXPECT_EQ(mode_of(shared / "made"), 0700u) << "a folder the studio made on the way";
  EXPECT_EQ(mode_of(shared), 0755u) << "a folder that was there keeps its mode";
  ::umask(old_umask);

  tmp.write("file", "x");
  EXPECT_EQ(workspace::make_private_folders(tmp / "file"), std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(workspace::make_private_folders(tmp / "file" / "below").value(), ENOTDIR);
  EXPECT_EQ(workspace::make_private_folders("").value(), ENOENT);
  EXPECT_EQ(workspace::make_private_folders(tmp / "a//b/"), std::error_code());
  EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
}

TEST(Open, NewerRollbackJournalFileIsRefusedByteForByteUnchanged) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  fs::create_directories(root);
  {
    RawDb db(root / "studio.db");
    EXPECT_EQ(db.one("PRAGMA journal_mode"), "delete");
    db.exec("CREATE TABLE later (x TEXT); INSERT INTO later VALUES ('kept'); PRAGMA user_version = 28");
  }
  const std::string before = bytes_of(root / "studio.db");

  auto ws = Workspace::open(root);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error(), WorkspaceError::newer_schema(28, workspace::SCHEMA_VERSION));
  EXPECT_EQ(bytes_of(root / "studio.db"), before);
  EXPECT_FALSE(fs::exists(root / "studio.db-wal"));
  EXPECT_FALSE(fs::exists(root / "studio.db-journal"));
}

TEST(Open, DatabaseThatIsASymbolicLinkIsRefusedUnfollowed) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  fs::create_directories(root);
  // Dangling: following it would create the target outside the workspace.
  fs::create_directories(dir / "elsewhere");
  const auto target = dir / "elsewhere" / "made.db";
  fs::create_symlink(target, root / "studio.db");

  auto ws = Workspace::open(root);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().kind, WorkspaceError::Kind::Db);
  EXPECT_EQ(ws.error().code(), "workspace.db");
  EXPECT_NE(ws.error().message().find("symbolic link"), std::string::npos) << ws.error().message();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(root / "studio.db"));

  // A link to a good workspace database is refused the same way, and that file is left alone.
  const auto good = dir / "good";
  ASSERT_TRUE(Workspace::open(good));
  const std::string before = bytes_of(good / "studio.db");
  fs::remove(root / "studio.db");
  fs::create_symlink(good / "studio.db", root / "studio.db");
  auto linked = Workspace::open(root);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().message().find("symbolic link"), std::string::npos) << linked.error().message();
  EXPECT_EQ(bytes_of(good / "studio.db"), before);

  // Links above studio.db are the person's setup: a root that is a link, or lies under one, opens.
  fs::create_directory_symlink(dir / "good", dir / "good-link");
  EXPECT_TRUE(Workspace::open(dir / "good-link"));
  fs::create_directory_symlink(dir.path(), dir / "parent-link");
  EXPECT_TRUE(Workspace::open(dir / "parent-link" / "good"));
}

// Another program's SQLite file is judged before anything is written: one that does not have the
// shape of a studio database at its stored version is refused with its bytes unchanged (still in
// its rollback-journal mode), while an empty file or one of foreign tables that no migration
// touches at version 0 is taken on as before.
TEST(Open, ForeignSqliteFileIsRefusedUnchanged) {
  struct Case {
    const char* what;
    std::uint32_t migrated;  // the file is first brought to this version by our migrations
    std::string sql;         // then this runs on it
    const char* refusal;     // a piece of the error text; none: the open succeeds
  };
  const Case cases[] = {
      {"version 0, a table of a name the first migration makes", 0, "CREATE TABLE settings (k, v, w, x)", "settings"},
      {"version 0, an index of a name a migration makes", 0, "CREATE TABLE t (a); CREATE INDEX post_queue_brand ON t (a)",
       "post_queue_brand"},
      {"another program's version 5", 0, "CREATE TABLE notes (body TEXT); PRAGMA user_version = 5", "is missing"},
      {"version 11 with a column migration 12 adds", 11, "ALTER TABLE products ADD COLUMN note TEXT", "products.note"},
      {"version 23 without one of its tables", 23, "DROP TABLE library_derived", "library_derived"},
      {"version 0, empty", 0, "", nullptr},
      {"version 0, tables of its own", 0, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept')", nullptr},
      {"version 11, ours", 11, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const auto root = dir / "ws";
    fs::create_directories(root);
    {
      RawDb db(root / "studio.db");
      ASSERT_TRUE(workspace::detail::run_migrations(db.get(), c.migrated));
      if (!c.sql.empty()) db.exec(c.sql);
      ASSERT_EQ(db.one("PRAGMA journal_mode"), "delete");
    }
    const std::string before = bytes_of(root / "studio.db");

    auto ws = Workspace::open(root);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(ws) << ws.error().debug();
      EXPECT_EQ(RawDb(root / "studio.db").one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));
      continue;
    }
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().code(), "workspace.db");
    EXPECT_NE(ws.error().message().find("not a studio database"), std::string::npos) << ws.error().message();
    EXPECT_NE(ws.error().message().find(c.refusal), std::string::npos) << ws.error().message();
    EXPECT_EQ(bytes_of(root / "studio.db"), before);
    EXPECT_FALSE(fs::exists(root / "studio.db-wal"));
    EXPECT_FALSE(fs::exists(root / "studio.db-journal"));
  }
}

// A file the workspace opened is not judged again while its schema stays as that open left it; a
// change of the schema or of the stored version by another program has it judged (and refused)
// again, unchanged.
TEST(Open, OpenedFileIsJudgedAgainOnlyWhenItsSchemaChanged) {
  struct Case {
    const char* what;
    std::string sql;      // another program runs this on the opened file
    const char* refusal;  // a piece of the error text; none: the open succeeds
  };
  const Case cases[] = {
      {"nothing changed", "", nullptr},
      {"rows written", "INSERT INTO settings VALUES ('k', '1', 1)", nullptr},
      {"one of its tables dropped", "DROP TABLE library_derived", "library_derived"},
      {"its version set back", "PRAGMA user_version = 11", "belongs to a later schema"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const auto root = dir / "ws";
    ASSERT_TRUE(Workspace::open(root));
    std::string schema;
    {
      RawDb db(root / "studio.db");
      // The mark holds the file's schema cookie and version as the open left them.
      EXPECT_EQ(db.one("SELECT schema_cookie || ' ' || user_version FROM pelmora_checked_shape"),
                db.one("PRAGMA schema_version") + " " + std::to_string(workspace::SCHEMA_VERSION));
      if (!c.sql.empty()) db.exec(c.sql);
      schema = db.one("SELECT group_concat(name || ':' || sql, ';') FROM sqlite_master") + "@" + db.one("PRAGMA schema_version");
    }
    auto ws = Workspace::open(root);
    RawDb db(root / "studio.db");
    const std::string after =
        db.one("SELECT group_concat(name || ':' || sql, ';') FROM sqlite_master") + "@" + db.one("PRAGMA schema_version");
    if (c.refusal == nullptr) {
      ASSERT_TRUE(ws) << ws.error().debug();
      EXPECT_EQ(after, schema);  // a marked file is only read
      continue;
    }
    ASSERT_FALSE(ws);
    EXPECT_NE(ws.error().message().find("not a studio database"), std::string::npos) << ws.error().message();
    EXPECT_NE(ws.error().message().find(c.refusal), std::string::npos) << ws.error().message();
    EXPECT_EQ(after, schema);
  }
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
