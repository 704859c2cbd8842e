/*
 * Joins the compiled-in setup checklist with the person's stored answers and with facts about this
 * PC to form the setup view, and stores new answers. For a view, facts that several items need are
 * gathered once, each item's id then selects its status rule, and stages get their recommended and
 * chosen scenarios. What depends on the machine comes through SetupSources, so the same rules run
 * over substituted facts. Recording works on copies in memory and writes at the end, so a refused
 * scenario leaves the stored state as it was.
 */
#include "context/signin/setup_checklist.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "context/common/access.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/comfy_setting.hpp"
#include "context/localai/engine_page.hpp"
#include "context/brand/fix_memory_switch.hpp"
#include "context/localai/gpu_advice.hpp"
#include "context/localai/image_route.hpp"
#include "context/templates/library_templates.hpp"
#include "context/localai/local_ai.hpp"
#include "context/localai/manifest_tools.hpp"
#include "context/common/settings.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/log.hpp"
#include "lib/errors/workspace.hpp"
#include "models/endpoint.hpp"
#include "models/state.hpp"
#include "records/embedded_documents.hpp"
#include "template/cache.hpp"
#include "tools/manifest.hpp"
#include "workspace/brand_book.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using setup::Checklist;
using setup::Item;
using setup::ItemView;
using setup::SetupState;

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// A group may be listed by several stages; one advanced stage among them is enough to make it
// advanced.
bool group_is_advanced(const Checklist& checklist, std::string_view group) {
  return std::any_of(checklist.stages.begin(), checklist.stages.end(),
                     [&](const setup::Stage& s) { return s.advanced && contains(s.groups, group); });
}

// Empty without a cloud context or when the scope cannot be built. Items that need a brand read
// that as "after_sign_in".
std::optional<std::string> brand_scope(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return std::nullopt;
  auto scope = tmpl::build_cache_scope(ctx->server, ctx->tenant_id, ctx->brand_id);
  if (!scope) return std::nullopt;
  return scope->scope_key;
}

// Gathered once per view and handed to every item, so that items asking about the same thing agree
// and the feature probes are not repeated.
struct Facts {
  bool signed_in = false;
  std::optional<std::string> scope;
  std::optional<LocalFeatureFacts> cutout;
  std::optional<LocalFeatureFacts> vision;
  ComfySetting comfy;
};

struct Status {
  std::string status;
  std::optional<std::string> reason;
};

Status done_or(bool done, std::string otherwise = "todo") { return {done ? "done" : std::move(otherwise), {}}; }

Status feature_item_status(const std::optional<LocalFeatureFacts>& feature) {
  if (!feature) return {"todo", {}};
  if (feature->state == "ready") return {"done", {}};
  if (feature->verdict_status == "unavailable") return {"unavailable", feature->verdict_reason};
  if (feature->state == "failed" && feature->error) return {"todo", feature->error};
  return {"todo", {}};
}

// One provider is enough, but it must pass all three tests: enabled, an endpoint that normalizes,
// and a key stored for that normalized endpoint. A provider that fails one is passed over, not
// reported.
bool providers_ready(const workspace::Workspace& ws, const Secrets& secrets) {
  for (const auto& p : models::load_cloud_providers(ws)) {
    if (!p.enabled) continue;
    auto endpoint = models::normalize_model_endpoint(p.endpoint);
    if (!endpoint) continue;
    auto key = models::read_model_key(secrets, *endpoint);
    if (key && *key) return true;
  }
  return false;
}

Status fonts_status(const workspace::Workspace& ws, const SetupSources& sources) {
  auto fonts = sources.fonts(ws);
  if (!fonts) return {"todo", std::string(ipc::ipc_error_code(fonts.error()))};
  if (fonts->empty()) return {"not_needed", {}};
  const bool missing = std::any_of(fonts->begin(), fonts->end(),
                                   [](const FontStatus& f) { return f.state == "missing" || f.state == "corrupt"; });
  return done_or(!missing);
}

Status library_templates_status(const workspace::Workspace& ws, const Facts& facts) {
  const auto listed = read_library_templates(ws);
  // Comes before the sign-in checks: with no templates listed there is nothing to install, so a
  // signed-out person sees "not_needed" and not "after_sign_in".
  if (listed.empty()) return {"not_needed", {}};
  auto ctx = current_cloud_context(ws);
  if (!ctx) return {"after_sign_in", {}};
  auto scope = tmpl::build_cache_scope(ctx->server, ctx->tenant_id, ctx->brand_id);
  if (!scope || !facts.scope) return {"after_sign_in", {}};
  for (const auto& [id, record] : listed)
    if (!is_template_installed(ws, *scope, id)) return {"todo", {}};
  return {"done", {}};
}

