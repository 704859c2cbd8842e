#pragma once
// The image-engine catalogue: what can run picture work on this PC through ComfyUI (the ComfyUI
// builds per graphics vendor, the hardware tiers, the model sets per task, the model files, the
// custom-node packs and the licences), compiled in from image-engines.json and read once. Beside
// it the look-ups by id, a set's sizes and licences, the licence verdict under the person's answers
// and the tier and build advice for the PC's graphics card.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "json/engine.hpp"

namespace imageai {

inline constexpr std::string_view kImageEnginesSchema = "pelmora.image-engines/1";

struct Build {
  std::string id, version, file, url;
  std::uint64_t bytes = 0;
  std::string sha256, vendor;
  std::uint32_t driver_min = 0;
  float compute_min = 0;
  bool experimental = false;
  std::string licence, note_fa;
};

struct Licence {
  std::string name, url, use;  // use: "any", "revenue_limit" or "non_commercial"
  std::optional<std::uint64_t> revenue_limit_usd;
  std::vector<std::string> duties;
  bool sanctions_clause = false;
  std::string vendor, clauses_fa;
};

struct PipPackage {
  std::string name, version, file, sha256;
};

struct NodePack {
  std::string id, title, repo, commit, url;
  std::uint64_t bytes = 0;
  std::string sha256, licence;
  std::vector<PipPackage> pip;
  std::string note_fa;
};

struct ModelSet {
  std::string id, title_fa;
  std::vector<std::string> tasks, models, node_packs;
  std::uint32_t min_vram_gb = 0;
  std::vector<std::string> needs_sets;
  std::string benefit_fa;
};

struct Tier {
  std::string id, title_fa;
  std::uint32_t min_vram_gb = 0, min_ram_gb = 0;
  std::vector<std::string> recommended, optional;
  std::string scenario_fa;
};

struct Model {
  std::string id, family, role, folder, file, url;
  std::uint64_t bytes = 0;
  std::string sha256, licence;
  bool gated = false;
  std::uint32_t vram_gb = 0;
  std::string precision, note_fa;
};

struct Catalog {
  std::string schema;
  std::uint32_t version = 0;
  std::string checked;
  std::vector<Build> comfyui;
  std::map<std::string, Licence> licences;
  std::vector<NodePack> node_packs;
  std::vector<ModelSet> sets;
  std::vector<Tier> tiers;
  std::vector<Model> models;
};

// Reads a catalogue strictly: every record refuses a key it does not list and a key given twice,
// names the first absent required key, and only white space may follow the root.
core::Result<Catalog, pjson::JsonError> parse_image_engines(std::string_view text);
// The compiled-in document's text.
std::string_view image_engines_text();
// The compiled-in catalogue, read on first use; a document that does not read or carries another
// schema stops the program.
const Catalog& image_engines_catalog();

// A digest the catalogue pins a download to: 64 lower-case hexadecimal digits, not all zero (the
// entries whose file could not be fetched to measure carry 64 zeros and are never downloaded).
bool is_pinned_digest(std::string_view sha256) noexcept;

// The first entry whose id equals `id` byte for byte.
const ModelSet* find_model_set(const Catalog& catalog, std::string_view id);
const Tier* find_tier(const Catalog& catalog, std::string_view id);
const Model* find_model(const Catalog& catalog, std::string_view id);
const NodePack* find_node_pack(const Catalog& catalog, std::string_view id);
const Build* find_build(const Catalog& catalog, std::string_view id);

// The licence ids of the set's models in ascending byte order, each once (unknown models skipped).
std::vector<std::string> set_licence_ids(const Catalog& catalog, const ModelSet& set);
// The bytes of the set's models and node packs (unknown ids add nothing).
std::uint64_t set_download_bytes(const Catalog& catalog, const ModelSet& set);

// The person's answers to a vendor's licence terms; an absent answer is not answered yet.
struct Situation {
  std::optional<bool> commercial;
  std::optional<bool> revenue_under_5m;
  std::optional<bool> sanctioned;
  std::vector<std::string> vendor_licences;
  friend bool operator==(const Situation&, const Situation&) = default;
};

struct VerdictAllowed {
  std::vector<std::string> duties;
  friend bool operator==(const VerdictAllowed&, const VerdictAllowed&) = default;
};
struct VerdictNotAllowed {
  std::string reason;  // "sanctions", "revenue", "commercial", "unknown_licence"
  friend bool operator==(const VerdictNotAllowed&, const VerdictNotAllowed&) = default;
};
struct VerdictNeedsAnswer {
  std::string question;  // "sanctioned", "commercial", "revenue"
  friend bool operator==(const VerdictNeedsAnswer&, const VerdictNeedsAnswer&) = default;
};
using LicenceVerdict = std::variant<VerdictAllowed, VerdictNotAllowed, VerdictNeedsAnswer>;

// The verdict of one licence: the sanctions clause first, then an open use or a vendor licence the
// person holds, then the revenue limit or the non-commercial terms; another use is not allowed.
LicenceVerdict licence_verdict(const Licence& licence, const Situation& situation);
// The verdict of all licences of the set's models: a refusal beats a question, the first question
// beats permission, and permission gathers the duties in the order first seen.
LicenceVerdict licences_for_models(const Catalog& catalog, const ModelSet& set, const Situation& situation);

// The graphics adapter the studio plans for.
struct MachineInfo {
  std::string gpu;
  std::string vendor = "none";  // "nvidia", "amd", "intel" or "none"
  std::optional<std::uint32_t> driver;
  std::optional<float> compute;
  float vram_gb = 0;
  float ram_gb = 0;
  friend bool operator==(const MachineInfo&, const MachineInfo&) = default;
};

struct TierAdvice {
  std::string tier;
  std::vector<std::string> advice;  // Persian texts in the order added
  std::optional<std::string> build;
  friend bool operator==(const TierAdvice&, const TierAdvice&) = default;
};

// The tier a PC's graphics card and memory can carry and the ComfyUI build for it, with the advice
// texts that explain a lower tier or a missing build.
TierAdvice gpu_advice(const Catalog& catalog, const MachineInfo& machine);

}  // namespace imageai

