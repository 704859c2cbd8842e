// The home scene of the day and the desk companion: each command opens the selected server's
// session, checks its arguments, sends one request to the person's own area and reads the answer
// leniently. Nothing is kept in the workspace and no event is sent.

#include "commands/photo/scene_commands.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "context/common/cloud_command.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "pelmora/home_records.hpp"
#include "records/scene_records.hpp"

namespace studio {

// The body of the request that sets the scene. It sits outside the unnamed namespace so that the
// description below can name it.
struct SceneChoiceBody {
  std::string scene;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::SceneChoiceBody> {
  using R = studio::SceneChoiceBody;
  // The quoted name is the JSON key the server receives, so renaming the member must not change
  // it.
  static constexpr auto desc = pjson::record<R>("SceneChoiceBody", pjson::Unknown::Skip, pjson::fld<&R::scene>("scene"));
};

namespace studio {
namespace {

using pelmora::CloudClient;
using K = pelmora::ClientErrorKind;
template <class T>
using Res = core::Result<T, CommandError>;

// Counted in Unicode scalars after the name is normalised: 24 pass, 25 are refused.
constexpr std::size_t kPetNameMax = 24;

// The array's length is deduced, so a list can grow without a change here. The comparison is
// exact, upper and lower case included.
template <std::size_t N>
bool one_of(std::string_view value, const std::string_view (&allowed)[N]) {
  return std::find(std::begin(allowed), std::end(allowed), value) != std::end(allowed);
}

// One request to the person's own area with an optional JSON body, its answer read by `read`.
template <class Read>
auto ask(const CloudClient& c, std::string method, std::string_view path, std::optional<std::string> body, Read read)
    -> decltype(read(nlohmann::json{})) {
  // The path is relative to the person's area; me_api_url puts the server's part in front of it.
  pelmora::HttpRequest request(std::move(method), pelmora::me_api_url(c, path));
  // The content type is set only along with a body, so the GET requests carry neither.
  if (body) {
    request.header("Content-Type", "application/json");
    request.body = std::move(*body);
  }
  // A failed request returns here and never reaches the reader. The return type is the reader's
  // own, so it must be a result that can hold a client error.
  auto answer = PELMORA_TRY(pelmora::send_and_read_json(c, std::move(request)));
  return read(answer);
}

// The change as it is sent: the name normalised; none when a member breaks its rule or the change
// holds nothing at all.
std::optional<PetChange> checked_change(PetChange change) {
  // Normalised first, so that the length limit applies to the name as it will be sent.
  if (change.name) change.name = pelmora::clean_display_name(*change.name);
  const bool empty = !change.on && !change.look && !change.name && !change.corner && !change.collapsed;
  if (empty) return std::nullopt;
  // One bad member refuses the whole change; the valid ones are not sent on their own.
  if (change.look && !one_of(*change.look, pelmora::kPetLooks)) return std::nullopt;
  if (change.name && core::scalar_count(*change.name) > kPetNameMax) return std::nullopt;
  if (change.corner && !one_of(*change.corner, pelmora::kPetCorners)) return std::nullopt;
  return change;
}

Res<pelmora::PetSettings> pet_get(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) {
    return ask(c, "GET", "care/pet", std::nullopt, &pelmora::read_pet_settings);
  });
}

// Returns the settings read from the server's answer, not the change that was sent.
Res<pelmora::PetSettings> pet_set(workspace::Workspace& ws, Secrets& secrets, PetChange change) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) -> pelmora::ClientResult<pelmora::PetSettings> {
    // The check runs inside the cloud call, so a missing session is reported before a bad change.
    // The change is moved out here, so the lambda can serve one call only.
    const auto sent = checked_change(std::move(change));
    // A refused change sends no request; InvalidOrigin is the kind used for each local refusal in
    // these commands.
    if (!sent) return core::unexpected(K::InvalidOrigin);
    return ask(c, "PUT", "care/pet", pjson::to_text(*sent), &pelmora::read_pet_settings);
  });
}

Res<pelmora::SceneChoice> scene_choice(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) {
    return ask(c, "GET", "care/scene", std::nullopt, &pelmora::read_scene_choice);
  });
}

Res<pelmora::SceneChoice> scene_set_choice(workspace::Workspace& ws, Secrets& secrets, std::string scene) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) -> pelmora::ClientResult<pelmora::SceneChoice> {
    // The scene must be one of the known values before a body is built.
    if (!one_of(scene, pelmora::kSceneValues)) return core::unexpected(K::InvalidOrigin);
    return ask(c, "PUT", "care/scene", pjson::to_text(SceneChoiceBody{scene}), &pelmora::read_scene_choice);
  });
}

// These words are also the last part of the request path, so changing one changes the address
// called.
constexpr std::string_view kMarkActions[] = {"shown", "acted", "dismiss"};

Res<void> scene_mark(workspace::Workspace& ws, Secrets& secrets, std::string id, std::string action) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) -> pelmora::ClientResult<void> {
    // Both values become parts of the path, so they are checked before it is put together.
    if (!pelmora::is_valid_cloud_id(id) || !one_of(action, kMarkActions)) return core::unexpected(K::InvalidOrigin);
    // Id X with "shown" becomes a POST to care/X/shown with an empty JSON object as its body. The
    // reader ignores the answer's content.
    return ask(c, "POST", "care/" + id + "/" + action, std::string("{}"),
               [](const nlohmann::json&) -> pelmora::ClientResult<void> { return {}; });
  });
}

Res<pelmora::TodayScene> scene_today(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) {
    return ask(c, "GET", "secretary/today", std::nullopt, &pelmora::read_today_scene);
  });
}

}  // namespace

// The quoted argument names are the keys the caller sends, and their order follows the functions'
// parameters.
void register_scene_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("pet_get", &pet_get, ws, secrets);
  t.task("pet_set", &pet_set, ws, secrets, arg<PetChange>("change"));
  t.task("scene_choice", &scene_choice, ws, secrets);
  t.task("scene_set_choice", &scene_set_choice, ws, secrets, arg<std::string>("scene"));
  t.task("scene_mark", &scene_mark, ws, secrets, arg<std::string>("id"), arg<std::string>("action"));
  t.task("scene_today", &scene_today, ws, secrets);
}

}  // namespace studio
