#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

#include "migrations_internal.hpp"
#include "workspace/statement.hpp"

namespace workspace::detail {
namespace {

// One step inside an open transaction: re-read the version (another program may have migrated
// meanwhile) and run the next migration unless the file is at `target` already. Returns the
// version the file holds after the step.
WsResult<std::uint32_t> step_inside(sqlite3* db, std::uint32_t target) {
  auto v = read_user_version(db);
  if (!v) return v;
  if (*v > kSchemaVersion) return fail(WorkspaceError::newer_schema(*v, kSchemaVersion));
  if (*v >= target) return *v;
  const std::uint32_t n = *v + 1;
  const std::string script(migration_script(n));
  if (auto ran = exec_script(db, script.c_str()); !ran) return fail(std::move(ran).error());
  if (n == kPhotoFoldersMigration)
    if (auto mended = mend_photo_folders(db); !mended) return fail(std::move(mended).error());
  if (auto set = exec_script(db, fmt::format("PRAGMA user_version = {}", n).c_str()); !set) return fail(std::move(set).error());
  return n;
}

}  // namespace

WsResult<std::uint32_t> read_user_version(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK) {
    auto err = sqlite_error(db);
    sqlite3_finalize(stmt);
    return fail(std::move(err));
  }
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    auto err = sqlite_error(db);
    sqlite3_finalize(stmt);
    return fail(std::move(err));
  }
  const std::int64_t v = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  // The header field is a signed 32-bit number; a negative one cannot be a version of ours.
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
    return fail(WorkspaceError::db(fmt::format("user_version {} out of range", v)));
  return static_cast<std::uint32_t>(v);
}

WsResult<void> run_migrations(sqlite3* db, std::uint32_t target) {
  if (target > kSchemaVersion) target = kSchemaVersion;
  auto v = read_user_version(db);
  if (!v) return fail(std::move(v).error());
  if (*v > kSchemaVersion) return fail(WorkspaceError::newer_schema(*v, kSchemaVersion));
  std::uint32_t version = *v;
  while (version < target) {
    if (auto begun = exec_script(db, "BEGIN IMMEDIATE"); !begun) return begun;
    auto after = step_inside(db, target);
    if (!after) {
      rollback_if_open(db);
      return fail(std::move(after).error());
    }
    if (auto done = exec_script(db, "COMMIT"); !done) {
      rollback_if_open(db);
      return done;
    }
    version = *after;
  }
  return {};
}

}  // namespace workspace::detail