template <>
struct pjson::Describe<imageai::Build> {
  using R = imageai::Build;
  static constexpr auto desc = pjson::record<R>(
      "Build", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::version>("version"),
      pjson::fld<&R::file>("file"), pjson::fld<&R::url>("url"), pjson::fld<&R::bytes>("bytes"),
      pjson::fld<&R::sha256>("sha256"), pjson::fld<&R::vendor>("vendor"), pjson::fld<&R::driver_min>("driver_min"),
      pjson::fld<&R::compute_min>("compute_min"), pjson::fld<&R::experimental>("experimental"),
      pjson::fld<&R::licence>("licence"), pjson::fld<&R::note_fa>("note_fa"));
};

template <>
struct pjson::Describe<imageai::Licence> {
  using R = imageai::Licence;
  static constexpr auto desc = pjson::record<R>(
      "Licence", pjson::Unknown::Deny, pjson::fld<&R::name>("name"), pjson::fld<&R::url>("url"),
      pjson::fld<&R::use>("use"), pjson::fld<&R::revenue_limit_usd>("revenue_limit_usd", pjson::optional_default),
      pjson::fld<&R::duties>("duties"), pjson::fld<&R::sanctions_clause>("sanctions_clause"),
      pjson::fld<&R::vendor>("vendor"), pjson::fld<&R::clauses_fa>("clauses_fa"));
};

template <>
struct pjson::Describe<imageai::PipPackage> {
  using R = imageai::PipPackage;
  static constexpr auto desc =
      pjson::record<R>("PipPackage", pjson::Unknown::Deny, pjson::fld<&R::name>("name"),
                       pjson::fld<&R::version>("version"), pjson::fld<&R::file>("file"), pjson::fld<&R::sha256>("sha256"));
};

template <>
struct pjson::Describe<imageai::NodePack> {
  using R = imageai::NodePack;
  static constexpr auto desc = pjson::record<R>(
      "NodePack", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::repo>("repo"), pjson::fld<&R::commit>("commit"), pjson::fld<&R::url>("url"),
      pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::sha256>("sha256"), pjson::fld<&R::licence>("licence"),
      pjson::fld<&R::pip>("pip"), pjson::fld<&R::note_fa>("note_fa"));
};

template <>
struct pjson::Describe<imageai::ModelSet> {
  using R = imageai::ModelSet;
  static constexpr auto desc = pjson::record<R>(
      "ModelSet", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::tasks>("tasks"), pjson::fld<&R::models>("models"), pjson::fld<&R::node_packs>("node_packs"),
      pjson::fld<&R::min_vram_gb>("min_vram_gb"), pjson::fld<&R::needs_sets>("needs_sets", pjson::defaulted),
      pjson::fld<&R::benefit_fa>("benefit_fa"));
};

