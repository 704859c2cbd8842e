#include "context/templates/library_curation.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "json/engine.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"

namespace studio {

namespace fs = std::filesystem;

core::Result<void, CommandError> withdraw_cached_template(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                          std::string_view template_id) {
  auto cache = open_brand_template_cache(scope, ws);
  if (!cache) return refusal(cache.error());
  auto head = tmpl::cache_head(*cache, template_id);
  if (!head) return refusal(cache_error_to_ipc(head.error()));
  if (*head && (*head)->version_key) {
    auto cleared = tmpl::clear_cache_head(*cache, template_id, *head);
    if (!cleared) return refusal(cache_error_to_ipc(cleared.error()));
    // Another writer moved the head between the read and the clear.
    if (!*cleared) return refusal(cache_error_to_ipc(tmpl::cache_error(tmpl::CacheError::Kind::CacheConflict)));
  }
  if (auto gone = workspace::remove_local_template(ws, scope.scope_key, template_id); !gone)
    return refusal(workspace_error_to_ipc(std::move(gone).error()));
  return {};
}

core::Result<void, CommandError> withdraw_library_template(const workspace::Workspace& ws, std::string_view template_id,
                                                           const std::vector<tmpl::CacheScope>& scopes) {
  for (const tmpl::CacheScope& scope : scopes)
    if (auto gone = withdraw_cached_template(ws, scope, template_id); !gone) return gone;
  auto done = workspace::update_setting_text(
      ws, kLibraryTemplatesKey, [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
        LibraryTemplates map;
        if (text)
          if (auto read = pjson::from_text<LibraryTemplates>(*text)) map = std::move(*read);
        map.erase(std::string(template_id));
        auto out = pjson::try_to_text(map);
        if (!out) return workspace::fail(workspace::WorkspaceError::data(out.error().text()));
        return std::move(*out);
      });
  if (!done) return refusal(workspace_error_to_ipc(std::move(done).error()));
  return {};
}

std::size_t discard_drafts_for_file(const workspace::Workspace& ws, std::string_view file_name) {
  std::vector<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(curation_root(ws), ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!fs::is_directory(it->symlink_status(ec))) continue;  // a link is no draft
    if (auto draft = load_draft(it->path()); draft && draft->file_name == file_name)
      ids.push_back(it->path().filename().string());
  }
  std::size_t deleted = 0;
  for (const std::string& id : ids)
    if (delete_draft_folder(ws, id)) ++deleted;
  return deleted;
}

std::string curation_fingerprint(const CurationFile& file) { return file.rel_path + "|" + std::to_string(file.size); }

std::string curated_files_key(const tmpl::CacheScope& scope) { return "curated_files:" + scope.scope_key; }

}  // namespace studio
