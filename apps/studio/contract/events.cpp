#include "contract/events.hpp"

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "commands/templates/curate_library_commands.hpp"
#include "commands/templates/template_publish_commands.hpp"
#include "imageai/gpu_queue.hpp"
#include "lib/jobs.hpp"
#include "lib/native_events.hpp"
#include "models/records.hpp"
#include "pelmora/team_records.hpp"
#include "pelmora/usage_records.hpp"
#include "records/catalog_records.hpp"
#include "records/catalog_make_records.hpp"
#include "records/comfy_install_records.hpp"
#include "records/comfy_mcp_records.hpp"
#include "records/library_records.hpp"
#include "records/local_ai_records.hpp"
#include "records/photo.hpp"
#include "records/production_records.hpp"

namespace studio::contract {

namespace {
template <class P>
EventContract contract_of(events::Event<P> e) {
  if constexpr (std::is_same_v<P, events::Changed>) {
    return {std::string(e.name), nullptr};
  } else {
    return {std::string(e.name), &pjson::detail::type_of<P>};
  }
}
}  // namespace

// Written from the table the senders go through: a change that the page answers by reading the
// new state itself carries null.
std::vector<EventContract> native_events() {
  return std::apply([](const auto&... e) { return std::vector<EventContract>{contract_of(e)...}; }, events::all);
}

}  // namespace studio::contract
