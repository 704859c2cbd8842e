#include "context/assistant/desktop_host.hpp"

#include "context/brand_book.hpp"
#include "context/image_engines.hpp"
#include "lib/managed_state.hpp"

namespace studio {

std::shared_ptr<imageai::ImageEngine> DesktopHost::image_engine(std::span<const imageai::ImageTask> tasks) {
  auto* engines = app_.state().try_get<ImageEngines>();
  if (!engines) return nullptr;
  auto engine = engines->engine_for_tasks(ws_, secrets_, tasks);
  return engine ? std::move(*engine) : nullptr;
}

const ImageEngines* DesktopHost::image_engines() { return app_.state().try_get<ImageEngines>(); }

WebServices* DesktopHost::web_services() { return app_.state().try_get<WebServices>(); }

void DesktopHost::brand_book_changed() { announce_brand_book_change(app_); }

void DesktopHost::image_engine_changed() { app_.emit("image-engine", nullptr); }

core::Result<nlohmann::json, CommandError> DesktopHost::call_command(std::string_view name, nlohmann::json payload) {
  return table_.call_here(name, std::move(payload));
}

}  // namespace studio