template <>
struct pjson::Describe<imageai::Tier> {
  using R = imageai::Tier;
  static constexpr auto desc = pjson::record<R>(
      "Tier", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::min_vram_gb>("min_vram_gb"), pjson::fld<&R::min_ram_gb>("min_ram_gb"),
      pjson::fld<&R::recommended>("recommended"), pjson::fld<&R::optional>("optional"),
      pjson::fld<&R::scenario_fa>("scenario_fa"));
};

template <>
struct pjson::Describe<imageai::Model> {
  using R = imageai::Model;
  static constexpr auto desc = pjson::record<R>(
      "Model", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::family>("family"),
      pjson::fld<&R::role>("role"), pjson::fld<&R::folder>("folder"), pjson::fld<&R::file>("file"),
      pjson::fld<&R::url>("url"), pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::sha256>("sha256"),
      pjson::fld<&R::licence>("licence"), pjson::fld<&R::gated>("gated"), pjson::fld<&R::vram_gb>("vram_gb"),
      pjson::fld<&R::precision>("precision"), pjson::fld<&R::note_fa>("note_fa", pjson::defaulted));
};

template <>
struct pjson::Describe<imageai::Catalog> {
  using R = imageai::Catalog;
  static constexpr auto desc = pjson::record<R>(
      "Catalog", pjson::Unknown::Deny, pjson::fld<&R::schema>("schema"), pjson::fld<&R::version>("version"),
      pjson::fld<&R::checked>("checked"), pjson::fld<&R::comfyui>("comfyui"), pjson::fld<&R::licences>("licences"),
      pjson::fld<&R::node_packs>("node_packs"), pjson::fld<&R::sets>("sets"), pjson::fld<&R::tiers>("tiers"),
      pjson::fld<&R::models>("models"));
};

template <>
struct pjson::Describe<imageai::Situation> {
  using R = imageai::Situation;
  static constexpr auto desc = pjson::record<R>(
      "Situation", pjson::Unknown::Skip, pjson::fld<&R::commercial>("commercial", pjson::optional_default),
      pjson::fld<&R::revenue_under_5m>("revenue_under_5m", pjson::optional_default),
      pjson::fld<&R::sanctioned>("sanctioned", pjson::optional_default),
      pjson::fld<&R::vendor_licences>("vendor_licences", pjson::defaulted));
};

template <>
struct pjson::Describe<imageai::VerdictAllowed> {
  using R = imageai::VerdictAllowed;
  static constexpr auto desc = pjson::record<R>("Allowed", pjson::Unknown::Skip, pjson::fld<&R::duties>("duties"));
};
template <>
struct pjson::Describe<imageai::VerdictNotAllowed> {
  using R = imageai::VerdictNotAllowed;
  static constexpr auto desc = pjson::record<R>("NotAllowed", pjson::Unknown::Skip, pjson::fld<&R::reason>("reason"));
};
template <>
struct pjson::Describe<imageai::VerdictNeedsAnswer> {
  using R = imageai::VerdictNeedsAnswer;
  static constexpr auto desc =
      pjson::record<R>("NeedsAnswer", pjson::Unknown::Skip, pjson::fld<&R::question>("question"));
};
template <>
struct pjson::DescribeVariant<imageai::LicenceVerdict> {
  static constexpr auto desc = pjson::variants<imageai::LicenceVerdict>(
      "LicenceVerdict", pjson::internally("verdict"), pjson::alt<imageai::VerdictAllowed>("allowed"),
      pjson::alt<imageai::VerdictNotAllowed>("not_allowed"), pjson::alt<imageai::VerdictNeedsAnswer>("needs_answer"));
};

template <>
struct pjson::Describe<imageai::MachineInfo> {
  using R = imageai::MachineInfo;
  static constexpr auto desc = pjson::record<R>(
      "MachineInfo", pjson::Unknown::Skip, pjson::fld<&R::gpu>("gpu", pjson::defaulted),
      pjson::fld<&R::vendor>("vendor"), pjson::fld<&R::vram_gb>("vram_gb"), pjson::fld<&R::ram_gb>("ram_gb"),
      pjson::fld<&R::driver>("driver", pjson::optional_default), pjson::fld<&R::compute>("compute", pjson::optional_default));
};

template <>
struct pjson::Describe<imageai::TierAdvice> {
  using R = imageai::TierAdvice;
  static constexpr auto desc =
      pjson::record<R>("TierAdvice", pjson::Unknown::Skip, pjson::fld<&R::tier>("tier"),
                       pjson::fld<&R::advice>("advice"), pjson::fld<&R::build>("build", pjson::optional_default));
};
