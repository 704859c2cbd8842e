// The ComfyUI page's view and the small rules it is made of.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "context/localai/comfy_engine.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "imageai/catalog.hpp"
#include "imageai/profiles.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kObjectInfoTimeLimit{10};
// 64 MiB, that is 67108864 bytes.
constexpr std::size_t kObjectInfoBodyCap = std::size_t{64} << 20;

const char* const kWarnAdopted =
    "این ComfyUI مال خود شماست: گره\u200cهای سفارشی\u200cاش کد خودشان را اجرا می\u200cکنند. استودیو آن را فقط روی "
    "همین رایانه روشن می\u200cکند و اگر خودتان روشنش کرده باشید، هرگز خاموشش نمی\u200cکند.";
const char* const kWarnGone = "پوشهٔ ComfyUI انتخاب\u200cشده دیگر پیدا نمی\u200cشود؛ دوباره انتخابش کنید.";
const char* const kWarnNoPython =
    "پایتون این نصب پیدا نشد؛ استودیو نمی\u200cتواند روشنش کند، ولی اگر خودتان روشنش کنید به آن وصل می\u200cشود.";
// This text and the next one fill the "{}" in the two warnings about a broken Python, so each must
// read as the middle of that sentence.
const char* const kTorchProblem = "PyTorch ندارد";
const char* const kPackageProblem = "بسته\u200cهای پایتونش با ComfyUI نمی\u200cخواند ({})";
const char* const kWarnBrokenRepairable =
    "پایتونِ این ComfyUI {} و به همین دلیل روشن نمی\u200cشود. «تعمیر موتور» بسته\u200cها را طبق فایل\u200cهای خود این "
    "نصب دوباره می\u200cگذارد (ممکن است چند گیگابایت دانلود شود).";
const char* const kWarnBrokenNotRepairable =
    "پایتونِ این ComfyUI {} و به همین دلیل روشن نمی\u200cشود؛ فایل نسخه\u200cهای این نصب پیدا نشد. خودتان "
    "بسته\u200cها را نصب کنید یا ComfyUI تازه\u200cای با «نصب» بگذارید.";
// Takes three values in this order: the version, the titles of the workflows it is too old for,
// and one of the two advice sentences below.
const char* const kWarnOld =
    "این ComfyUI (نسخهٔ {}) از نسخه\u200cای که این گردش\u200cکار\u200cها با آن آزموده شده\u200cاند قدیمی\u200cتر است: {}. {}";
const char* const kAdviceInstalled = "با «بررسی به\u200cروزرسانی» نسخهٔ تازه را کنار همین نصب کنید.";
const char* const kAdviceOther = "استودیو ComfyUI خود شما را به\u200cروز نمی\u200cکند؛ اگر خواستید خودتان به\u200cروزش کنید.";
const char* const kListComma = "، ";

// Each "{}" of `pattern` in turn replaced by the next value.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Near the end compare looks at the one character left, so nothing is read past the pattern.
    // With one value, "a {} b {}" becomes "a x b {}": surplus placeholders stay. Inserted text is
    // not scanned again, so a "{}" inside a value is kept.
    if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += between;
    out += parts[i];
  }
  return out;
}

