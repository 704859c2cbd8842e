#pragma once
// The migration scripts and their runner; Workspace::open runs them on its fresh connection.
#include <array>
#include <cstdint>
#include <string_view>

#include "workspace/error.hpp"

struct sqlite3;

namespace workspace::detail {

inline constexpr std::uint32_t kSchemaVersion = 27;

// The SQL script of migration n (1-based); empty for a number outside 1..kSchemaVersion.
std::string_view migration_script(std::uint32_t n) noexcept;

// The migration that mends the folders of photos that migration 26 recorded in their product's
// folder while their files lie in another: no SQL of its own, only `mend_photo_folders`.
inline constexpr std::uint32_t kPhotoFoldersMigration = 27;

// Gives each photo row of a product kept in the product's folder that folder the record proves its
// file lies in, and leaves open the rows a folder that cannot be looked into keeps from being decided
// (photo_folders_mend.cpp); inside the migration's transaction.
WsResult<void> mend_photo_folders(sqlite3* db);

WsResult<std::uint32_t> read_user_version(sqlite3* db);

// Runs `sql` (one or more statements without parameters, rows ignored) on the raw connection; a
// failure is `Db` with SQLite's message. Shared by the connection set-up, the migrations and Conn.
WsResult<void> exec_script(sqlite3* db, const char* sql);

// Rolls back the open transaction, if there is one; the rollback's own error is dropped.
void rollback_if_open(sqlite3* db) noexcept;

// Brings the database to version `target` (at most kSchemaVersion): each missing migration runs in
// its own IMMEDIATE transaction that first re-reads the version, so that two programs opening one
// new workspace at once neither run a migration twice nor fail. A stored version above
// kSchemaVersion is NewerSchema and changes nothing.
WsResult<void> run_migrations(sqlite3* db, std::uint32_t target = kSchemaVersion);

// Whether the file, which stores `version`, has the shape the migrations give a studio database of
// that version: every table and column they made is there, and nothing that a later migration
// makes is. A foreign file is `Db` with a text that names what does not fit; nothing is written.
WsResult<void> check_file_fits(sqlite3* db, std::uint32_t version);

// Whether the file, which stores `version`, was marked by `mark_file_fit` and its schema has not
// changed since: such a file fits without being checked again.
WsResult<bool> file_marked_fit(sqlite3* db, std::uint32_t version);

// Marks a file that fits and is up to date (after the migrations and the schema steps); a file whose
// mark still holds is only read.
WsResult<void> mark_file_fit(sqlite3* db);

// The steps that only add tables, triggers and indexes, which programs of the same user_version can
// live with: each is recorded in `pelmora_schema_steps` instead of raising the version.
inline constexpr std::uint32_t kLibraryCountsStep = 24;

// Takes the steps the file has not taken yet, each in one IMMEDIATE transaction; a file that has
// them all is only looked at.
WsResult<void> run_schema_steps(sqlite3* db);

}  // namespace workspace::detail
