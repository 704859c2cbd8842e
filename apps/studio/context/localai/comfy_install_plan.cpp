// The install plan: the build for this PC's card, what each requested set still downloads, the
// space it needs, the licence duties and the token, and the problems that stop the install.
#include <algorithm>
#include <set>
#include <charconv>
#include <mutex>

#include "capability/probe.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_install.hpp"
#include "context/localai/comfy_setting.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

// Guards the slot below. A function-local static is built on first use, so calls made while other
// statics are still being set up also work.
std::mutex& env_mutex() {
  static std::mutex m;
  return m;
}
// Callers must hold env_mutex. The pointer is never null: it starts as a default env, and its
// setter stores only freshly made ones.
std::shared_ptr<const ComfyInstallEnv>& env_slot() {
  static std::shared_ptr<const ComfyInstallEnv> env = std::make_shared<ComfyInstallEnv>();
  return env;
}

// The result may refer into env, so a caller keeps its shared_ptr to env for as long as it uses
// the catalog.
const imageai::Catalog& catalog_of(const ComfyInstallEnv& env) {
  return env.catalog ? *env.catalog : imageai::image_engines_catalog();
}

// The adapter the studio plans for: the NVIDIA one with the most dedicated memory, else the one
// with the most (the later on a tie).
imageai::MachineInfo main_gpu(const capability::MachineSnapshot& snap) {
  imageai::MachineInfo info;
  info.ram_gb = static_cast<float>(snap.ram_total_mb) / 1024.0F;
  const capability::GpuInfo* best = nullptr;
  for (const auto& g : snap.gpus)
    if (g.vendor == capability::GpuVendor::Nvidia && (!best || g.dedicated_mb >= best->dedicated_mb)) best = &g;
  // Reached only when no NVIDIA adapter was found. With no adapter at all, the record goes back
  // with just the memory size filled in.
  if (!best)
    for (const auto& g : snap.gpus)
      if (!best || g.dedicated_mb >= best->dedicated_mb) best = &g;
  if (!best) return info;
  info.gpu = best->name;
  switch (best->vendor) {
    case capability::GpuVendor::Nvidia: info.vendor = "nvidia"; break;
    case capability::GpuVendor::Amd: info.vendor = "amd"; break;
    case capability::GpuVendor::Intel: info.vendor = "intel"; break;
    case capability::GpuVendor::Other: info.vendor = "none"; break;
  }
  if (best->driver) {
    // Only the major number is kept: "551.86" gives 551. Without a dot, find returns npos and the
    // whole text is taken.
    const std::string major = best->driver->substr(0, best->driver->find('.'));
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), n);
    // The number must use up the whole text, so "55x.1" leaves the driver unset instead of
    // counting as 55.
    if (ec == std::errc() && end == major.data() + major.size() && !major.empty()) info.driver = n;
  }
  if (best->compute) {
    try {
      // stof throws on text that is no number or is out of range, and stops early at trailing
      // characters. Both cases leave compute unset: "8.6" is stored, "8.6a" is not.
      std::size_t used = 0;
      const float c = std::stof(*best->compute, &used);
      if (used == best->compute->size()) info.compute = c;
    } catch (const std::exception&) {
    }
  }
  info.vram_gb = static_cast<float>(best->dedicated_mb) / 1024.0F;
  return info;
}

imageai::MachineInfo machine_of(const ComfyInstallEnv& env, const fs::path& folder) {
  // An override in env is asked on each call and never reaches the static below, which keeps the
  // result for the folder of the first real probe.
  if (env.machine) return env.machine();
  // The PC does not change while the studio runs: probed once.
  static const imageai::MachineInfo once = main_gpu(capability::probe_machine(folder));
  return once;
}

std::optional<localai::ReuseHit> reuse_of(const ComfyInstallEnv& env, const imageai::Model& model) {
  if (env.reuse) return env.reuse(model.sha256, model.bytes, model.file);
  return localai::find_reusable_file(model.sha256, model.bytes, model.file);
}

