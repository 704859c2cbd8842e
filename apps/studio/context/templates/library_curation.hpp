#pragma once
// What the library's curation shares beyond one command area: withdrawing a template from a
// brand's cache and from the library, removing the drafts of a file, and the per-brand record of
// the files a library run handled. The studio's library job and the console curator use them.
// Everything here blocks (settings, cache files): run it on the blocking pool.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "context/templates/curation.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "template/cache.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Clears the template's head in the brand's cache (it no longer counts as installed; its files
// stay) and drops it from the brand's local templates. A cache failure through the cache table.
core::Result<void, CommandError> withdraw_cached_template(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                          std::string_view template_id);

// Takes the template out of the library: withdrawn from the cache of each scope in order, then
// dropped from "library_templates". The first failure ends it (later scopes are not tried, the
// record stays).
core::Result<void, CommandError> withdraw_library_template(const workspace::Workspace& ws, std::string_view template_id,
                                                           const std::vector<tmpl::CacheScope>& scopes);

// Deletes every stored draft whose file name (the source's last path component) is exactly
// `file_name`; how many were deleted (a draft that cannot be deleted is passed over).
std::size_t discard_drafts_for_file(const workspace::Workspace& ws, std::string_view file_name);

// The files a library run handled are remembered per brand under "curated_files:" and the brand's
// scope key, each by its fingerprint (its relative path, "|" and its size) with the status of its
// last handling.
std::string curation_fingerprint(const CurationFile& file);
std::string curated_files_key(const tmpl::CacheScope& scope);

}  // namespace studio
