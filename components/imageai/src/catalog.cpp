/*
 * Answers three questions from a catalogue of image engines: how much a model set downloads,
 * whether its licences permit a person's use, and which tier and ComfyUI build suit a machine.
 * image_engines_catalog parses the embedded JSON once and hands the same object to its callers.
 * The lookups return pointers into the catalogue passed in, or null for an unknown id, so that
 * catalogue must outlive them. Licence checks go from a set's models to their licence ids, judge
 * each licence alone and then merge the verdicts.
 */
#include "imageai/catalog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "localai/store.hpp"

namespace imageai {
namespace {

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

template <class T>
const T* find_by_id(const std::vector<T>& list, std::string_view id) {
  for (const T& entry : list)
    if (entry.id == id) return &entry;
  return nullptr;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The texts of the advice, as the person reads them.
constexpr std::string_view kNoCard =
    "کارت گرافیکی با دست‌کم ۶ گیگابایت حافظه پیدا نشد؛ ساخت تصویر روی این رایانه شدنی نیست و سرویس ابری پیشنهاد می‌شود.";
// The version numbers in these texts are plain words, while gpu_advice compares driver_min from
// the catalogue, so the two have to change together.
constexpr std::string_view kOldDriver =
    "درایور کارت گرافیک برای ComfyUI خیلی قدیمی است (دست‌کم ۵۶۰ لازم است)؛ اول درایور را به‌روز کنید.";
constexpr std::string_view kUpdateDriver =
    "درایور کارت گرافیک قدیمی است؛ با به‌روز کردن آن (۵۸۰ یا تازه‌تر) نسخهٔ سریع‌تر ComfyUI نصب می‌شود.";
constexpr std::string_view kExperimental = "نسخهٔ ComfyUI این نوع کارت آزمایشی است؛ سرویس ابری مطمئن‌تر است.";

std::string low_memory_text(float ram_gb) {
  return fmt::format("حافظهٔ رایانه ({:.0f} گیگابایت) برای مدل‌های بزرگ‌تر کم است؛ یک طبقه پایین‌تر پیشنهاد شد.", ram_gb);
}

}  // namespace

core::Result<Catalog, pjson::JsonError> parse_image_engines(std::string_view text) {
  return pjson::from_text<Catalog>(text, pjson::Mode::Bytes);
}

const Catalog& image_engines_catalog() {
  static std::once_flag once;
  static std::optional<Catalog> catalog;
  // call_once makes concurrent first callers wait until the catalogue is filled, so the reference
  // returned below is to a finished object.
  std::call_once(once, [] {
    auto parsed = parse_image_engines(image_engines_text());
    if (!parsed) stop("image-engines.json is valid: " + parsed.error().text());
    if (parsed->schema != kImageEnginesSchema)
      stop("image-engines.json schema: left `" + parsed->schema + "`, right `" + std::string(kImageEnginesSchema) + "`");
    catalog = std::move(*parsed);
  });
  return *catalog;
}

bool is_pinned_digest(std::string_view sha256) noexcept { return localai::is_pinned(sha256); }

const ModelSet* find_model_set(const Catalog& catalog, std::string_view id) { return find_by_id(catalog.sets, id); }
const Tier* find_tier(const Catalog& catalog, std::string_view id) { return find_by_id(catalog.tiers, id); }
const Model* find_model(const Catalog& catalog, std::string_view id) { return find_by_id(catalog.models, id); }
const NodePack* find_node_pack(const Catalog& catalog, std::string_view id) {
  return find_by_id(catalog.node_packs, id);
}
const Build* find_build(const Catalog& catalog, std::string_view id) { return find_by_id(catalog.comfyui, id); }

std::vector<std::string> set_licence_ids(const Catalog& catalog, const ModelSet& set) {
  std::vector<std::string> ids;
  for (const std::string& model_id : set.models)
    if (const Model* m = find_model(catalog, model_id)) ids.push_back(m->licence);
  // Sorting puts equal ids side by side, which std::unique needs to drop them: licences b, a, b
  // become a, b.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::uint64_t set_download_bytes(const Catalog& catalog, const ModelSet& set) {
  std::uint64_t total = 0;
  for (const std::string& id : set.models)
    if (const Model* m = find_model(catalog, id)) total += m->bytes;
  for (const std::string& id : set.node_packs)
    if (const NodePack* p = find_node_pack(catalog, id)) total += p->bytes;
  return total;
}

LicenceVerdict licence_verdict(const Licence& licence, const Situation& s) {
  // sanctioned is an optional, and an empty one also differs from false, so an unanswered question
  // enters this branch and is asked. The test comes first so that neither an open licence nor a
  // vendor licence can skip it.
  if (licence.sanctions_clause && s.sanctioned != false) {
    if (!s.sanctioned) return VerdictNeedsAnswer{"sanctioned"};
    return VerdictNotAllowed{"sanctions"};
  }
  if (licence.use == "any" || (!licence.vendor.empty() && contains(s.vendor_licences, licence.vendor)))
    return VerdictAllowed{licence.duties};
  // Revenue matters for commercial use only: commercial true with revenue_under_5m empty asks for
  // "revenue", while commercial false is allowed at once.
  if (licence.use == "revenue_limit") {
    if (!s.commercial) return VerdictNeedsAnswer{"commercial"};
    if (!*s.commercial) return VerdictAllowed{licence.duties};
    if (!s.revenue_under_5m) return VerdictNeedsAnswer{"revenue"};
    if (*s.revenue_under_5m) return VerdictAllowed{licence.duties};
    return VerdictNotAllowed{"revenue"};
  }
  if (licence.use == "non_commercial") {
    if (!s.commercial) return VerdictNeedsAnswer{"commercial"};
    if (!*s.commercial) return VerdictAllowed{licence.duties};
    return VerdictNotAllowed{"commercial"};
  }
  // A use value not handled above is refused, so a new kind in the catalogue needs its own branch
  // here.
  return VerdictNotAllowed{"unknown_licence"};
}

LicenceVerdict licences_for_models(const Catalog& catalog, const ModelSet& set, const Situation& situation) {
  std::vector<std::string> duties;
  std::optional<std::string> question;
  for (const std::string& id : set_licence_ids(catalog, set)) {
    auto it = catalog.licences.find(id);
    if (it == catalog.licences.end()) return VerdictNotAllowed{"unknown_licence"};
    LicenceVerdict v = licence_verdict(it->second, situation);
    if (auto* refused = std::get_if<VerdictNotAllowed>(&v)) return *refused;
    if (auto* asks = std::get_if<VerdictNeedsAnswer>(&v)) {
      // The first question is kept and the loop goes on, because a later licence may still refuse
      // the set, and a refusal outranks a question.
      if (!question) question = asks->question;
      continue;
    }
    for (std::string& duty : std::get<VerdictAllowed>(v).duties)
      if (!contains(duties, duty)) duties.push_back(std::move(duty));
  }
  if (question) return VerdictNeedsAnswer{*question};
  return VerdictAllowed{std::move(duties)};
}

TierAdvice gpu_advice(const Catalog& catalog, const MachineInfo& machine) {
  TierAdvice advice;
  const bool known_vendor = machine.vendor == "amd" || machine.vendor == "intel" || machine.vendor == "nvidia";
  std::size_t index = 0;
  if (known_vendor && machine.vram_gb >= 5.5f) {
    // The last tier that fits wins, so tiers are expected from small to large. The 0.5 allowance
    // admits cards that report slightly less than their nominal size: 7.6 GB reaches a tier asking
    // 8, 7.4 does not.
    for (std::size_t i = 0; i < catalog.tiers.size(); ++i)
      if (static_cast<double>(catalog.tiers[i].min_vram_gb) <= static_cast<double>(machine.vram_gb) + 0.5) index = i;
  } else {
    advice.advice.emplace_back(kNoCard);
  }
  // Main memory can lower the tier but not raise it. A tier asking 32 GB stays for 31.6 GB and is
  // left for 31.4. Testing index first stops at tier 0 and avoids reading an empty list.
  while (index > 0 && static_cast<double>(catalog.tiers[index].min_ram_gb) > static_cast<double>(machine.ram_gb) + 0.5) {
    advice.advice.push_back(low_memory_text(machine.ram_gb));
    --index;
  }
  if (index > 0) {
    if (machine.vendor == "nvidia") {
      const std::uint32_t driver = machine.driver.value_or(0);
      const float compute = machine.compute.value_or(0.0f);
      const Build* chosen = nullptr;
      // The first match wins, so the order of builds in the catalogue is the order of preference.
      for (const Build& b : catalog.comfyui)
        if (b.vendor == "nvidia" && b.driver_min <= driver && b.compute_min <= compute) {
          chosen = &b;
          break;
        }
      if (chosen == nullptr) {
        advice.advice.emplace_back(kOldDriver);
      } else {
        if (chosen->id != "nvidia" && compute >= 7.5f) advice.advice.emplace_back(kUpdateDriver);
        advice.build = chosen->id;
      }
    } else {
      for (const Build& b : catalog.comfyui)
        if (b.vendor == machine.vendor) {
          if (b.experimental) advice.advice.emplace_back(kExperimental);
          advice.build = b.id;
          break;
        }
    }
  }
  advice.tier = index < catalog.tiers.size() ? catalog.tiers[index].id : std::string();
  return advice;
}

}  // namespace imageai
