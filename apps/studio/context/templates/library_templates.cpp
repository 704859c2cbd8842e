/*
 * Keeps one settings record that maps each library template to a summary and to its holder, the
 * brand whose cache has the files, and copies templates from holders into other brands. A copy
 * finds the record, rebuilds the holder's scope from it, takes the verified package from the
 * holder's cache, installs it against the target's head and then lists it among the target's local
 * templates. A brand counts as having a template when its cache head carries a non-empty version
 * key. Installing serves a brand without the template, updating one that is behind; the batch
 * functions walk the record and install what the current brand lacks.
 */
#include "context/templates/library_templates.hpp"

#include <algorithm>
#include <optional>

#include "context/common/cloud_context.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "lumara/engine.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::string_view kLibraryTarget = "studio_lib::commands::library";

// Text that does not read gives nullopt rather than an error, so the caller picks the fallback.
std::optional<LibraryTemplates> parse_library_templates(std::string_view text) {
  auto read = pjson::from_text<LibraryTemplates>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// A template the brand's cache has installed is listed among the brand's local templates: a list
// whose write failed (a full disk) or was cut short after the install is mended here.
Res<void> list_installed(const workspace::Workspace& ws, const tmpl::CacheScope& scope, std::string_view id) {
  if (auto listed = workspace::add_local_template(ws, scope.scope_key, id); !listed)
    return refusal(workspace_error_to_ipc(std::move(listed).error()));
  return {};
}

// The brand's install of one template when it lacks it: true when installed by this call.
Res<bool> install_if_missing(const workspace::Workspace& ws, const tmpl::CacheScope& scope, const std::string& id) {
  // Asked here although the install asks again: that one succeeds alike for a template it found
  // and one it copied, and the callers need to tell the two apart.
  if (is_template_installed(ws, scope, id)) {
    PELMORA_TRY(list_installed(ws, scope, id));
    return false;
  }
  PELMORA_TRY(install_library_template(ws, scope, id));
  return true;
}

}  // namespace

LibraryTemplate library_template_of(const tmpl::CacheScope& holder, std::string_view template_id,
                                    const tmpl::Manifest& manifest) {
  LibraryTemplate r;
  // A manifest without a title shows the template's id in its place.
  r.title_fa = manifest.title_fa.value_or(std::string(template_id));
  for (const tmpl::ManifestFormatsItem f : manifest.formats) r.formats.emplace_back(tmpl::enum_text(f));
  // A slot with the photo role whose kind is Type does not count: a template with only such a slot
  // is recorded as having no photo place.
  r.has_photo_place = std::any_of(manifest.slots.begin(), manifest.slots.end(), [](const tmpl::Slot& s) {
    return s.role == tmpl::SlotRole::Photo && s.kind != tmpl::SlotKind::Type;
  });
  // Installs and updates rebuild the holder's scope from these three fields alone, so they must
  // name the brand whose cache has the files, not a brand the template is copied to.
  r.origin = holder.origin;
  r.tenant = holder.tenant_id;
  r.business = holder.brand_id;
  return r;
}

// For callers that can go on with nothing: a settings failure looks like an empty library here, so
// a loop over it does nothing and reports no error.
LibraryTemplates read_library_templates(const workspace::Workspace& ws) {
  return read_library_templates_checked(ws).value_or(LibraryTemplates{});
}

// Only a failed settings read is an error. A setting never written and a stored text that does not
// parse both give an empty library, in which a lookup then ends as TemplateNotFound.
Res<LibraryTemplates> read_library_templates_checked(const workspace::Workspace& ws) {
  auto text = workspace::get_setting_text(ws, kLibraryTemplatesKey);
  if (!text) return refusal(workspace_error_to_ipc(std::move(text).error()));
  if (!*text) return LibraryTemplates{};
  return parse_library_templates(**text).value_or(LibraryTemplates{});
}

// The new entry is merged into what is stored at that moment. Recording an id again replaces its
// entry whole, which also moves the template to the new holder.
Res<void> record_library_template(const workspace::Workspace& ws, const tmpl::CacheScope& holder,
                                  std::string_view template_id, const tmpl::Manifest& manifest) {
  LibraryTemplate record = library_template_of(holder, template_id, manifest);
  // A stored record that does not read stays as it is, and the install is reported failed.
  auto done = workspace::update_setting<LibraryTemplates>(ws, kLibraryTemplatesKey, [&](std::optional<LibraryTemplates> map) {
    LibraryTemplates out = std::move(map).value_or(LibraryTemplates{});
    // The record is moved out here, so the callback is good for one call only.
    out.insert_or_assign(std::string(template_id), std::move(record));
    return out;
  });
  if (!done) return refusal(workspace_error_to_ipc(std::move(done).error()));
  return {};
}

