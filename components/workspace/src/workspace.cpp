#include "workspace/workspace.hpp"
#include "workspace/data_folder.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/text.hpp"
#include "migrations_internal.hpp"
#include "workspace/library.hpp"

namespace workspace {

static_assert(SCHEMA_VERSION == detail::kSchemaVersion);

struct Workspace::Shared {
  mutable std::mutex conn_mutex;
  sqlite3* db = nullptr;
  mutable StatementCache statements;  // under conn_mutex
  mutable std::mutex override_mutex;
  std::optional<SelectedBrand> brand_override;

  ~Shared() {
    statements.clear();
    if (db) sqlite3_close_v2(db);
  }
};

namespace {

constexpr int kBusyTimeoutMs = 5000;

struct DbCloser {
  sqlite3* db;
  ~DbCloser() {
    if (db) sqlite3_close_v2(db);
  }
};

// Switching a file to WAL needs the file's exclusive lock, and SQLite reports "database is
// locked" at once, without its busy handler, while another connection is switching the same file
// or reading it. Retry within the same 5 seconds that the busy time-out allows every statement.
WsResult<void> set_wal(sqlite3* db) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return {};
    if ((rc & 0xFF) != SQLITE_BUSY || clock::now() >= deadline) return fail(sqlite_error(db));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A file of a newer schema, or one that is not a studio database at all (another program's SQLite
// file), is refused before anything is written to it: the switch to WAL rewrites the header of a
// rollback-journal file and the migrations add their tables. The version and the schema are read
// in one transaction, so that another program migrating the same file meanwhile cannot make them
// disagree; the migrations read the version again.
WsResult<void> judge_file(sqlite3* db) {
  if (auto begun = detail::exec_script(db, "BEGIN"); !begun) return begun;
  auto judged = [&]() -> WsResult<void> {
    auto version = detail::read_user_version(db);
    if (!version) return fail(std::move(version).error());
    if (*version > detail::kSchemaVersion) return fail(WorkspaceError::newer_schema(*version, detail::kSchemaVersion));
    auto marked = detail::file_marked_fit(db, *version);
    if (!marked) return fail(std::move(marked).error());
    if (*marked) return {};
    return detail::check_file_fits(db, *version);
  }();
  detail::rollback_if_open(db);
  return judged;
}

}  // namespace

std::uint64_t unix_now() noexcept {
  const auto now = core::unix_now();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

std::optional<std::filesystem::path> default_workspace_folder() {
  namespace fs = std::filesystem;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / "PelmoraStudio";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return fs::path(home) / ".local" / "share" / "PelmoraStudio";
  return std::nullopt;
}

core::Result<Workspace, std::string> open_console_workspace(const std::optional<std::string>& named) {
  std::filesystem::path root;
  if (named) {
    // A folder named relative to where the program runs is held by its whole path: the programs it
    // starts (the photo engine) are handed absolute folders only, and run elsewhere.
    root = *named;
    std::error_code ec;
    if (!root.empty())
      if (auto whole = std::filesystem::absolute(root, ec); !ec) root = std::move(whole);
  } else if (auto folder = default_workspace_folder()) {
    root = std::move(*folder);
  } else {
    return core::unexpected(
        std::string("no workspace folder: neither XDG_DATA_HOME nor HOME names an absolute folder (give one with --workspace)"));
  }
  auto ws = Workspace::open(root);
  if (!ws) return core::unexpected("workspace could not be opened (" + std::string(ws.error().code()) + ")");
  return std::move(*ws);
}

std::error_code make_private_folders(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const auto is_folder = [&]() -> std::error_code {
    std::error_code ec;
    if (!fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
  };
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  const int err = errno;
  if (err == EEXIST) return is_folder();
  const fs::path parent = dir.parent_path();
  if (err != ENOENT || parent.empty() || parent == dir) return std::error_code(err, std::generic_category());
  if (auto ec = make_private_folders(parent)) return ec;
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) return is_folder();
  return std::error_code(errno, std::generic_category());
}

std::filesystem::path default_workspace_root() {
  namespace fs = std::filesystem;
  if (auto folder = default_workspace_folder()) return std::move(*folder);
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share" / "PelmoraStudio";
}

WsResult<Workspace> Workspace::open(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  Workspace ws;
  ws.root_ = root;
  ws.db_path_ = root / "studio.db";
  ws.projects_dir_ = root / "projects";
  ws.cache_dir_ = root / "cache";
  ws.templates_dir_ = ws.cache_dir_ / "templates";
  ws.brand_kit_dir_ = ws.cache_dir_ / "brand-kit";
  ws.logs_dir_ = root / "logs";

  for (const fs::path* dir : {&ws.root_, &ws.projects_dir_, &ws.cache_dir_, &ws.templates_dir_, &ws.brand_kit_dir_,
                              &ws.logs_dir_}) {
    const std::error_code ec = make_private_folders(*dir);
    if (ec) return fail(WorkspaceError::io((dir->empty() ? std::string("empty folder path") : dir->string()) + ": " + ec.message()));
  }

  // Only the name handed to SQLite is made absolute: with URI names enabled, a relative root such
  // as "file:x" would otherwise be read as a URI with its own options. Its folder is made canonical
  // too: SQLite's refusal of links counts a link anywhere on the path, and the folders above
  // studio.db (the root among them) are the person's setup, where links are fine.
  std::error_code ec;
  const fs::path absolute = fs::canonical(ws.root_, ec) / "studio.db";
  if (ec) return fail(WorkspaceError::db(ws.db_path_.string() + ": " + ec.message()));
  const std::string& name = absolute.native();
  if (name.find('\0') != std::string::npos) return fail(WorkspaceError::db("database path contains a NUL character"));

  // A new studio.db is made for the owner only before SQLite opens it (SQLite would create it with
  // the process's default mode, readable by everyone); an existing file or link is left to the open.
  if (const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0)
    ::close(fd);

  // A studio.db that is a symbolic link is refused: followed, a dangling one would have SQLite
  // create its target wherever it points, outside the workspace.
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      name.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  DbCloser closer{db};
  if (rc != SQLITE_OK) {
    if (db != nullptr && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK)
      return fail(WorkspaceError::db(name + ": the database file is a symbolic link"));
    return fail(sqlite_error(db));
  }
  // SQLite quietly opens a file it cannot write (its permissions, an immutable file, a read-only
  // mount) for reading only; such a workspace would fail at its first save instead of here.
  if (sqlite3_db_readonly(db, "main") == 1)
    return fail(WorkspaceError::db(name + ": the database can only be read: SQLite cannot open the file for writing"));

  // The busy time-out comes first so that switching a new file to WAL, which needs the file's
  // exclusive lock, waits for another program doing the same instead of failing at once.
  if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) return fail(sqlite_error(db));
  if (auto judged = judge_file(db); !judged) return fail(std::move(judged).error());
  // Where the file system cannot hold a write-ahead log the mode stays as it was; that is fine.
  if (auto r = set_wal(db); !r) return fail(std::move(r).error());
  if (auto r = detail::exec_script(db, "PRAGMA foreign_keys = 1"); !r) return fail(std::move(r).error());
  // The library's listing and counts walk indexes of several megabytes for a large library; with
  // SQLite's default page cache (2 MiB) every page and count read them again from the file.
  if (auto r = detail::exec_script(db, "PRAGMA cache_size = -65536"); !r) return fail(std::move(r).error());
  if (auto r = detail::run_migrations(db); !r) return fail(std::move(r).error());
  if (auto r = detail::create_library_indexes(db); !r) return fail(std::move(r).error());
  if (auto r = detail::run_schema_steps(db); !r) return fail(std::move(r).error());
  if (auto r = detail::mark_file_fit(db); !r) return fail(std::move(r).error());

  ws.shared_ = std::make_unique<Shared>();
  ws.shared_->db = std::exchange(closer.db, nullptr);
  return ws;
}

Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;
Workspace::~Workspace() = default;

Conn Workspace::lock_connection() const {
  return Conn(std::unique_lock<std::mutex>(shared_->conn_mutex), shared_->db, &shared_->statements);
}

std::optional<SelectedBrand> Workspace::brand_override() const {
  std::lock_guard lock(shared_->override_mutex);
  return shared_->brand_override;
}

void Workspace::set_brand_override(std::optional<SelectedBrand> brand) const {
  std::optional<SelectedBrand> old;
  {
    std::lock_guard lock(shared_->override_mutex);
    old = std::exchange(shared_->brand_override, std::move(brand));
  }
}

WsResult<std::uint32_t> read_user_version(Conn& conn) { return detail::read_user_version(conn.raw()); }

}  // namespace workspace
