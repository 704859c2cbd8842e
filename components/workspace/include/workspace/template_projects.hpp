#pragma once
// Template projects: a brand's working copies of installed templates. The document is the
// caller's JSON text, stored unchanged; concurrent edits are guarded by the row's counter, which
// every successful write raises by one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

struct TemplateProjectRow {
  std::string id{};
  std::string template_id{};
  std::string version_key{};
  std::uint64_t revision = 0;
  std::string state{};
  std::uint64_t counter = 0;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
};

// Inserts a new project with counter 0; an id that exists already is Db.
WsResult<TemplateProjectRow> insert_template_project(const Workspace& ws, std::string_view scope_key,
                                                     std::string_view id, std::string_view template_id,
                                                     std::string_view version_key, std::int64_t revision,
                                                     std::string_view state);

WsResult<std::optional<TemplateProjectRow>> get_template_project(const Workspace& ws, std::string_view scope_key,
                                                                 std::string_view id);

// At most `count` projects, the latest written first.
WsResult<std::vector<TemplateProjectRow>> list_template_projects(const Workspace& ws, std::string_view scope_key,
                                                                 std::uint32_t count);

// Replaces the document while the stored counter equals `expected_counter`; the new counter when
// written, none otherwise.
WsResult<std::optional<std::uint64_t>> update_template_project_state(const Workspace& ws, std::string_view scope_key,
                                                                     std::string_view id,
                                                                     std::uint64_t expected_counter,
                                                                     std::string_view state);

// The scope key of the project with that id, whatever the scope.
WsResult<std::optional<std::string>> template_project_scope(const Workspace& ws, std::string_view id);

}  // namespace workspace
