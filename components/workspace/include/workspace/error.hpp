#pragma once
// The one error of the workspace component. Commands turn it into their front-end error at their
// own boundary (codes "workspace.io", "workspace.db", "workspace.data", "workspace.newer_schema").

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace workspace {

struct WorkspaceError {
  enum class Kind : std::uint8_t {
    Io,           // the workspace folder could not be prepared (only from Workspace::open)
    Db,           // SQLite refused an open, pragma or statement, or a column had the wrong type or range
    Data,         // a JSON value kept in a column could not be written or read
    NewerSchema,  // the file was written by a newer build (`found` > `supported`)
  };

  Kind kind = Kind::Db;
  std::string detail;           // the library's own message (Io, Db, Data)
  std::uint32_t found = 0;      // NewerSchema only: the version stored in the file
  std::uint32_t supported = 0;  // NewerSchema only: the highest version this build knows

  static WorkspaceError io(std::string detail) { return {Kind::Io, std::move(detail), 0, 0}; }
  static WorkspaceError db(std::string detail) { return {Kind::Db, std::move(detail), 0, 0}; }
  static WorkspaceError data(std::string detail) { return {Kind::Data, std::move(detail), 0, 0}; }
  static WorkspaceError newer_schema(std::uint32_t found, std::uint32_t supported) {
    return {Kind::NewerSchema, {}, found, supported};
  }

  // "workspace.io", "workspace.db", "workspace.data" or "workspace.newer_schema".
  std::string_view code() const noexcept;
  // The display text, e.g. "local database error: no such table: x".
  std::string message() const;
  // The diagnostic form, e.g. `Db("no such table: x")` or `NewerSchema { found: 24, supported: 23 }`.
  std::string debug() const;

  friend bool operator==(const WorkspaceError&, const WorkspaceError&) = default;
};

std::string_view kind_name(WorkspaceError::Kind kind) noexcept;

template <class T>
using WsResult = core::Result<T, WorkspaceError>;

inline core::Unexpected<WorkspaceError> fail(WorkspaceError e) { return core::Unexpected<WorkspaceError>(std::move(e)); }

}  // namespace workspace
