/*
 * Turns a WorkspaceError into text: a stable dotted code, a readable message and a debug form,
 * each chosen by the error's kind.
 */
#include "workspace/error.hpp"

#include <fmt/format.h>

namespace workspace {

std::string_view kind_name(WorkspaceError::Kind kind) noexcept {
  switch (kind) {
    case WorkspaceError::Kind::Io: return "Io";
    case WorkspaceError::Kind::Db: return "Db";
    case WorkspaceError::Kind::Data: return "Data";
    case WorkspaceError::Kind::NewerSchema: return "NewerSchema";
  }
  // Reached only by a value outside the four enumerators; the switch has no default, so compilers
  // can warn when a new kind is not handled.
  return "Db";
}

std::string_view WorkspaceError::code() const noexcept {
  switch (kind) {
    case Kind::Io: return "workspace.io";
    case Kind::Db: return "workspace.db";
    case Kind::Data: return "workspace.data";
    case Kind::NewerSchema: return "workspace.newer_schema";
  }
  return "workspace.db";
}

std::string WorkspaceError::message() const {
  switch (kind) {
    case Kind::Io: return "could not prepare the workspace folder: " + detail;
    case Kind::Db: return "local database error: " + detail;
    case Kind::Data: return "stored data could not be read: " + detail;
    case Kind::NewerSchema:
      // This kind is described by its two schema numbers and leaves detail out.
      return fmt::format("the database was written by a newer studio (schema {}, supported {})", found, supported);
  }
  return detail;
}

std::string WorkspaceError::debug() const {
  if (kind == Kind::NewerSchema) return fmt::format("NewerSchema {{ found: {}, supported: {} }}", found, supported);
  // The {:?} format quotes and escapes detail, so a Db error with detail busy prints as
  // Db("busy").
  return fmt::format("{}({:?})", kind_name(kind), detail);
}

}  // namespace workspace
