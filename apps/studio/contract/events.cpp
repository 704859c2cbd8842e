#include "contract/events.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/templates/curate_library.hpp"
#include "commands/templates/template_publish.hpp"
#include "imageai/gpu_queue.hpp"
#include "lib/jobs.hpp"
#include "models/records.hpp"
#include "pelmora/team_records.hpp"
#include "pelmora/usage_records.hpp"
#include "records/catalog.hpp"
#include "records/catalog_make.hpp"
#include "records/comfy_install.hpp"
#include "records/comfy_mcp.hpp"
#include "records/library.hpp"
#include "records/local_ai.hpp"
#include "records/photo.hpp"
#include "records/production.hpp"

namespace studio::contract {

namespace {
template <class T>
EventContract event(const char* name) {
  return {name, &pjson::detail::type_of<T>};
}
}  // namespace

// Each name with the type its senders write: a change that the page answers by reading the new
// state itself carries null.
std::vector<EventContract> native_events() {
  return {
      {"access", nullptr},
      {"account", nullptr},
      {"account-changed", nullptr},
      event<TemplateDownloadEvent>("template-download"),
      event<BatchProgress>("batch-progress"),
      {"brand-book-changed", nullptr},
      {"brand-memory-changed", nullptr},
      {"care-changed", nullptr},
      event<CatalogProgress>("catalog-progress"),
      event<MakeProgress>("catalog-make-progress"),
      event<models::DiscoveryProgress>("cloud-discover-progress"),
      {"cloud-sync", nullptr},
      event<std::vector<pelmora::CollabChange>>("collab-changes"),
      event<std::int64_t>("collab-notifications"),  // the count of unread notifications
      event<InstallProgress>("comfy-install"),
      event<ComfyMcpProgress>("comfy-mcp"),
      event<LibraryProgress>("curate-library-progress"),
      event<std::string>("deep-link"),  // the route to open
      event<imageai::GpuQueueView>("gpu-queue"),
      {"image-engine", nullptr},
      event<StageEvent>("library-stage"),
      event<LocalAiView>("local-ai"),
      event<std::vector<std::string>>("pelmora-notice"),  // the notices' texts
      event<PhotoProgress>("photo-studio-progress"),
      {"secretary-changed", nullptr},
      {"setup", nullptr},
      event<PublishProgress>("template-publish"),
      event<std::vector<pelmora::QuotaRow>>("usage-status"),
      {"wallet-changed", nullptr},
  };
}

}  // namespace studio::contract