// Maps an item's id to its rule. The ids are plain text that must match the checklist document:
// one without a branch here falls through to "info" and can never become "done". Reads that fail
// mostly count as not done, so the view can still be built.
Status item_status(const workspace::Workspace& ws, const Secrets& secrets, const Item& item, const Facts& f,
                   const SetupSources& sources) {
  const std::string& id = item.id;
  if (id == "sign_in") return done_or(f.signed_in);
  if (id == "brand") {
    auto row = workspace::read_selected_brand(ws);
    if (row && *row) return {"done", {}};
    return {f.signed_in ? "todo" : "after_sign_in", {}};
  }
  if (id == "folders") {
    auto settings = load_settings(ws);
    return done_or(settings && !settings->allowed_folders.empty());
  }
  if (id == "identity") {
    if (!f.scope) return {"after_sign_in", {}};
    return done_or(identity_logo_exists(ws, *f.scope));
  }
  if (id == "brand_book") {
    if (!f.scope) return {"after_sign_in", {}};
    auto row = workspace::read_brand_book(ws, *f.scope);
    return done_or(row && *row);
  }
  if (id == "fonts") return fonts_status(ws, sources);
  if (id == "library_templates") return library_templates_status(ws, f);
  if (id == "cloud_provider") return done_or(providers_ready(ws, secrets));
  if (id == "share") {
    if (!f.scope) return {"after_sign_in", {}};
    if (current_brand_role(ws) != "owner") return {"not_needed", {}};
    const auto providers = models::load_cloud_providers(ws);
    return done_or(std::any_of(providers.begin(), providers.end(), [](const auto& p) { return p.shared; }));
  }
  if (id == "local_cutout") return feature_item_status(f.cutout);
  if (id == "local_vision") return feature_item_status(f.vision);
  if (id == "image_engine") return done_or(sources.image_routes_ready(ws));
  if (id == "comfy_install") {
    if (f.comfy.mode == "installed") return {"done", {}};
    // Without a ComfyUI build for this PC the install cannot be offered, hence "unavailable". An
    // adopted ComfyUI does not count as installed here; "comfy_adopt" covers that mode.
    return {sources.machine_fit(ws).build ? "todo" : "unavailable", {}};
  }
  if (id == "comfy_adopt") return done_or(f.comfy.mode == "adopted");
  if (id == "comfy_models") {
    // Models matter once an engine is in place. Leaving here also spares the call to
    // models_advised, whose failure is shown as "after_sign_in". The item is done when no set is
    // advised any more.
    if (f.comfy.mode != "installed" && f.comfy.mode != "adopted") return {"not_needed", {}};
    auto advised = sources.models_advised(ws, secrets);
    if (!advised) return {"after_sign_in", {}};
    return done_or(!*advised);
  }
  if (id == "fix_memory_sync") {
    if (!f.scope) return {"after_sign_in", {}};
    auto stored = workspace::get_setting<FixSyncSetting>(ws, kFixMemorySwitchKey);
    return done_or(!(stored && *stored && !(*stored)->on));
  }
  if (id == "comfy_mcp") return {f.comfy.mode == "installed" && f.comfy.mcp ? "done" : "info", {}};
  return {"info", {}};
}

// Empty when the folder is unknown or holds no regular file of that name, so the view does not
// give a path that cannot be started. The error_code overload keeps a file system error from
// throwing.
std::optional<std::string> mcp_path_beside(const SetupSources& sources) {
  auto folder = sources.program_folder ? sources.program_folder() : std::nullopt;
  if (!folder) return std::nullopt;
  const auto path = *folder / "ondrix";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path.string();
}

std::optional<std::filesystem::path> running_program_folder() {
  std::error_code ec;
  // On Linux this link points at the running binary itself, so the folder is right whatever the
  // working directory or the name the program was started with.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

LocalFeatureFacts feature_facts(const LocalFeatureView& view) {
  LocalFeatureFacts facts;
  facts.state = view.state;
  // Narrows the verdict to two words: any status other than Unavailable becomes "available", and
  // feature_item_status tests for the first word only.
  facts.verdict_status = view.verdict.status == capability::VerdictStatus::Unavailable ? "unavailable" : "available";
  facts.verdict_reason = view.verdict.reason;
  facts.error = view.error;
  return facts;
}

SetupSources make_studio_sources() {
  SetupSources s;
  s.local_feature = [](const workspace::Workspace& ws, std::string_view feature) -> std::optional<LocalFeatureFacts> {
    return feature_facts(studio::local_feature_status(ws, feature));
  };
  s.machine_fit = this_pc_gpu_advice;
  s.image_routes_ready = [](const workspace::Workspace& ws) {
    const auto route = current_image_routes(ws);
    return route.generate.ready && route.edit.ready && route.cutout.ready;
  };
  s.models_advised = [](const workspace::Workspace& ws, const Secrets&) -> core::Result<bool, CommandError> {
    // PELMORA_TRY hands the overview's error to the caller, so "could not tell" stays distinct
    // from "nothing advised".
    auto overview = PELMORA_TRY(image_engines_overview(ws));
    return std::any_of(overview.recommendations.begin(), overview.recommendations.end(),
                       [](const SetRecommendation& r) { return r.kind == "recommended"; });
  };
  s.fonts = [](const workspace::Workspace& ws) { return font_statuses(tools::load_tools_manifest(), tool_dirs(ws)); };
  s.program_folder = running_program_folder;
  s.set_local_feature = [](AppHandle& app, const workspace::Workspace&, std::string_view feature,
                           bool on) -> core::Result<void, CommandError> { return set_local_feature(app, feature, on); };
  s.install_fonts = setup_fonts_step;
  s.install_library_templates = setup_library_templates;
  return s;
}

}  // namespace

