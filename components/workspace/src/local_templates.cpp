#include "workspace/local_templates.hpp"

#include <algorithm>
#include <optional>

#include "workspace/settings.hpp"

namespace workspace {
namespace {

std::string key_of(std::string_view scope_key) { return "local_templates:" + std::string(scope_key); }

}  // namespace

WsResult<std::vector<std::string>> read_local_templates(const Workspace& ws, std::string_view scope_key) {
  auto stored = get_setting<std::optional<std::vector<std::string>>>(ws, key_of(scope_key));
  if (!stored) return fail(std::move(stored).error());
  if (!*stored || !**stored) return std::vector<std::string>{};
  return std::move(***stored);
}

WsResult<void> add_local_template(const Workspace& ws, std::string_view scope_key, std::string_view template_id) {
  bool present = false;
  auto done = update_setting_text(ws, key_of(scope_key), [&](std::optional<std::string_view> text) -> WsResult<std::string> {
    std::vector<std::string> ids;
    if (text) {
      auto read = pjson::optional_from_text<std::vector<std::string>>(*text);
      if (!read) return fail(detail::data_error(read.error()));
      if (*read) ids = std::move(**read);
    }
    if (std::find(ids.begin(), ids.end(), template_id) != ids.end()) {
      present = true;
      return fail(WorkspaceError::data("present"));
    }
    ids.emplace_back(template_id);
    return pjson::to_text(ids);
  });
  if (!done && !present) return fail(std::move(done).error());
  return {};
}

}  // namespace workspace