// Splits at dots and dashes: "v0.3.40" gives 0, 3, 40 and "0.3.40-rc1" gives 0, 3, 40, 0. The
// result has at least one part; an empty text gives a single 0.
std::vector<std::uint64_t> version_parts(std::string_view text) {
  text = core::trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find_first_of(".-", start);
    const std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint64_t n = 0;
    const auto [at, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A part that is not wholly a number, or is too large for 64 bits, counts as 0, so "40a" is 0
    // and not 40.
    if (ec != std::errc() || at != part.data() + part.size()) n = 0;
    parts.push_back(n);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Maps two folder names onto the names they share a meaning with, so that "unet" and
// "diffusion_models" compare equal, as do "clip" and "text_encoders". Other names stand for
// themselves.
std::string_view folder_alias(std::string_view kind) {
  if (kind == "unet") return "diffusion_models";
  if (kind == "clip") return "text_encoders";
  return kind;
}

std::optional<nlohmann::json> comfy_object_info(std::uint16_t port) {
  return comfy_get_json(port, "/object_info", kObjectInfoTimeLimit, kObjectInfoBodyCap);
}

// Reads system.comfyui_version from a stats answer. Each level is checked for presence and type,
// because the answer comes from another process; a gap at any level gives none.
std::optional<std::string> live_version_of(const nlohmann::json& stats) {
  if (!stats.is_object()) return std::nullopt;
  const auto system = stats.find("system");
  if (system == stats.end() || !system->is_object()) return std::nullopt;
  const auto version = system->find("comfyui_version");
  if (version == system->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

// Keeps the order of the ids and leaves out those the catalog does not know, so the result can be
// shorter than the input or empty.
std::vector<ComfyModelChoice> choices_of(const std::vector<std::string>& any_of) {
  const auto& catalog = imageai::image_engines_catalog();
  std::vector<ComfyModelChoice> out;
  for (const std::string& id : any_of)
    if (const auto* m = imageai::find_model(catalog, id)) out.push_back({m->id, m->file, m->bytes, m->licence});
  return out;
}

std::vector<std::string> custom_node_names(const fs::path& comfy_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error-code forms keep a missing or unreadable folder from throwing. Files and folders are
  // both listed.
  for (fs::directory_iterator it(comfy_dir / "custom_nodes", ec), end; !ec && it != end; it.increment(ec))
    names.push_back(core::utf8_lossy(it->path().filename().string()));
  // An error part-way gives an empty list, not a partial one.
  if (ec) return {};
  return names;
}

}  // namespace

std::string comfy_layout_name(imageai::ComfyLayout layout) {
  switch (layout) {
    case imageai::ComfyLayout::Portable:
      return "portable";
    case imageai::ComfyLayout::Desktop:
      return "desktop";
    case imageai::ComfyLayout::DesktopLegacy:
      return "desktop_legacy";
    case imageai::ComfyLayout::Manual:
      // Leaves the switch for the return below, which then also answers for a value outside the
      // enumeration.
      break;
  }
  return "manual";
}

ComfyPythonCheck comfy_python_check(const imageai::ComfyInstall& install) {
  ComfyPythonCheck check;
  const bool torch_missing = imageai::comfy_torch_missing(install);
  // With PyTorch missing, the package check is not run at all.
  check.broken = torch_missing || !imageai::check_comfy_requirements(install).empty();
  std::error_code ec;
  // What a repair needs depends on the problem: a file that pins PyTorch when that is missing,
  // otherwise the install's own requirements.txt. The answer is filled in for a working Python
  // too, so it means something only together with broken.
  check.repairable = torch_missing ? imageai::find_torch_pin_file(install).has_value()
                                   : fs::is_regular_file(install.comfy_dir / "requirements.txt", ec);
  return check;
}

bool comfy_version_older(std::string_view a, std::string_view b) {
  const auto x = version_parts(a);
  const auto y = version_parts(b);
  // Compares part by part as numbers, with 0 for parts the shorter version lacks. "0.3.9" is older
  // than "0.3.40" because 9 is below 40, and "1.0" and "1.0.0" are equal, so neither is older.
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint64_t p = i < x.size() ? x[i] : 0;
    const std::uint64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q;
  }
  return false;
}

bool same_model_folder(std::string_view a, std::string_view b) { return folder_alias(a) == folder_alias(b); }

std::optional<std::pair<std::string, std::string>> previous_comfy_version(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // The parent of a root folder is that root itself, so the equality tests stop the climb there.
  if (parent.empty() || parent == path) return std::nullopt;
  const fs::path build = parent.parent_path();
  if (build.empty() || build == parent) return std::nullopt;
  // The name is taken two levels above the path's own last part: "/s/engine-0.3.40/a/b" gives
  // "engine-0.3.40", split at its last dash into "engine" and "0.3.40".
  const std::string name = core::utf8_lossy(build.filename().string());
  const auto dash = name.rfind('-');
  if (name.empty() || dash == std::string::npos) return std::nullopt;
  return std::pair{name.substr(0, dash), name.substr(dash + 1)};
}

// Judges the workflows from model files on disk alone, for when no live answer is to be had. Files
// say nothing about nodes, so missing_nodes stays empty and ready means only that every model slot
// is filled.
std::vector<std::pair<std::string, imageai::WorkflowNeeds>> workflow_needs_from_files(
    const std::vector<imageai::ComfyModelFile>& files) {
  const auto& catalog = imageai::image_engines_catalog();
  std::vector<std::pair<std::string, imageai::WorkflowNeeds>> out;
  for (const auto& entry : imageai::workflow_manifests()) {
    imageai::WorkflowNeeds needs;
    for (const auto& slot : entry.manifest.slots) {
      // One of the slot's alternatives is enough. It must be known to the catalog, carry the exact
      // file name and lie in the matching folder, where the two alias pairs count as the same. A
      // slot without alternatives stays unfilled.
      const bool filled = std::any_of(slot.any_of.begin(), slot.any_of.end(), [&](const std::string& id) {
        const auto* model = imageai::find_model(catalog, id);
        return model != nullptr && std::any_of(files.begin(), files.end(), [&](const imageai::ComfyModelFile& f) {
                 return f.file == model->file && same_model_folder(f.folder, slot.folder);
               });
      });
      if (!filled) needs.missing_models.push_back({slot.folder, slot.any_of});
    }
    needs.ready = needs.missing_models.empty();
    out.emplace_back(entry.manifest.id, std::move(needs));
  }
  return out;
}

std::vector<std::string> other_custom_nodes(const std::vector<std::string>& names) {
  const auto& packs = imageai::image_engines_catalog().node_packs;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    // Python's cache folder and two files that come with ComfyUI itself are not additions by the
    // person.
    if (name == "__pycache__" || name == "example_node.py.example" || name == "websocket_image_save.py") continue;
    // Both sides are lowered, so a folder that differs from a catalog pack's title only in letter
    // case is still recognised as that pack.
    const std::string lower = core::lower_full(name);
    if (std::any_of(packs.begin(), packs.end(),
                    [&](const imageai::NodePack& p) { return core::lower_full(p.title) == lower; }))
      continue;
    out.push_back(name);
  }
  // Directory order is unspecified, so sorting keeps the list the same from one view to the next.
  std::sort(out.begin(), out.end());
  return out;
}

ComfyView comfy_view(const workspace::Workspace& ws) {
  const ComfySetting setting = load_comfy_setting(ws);
  // Can be none although a mode is stored, for instance when the folder is gone; the code below
  // handles the two separately.
  const auto install = configured_comfy_install(ws);
  ComfyView view;
  if (install) view.models = imageai::scan_comfy_models(*install);

  const RunningComfy running = find_running_comfy(ws, install);
  std::optional<std::uint16_t> live_port;
  if (const auto* studio = std::get_if<ComfyStudioRunning>(&running)) {
    view.running = "studio";
    live_port = studio->port;
    // For the studio's own process the stats need a request of their own, while an external one
    // was found with its stats already in hand.
    if (const auto stats = comfy_system_stats(studio->port)) view.live_version = live_version_of(*stats);
  } else if (const auto* external = std::get_if<ComfyExternalRunning>(&running)) {
    view.running = "external";
    live_port = external->port;
    view.live_version = live_version_of(external->stats);
  }
  view.port = live_port;

  std::optional<nlohmann::json> object_info;
  // Can fail even with a live port; checked_live then stays false and the files on disk are used
  // instead.
  if (live_port) object_info = comfy_object_info(*live_port);
  view.checked_live = object_info.has_value();

  std::vector<std::pair<std::string, imageai::WorkflowNeeds>> needs;
  // The live answer is preferred, since a running ComfyUI can tell about nodes as well as models.
  // With neither a live answer nor an install, the page gets no workflows.
  if (object_info) {
    for (const auto& entry : imageai::workflow_manifests())
      needs.emplace_back(entry.manifest.id, imageai::workflow_needs(entry, *object_info));
  } else if (install) {
    needs = workflow_needs_from_files(view.models);
  }
  for (auto& [id, need] : needs) {
    // Both branches above take their ids from the workflow manifests, which is why the entry is
    // used without a null test.
    const auto* entry = imageai::find_workflow(id);
    ComfyWorkflowState state;
    state.id = id;
    state.title_fa = entry->manifest.title_fa;
    state.purpose = entry->manifest.purpose;
    state.ready = need.ready;
    state.missing_nodes = std::move(need.missing_nodes);
    for (const auto& slot : need.missing_models) state.missing.push_back({slot.folder, choices_of(slot.any_of)});
    view.workflows.push_back(std::move(state));
  }

  const bool chosen = setting.mode == "adopted" || setting.mode == "installed";
  if (setting.mode == "adopted") view.warnings_fa.emplace_back(kWarnAdopted);
  // A choice is stored but leads to no install.
  if (chosen && !install) view.warnings_fa.emplace_back(kWarnGone);
  if (install && !install->python) view.warnings_fa.emplace_back(kWarnNoPython);
  if (install) {
    const ComfyPythonCheck check = comfy_python_check(*install);
    view.broken = check.broken;
    view.repairable = check.repairable;
    if (check.broken) {
      std::string problem;
      // Asks in the same order as comfy_python_check, so the problem named in the warning is the
      // one that repairable was worked out for.
      if (imageai::comfy_torch_missing(*install)) {
        problem = kTorchProblem;
      } else {
        auto names = imageai::check_comfy_requirements(*install);
        // At most four packages are named; with seven unmet, the first four appear.
        if (names.size() > 4) names.resize(4);
        problem = fill(kPackageProblem, {join(names, kListComma)});
      }
      view.warnings_fa.push_back(fill(check.repairable ? kWarnBrokenRepairable : kWarnBrokenNotRepairable, {problem}));
    }
  }
  // The running version goes before the one read from disk, because it is the one that would draw.
  // When neither is known, the age check is left out.
  const std::optional<std::string> version = view.live_version ? view.live_version : (install ? install->version : std::nullopt);
  if (version) {
    std::vector<std::string> older;
    // Gathers every workflow whose minimum is newer, so one warning covers them all: version
    // 0.3.30 against a minimum of 0.3.40 adds that title, while an equal version does not.
    for (const auto& entry : imageai::workflow_manifests())
      if (comfy_version_older(*version, entry.manifest.comfyui_min)) older.push_back(entry.manifest.title_fa);
    if (!older.empty())
      view.warnings_fa.push_back(fill(
          kWarnOld, {*version, join(older, kListComma), setting.mode == "installed" ? kAdviceInstalled : kAdviceOther}));
  }

  if (setting.mode == "installed" && !setting.previous_dir.empty())
    if (const auto previous = previous_comfy_version(fs::path(setting.previous_dir))) view.previous = previous->second;
  // The stored flag alone is not enough: under any other mode the server is not shown.
  view.community_mcp = setting.mode == "installed" && setting.mcp;
  if (install) view.foreign_nodes = other_custom_nodes(custom_node_names(install->comfy_dir));

  view.mode = setting.mode.empty() ? "none" : setting.mode;
  if (install) {
    view.layout = comfy_layout_name(install->layout);
    view.comfy_dir = install->comfy_dir.string();
    view.version = install->version;
    view.python = install->python.has_value();
  } else if (!setting.comfy_dir.empty()) {
    // The stored folder is still shown when no install is found there, so the page can say which
    // one is meant.
    view.comfy_dir = setting.comfy_dir;
  }
  return view;
}

std::vector<std::string> ready_comfy_workflows(const workspace::Workspace& ws) {
  const auto install = configured_comfy_install(ws);
  if (!install) return {};
  std::vector<std::string> ready;
  // Uses the files even while ComfyUI runs, so an id listed here says nothing about missing nodes.
  for (const auto& [id, needs] : workflow_needs_from_files(imageai::scan_comfy_models(*install)))
    if (needs.ready) ready.push_back(id);
  return ready;
}

std::vector<std::string> installed_catalog_models(const workspace::Workspace& ws) {
  const auto install = configured_comfy_install(ws);
  if (!install) return {};
  std::vector<std::string> ids;
  // Goes file by file without removing repeats, so a catalog model found as two files appears
  // twice.
  for (const auto& file : imageai::scan_comfy_models(*install))
    if (file.catalog) ids.push_back(*file.catalog);
  return ids;
}

}  // namespace studio