// A cache that cannot be opened or a head that cannot be read also answers false, so false is no
// proof of absence. A head without a version, as a template taken out of the brand leaves, is not
// installed either.
bool is_template_installed(const workspace::Workspace& ws, const tmpl::CacheScope& scope, std::string_view template_id) {
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return false;
  auto head = tmpl::cache_head(*cache, template_id);
  return head && *head && (*head)->version_key && !(*head)->version_key->empty();
}

Res<void> install_library_template(const workspace::Workspace& ws, const tmpl::CacheScope& target,
                                   std::string_view template_id) {
  // The brand keeps whatever revision it has; bringing it to a later one is left to
  // update_library_template.
  if (is_template_installed(ws, target, template_id)) return list_installed(ws, target, template_id);
  // A record that cannot be read (a full disk, a locked database) is no missing template: the
  // caller tries again later.
  const LibraryTemplates library = PELMORA_TRY(read_library_templates_checked(ws));
  const auto record = library.find(std::string(template_id));
  if (record == library.end()) return refusal(Ipc::TemplateNotFound);
  auto holder = tmpl::build_cache_scope(record->second.origin, record->second.tenant, record->second.business);
  if (!holder) return refusal(Ipc::TemplateNotFound);
  auto holding = open_brand_template_cache(*holder, ws);
  if (!holding) return refusal(holding.error());
  auto package = tmpl::verified_package_dir(*holding, template_id);
  if (!package) return refusal(cache_error_to_ipc(package.error()));
  if (!*package) return refusal(Ipc::TemplateNotFound);
  const std::string manifest_json = tmpl::write_manifest_json((*package)->manifest);

  auto cache = open_brand_template_cache(target, ws);
  if (!cache) return refusal(cache.error());
  // A head without a version passes this point, so a template taken out of the brand can be
  // installed again over it.
  auto head = tmpl::cache_head(*cache, template_id);
  if (!head) return refusal(cache_error_to_ipc(head.error()));
  auto installed =
      tmpl::install_template_files(*cache, manifest_json, (*package)->source_path, (*package)->reference_path, *head);
  // Another copy that got there first (two runs copying at once) leaves the brand with the
  // template, as a brand that had it before this call has it.
  if (!installed &&
      (installed.error().kind != tmpl::CacheError::Kind::CacheConflict || !is_template_installed(ws, target, template_id)))
    return refusal(cache_error_to_ipc(installed.error()));
  // Listed only once the cache has the template. When this fails the call fails with the files in
  // place, and the next call takes the early return at the top and writes just the list.
  PELMORA_TRY(list_installed(ws, target, template_id));

  // The fonts check only prepares the engine; its outcome changes nothing here.
  if (installed)
    if (auto engine = locate_curation_engine(ws)) (void)check_template_fonts(ws, *engine, installed->manifest);
  return {};
}

