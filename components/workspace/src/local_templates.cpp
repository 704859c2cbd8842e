/*
 * Keeps a list of template ids for each scope as one JSON text in the settings, under a key built
 * from the scope key. Adding and removing share one read, change and write cycle inside
 * update_setting_text, while reading fetches the same setting directly. A change that would alter
 * nothing leaves the stored text alone and still succeeds.
 */
#include "workspace/local_templates.hpp"

#include <algorithm>
#include <optional>

#include "workspace/settings.hpp"

namespace workspace {
namespace {

std::string key_of(std::string_view scope_key) { return "local_templates:" + std::string(scope_key); }

// Reads the list, hands it to `change` (false: nothing to write) and writes it back, in one
// transaction; a change that writes nothing is no error.
template <class F>
WsResult<void> change_local_templates(const Workspace& ws, std::string_view scope_key, F&& change) {
  bool unchanged = false;
  auto done = update_setting_text(ws, key_of(scope_key), [&](std::optional<std::string_view> text) -> WsResult<std::string> {
    std::vector<std::string> ids;
    if (text) {
      auto read = pjson::optional_from_text<std::vector<std::string>>(*text);
      if (!read) return fail(detail::data_error(read.error()));
      // A stored JSON null leaves ids empty, just as a setting that does not exist yet does.
      if (*read) ids = std::move(**read);
    }
    if (!change(ids)) {
      unchanged = true;
      // This failure only stops the write; `unchanged` tells it apart from a real error below.
      return fail(WorkspaceError::data("unchanged"));
    }
    return pjson::to_text(ids);
  });
  if (!done && !unchanged) return fail(std::move(done).error());
  return {};
}

}  // namespace

WsResult<std::vector<std::string>> read_local_templates(const Workspace& ws, std::string_view scope_key) {
  auto stored = get_setting<std::optional<std::vector<std::string>>>(ws, key_of(scope_key));
  if (!stored) return fail(std::move(stored).error());
  // The outer optional is a setting never stored, the inner one a stored null; both must hold a
  // value before the triple dereference.
  if (!*stored || !**stored) return std::vector<std::string>{};
  return std::move(***stored);
}

WsResult<void> add_local_template(const Workspace& ws, std::string_view scope_key, std::string_view template_id) {
  return change_local_templates(ws, scope_key, [&](std::vector<std::string>& ids) {
    if (std::find(ids.begin(), ids.end(), template_id) != ids.end()) return false;
    ids.emplace_back(template_id);
    return true;
  });
}

WsResult<void> remove_local_template(const Workspace& ws, std::string_view scope_key, std::string_view template_id) {
  return change_local_templates(ws, scope_key, [&](std::vector<std::string>& ids) {
    const auto gone = std::remove(ids.begin(), ids.end(), template_id);
    if (gone == ids.end()) return false;
    ids.erase(gone, ids.end());
    return true;
  });
}

}  // namespace workspace