// Answers are stored per scope key, so those given for one brand do not count for another. A
// failed read and a missing record both come back as an empty situation.
imageai::Situation licence_situation(const workspace::Workspace& ws, const std::string& scope) {
  auto stored = workspace::get_setting<imageai::Situation>(ws, "licence_situation:" + scope);
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

std::optional<std::uint64_t> free_bytes_at(const ComfyInstallEnv& env, const fs::path& folder) {
  // The install folder often does not exist yet, so the free space is asked of its nearest
  // existing ancestor. If /data exists, /data/a/b is measured at /data.
  fs::path probe = folder;
  std::error_code ec;
  while (!fs::exists(probe, ec)) {
    // A root is its own parent and a bare relative name has none. Stopping here keeps the loop
    // from running forever, and the original folder is asked instead.
    if (!probe.has_parent_path() || probe.parent_path() == probe) {
      probe = folder;
      break;
    }
    probe = probe.parent_path();
  }
  const auto mib = env.free_mib ? env.free_mib(probe) : capability::free_disk_mb(probe);
  if (!mib) return std::nullopt;
  return *mib * 1048576ULL;
}

// Fills the first "{}" only. The inserted value is not searched again, so braces in a title stay
// as they are.
std::string replace_braces(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// A failed read, a missing entry and a token of nothing but white space all count as no token.
bool has_token(const Secrets& secrets) {
  auto token = secrets.get(secret_store::kHuggingFaceTokenKey);
  return token && *token && !core::trim_white_space(**token).empty();
}

}  // namespace

// Hands out a snapshot: a caller that holds it keeps the same env to the end of its work, even if
// another one is set meanwhile.
std::shared_ptr<const ComfyInstallEnv> comfy_install_env() {
  std::lock_guard lock(env_mutex());
  return env_slot();
}

void set_comfy_install_env(ComfyInstallEnv env) {
  auto next = std::make_shared<const ComfyInstallEnv>(std::move(env));
  std::lock_guard lock(env_mutex());
  env_slot() = std::move(next);
}

// The folder named in the request wins, then the studio root already stored, then "comfyui" in the
// workspace. A blank request counts as none.
fs::path comfy_install_folder(const workspace::Workspace& ws, const std::optional<std::string>& folder) {
  if (folder) {
    const std::string_view trimmed = core::trim_white_space(*folder);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  const ComfySetting setting = load_comfy_setting(ws);
  if (!setting.studio_root.empty()) return fs::path(setting.studio_root);
  return ws.root() / "comfyui";
}

std::optional<std::string> request_folder(const InstallRequest& request) {
  if (!request.folder) return std::nullopt;
  return request.folder->text();
}

fs::path model_file_path(const fs::path& folder, const imageai::Model& model) {
  return folder / "models" / model.folder / model.file;
}

// A missing file sets ec, and a partly written one differs in size; neither counts as installed.
bool model_installed(const fs::path& folder, const imageai::Model& model) {
  std::error_code ec;
  const auto size = fs::file_size(model_file_path(folder, model), ec);
  return !ec && size == model.bytes;
}

// Joins the ids already recorded with the models whose files lie in the default folder; the set
// drops ids found both ways.
std::set<std::string> installed_model_ids(const workspace::Workspace& ws) {
  const auto env = comfy_install_env();
  const imageai::Catalog& catalog = catalog_of(*env);
  std::set<std::string> ids;
  for (std::string& id : installed_catalog_models(ws)) ids.insert(std::move(id));
  const fs::path folder = comfy_install_folder(ws, std::nullopt);
  for (const auto& m : catalog.models)
    if (model_installed(folder, m)) ids.insert(m.id);
  return ids;
}

std::vector<std::string> installed_set_ids(const std::set<std::string>& ids) {
  const auto env = comfy_install_env();
  std::vector<std::string> out;
  for (const auto& set : catalog_of(*env).sets) {
    // all_of is true for an empty list, so a set without models would otherwise always show as
    // installed.
    if (set.models.empty()) continue;
    if (std::all_of(set.models.begin(), set.models.end(), [&](const std::string& m) { return ids.contains(m); }))
      out.push_back(set.id);
  }
  return out;
}

// Builds the YAML that points ComfyUI at the studio's models. With folder D:\studio the base path
// reads D:/studio/models, and a kind k adds the line "k: k", a subfolder of that base.
std::string studio_model_paths_text(const fs::path& folder) {
  std::string base = (folder / "models").string();
  std::replace(base.begin(), base.end(), '\\', '/');
  std::string text = "# Written by Pelmora Studio: the models it downloaded (R23e3).\nstudio:\n  base_path: " + base + "\n";
  for (const std::string& kind : imageai::model_folder_kinds()) text += "  " + kind + ": " + kind + "\n";
  return text;
}

// Only a missing cloud context, a missing scope key or an unknown set id returns an error.
// Everything else that stops the install is added to problems_fa, so the caller gets the whole
// plan with all its obstacles at once. Nothing is downloaded here.
core::Result<InstallPlan, CommandError> plan_comfy_install(const workspace::Workspace& ws, const Secrets& secrets,
                                                           const InstallRequest& request) {
  // Held to the end of the function because catalog, and the build, set and model pointers found
  // through it, may point into this env.
  const auto env = comfy_install_env();
  const imageai::Catalog& catalog = catalog_of(*env);
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  auto scope = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return core::unexpected(CommandError(Ipc::BrandUnavailable));
  const imageai::Situation situation = licence_situation(ws, *scope);

  const fs::path folder = comfy_install_folder(ws, request_folder(request));
  const bool own_present = load_comfy_setting(ws).mode == "installed";
  InstallPlan plan;
  plan.folder = core::utf8_lossy(folder.string());

  if (request.comfyui) {
    const imageai::TierAdvice advice = imageai::gpu_advice(catalog, machine_of(*env, folder));
    const imageai::Build* build = advice.build ? imageai::find_build(catalog, *advice.build) : nullptr;
    // A build whose archive is not pinned is never fetched: it counts as no build.
    if (build && !build->url.empty() && imageai::is_pinned_digest(build->sha256)) {
      plan.build = PlanBuild{build->id, build->version, build->bytes, build->experimental};
    } else {
      plan.problems_fa.emplace_back(
          "برای کارت گرافیک یا درایور این رایانه نسخهٔ مناسبی از ComfyUI نیست؛ پیام بخش توان این رایانه را ببینید.");
    }
  }
  // Node packs need the studio's own ComfyUI, either installed already or part of this same
  // request.
  const bool comfy_there = request.comfyui || own_present;

  // The plan's total counts each model file and node pack once, however many chosen sets share it
  // (the install fetches it once); each set's own `bytes` still counts all of its own.
  std::uint64_t set_bytes = 0;
  std::set<std::string> counted_models, counted_packs;
  for (const std::string& id : request.sets) {
    const imageai::ModelSet* set = imageai::find_model_set(catalog, id);
    if (!set) return core::unexpected(CommandError(Ipc::ComfyInstallInvalid));
    PlanSet row;
    row.id = set->id;
    row.title_fa = set->title_fa;
    row.node_packs = set->node_packs;
    row.verdict = imageai::licences_for_models(catalog, *set, situation);
    // A refused or unanswered set adds its problem but still gets its row and sizes below. The
    // std::get in the last branch relies on the other two verdicts being ruled out first.
    if (std::holds_alternative<imageai::VerdictNotAllowed>(row.verdict)) {
      plan.problems_fa.push_back(replace_braces("مجوز «{}» برای این برند اجازه نمی‌دهد؛ دانلود نمی‌شود.", set->title_fa));
    } else if (std::holds_alternative<imageai::VerdictNeedsAnswer>(row.verdict)) {
      plan.problems_fa.push_back(replace_braces("برای «{}» اول پرسش‌های وضعیت کار را جواب دهید.", set->title_fa));
    } else {
      for (const std::string& duty : std::get<imageai::VerdictAllowed>(row.verdict).duties)
        if (std::find(plan.duties.begin(), plan.duties.end(), duty) == plan.duties.end()) plan.duties.push_back(duty);
    }
    if (!set->node_packs.empty() && !comfy_there)
      plan.problems_fa.push_back(
          replace_braces("«{}» بستهٔ گرهٔ جدا لازم دارد که استودیو فقط در ComfyUI خودش نصب می‌کند.", set->title_fa));
    for (const std::string& model_id : set->models) {
      const imageai::Model* model = imageai::find_model(catalog, model_id);
      if (!model) continue;
      // Marked before the installed and reuse checks, so a gated set asks for the token even when
      // its file is already on disk.
      if (model->gated) row.gated = true;
      if (model_installed(folder, *model)) continue;
      // A matching file found elsewhere on the PC is listed with its path and adds nothing to the
      // download.
      if (auto hit = reuse_of(*env, *model)) {
        row.reused.push_back({model->file, core::utf8_lossy(hit->path.string()), model->bytes});
        continue;
      }
      row.bytes += model->bytes;
      // insert reports false for an id already counted. Two sets that share a 4 GB model and have
      // 1 GB and 2 GB of their own get rows of 5 and 6 GB, while set_bytes grows by 7.
      if (counted_models.insert(model->id).second) set_bytes += model->bytes;
    }
    for (const std::string& pack_id : set->node_packs)
      if (const imageai::NodePack* pack = imageai::find_node_pack(catalog, pack_id)) {
        row.bytes += pack->bytes;
        if (counted_packs.insert(pack->id).second) set_bytes += pack->bytes;
      }
    plan.sets.push_back(std::move(row));
  }

  const std::uint64_t build_bytes = plan.build ? plan.build->bytes : 0;
  plan.download_bytes = set_bytes + build_bytes;
  // The build arrives as an archive, so the space it needs is reckoned as 3.6 times its download
  // size. With a 2 GB build and 6 GB of models, the download is 8 GB and the need is 6 + 7.2 + 5 =
  // 18.2 GB, the last 5 GB being a fixed reserve.
  const auto unpacked = plan.build ? static_cast<std::uint64_t>(static_cast<double>(build_bytes) * 3.6) : 0;
  plan.need_bytes = set_bytes + unpacked + 5'000'000'000ULL;
  plan.free_bytes = free_bytes_at(*env, folder);
  // When the free space cannot be read, the check is skipped and the plan reports no space
  // problem.
  if (plan.free_bytes && *plan.free_bytes < plan.need_bytes) {
    plan.enough_space = false;
    plan.problems_fa.emplace_back("فضای آزاد این درایو کافی نیست؛ پوشه‌ای روی درایو دیگری انتخاب کنید.");
  }
  plan.needs_token = std::any_of(plan.sets.begin(), plan.sets.end(), [](const PlanSet& s) { return s.gated; });
  plan.has_token = has_token(secrets);
  if (plan.needs_token && !plan.has_token)
    plan.problems_fa.emplace_back(
        "برای مدل‌هایی که سازنده‌شان پذیرفتن شرایط می‌خواهد، کلید دسترسی هاگینگ‌فیس حساب خودتان لازم است.");
  // Duties come only from allowed sets and are listed once each; accepting them in the request
  // clears this problem.
  if (!plan.duties.empty() && !request.accepted_duties)
    plan.problems_fa.emplace_back("شرط‌های مجوز این مدل‌ها را بخوانید و بپذیرید.");
  if (!plan.build && request.sets.empty()) plan.problems_fa.emplace_back("چیزی برای نصب انتخاب نشده است.");
  return plan;
}

}  // namespace studio
