#pragma once
// Every event the native side sends to the page, each named once with the type of its payload.
// Senders go through `emit_event`, which takes only that type; the page's declarations of the
// events are written from `events::all` (contract/events.cpp), so neither side can drift.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json/engine.hpp"
#include "lib/app_handle.hpp"

namespace imageai {
struct GpuQueueView;
}
namespace models {
struct DiscoveryProgress;
}
namespace pelmora {
struct CollabChange;
struct QuotaRow;
}  // namespace pelmora

namespace studio {

struct BatchProgress;
struct CatalogProgress;
struct ComfyMcpProgress;
struct InstallProgress;
struct LibraryProgress;
struct LocalAiView;
struct MakeProgress;
struct PhotoProgress;
struct PublishProgress;
struct StageEvent;
struct TemplateDownloadEvent;

namespace events {

// The payload of a change the page answers by reading the new state itself: null.
struct Changed {};

template <class Payload>
struct Event {
  std::string_view name;
};

inline constexpr Event<Changed> access{"access"};
inline constexpr Event<Changed> account{"account"};
inline constexpr Event<Changed> account_changed{"account-changed"};
inline constexpr Event<BatchProgress> batch_progress{"batch-progress"};
inline constexpr Event<Changed> brand_book_changed{"brand-book-changed"};
inline constexpr Event<Changed> brand_memory_changed{"brand-memory-changed"};
inline constexpr Event<Changed> care_changed{"care-changed"};
inline constexpr Event<CatalogProgress> catalog_progress{"catalog-progress"};
inline constexpr Event<MakeProgress> catalog_make_progress{"catalog-make-progress"};
inline constexpr Event<models::DiscoveryProgress> cloud_discover_progress{"cloud-discover-progress"};
inline constexpr Event<Changed> cloud_sync{"cloud-sync"};
inline constexpr Event<std::vector<pelmora::CollabChange>> collab_changes{"collab-changes"};
inline constexpr Event<std::int64_t> collab_notifications{"collab-notifications"};  // the unread count
inline constexpr Event<InstallProgress> comfy_install{"comfy-install"};
inline constexpr Event<ComfyMcpProgress> comfy_mcp{"comfy-mcp"};
inline constexpr Event<LibraryProgress> curate_library_progress{"curate-library-progress"};
inline constexpr Event<std::string> deep_link{"deep-link"};  // the route to open
inline constexpr Event<imageai::GpuQueueView> gpu_queue{"gpu-queue"};
inline constexpr Event<Changed> image_engine{"image-engine"};
inline constexpr Event<StageEvent> library_stage{"library-stage"};
inline constexpr Event<LocalAiView> local_ai{"local-ai"};
inline constexpr Event<std::vector<std::string>> pelmora_notice{"pelmora-notice"};  // the notices' texts
inline constexpr Event<PhotoProgress> photo_studio_progress{"photo-studio-progress"};
inline constexpr Event<Changed> secretary_changed{"secretary-changed"};
inline constexpr Event<Changed> setup{"setup"};
inline constexpr Event<TemplateDownloadEvent> template_download{"template-download"};
inline constexpr Event<PublishProgress> template_publish{"template-publish"};
inline constexpr Event<std::vector<pelmora::QuotaRow>> usage_status{"usage-status"};
inline constexpr Event<Changed> wallet_changed{"wallet-changed"};

inline constexpr auto all =
    std::tuple{access,           account,          account_changed,   batch_progress,    brand_book_changed,
               brand_memory_changed, care_changed, catalog_progress,  catalog_make_progress,
               cloud_discover_progress, cloud_sync, collab_changes,   collab_notifications, comfy_install,
               comfy_mcp,        curate_library_progress, deep_link,  gpu_queue,         image_engine,
               library_stage,    local_ai,         pelmora_notice,    photo_studio_progress, secretary_changed,
               setup,            template_download, template_publish, usage_status,      wallet_changed};

// Whether `name` is one of the events above.
constexpr bool known(std::string_view name) {
  return std::apply([name](const auto&... e) { return ((e.name == name) || ...); }, all);
}

}  // namespace events

// Sends `payload` as the event's payload. A payload that cannot be written is not sent: a lost
// progress event never fails the work it reports on.
template <class Payload>
void emit_event(AppHandle& app, events::Event<Payload> event, const std::type_identity_t<Payload>& payload) {
  static_assert(!std::is_same_v<Payload, events::Changed>, "a change event carries no payload");
  if (auto value = pjson::try_to_value(payload)) app.emit(event.name, *value);
}

inline void emit_event(AppHandle& app, events::Event<events::Changed> event) { app.emit(event.name, nullptr); }

}  // namespace studio
