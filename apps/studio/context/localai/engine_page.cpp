/*
 * Turns the image model catalogue, a probe of the PC's hardware and the brand's stored licence
 * answers into two results: the engine page and a shorter update overview. The page path reduces
 * the probe to one graphics card, takes tier advice for it, then builds, sorts and marks one view
 * per model set. The overview is built on a finished page, so both agree on which sets fit and
 * which licences allow them, and it adds the ComfyUI setting and recent photo work. The entry
 * points without a machine argument share one probe result kept for the whole process.
 */
#include "context/localai/engine_page.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>

#include "context/common/cloud_context.hpp"
#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_setting.hpp"
#include "core/text.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/photo.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

// Compared with <=, so a card reporting 2047 MB is passed over and one reporting 2048 MB is the
// smallest that counts.
constexpr std::uint64_t kSmallestCardMb = 2047;

// Reads the digits before the first dot: "551.86" gives 551, and "551" without a dot gives the
// same. from_chars accepts no leading "+", so one is stripped first. The whole piece must be
// consumed, so "551b", an empty piece or a number too large for 32 bits gives no value rather than
// a partial one.
std::optional<std::uint32_t> driver_major(const std::optional<std::string>& driver) {
  if (!driver) return std::nullopt;
  std::string_view text(*driver);
  text = text.substr(0, text.find('.'));
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whole text must be a number: "8.6" gives 8.6, while "8.6 " with a trailing space gives no
// value. from_chars ignores the locale, so the decimal point is read the same on every PC.
std::optional<float> compute_capability(const std::optional<std::string>& compute) {
  if (!compute || compute->empty()) return std::nullopt;
  float value = 0;
  const char* begin = compute->data();
  const char* end = begin + compute->size();
  const auto [at, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

// Other shares the text "none", which set_view reads as having no usable card: such a card fits no
// set, however much memory it has.
std::string vendor_text(capability::GpuVendor vendor) {
  switch (vendor) {
    case capability::GpuVendor::Nvidia: return "nvidia";
    case capability::GpuVendor::Amd: return "amd";
    case capability::GpuVendor::Intel: return "intel";
    case capability::GpuVendor::Other: break;
  }
  return "none";
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Sort key for SetView::place; a lower rank is shown earlier, and any unrecognised text sorts with
// "other".
int place_rank(std::string_view place) { return place == "recommended" ? 0 : place == "optional" ? 1 : 2; }

SetView set_view(const imageai::Catalog& catalog, const imageai::ModelSet& set, const imageai::Tier& tier,
                 const GpuSummary& machine, const imageai::Situation& situation) {
  SetView view;
  view.id = set.id;
  view.title_fa = set.title_fa;
  view.benefit_fa = set.benefit_fa;
  view.tasks = set.tasks;
  view.models = set.models;
  view.bytes = imageai::set_download_bytes(catalog, set);
  view.min_vram_gb = set.min_vram_gb;
  // A set listed in both tiers' lists counts as recommended, because that list is tested first.
  view.place = contains(tier.recommended, set.id) ? "recommended" : contains(tier.optional, set.id) ? "optional" : "other";
  // The half gigabyte allows for cards that report slightly less than their nominal size. For a
  // set needing 8 GB, 7.6 GB passes (8.1 >= 8) and 7.4 GB does not (7.9 < 8).
  view.fits = machine.vendor != "none" && machine.vram_gb + 0.5F >= static_cast<float>(set.min_vram_gb);
  // One gated model is enough to mark the whole set; an id the catalogue does not know counts as
  // not gated.
  view.gated = std::any_of(set.models.begin(), set.models.end(), [&](const std::string& id) {
    const imageai::Model* model = imageai::find_model(catalog, id);
    return model != nullptr && model->gated;
  });
  view.verdict = imageai::licences_for_models(catalog, set, situation);
  for (const std::string& id : imageai::set_licence_ids(catalog, set)) {
    const auto it = catalog.licences.find(id);
    if (it == catalog.licences.end()) continue;
    view.licences.push_back({id, it->second.name, it->second.url, it->second.clauses_fa});
  }
  return view;
}

// A task without a label here is shown by its raw id, so a new catalogue task still yields text.
std::string task_label(std::string_view task) {
  if (task == "generate") return "ساخت پس‌زمینه";
  if (task == "edit_mask") return "اصلاح بخشی از تصویر";
  if (task == "cutout") return "حذف پس‌زمینه";
  return std::string(task);
}

// The person's recent photo work per task, most used first (equal counts by name).
std::vector<std::string> tasks_by_use(const workspace::Workspace& ws, std::string_view scope) {
  // The map iterates in name order, which is what later gives equal counts their order by name.
  std::map<std::string, int> counts;
  auto sessions = workspace::list_photo_sessions(ws, scope, 30);
  // A failed read, here or for a single session's attempts, gives an empty list instead of partial
  // counts. The overview then still succeeds, but offers no upgrades.
  if (!sessions) return {};
  for (const auto& session : *sessions) {
    auto attempts = workspace::list_photo_attempts(ws, scope, session.id);
    if (!attempts) return {};
    for (const auto& attempt : *attempts) {
      // Attempt kinds are translated to catalogue task names so they can be matched against a
      // set's tasks. Kinds not named here are not counted.
      if (attempt.kind == "edit") ++counts["edit_mask"];
      else if (attempt.kind == "recut") ++counts["cutout"];
      else if (attempt.kind == "generate" || attempt.kind == "regenerate") ++counts["generate"];
    }
  }
  std::vector<std::pair<std::string, int>> ordered(counts.begin(), counts.end());
  // Must stay stable to keep the map's name order on ties: cutout 2, edit_mask 5, generate 2
  // becomes edit_mask, cutout, generate.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (auto& [task, n] : ordered) out.push_back(task);
  return out;
}

}  // namespace

GpuSummary gpu_summary(const capability::MachineSnapshot& machine) {
  GpuSummary out;
  // Filled before the card is chosen, so a PC with no qualifying card still reports its memory
  // while the card fields keep their defaults.
  out.ram_gb = static_cast<float>(machine.ram_total_mb) / 1024.0F;
  const capability::GpuInfo* chosen = nullptr;
  for (const auto& gpu : machine.gpus) {
    if (gpu.dedicated_mb <= kSmallestCardMb) continue;
    const bool nvidia = gpu.vendor == capability::GpuVendor::Nvidia;
    if (chosen == nullptr) {
      chosen = &gpu;
      continue;
    }
    const bool chosen_nvidia = chosen->vendor == capability::GpuVendor::Nvidia;
    // Vendor outranks memory: a 4096 MB NVIDIA card replaces a 16384 MB AMD one, and the AMD card
    // cannot replace it back, since neither branch then applies. Memory is compared only when both
    // cards are NVIDIA or neither is.
    if (nvidia && !chosen_nvidia) chosen = &gpu;
    else if (nvidia == chosen_nvidia && gpu.dedicated_mb >= chosen->dedicated_mb) chosen = &gpu;
  }
  if (chosen == nullptr) return out;
  out.gpu = chosen->name;
  out.vendor = vendor_text(chosen->vendor);
  out.driver = driver_major(chosen->driver);
  out.compute = compute_capability(chosen->compute);
  out.vram_gb = static_cast<float>(chosen->dedicated_mb) / 1024.0F;
  return out;
}

// Concurrent first callers wait until the one probe has finished. The reference stays valid for
// the rest of the process, and hardware changes are not seen until a restart. If the probe throws,
// call_once leaves the flag unset and the next call tries again.
const capability::MachineSnapshot& this_pc_machine() {
  static std::once_flag once;
  static capability::MachineSnapshot machine;
  std::call_once(once, [] { machine = capability::probe_machine(std::filesystem::temp_directory_path()); });
  return machine;
}

// A failed read and a setting never stored look the same to the caller: both give a default
// Situation, so the page can still be built.
imageai::Situation read_licence_situation(const workspace::Workspace& ws, std::string_view scope_key) {
  auto stored = workspace::get_setting<imageai::Situation>(ws, std::string(kLicenceSituationPrefix) + std::string(scope_key));
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

core::Result<void, CommandError> check_licence_situation(const imageai::Situation& situation) {
  const auto& vendors = situation.vendor_licences;
  // all_of is true for an empty list, so a situation naming no vendor is accepted.
  const bool known = std::all_of(vendors.begin(), vendors.end(), [](const std::string& v) { return v == "bfl" || v == "qwen"; });
  if (vendors.size() > 2 || !known) return refusal(ipc::IpcError::LicenceSituationInvalid);
  return {};
}

core::Result<void, CommandError> store_licence_situation(const workspace::Workspace& ws, std::string_view scope_key,
                                                         const imageai::Situation& situation) {
  // Checked before writing, so a refused situation leaves the stored one untouched. The key is
  // built exactly as in read_licence_situation; the two must change together.
  if (auto ok = check_licence_situation(situation); !ok) return ok;
  auto stored = workspace::set_setting(ws, std::string(kLicenceSituationPrefix) + std::string(scope_key), situation);
  if (!stored) return refusal(workspace_error_to_ipc(stored.error()));
  return {};
}

std::vector<std::string> complete_set_ids(const std::vector<imageai::ModelSet>& sets,
                                          const std::vector<std::string>& installed_models) {
  std::vector<std::string> out;
  if (installed_models.empty()) return out;
  for (const auto& set : sets) {
    // The emptiness test is needed because all_of is true for an empty list; without it a set
    // naming no models would count as installed.
    if (!set.models.empty() && std::all_of(set.models.begin(), set.models.end(), [&](const std::string& m) { return contains(installed_models, m); }))
      out.push_back(set.id);
  }
  return out;
}

// The steps depend on each other: the card summary feeds the tier advice, the tier decides each
// set's place, and the sort comes before the questions are gathered so that these follow the
// displayed order.
EnginesView engines_view_of(const imageai::Catalog& catalog, const capability::MachineSnapshot& machine,
                            const imageai::Situation& situation, const std::vector<std::string>& installed_models) {
  EnginesView view;
  view.catalog_version = catalog.version;
  view.checked = catalog.checked;
  view.machine = gpu_summary(machine);
  view.situation = situation;
  const imageai::TierAdvice advice = imageai::gpu_advice(catalog, view.machine);
  const imageai::Tier* tier = imageai::find_tier(catalog, advice.tier);
  // Static because only its address is kept. The fallback runs from the advised tier to the
  // catalogue's first tier to this empty one, so tier is never null below.
  static const imageai::Tier kNoTier{};
  if (tier == nullptr) tier = catalog.tiers.empty() ? &kNoTier : &catalog.tiers.front();
  view.tier = TierView{tier->id, tier->title_fa, tier->scenario_fa, advice.advice, std::nullopt};
  // Advice naming a build the catalogue lacks leaves the build empty, the same as no build advice.
  if (advice.build) {
    if (const imageai::Build* build = imageai::find_build(catalog, *advice.build))
      view.tier.build = BuildView{build->id, build->version, build->bytes, build->experimental, build->note_fa};
  }
  for (const auto& set : catalog.sets) view.sets.push_back(set_view(catalog, set, *tier, view.machine, situation));
  // Orders by place, then puts fitting sets first within a place. Stability keeps catalogue order
  // among the rest, so a fitting optional set still comes after a recommended one that does not
  // fit.
  std::stable_sort(view.sets.begin(), view.sets.end(), [](const SetView& a, const SetView& b) {
    if (place_rank(a.place) != place_rank(b.place)) return place_rank(a.place) < place_rank(b.place);
    return a.fits && !b.fits;
  });
  for (const SetView& set : view.sets) {
    // Several sets may wait on the same licence question; it is listed once, at its first
    // appearance.
    if (const auto* ask = std::get_if<imageai::VerdictNeedsAnswer>(&set.verdict); ask && !contains(view.questions, ask->question))
      view.questions.push_back(ask->question);
  }
  const auto complete = complete_set_ids(catalog.sets, installed_models);
  for (SetView& set : view.sets) set.installed = contains(complete, set.id);
  return view;
}

core::Result<EnginesView, CommandError> image_engines_page_on(const workspace::Workspace& ws,
                                                              const capability::MachineSnapshot& machine) {
  auto context = current_cloud_context(ws);
  if (!context) return refusal(context.error());
  // The licence answers are stored per brand, so the key combines origin, tenant and brand;
  // without it there is no situation to read and the page is refused.
  auto scope = build_scope_key(context->origin, context->tenant_id, context->brand_id);
  if (!scope) return refusal(ipc::IpcError::BrandUnavailable);
  return engines_view_of(imageai::image_engines_catalog(), machine, read_licence_situation(ws, *scope),
                         installed_catalog_models(ws));
}

core::Result<EnginesView, CommandError> image_engines_page(const workspace::Workspace& ws) {
  return image_engines_page_on(ws, this_pc_machine());
}

// The result has at least one part, since the loop stores before testing for the end: "0.3.10-2"
// gives 0, 3, 10, 2; "1..2" gives 1, 0, 2; empty text gives a single 0. A part too large for 64
// bits also becomes 0.
std::vector<std::uint64_t> version_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto cut = text.find_first_of(".-");
    std::string_view piece = text.substr(0, cut);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    parts.push_back(!piece.empty() && ec == std::errc() && end == piece.data() + piece.size() ? value : 0);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return parts;
}

bool version_older(std::string_view installed, std::string_view catalog) {
  const auto clean = [](std::string_view text) {
    text = core::trim_white_space(text);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return version_parts(text);
  };
  auto a = clean(installed);
  auto b = clean(catalog);
  const std::size_t n = std::max(a.size(), b.size());
  // Padding is needed because vector comparison ranks a shorter prefix lower: without it "1.2"
  // would be older than "1.2.0". Parts compare as numbers, so "0.3.9" is older than "0.3.10".
  a.resize(n, 0);
  b.resize(n, 0);
  return a < b;
}

// The build id may itself contain dashes but the version may not: "a-b-1.2" gives "a-b" and "1.2".
// A dash at either end that would leave one side empty gives no value.
std::optional<std::pair<std::string, std::string>> build_of_folder(std::string_view name) {
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  return std::pair{std::string(name.substr(0, dash)), std::string(name.substr(dash + 1))};
}

core::Result<EnginesOverview, CommandError> image_engines_overview_on(const workspace::Workspace& ws,
                                                                      const capability::MachineSnapshot& machine) {
  auto scope = current_brand_scope(ws);
  if (!scope) return refusal(scope.error());
  auto page = image_engines_page_on(ws, machine);
  if (!page) return refusal(page.error());
  const imageai::Catalog& catalog = imageai::image_engines_catalog();
  EnginesOverview out;
  out.catalog_version = page->catalog_version;
  out.checked = page->checked;

  const ComfySetting setting = load_comfy_setting(ws);
  if (setting.mode == "installed" && !setting.comfy_dir.empty()) {
    // The folder named after the build lies two levels above the ComfyUI directory: for
    // "x/cuda-1.2/a/b" the name read is "cuda-1.2".
    const std::filesystem::path two_up = std::filesystem::path(setting.comfy_dir).parent_path().parent_path();
    if (auto named = build_of_folder(two_up.filename().string())) {
      const imageai::Build* build = imageai::find_build(catalog, named->first);
      // No update is offered when the folder name does not split, the build is unknown to the
      // catalogue, or the installed version is equal or newer.
      if (build != nullptr && version_older(named->second, build->version))
        out.comfyui = ComfyUpdate{build->id, named->second, build->version, build->bytes};
    }
  }
  if (setting.mode == "adopted") {
    std::string note = "ComfyUI خود شما را استودیو به‌روز نمی‌کند. ";
    const ComfyView view = comfy_view(ws);
    // The warning is recognised by its Persian wording, in two spellings, so rewording it where
    // comfy_view makes it would stop it from being found here. The first match is appended to the
    // note; without one the note says the engine is compatible.
    const auto older = std::find_if(view.warnings_fa.begin(), view.warnings_fa.end(), [](const std::string& w) {
      return w.find("قدیمی‌تر است") != std::string::npos || w.find("قدیمیتر است") != std::string::npos;  // spelling: data
    });
    note += older != view.warnings_fa.end() ? *older : std::string("با گردش‌کار‌های استودیو سازگار است.");
    out.adopted_fa = std::move(note);
  }

  const std::vector<std::string> installed_models = installed_catalog_models(ws);
  out.installed_sets = complete_set_ids(catalog.sets, installed_models);
  const std::vector<std::string> used = tasks_by_use(ws, *scope);
  // Walks the page's sorted sets, so recommended ones come out before upgrades.
  for (const SetView& set : page->sets) {
    // Only a verdict of allowed passes; a set still waiting for a licence answer is left out as
    // well.
    if (!set.fits || !std::holds_alternative<imageai::VerdictAllowed>(set.verdict) || contains(out.installed_sets, set.id))
      continue;
    SetRecommendation rec{set.id, set.title_fa, set.benefit_fa, 0, "", ""};
    for (const std::string& id : set.models) {
      const imageai::Model* model = imageai::find_model(catalog, id);
      // Counts only what remains to be downloaded: with models of 6 GB and 2 GB and the first
      // installed, the figure is 2 GB.
      if (model != nullptr && !contains(installed_models, id)) rec.bytes += model->bytes;
    }
    if (set.place == "optional") {
      // The used list runs from most to least used, so the first match is the most used task this
      // set serves, and it is the one named in the reason. With no matching photo work an optional
      // set is not suggested.
      const auto task = std::find_if(used.begin(), used.end(), [&](const std::string& t) { return contains(set.tasks, t); });
      if (task == used.end()) continue;
      rec.kind = "upgrade";
      rec.why_fa = "بیشتر از «" + task_label(*task) + "» استفاده می‌کنید؛ این مجموعه همان کار را بهتر انجام می‌دهد.";
    } else if (set.place == "recommended") {
      rec.kind = "recommended";
      rec.why_fa = "پیشنهاد استودیو برای توان این رایانه.";
    } else {
      continue;
    }
    out.recommendations.push_back(std::move(rec));
  }
  return out;
}

core::Result<EnginesOverview, CommandError> image_engines_overview(const workspace::Workspace& ws) {
  return image_engines_overview_on(ws, this_pc_machine());
}

}  // namespace studio
