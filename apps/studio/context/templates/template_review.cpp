/*
 * Lists the templates of a brand's cache with their review status, and changes that status. The
 * listing walks the cache heads, reads the stored status of each, filters, and takes the shown
 * name and formats from the cached manifest. The change looks for the template among the heads of
 * the same scope before it writes. selected_brand_scope supplies a scope that can be handed to
 * both.
 */
#include "context/templates/template_review.hpp"

#include "context/templates/library_templates.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "media/files.hpp"
#include "workspace/template_cache.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// Compares exactly, so the caller must trim and lower the word first. A status left out of this
// list would be treated as an unknown word.
std::optional<workspace::ReviewStatus> status_of_word(std::string_view word) {
  using S = workspace::ReviewStatus;
  for (S s : {S::Draft, S::Reviewing, S::Approved, S::Rejected})
    if (workspace::review_status_word(s) == word) return s;
  return std::nullopt;
}

}  // namespace

Res<tmpl::CacheScope> selected_brand_scope(const workspace::Workspace& ws) {
  auto where = PELMORA_TRY(library_scope(ws));
  return std::move(where.scope);
}

std::string_view format_display_name(tmpl::ManifestFormatsItem format) noexcept {
  using F = tmpl::ManifestFormatsItem;
  switch (format) {
    case F::Post4x5: return "Post4x5";
    case F::Post1x1: return "Post1x1";
    case F::Story9x16: return "Story9x16";
    case F::CarouselCover: return "CarouselCover";
    case F::CarouselPage: return "CarouselPage";
    case F::Pin2x3: return "Pin2x3";
    case F::WebCover: return "WebCover";
  }
  return "";
}

Res<std::vector<ReviewTemplateRow>> list_templates_by_review_status(const workspace::Workspace& ws,
                                                                    const tmpl::CacheScope& scope,
                                                                    const std::optional<std::string>& status) {
  std::optional<workspace::ReviewStatus> wanted;
  if (status && !core::trim_white_space(*status).empty()) {
    wanted = status_of_word(core::ascii_lower(core::trim_white_space(*status)));
    // An unknown word returns before the cache is opened, so it gives an empty list even where
    // opening the cache would fail.
    if (!wanted) return std::vector<ReviewTemplateRow>{};
  }
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return refusal(Ipc::TemplateNotFound);
  auto heads = tmpl::list_cache_heads(*cache);
  if (!heads) return refusal(Ipc::TemplateNotFound);
  std::vector<ReviewTemplateRow> out;
  for (const auto& head : *heads) {
    auto current = workspace::read_template_review(ws, scope.scope_key, head.template_id);
    // One unreadable status fails the whole listing instead of dropping its row.
    if (!current) return core::unexpected(workspace_error_to_ipc(std::move(current).error()));
    // Filtering comes first, so manifests are loaded only for the rows that are kept.
    if (wanted && *current != *wanted) continue;
    ReviewTemplateRow row;
    row.id = head.template_id;
    // The id stays as the name when the manifest cannot be loaded or has no title.
    row.name = head.template_id;
    row.status = std::string(workspace::review_status_word(*current));
    auto manifest = tmpl::load_cached_template(*cache, head.template_id);
    if (manifest && *manifest) {
      const tmpl::Manifest& m = **manifest;
      if (m.title_fa) row.name = *m.title_fa;
      for (auto f : m.formats) {
        if (!row.category.empty()) row.category += ", ";
        row.category += format_display_name(f);
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

Res<void> check_template_cached(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                std::string_view template_id, workspace::ReviewStatus status) {
  auto heads = workspace::list_template_cache_heads(ws, scope.scope_key);
  if (!heads) return core::unexpected(workspace_error_to_ipc(std::move(heads).error()));
  bool cached = false;
  for (const auto& h : *heads) cached = cached || h.template_id == template_id;
  // Checked before the write, so that no status is stored for a template without a head in this
  // scope.
  if (!cached) return refusal(Ipc::TemplateNotFound);
  auto written = workspace::write_template_review(ws, scope.scope_key, template_id, status);
  if (!written) return core::unexpected(workspace_error_to_ipc(std::move(written).error()));
  return {};
}

}  // namespace studio
