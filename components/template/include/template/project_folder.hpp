#pragma once
// A template project's folder: the brand's working copy of an installed package.
//
//   template/source.psd      byte copy of the package's source
//   template/manifest.json   the manifest in its canonical form
//   inputs/                  imported photos, named by the SHA-256 of their bytes
//   work/                    render intermediates (slot pictures, layered steps, temporary renders)
//   outputs/<uuid>.jpg       exported pictures
//   previews/                preview renders
//   originals.json           the measured design colours of the recolour layers
//
// Every operation is blocking file work on the caller's thread; two that change one project must
// not overlap (the callers keep them apart). Nothing is rolled back or repaired: a folder that fails
// these checks stays unusable. File-system failures inside the folder are ProjectDamaged, without
// the system's error.

#include <filesystem>
#include <string>
#include <string_view>

#include "lumara/engine.hpp"
#include "lumara/records.hpp"
#include "template/cache.hpp"
#include "template/manifest.hpp"
#include "template/project.hpp"

namespace tmpl {

// An opened project: its manifest and its folder.
struct LoadedProject {
  Manifest manifest;
  std::filesystem::path root;
};

inline constexpr std::string_view kProjectSource = "template/source.psd";
inline constexpr std::string_view kProjectManifest = "template/manifest.json";

// Makes `template/` under `root` and copies the package's source and canonical manifest into it.
// ProjectDamaged when the folder cannot be made, the root or `template/` is a link, the source copy
// exists already, the package's source is not a regular file reached without a link, or a copy or
// write fails; the manifest variant (source_mismatch) when the copy is not the manifest's source.
ProjectResult<void> create_project_folder(const VerifiedPackage& package, const std::filesystem::path& root);

// Opens a project: its manifest (at most 262,144 bytes) must be usable in the brand's scope, have
// the version key the workspace row names (the cache variant otherwise) and the template id of that
// row (ProjectDamaged otherwise).
ProjectResult<LoadedProject> read_project_manifest(const CacheScope& scope, std::string_view template_id,
                                                   std::string_view version_key, const std::filesystem::path& root);

// Checks `template/source.psd` against the manifest's source record; gives its digest.
// ProjectDamaged when it cannot be opened; the manifest variant when it is not the source.
ProjectResult<std::string> verify_project_source(const LoadedProject& project);

// The verified source as the engine's one-shot inspection sees it.
ProjectResult<lumara::DocumentInfo> inspect_project_source(const LoadedProject& project,
                                                           const lumara::EngineSettings& settings);

}  // namespace tmpl