const SetupSources& studio_setup_sources() {
  // Built on the first call and shared afterwards. Initialization of a function-local static is
  // thread-safe, and the returned reference stays valid until the program exits.
  static const SetupSources sources = make_studio_sources();
  return sources;
}

setup::Checklist setup_checklist() {
  auto doc = pjson::from_text<setup::Checklist>(setup_checklist_text());
  if (!doc) {
    core::log::error("studio_lib::commands::setup", "the setup checklist is valid JSON: {}", doc.error().text());
    std::fputs("the setup checklist is valid JSON\n", stderr);
    // The text is part of the program, so a parse failure is a build mistake that no caller could
    // recover from. It is logged and also printed to stderr before the abort.
    std::abort();
  }
  return std::move(*doc);
}

setup::SetupState load_setup_state(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<SetupState>(ws, kSetupStateKey);
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

// Example: an item that is on by default, in an advanced group, is not chosen while nothing is
// stored for it. Once choices holds true for its id it is chosen, because the stored answer is
// looked up before the default and the stage.
bool is_item_chosen(const Checklist& checklist, const SetupState& state, const Item& item) {
  if (item.kind == "required") return true;
  if (auto it = state.choices.find(item.id); it != state.choices.end()) return it->second;
  if (!item.default_on) return false;
  return !group_is_advanced(checklist, item.group);
}

// Tests that a session secret exists, not that the server still accepts it; no request is made.
// The secret belongs to the server address, so changing the address in the settings can turn this
// false.
bool is_signed_in(const workspace::Workspace& ws, const Secrets& secrets) {
  auto settings = load_settings(ws);
  if (!settings) return false;
  auto token = secrets.get(session_secret_key(settings->server_url));
  return token && token->has_value();
}

std::vector<ItemView> setup_item_states(const workspace::Workspace& ws, const Secrets& secrets,
                                        const Checklist& checklist, const SetupState& state,
                                        const SetupSources& sources) {
  Facts facts;
  facts.signed_in = is_signed_in(ws, secrets);
  facts.scope = brand_scope(ws);
  facts.vision = sources.local_feature(ws, "vision");
  facts.cutout = sources.local_feature(ws, "cutout");
  facts.comfy = load_comfy_setting(ws);
  std::vector<ItemView> out;
  out.reserve(checklist.items.size());
  for (const Item& item : checklist.items) {
    ItemView view;
    view.item = item;
    auto status = item_status(ws, secrets, item, facts, sources);
    view.status = std::move(status.status);
    view.reason = std::move(status.reason);
    view.chosen = is_item_chosen(checklist, state, item);
    view.advanced = group_is_advanced(checklist, item.group);
    // Nothing is new until setup has been finished once, since in a first run everything would be.
    // Afterwards, with version_seen 2, an item since 3 is new and one since 2 is not.
    view.is_new = state.finished && state.version_seen < item.since;
    out.push_back(std::move(view));
  }
  return out;
}

setup::SetupView setup_checklist_view(const workspace::Workspace& ws, const Secrets& secrets,
                                      const SetupSources& sources) {
  Checklist checklist = setup_checklist();
  const SetupState state = load_setup_state(ws);
  setup::SetupView view;
  view.items = setup_item_states(ws, secrets, checklist, state, sources);

  const auto fit = sources.machine_fit(ws);
  view.machine.tier = fit.tier;
  view.machine.notes_fa = fit.advice;
  // A tier the catalog does not know leaves the title and scenario at their defaults; the tier id
  // and the advice are still shown.
  if (const auto* tier = imageai::find_tier(imageai::image_engines_catalog(), fit.tier)) {
    view.machine.title_fa = tier->title_fa;
    view.machine.scenario_fa = tier->scenario_fa;
  }

  for (auto& stage : checklist.stages) {
    setup::StageView sv;
    sv.id = stage.id;
    sv.title = stage.title;
    sv.lead = stage.lead;
    sv.groups = stage.groups;
    sv.advanced = stage.advanced;
    std::optional<std::string> recommended;
    // The first match in document order wins, and "*" matches any tier. A "*" scenario placed
    // before one naming this PC's tier therefore hides it. With no match the stage's first
    // scenario is recommended.
    for (const auto& sc : stage.scenarios)
      if (contains(sc.recommended_for, "*") || contains(sc.recommended_for, fit.tier)) {
        recommended = sc.id;
        break;
      }
    if (!recommended && !stage.scenarios.empty()) recommended = stage.scenarios.front().id;
    const auto stored = state.scenarios.find(stage.id);
    // A stored scenario counts only while the stage still has it, so an id dropped from the
    // checklist falls back to the recommendation. An advanced stage gets no fallback: nothing is
    // chosen there until the person picks.
    const bool stored_known = stored != state.scenarios.end() &&
                              std::any_of(stage.scenarios.begin(), stage.scenarios.end(),
                                          [&](const setup::Scenario& sc) { return sc.id == stored->second; });
    if (stored_known) {
      sv.chosen = stored->second;
    } else if (!stage.advanced) {
      sv.chosen = recommended;
    }
    // Moves the scenarios out of the checklist, so this has to follow the lookups above that read
    // them. `recommended` is a copy of the id and survives the move.
    for (auto& sc : stage.scenarios) {
      const bool is_recommended = recommended && sc.id == *recommended;
      sv.scenarios.push_back({std::move(sc), is_recommended});
    }
    view.stages.push_back(std::move(sv));
  }
  view.mcp_path = mcp_path_beside(sources);
  view.version = checklist.version;
  view.version_seen = state.version_seen;
  view.first_run = !state.finished;
  view.groups = std::move(checklist.groups);
  return view;
}

core::Result<void, CommandError> record_setup_choices(const workspace::Workspace& ws,
                                                      const std::map<std::string, bool>& choices,
                                                      const std::map<std::string, std::string>& scenarios) {
  const Checklist checklist = setup_checklist();
  SetupState state = load_setup_state(ws);
  std::map<std::string, bool> merged = choices;
  std::optional<EngineChoice> route;
  // Walks the checklist's stages, not the caller's map: a stage id the checklist lacks is ignored,
  // while an unknown scenario of a known stage refuses the whole call. The refusal is harmless at
  // this point because only local copies have changed.
  for (const auto& stage : checklist.stages) {
    const auto wanted = scenarios.find(stage.id);
    if (wanted == scenarios.end()) continue;
    const auto found = std::find_if(stage.scenarios.begin(), stage.scenarios.end(),
                                    [&](const setup::Scenario& sc) { return sc.id == wanted->second; });
    if (found == stage.scenarios.end()) return refusal(CommandError(ipc::IpcError::SetupInvalid));
    // The scenario overrides the caller's own choice, and a later stage overrides an earlier one.
    // With choices {fonts: true} and a scenario setting fonts to false, false is stored.
    for (const auto& [item, on] : found->items) merged[item] = on;
    // The first chosen scenario with a route, in stage order, decides it; routes of later stages
    // are ignored.
    if (!route && found->route) route = found->route;
    state.scenarios[stage.id] = found->id;
  }
  // Keeps only ids the checklist has. Items not mentioned in this call keep their earlier stored
  // choice, and a required item is stored as true whatever was sent.
  for (const Item& item : checklist.items) {
    const auto it = merged.find(item.id);
    if (it == merged.end()) continue;
    state.choices[item.id] = item.kind == "required" ? true : it->second;
  }
  // Ends the first run and, by raising version_seen, clears the "new" mark of the items this
  // checklist version already has.
  state.finished = true;
  state.version_seen = checklist.version;

  std::vector<std::pair<std::string, std::string>> rows;
  if (route) rows.emplace_back(std::string(kEngineChoiceKey), pjson::to_text(*route));
  // Looked up in this call's merged choices, not in the stored state, so a call that does not
  // mention the item leaves the existing switch untouched.
  if (auto fix = merged.find("fix_memory_sync"); fix != merged.end())
    rows.emplace_back(std::string(kFixMemorySwitchKey), pjson::to_text(FixSyncSetting{fix->second}));
  // The state goes in the same batch as the route and the switch, so setup is not recorded as
  // finished without the settings that belong to it.
  rows.emplace_back(std::string(kSetupStateKey), pjson::to_text(state));
  if (auto stored = workspace::set_setting_texts(ws, rows); !stored)
    return refusal(workspace_error_to_ipc(stored.error()));
  return {};
}

}  // namespace studio
