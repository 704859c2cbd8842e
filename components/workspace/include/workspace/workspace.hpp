#pragma once
// The open workspace: the folder in which the studio keeps everything local, its fixed
// sub-folders, and the one SQLite connection to `studio.db` inside it.
//
// Each program opens its workspace once and shares it by reference for the life of the process.
// The desktop program, `ondrix` and `shelvane` may have the same folder open at once: SQLite's
// file locking in WAL mode with a 5-second busy time-out coordinates them, each migration runs in
// its own IMMEDIATE transaction that re-reads the version first, and every transaction of the
// stores is IMMEDIATE (a deferred transaction that later writes would fail at once with "database
// is locked" instead of waiting).
//
// The workspace never runs VACUUM: the full-text rows of brand and fix memory are linked to their
// base rows by implicit rowids, which VACUUM may renumber.

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "workspace/error.hpp"
#include "workspace/statement.hpp"

namespace workspace {

// The schema version that `Workspace::open` brings the database to (the number of migrations).
inline constexpr std::uint32_t SCHEMA_VERSION = 27;

// The brand the person works in: the single row of `selected_brand`, or a process's override.
struct SelectedBrand {
  std::string tenant_id;
  std::string brand_id;
  std::string brand_name;
  friend bool operator==(const SelectedBrand&, const SelectedBrand&) = default;
};

// Whole seconds since 1970-01-01 00:00 UTC; 0 when the clock is set before 1970. The clock of every
// time stamp the stores write themselves.
std::uint64_t unix_now() noexcept;

// The default workspace folder: "PelmoraStudio" under $XDG_DATA_HOME (when set to an absolute
// path) or else under ~/.local/share.
std::filesystem::path default_workspace_root();

// Makes `dir` and every missing folder above it readable by the owner only (0700); folders that
// exist keep their mode. The brand's data lives in the workspace, so nothing of it is created for
// other accounts of the same computer.
std::error_code make_private_folders(const std::filesystem::path& dir);

class Workspace {
 public:
  // Creates the folders (root, projects, cache, cache/templates, cache/brand-kit, logs) as
  // make_private_folders does, opens or creates studio.db (a new one 0600, and SQLite gives its
  // -wal and -shm files the database's mode) with WAL, foreign keys and a 5-second busy time-out, and migrates it to
  // SCHEMA_VERSION. Io: a folder could not be made; Db: the database could not be opened for
  // writing, set up or migrated, studio.db is a symbolic link (never followed), or the file is not
  // a studio database (left as it was); NewerSchema: the file is of a newer version (left as it was).
  static WsResult<Workspace> open(const std::filesystem::path& root);

  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;
  ~Workspace();

  // `root` is the folder as given to open (it is what the front end is shown).
  const std::filesystem::path& root() const noexcept { return root_; }
  const std::filesystem::path& db_path() const noexcept { return db_path_; }
  const std::filesystem::path& projects_dir() const noexcept { return projects_dir_; }
  const std::filesystem::path& cache_dir() const noexcept { return cache_dir_; }
  const std::filesystem::path& templates_dir() const noexcept { return templates_dir_; }
  const std::filesystem::path& brand_kit_dir() const noexcept { return brand_kit_dir_; }
  const std::filesystem::path& logs_dir() const noexcept { return logs_dir_; }

  // Waits for the connection mutex and returns the locked connection.
  Conn lock_connection() const;

  // Runs `f(Conn&)` holding the connection lock and returns its result; the lock is released
  // before the caller sees the result.
  template <class F>
  auto with_conn(F&& f) const -> std::invoke_result_t<F&, Conn&> {
    Conn conn = lock_connection();
    return f(conn);
  }

  // The per-process brand override (see read_selected_brand); a copy, taken under its own mutex.
  std::optional<SelectedBrand> brand_override() const;
  void set_brand_override(std::optional<SelectedBrand> brand) const;

 private:
  struct Shared;
  Workspace() = default;

  std::filesystem::path root_, db_path_, projects_dir_, cache_dir_, templates_dir_, brand_kit_dir_, logs_dir_;
  std::unique_ptr<Shared> shared_;
};

// Replaces (or with none clears) the workspace's brand override. Used by `ondrix` around each tool
// call; the database is not touched.
inline void set_brand_override(const Workspace& ws, std::optional<SelectedBrand> brand) {
  ws.set_brand_override(std::move(brand));
}

// The version stored in the file's "user_version" header ("PRAGMA user_version").
WsResult<std::uint32_t> read_user_version(Conn& conn);

}  // namespace workspace
