/*
 * Turns errors from the workspace, cloud client, secret store, media, template, engine and
 * image-AI components into ipc::IpcError, the form a command answers with. The functions keep no
 * state: they pick a fixed variant by error kind, look one up from the error's code text, or hand
 * over to ipc::to_ipc_error. Some build on others, as project errors pass their cache, engine and
 * media causes on, and the folder check answers through the workspace and media converters.
 * Several converters log for themselves, so a nested cause can appear in the log twice under
 * different targets.
 */
#include "lib/error_conversions.hpp"

#include <algorithm>
#include <cstdint>

#include "core/log.hpp"
#include "ipc/convert.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {

ipc::IpcError workspace_error_to_ipc(workspace::WorkspaceError error) {
  // Converted before logging because the log line prints the code of the answer itself, so the log
  // and the caller name the same code.
  const ipc::IpcError converted = ipc::to_ipc_error(error);
  core::log::error("studio_lib::commands", "workspace error {}", ipc::ipc_error_code(converted));
  return converted;
}

}  // namespace studio

namespace studio {

ipc::IpcError client_kind_to_ipc_error(pelmora::ClientErrorKind kind) noexcept {
  return ipc::ipc_error_from_code(pelmora::error_code(kind));
}

ipc::IpcError collab_kind_to_ipc_error(pelmora::ClientErrorKind kind) noexcept {
  // These two kinds must be tested before the shared table, which would give both the general
  // "server.failed".
  if (kind == pelmora::ClientErrorKind::ContentRejected) return ipc::IpcError::CollabRefused;
  if (kind == pelmora::ClientErrorKind::ConnectionGone) return ipc::IpcError::CollabChanged;
  return client_kind_to_ipc_error(kind);
}

ipc::IpcError secret_store_error() noexcept {
  core::log::error("studio_lib::commands::auth", "secret store error {}", "secret.store");
  return ipc::IpcError::SecretStore;
}

}  // namespace studio

namespace studio {

ipc::IpcError media_error_to_ipc(const media::MediaError& error) {
  const std::string_view code = error.code();
  core::log::warn("studio_lib::commands::media", "operation error {}", code);
  return ipc::ipc_error_from_code(code);
}

core::Result<std::filesystem::path, ipc::IpcError> resolve_granted_path(const workspace::Workspace& ws,
                                                                        std::string_view folder) {
  auto allowed = workspace::is_folder_allowed(ws, folder);
  // A look-up that failed is kept apart from one that answered false: it carries the workspace
  // code, not FolderNotGranted.
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  if (!*allowed) return core::unexpected(ipc::IpcError(ipc::IpcError::FolderNotGranted));
  const std::filesystem::path path(folder);
  std::error_code ec;
  // The error_code overload makes is_directory give false where the other would throw. As ec is
  // not read, a relative path, a plain file and a missing folder all get the same answer.
  if (!path.is_absolute() || !std::filesystem::is_directory(path, ec))
    return core::unexpected(media_error_to_ipc(media::MediaError::invalid_grant()));
  return path;
}

}  // namespace studio

namespace studio {

ipc::IpcError cache_error_to_ipc(tmpl::CacheError error) {
  core::log::warn("studio_lib::commands::desktop_templates", "template cache error {}", error.code());
  switch (error.kind) {
    case tmpl::CacheError::Kind::InvalidCacheScope: return ipc::IpcError::BrandUnavailable;
    case tmpl::CacheError::Kind::InvalidCachePackage: return ipc::IpcError::TemplateDownloadInvalid;
    case tmpl::CacheError::Kind::CacheStorage: return ipc::IpcError::WorkspaceIo;
    case tmpl::CacheError::Kind::CacheConflict: return ipc::IpcError::TemplateChanged;
  }
  // Reached only by a kind value outside the cases above, which is then answered as a storage
  // failure.
  return ipc::IpcError::WorkspaceIo;
}

ipc::IpcError engine_error_to_ipc(const lumara::EngineError& error) noexcept { return ipc::to_ipc_error(error); }

ipc::IpcError project_error_to_ipc(tmpl::ProjectError error) {
  using K = tmpl::ProjectError::Kind;
  core::log::warn("studio_lib::commands::template_projects", "template project error {}", error.code());
  switch (error.kind) {
    case K::RecipeInvalid: return ipc::IpcError::TemplateRecipeInvalid;
    case K::SlotRequired: return ipc::IpcError::TemplateSlotRequired;
    case K::SamplePhoto: return ipc::IpcError::TemplateSamplePhoto;
    case K::FormatMismatch: return ipc::IpcError::TemplateFormatMismatch;
    case K::ProjectDamaged: return ipc::IpcError::TemplateProjectDamaged;
    case K::Manifest:
      switch (error.manifest.kind) {
        case tmpl::ManifestError::Kind::InvalidManifest:
        case tmpl::ManifestError::Kind::SourceMismatch:
        case tmpl::ManifestError::Kind::ReferenceMismatch: return ipc::IpcError::TemplateProjectDamaged;
        default: return ipc::IpcError::TemplateUnusable;
      }
    case K::Cache:
      // Tested before delegating, because cache_error_to_ipc would answer TemplateDownloadInvalid
      // for this kind. Other kinds go on to that function, which adds a second warning under the
      // desktop_templates target.
      if (error.cache.kind == tmpl::CacheError::Kind::InvalidCachePackage) return ipc::IpcError::TemplateProjectDamaged;
      return cache_error_to_ipc(error.cache);
    // This converter logs nothing, so the warning above is the only one written here; the media
    // branch below adds its own.
    case K::Engine: return engine_error_to_ipc(error.engine);
    case K::Media: return media_error_to_ipc(error.media);
  }
  return ipc::IpcError::TemplateProjectDamaged;
}

ipc::IpcError curate_error_to_ipc(lumara::EngineError error) {
  core::log::warn("studio_lib::commands::curate", "curator engine error {}", error.code());
  return engine_error_to_ipc(error);
}

// The message goes only to the log, while the list gets the code: step "render" failing with
// "engine.io" appends "render:engine.io". Earlier entries stay, so one list can gather several
// failures.
void record_slot_test_failure(std::vector<std::string>& failures, std::string_view step,
                              const lumara::EngineError& error) {
  core::log::warn("studio_lib::commands::curate", "slot test step {} failed: {}", step, error.message());
  std::string entry(step);
  entry.append(":").append(error.code());
  failures.push_back(std::move(entry));
}

}  // namespace studio

namespace studio {

ipc::IpcError map_image_ai_error(const imageai::ImageAiError& error) noexcept {
  // The megabyte figures are capped at 4,000,000,000 when they reach the page.
  const auto clamp = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4000000000ULL)); };
  switch (error.kind) {
    case imageai::ImageAiError::Kind::GpuBusy:
      // The order is free first, then needed. The cap fits in 32 bits, so the cast cannot wrap:
      // 8,192 passes unchanged and 5,000,000,000 becomes 4,000,000,000, where a bare cast would
      // give 705,032,704.
      return ipc::IpcError::with_params(ipc::IpcError::ImageAiGpuBusy, {clamp(error.free_mb), clamp(error.need_mb)});
    case imageai::ImageAiError::Kind::GpuHeldByTextModel:
      return ipc::IpcError::with_params(ipc::IpcError::ImageAiGpuHeldByTextModel,
                                        {clamp(error.free_mb), clamp(error.need_mb)});
    default: return ipc::ipc_error_from_code(error.code());
  }
}

}  // namespace studio
