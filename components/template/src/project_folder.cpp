// A project's folder: made from an installed package, opened again by its manifest, its source
// checked and inspected.

#include "template/project_folder.hpp"

#include <cstdint>

#include "core/safe_path.hpp"
#include "core/try.hpp"
#include "template/files.hpp"

namespace tmpl {

namespace fs = std::filesystem;

namespace {

// Creates a project folder from a verified package, reopens it by its manifest and checks its
// source before inspection. create_project_folder writes the source first and the manifest last,
// so a folder without a manifest is one whose creation did not finish, and read_project_manifest
// refuses it. The LoadedProject that read_project_manifest returns is what verify_project_source
// and inspect_project_source work on. Most failures come back as one damaged-project error, while
// manifest, cache and engine errors keep their own codes.
core::Unexpected<ProjectError> damaged() { return core::unexpected(ProjectError::of(ProjectError::Kind::ProjectDamaged)); }

// The project's `template/` folder, with neither it nor the root a link.
ProjectResult<core::Folder> template_folder(const fs::path& root) {
  if (!core::check_not_reparse_point(root) || !core::check_not_reparse_point(root / "template")) return damaged();
  auto folder = core::Folder::open_root(root);
  if (!folder) return damaged();
  auto dir = folder->open_dir("template");
  if (!dir) return damaged();
  return std::move(*dir);
}

}  // namespace

// A failure after the source has been placed leaves it there, and a later call for the same root
// is then refused.
ProjectResult<void> create_project_folder(const VerifiedPackage& package, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / "template", ec);
  if (ec) return damaged();
  auto dir = PELMORA_TRY(template_folder(root));
  // An earlier creation (finished or not) is never overwritten.
  if (dir.entry_kind("source.psd").has_value()) return damaged();

  auto source = core::open_regular_file(package.source_path);
  if (!source) return damaged();
  if (!place_open_file(dir, "source.psd", std::move(*source), UINT64_MAX)) return damaged();

  // The project's own copy is read back and checked, not the package's file, so the test covers
  // the bytes later renders will use.
  auto copy = dir.open_read("source.psd");
  if (!copy) return damaged();
  if (auto r = check_source_file(package.manifest, std::move(*copy)); !r)
    return core::unexpected(ProjectError::from_manifest(r.error()));

  if (!dir.write_file_atomic("manifest.json", write_manifest_json(package.manifest))) return damaged();
  return {};
}

ProjectResult<LoadedProject> read_project_manifest(const CacheScope& scope, std::string_view template_id,
                                                   std::string_view version_key, const fs::path& root) {
  auto dir = PELMORA_TRY(template_folder(root));
  auto bytes = dir.read_file("manifest.json", kMaxManifestBytes);
  if (!bytes) return damaged();
  auto version = template_version(scope, *bytes);
  if (!version) return core::unexpected(ProjectError::from_cache(version.error()));
  // The key is worked out from the manifest bytes in the project and compared with the one the
  // caller expects. A difference is reported as a cache error, and a wrong template id as a
  // damaged project.
  if (version->version_key != version_key)
    return core::unexpected(ProjectError::from_cache(cache_error(CacheError::Kind::InvalidCachePackage)));
  if (version->manifest.template_id != template_id) return damaged();
  return LoadedProject{std::move(version->manifest), root};
}

// Returns the digest so that the caller can tie the inspection that follows to the file checked
// here, as inspect_project_source and render_project do.
ProjectResult<std::string> verify_project_source(const LoadedProject& project) {
  auto rel = core::validate_relative_path(kProjectSource);
  if (!rel) return damaged();
  auto folder = core::Folder::open_root(project.root);
  if (!folder) return damaged();
  auto file = folder->open_read(*rel);
  if (!file) return damaged();
  auto digest = check_source_file(project.manifest, std::move(*file));
  if (!digest) return core::unexpected(ProjectError::from_manifest(digest.error()));
  return std::move(*digest);
}

ProjectResult<lumara::DocumentInfo> inspect_project_source(const LoadedProject& project,
                                                           const lumara::EngineSettings& settings) {
  const auto digest = PELMORA_TRY(verify_project_source(project));
  auto doc = lumara::inspect_psd_of_digest(settings, project.root, kProjectSource, digest);
  if (!doc) return core::unexpected(ProjectError::from_engine(std::move(doc.error())));
  return std::move(*doc);
}

}  // namespace tmpl
