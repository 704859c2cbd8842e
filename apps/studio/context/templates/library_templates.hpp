#pragma once
// Library templates: templates curated once under the licence "cleared" into the cache of the
// brand selected at the time (the holding brand), which every other brand of the workspace may
// install into its own cache. One record per template under the setting "library_templates"
// (template id -> `LibraryTemplate`, keys in byte order), shared by every brand; the package
// itself stays in the holding brand's cache.
//
// Everything here blocks (settings, cache files, the photo engine): run it on the blocking pool.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "records/desktop_templates_records.hpp"
#include "template/cache.hpp"
#include "template/manifest.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kLibraryTemplatesKey = "library_templates";

struct LibraryTemplate {
  std::string title_fa;              // the manifest's, or the template id
  std::vector<std::string> formats;  // the manifest's format identifiers, in its order
  bool has_photo_place = false;      // some slot has the role "photo" and a kind other than "type"
  std::string origin;                // the holding brand's cache scope
  std::string tenant;
  std::string business;
  friend bool operator==(const LibraryTemplate&, const LibraryTemplate&) = default;
};

using LibraryTemplates = std::map<std::string, LibraryTemplate>;

// The record of a template as the holding brand's cache holds it.
LibraryTemplate library_template_of(const tmpl::CacheScope& holder, std::string_view template_id,
                                    const tmpl::Manifest& manifest);

// The stored records; an absent setting, a database failure or a value that does not read (one
// bad record included) gives none at all.
LibraryTemplates read_library_templates(const workspace::Workspace& ws);
// The same, but a database failure is its workspace code ("workspace.db", ...) rather than none.
core::Result<LibraryTemplates, CommandError> read_library_templates_checked(const workspace::Workspace& ws);

// Writes the record of the template, replacing one already there, in one transaction with the
// read of the map. A stored value that does not read is replaced by a map of this record alone; a
// database failure writes nothing and answers its workspace code.
core::Result<void, CommandError> record_library_template(const workspace::Workspace& ws,
                                                         const tmpl::CacheScope& holder, std::string_view template_id,
                                                         const tmpl::Manifest& manifest);

// Whether the brand's cache has an installed version of the template: a head with a version key.
// A cleared head, no head, or any failure is false.
bool is_template_installed(const workspace::Workspace& ws, const tmpl::CacheScope& scope, std::string_view template_id);

// Copies the library template from its holding cache into the target brand's cache and lists it
// among the target brand's local templates, then has the photo engine (when there is one) check
// its fonts, whose outcome is ignored. Only the listing is left to do when it is installed there
// already, or when another copy lands there meanwhile. "template.not_found"
// without a record,
// with a refused record scope or without an installed package in the holding cache; the workspace
// code when the records cannot be read; a cache failure through the cache table
// ("template.changed" when another change of the brand's head, not an install, came meanwhile).
core::Result<void, CommandError> install_library_template(const workspace::Workspace& ws,
                                                          const tmpl::CacheScope& target, std::string_view template_id);

// The revision a finish into a brand makes of a template: the one after the installed one (0: none)
// and after every one the brand has recorded (`newest`), so that a template taken out of the brand
// keeps its versions and its head never moves back to an older one.
inline std::uint64_t revision_after(std::uint64_t installed, std::uint64_t newest) { return std::max(installed, newest) + 1; }

// Brings the target brand's installed copy of the library template up to the revision its holding
// cache has: true when a newer revision went in over the target's head. A brand that does not have
// the template installed (never put in, or taken out since) does not get it, and one at that
// revision or later is left as it is; the holding brand itself has it already. Failures as for the
// install ("template.changed" when the target's head moved meanwhile).
core::Result<bool, CommandError> update_library_template(const workspace::Workspace& ws,
                                                         const tmpl::CacheScope& target, std::string_view template_id);

// The library templates as rows of the desktop template list, in template id order: each one not
// among `listed` whose holding brand's cache has it installed with a checked reference picture.
// A record that cannot be read that way is left out.
std::vector<DesktopTemplateEntry> library_catalog_entries(const workspace::Workspace& ws,
                                                          const std::set<std::string>& listed);

struct LibraryScope {
  CloudContext context;
  tmpl::CacheScope scope;
};
// The selected brand's context and cache scope: the context's error, or "auth.brand_unavailable".
core::Result<LibraryScope, CommandError> library_scope(const workspace::Workspace& ws);

// Installs every library template that the selected brand lacks, in template id order; a failure
// is logged and the others are still tried. Answers how many were installed.
core::Result<std::uint64_t, CommandError> install_all_library_templates(const workspace::Workspace& ws);

// The library step of the setup: nothing without a usable cloud context; else every missing
// library template into the selected brand, the first failure ending the step.
core::Result<void, CommandError> setup_library_templates(const workspace::Workspace& ws);

}  // namespace studio

template <>
struct pjson::Describe<studio::LibraryTemplate> {
  using R = studio::LibraryTemplate;
  static constexpr auto desc = pjson::record<R>(
      "LibraryTemplate", pjson::Unknown::Skip, pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::formats>("formats"),
      pjson::fld<&R::has_photo_place>("has_photo_place"), pjson::fld<&R::origin>("origin"),
      pjson::fld<&R::tenant>("tenant"), pjson::fld<&R::business>("business"));
};
