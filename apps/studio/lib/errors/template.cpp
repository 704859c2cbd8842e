/*
 * Maps template cache and project errors to command errors by switching on their kind. A project
 * error can wrap a manifest, cache, engine or media error, and the last three are passed on to
 * their own converters.
 */
#include "lib/errors/template.hpp"

#include "core/log.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/media.hpp"

namespace studio {

ipc::IpcError cache_error_to_ipc(tmpl::CacheError error) {
  core::log::warn("studio_lib::commands::desktop_templates", "template cache error {}", error.code());
  switch (error.kind) {
    case tmpl::CacheError::Kind::InvalidCacheScope: return ipc::IpcError::BrandUnavailable;
    case tmpl::CacheError::Kind::InvalidCachePackage: return ipc::IpcError::TemplateDownloadInvalid;
    case tmpl::CacheError::Kind::CacheStorage: return ipc::IpcError::WorkspaceIo;
    case tmpl::CacheError::Kind::CacheConflict: return ipc::IpcError::TemplateChanged;
  }
  // Fallback for a kind value that matches no case above.
  return ipc::IpcError::WorkspaceIo;
}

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
        // Takes in every manifest kind not listed above, so a newly added kind answers
        // TemplateUnusable until it gets its own case.
        default: return ipc::IpcError::TemplateUnusable;
      }
    case K::Cache:
      // Inside a project an invalid package means damaged project data; delegating it would report
      // a bad download instead and log a second warning.
      if (error.cache.kind == tmpl::CacheError::Kind::InvalidCachePackage) return ipc::IpcError::TemplateProjectDamaged;
      return cache_error_to_ipc(error.cache);
    case K::Engine: return engine_error_to_ipc(error.engine);
    case K::Media: return media_error_to_ipc(error.media);
  }
  return ipc::IpcError::TemplateProjectDamaged;
}

}  // namespace studio