// True only when a newer revision was written. False covers a brand without the template, the
// holder itself and a brand not behind. With the brand at revision 2 and the holder at 3 the
// package is copied; with both at 3 nothing is.
Res<bool> update_library_template(const workspace::Workspace& ws, const tmpl::CacheScope& target,
                                  std::string_view template_id) {
  auto cache = open_brand_template_cache(target, ws);
  if (!cache) return refusal(cache.error());
  auto head = tmpl::cache_head(*cache, template_id);
  if (!head) return refusal(cache_error_to_ipc(head.error()));
  // An update does not bring back a template the brand never had or was taken out of.
  if (!*head || !(*head)->version_key || (*head)->version_key->empty()) return false;
  const LibraryTemplates library = PELMORA_TRY(read_library_templates_checked(ws));
  const auto record = library.find(std::string(template_id));
  if (record == library.end()) return refusal(Ipc::TemplateNotFound);
  auto holder = tmpl::build_cache_scope(record->second.origin, record->second.tenant, record->second.business);
  if (!holder) return refusal(Ipc::TemplateNotFound);
  if (holder->scope_key == target.scope_key) return false;
  auto holding = open_brand_template_cache(*holder, ws);
  if (!holding) return refusal(holding.error());
  // The revisions first, from the two manifests: a brand that is not behind has nothing read of the
  // holding brand's package files.
  auto held = tmpl::load_cached_template(*holding, template_id);
  if (!held) return refusal(cache_error_to_ipc(held.error()));
  if (!*held) return refusal(Ipc::TemplateNotFound);
  auto installed = tmpl::load_cached_template(*cache, template_id);
  if (!installed) return refusal(cache_error_to_ipc(installed.error()));
  if (*installed && (*installed)->revision >= (*held)->revision) return false;
  auto package = tmpl::verified_package_dir(*holding, template_id);
  if (!package) return refusal(cache_error_to_ipc(package.error()));
  if (!*package) return refusal(Ipc::TemplateNotFound);
  // Compared again with the package itself: the holder may have changed since its manifest was
  // loaded above, and this revision is the one that would be copied.
  if (*installed && (*installed)->revision >= (*package)->manifest.revision) return false;
  auto newest = tmpl::newest_cache_revision(*cache, template_id);
  if (!newest) return refusal(cache_error_to_ipc(newest.error()));
  // The cache's newest revision counts beside the installed one: with 2 installed, 4 the newest
  // and 3 in the package, nothing is written.
  if (*newest && **newest >= (*package)->manifest.revision) return false;
  // The head is the one read at the start, before the revisions were compared, so the install is
  // tied to the state those checks began from.
  auto updated = tmpl::install_template_files(*cache, tmpl::write_manifest_json((*package)->manifest),
                                              (*package)->source_path, (*package)->reference_path, *head);
  if (!updated) {
    // Another update that got there first (two runs bringing the brand up at once) leaves the brand
    // at that revision, as one that had it before this call.
    if (updated.error().kind == tmpl::CacheError::Kind::CacheConflict)
      if (auto now = tmpl::load_cached_template(*cache, template_id);
          now && *now && (*now)->revision >= (*package)->manifest.revision) {
        PELMORA_TRY(list_installed(ws, target, template_id));
        return false;
      }
    // A conflict that leaves the brand still below the package's revision ends here as an error
    // too.
    return refusal(cache_error_to_ipc(updated.error()));
  }
  PELMORA_TRY(list_installed(ws, target, template_id));
  if (auto engine = locate_curation_engine(ws)) (void)check_template_fonts(ws, *engine, updated->manifest);
  return true;
}

// Offers the library templates not in `listed` without installing them. The preview comes from the
// holder's cache, and an entry whose holder or preview cannot be had is left out silently, so one
// broken record does not empty the catalog.
std::vector<DesktopTemplateEntry> library_catalog_entries(const workspace::Workspace& ws,
                                                          const std::set<std::string>& listed) {
  std::vector<DesktopTemplateEntry> out;
  for (const auto& [id, record] : read_library_templates(ws)) {
    if (listed.contains(id)) continue;
    auto holder = tmpl::build_cache_scope(record.origin, record.tenant, record.business);
    if (!holder) continue;
    auto holding = tmpl::open_template_cache(*holder, ws);
    if (!holding) continue;
    auto preview = tmpl::load_template_preview(*holding, id);
    if (!preview || !*preview) continue;
    DesktopTemplateEntry e;
    e.template_id = id;
    e.title_fa = record.title_fa;
    e.formats = record.formats;
    e.state = "available";
    e.reference = core::utf8_lossy((*preview)->reference_path.native());
    e.library = true;
    out.push_back(std::move(e));
  }
  return out;
}

Res<LibraryScope> library_scope(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  return LibraryScope{std::move(*ctx), std::move(*scope)};
}

// One template's failure is logged and passed over; only a missing brand context or scope fails
// the call. The count is of new installs: of five templates, two already there and one failing, it
// returns 2.
Res<std::uint64_t> install_all_library_templates(const workspace::Workspace& ws) {
  auto where = library_scope(ws);
  if (!where) return refusal(where.error());
  std::uint64_t installed = 0;
  for (const auto& [id, record] : read_library_templates(ws)) {
    auto done = install_if_missing(ws, where->scope, id);
    if (!done) {
      core::log::warn(kLibraryTarget, "library template not added: {}", ipc::ipc_error_code(done.error()));
      continue;
    }
    installed += *done ? 1 : 0;
  }
  return installed;
}

Res<void> setup_library_templates(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  // Without a brand context there is nothing to set up, which counts as success; a context whose
  // scope cannot be built is still an error.
  if (!ctx) return {};
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  // Unlike the install of all, the first failure ends the setup. Templates installed before it
  // stay, and a repeated call only lists them again and goes on to the rest.
  for (const auto& [id, record] : read_library_templates(ws))
    if (auto done = install_if_missing(ws, *scope, id); !done) return refusal(done.error());
  return {};
}

}  // namespace studio
