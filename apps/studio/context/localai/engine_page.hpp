#pragma once
// The image engine page: the graphics card this PC would use, the hardware tier and ComfyUI build
// that fit it, the catalogue's model sets with what each needs, and the brand's answers to the
// model vendors' licence terms. Beside it the update overview other work reads. Blocking.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capability/probe.hpp"
#include "imageai/catalog.hpp"
#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kLicenceSituationPrefix = "licence_situation:";

// The card the studio plans for (JSON: gpu, vendor, vram_gb, ram_gb, driver, compute).
using GpuSummary = imageai::MachineInfo;

struct BuildView {
  std::string id, version;
  std::uint64_t bytes = 0;
  bool experimental = false;
  std::string note_fa;
};

struct TierView {
  std::string id, title_fa, scenario_fa;
  std::vector<std::string> notes_fa;
  std::optional<BuildView> build;
};

struct LicenceView {
  std::string id, name, url, clauses_fa;
};

struct SetView {
  std::string id, title_fa, benefit_fa;
  std::vector<std::string> tasks, models;
  std::uint64_t bytes = 0;
  std::uint32_t min_vram_gb = 0;
  std::string place;  // "recommended", "optional" or "other"
  bool fits = false;
  bool gated = false;
  imageai::LicenceVerdict verdict;
  std::vector<LicenceView> licences;
  bool installed = false;
};

struct EnginesView {
  std::uint32_t catalog_version = 0;
  std::string checked;
  GpuSummary machine;
  TierView tier;
  imageai::Situation situation;
  std::vector<std::string> questions;
  std::vector<SetView> sets;
};

struct ComfyUpdate {
  std::string build, from, to;
  std::uint64_t bytes = 0;
};

struct SetRecommendation {
  std::string set, title_fa, benefit_fa;
  std::uint64_t bytes = 0;
  std::string kind;  // "recommended" or "upgrade"
  std::string why_fa;
};

struct EnginesOverview {
  std::uint32_t catalog_version = 0;
  std::string checked;
  std::optional<ComfyUpdate> comfyui;
  std::optional<std::string> adopted_fa;
  std::vector<std::string> installed_sets;
  std::vector<SetRecommendation> recommendations;
};

// The card among those of more than 2047 MB (NVIDIA first, then the most memory; the later one on
// equal memory) with its driver major and compute capability.
GpuSummary gpu_summary(const capability::MachineSnapshot& machine);
// The machine of this PC, probed once per process.
const capability::MachineSnapshot& this_pc_machine();

imageai::Situation read_licence_situation(const workspace::Workspace& ws, std::string_view scope_key);
// Refuses a vendor list of more than two entries or with an entry other than "bfl" or "qwen".
core::Result<void, CommandError> check_licence_situation(const imageai::Situation& situation);
core::Result<void, CommandError> store_licence_situation(const workspace::Workspace& ws, std::string_view scope_key,
                                                         const imageai::Situation& situation);

// The page from a machine and the installed catalogue model ids.
EnginesView engines_view_of(const imageai::Catalog& catalog, const capability::MachineSnapshot& machine,
                            const imageai::Situation& situation, const std::vector<std::string>& installed_models);
// The sets with models all of which are installed, in catalogue order; none when nothing is.
std::vector<std::string> complete_set_ids(const std::vector<imageai::ModelSet>& sets,
                                          const std::vector<std::string>& installed_models);
// The page of the selected brand; fails only without a cloud context or a brand scope.
core::Result<EnginesView, CommandError> image_engines_page(const workspace::Workspace& ws);
core::Result<EnginesView, CommandError> image_engines_page_on(const workspace::Workspace& ws,
                                                              const capability::MachineSnapshot& machine);

// The numbers of a version split at "." and "-": "+" and digits read as a number, anything else 0.
std::vector<std::uint64_t> version_parts(std::string_view text);
// Trimmed, leading "v" removed, compared part by part (a missing part counts 0); equal is not older.
bool version_older(std::string_view installed, std::string_view catalog);
// The build id and version of a folder named "<build>-<version>" (split at the last "-").
std::optional<std::pair<std::string, std::string>> build_of_folder(std::string_view name);
core::Result<EnginesOverview, CommandError> image_engines_overview(const workspace::Workspace& ws);
core::Result<EnginesOverview, CommandError> image_engines_overview_on(const workspace::Workspace& ws,
                                                                      const capability::MachineSnapshot& machine);

}  // namespace studio

template <>
struct pjson::Describe<studio::BuildView> {
  using R = studio::BuildView;
  static constexpr auto desc = pjson::record<R>(
      "BuildView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::version>("version"),
      pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::experimental>("experimental"), pjson::fld<&R::note_fa>("note_fa"));
};
template <>
struct pjson::Describe<studio::TierView> {
  using R = studio::TierView;
  static constexpr auto desc = pjson::record<R>(
      "TierView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::scenario_fa>("scenario_fa"), pjson::fld<&R::notes_fa>("notes_fa"), pjson::fld<&R::build>("build"));
};
template <>
struct pjson::Describe<studio::LicenceView> {
  using R = studio::LicenceView;
  static constexpr auto desc =
      pjson::record<R>("LicenceView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
                       pjson::fld<&R::url>("url"), pjson::fld<&R::clauses_fa>("clauses_fa"));
};
template <>
struct pjson::Describe<studio::SetView> {
  using R = studio::SetView;
  static constexpr auto desc = pjson::record<R>(
      "SetView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::benefit_fa>("benefit_fa"), pjson::fld<&R::tasks>("tasks"), pjson::fld<&R::models>("models"),
      pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::min_vram_gb>("min_vram_gb"), pjson::fld<&R::place>("place"),
      pjson::fld<&R::fits>("fits"), pjson::fld<&R::gated>("gated"), pjson::fld<&R::verdict>("verdict"),
      pjson::fld<&R::licences>("licences"), pjson::fld<&R::installed>("installed"));
};
template <>
struct pjson::Describe<studio::EnginesView> {
  using R = studio::EnginesView;
  static constexpr auto desc = pjson::record<R>(
      "EnginesView", pjson::Unknown::Skip, pjson::fld<&R::catalog_version>("catalog_version"),
      pjson::fld<&R::checked>("checked"), pjson::fld<&R::machine>("machine"), pjson::fld<&R::tier>("tier"),
      pjson::fld<&R::situation>("situation"), pjson::fld<&R::questions>("questions"), pjson::fld<&R::sets>("sets"));
};
template <>
struct pjson::Describe<studio::ComfyUpdate> {
  using R = studio::ComfyUpdate;
  static constexpr auto desc =
      pjson::record<R>("ComfyUpdate", pjson::Unknown::Skip, pjson::fld<&R::build>("build"), pjson::fld<&R::from>("from"),
                       pjson::fld<&R::to>("to"), pjson::fld<&R::bytes>("bytes"));
};
template <>
struct pjson::Describe<studio::SetRecommendation> {
  using R = studio::SetRecommendation;
  static constexpr auto desc = pjson::record<R>(
      "SetRecommendation", pjson::Unknown::Skip, pjson::fld<&R::set>("set"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::benefit_fa>("benefit_fa"), pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::kind>("kind"),
      pjson::fld<&R::why_fa>("why_fa"));
};
template <>
struct pjson::Describe<studio::EnginesOverview> {
  using R = studio::EnginesOverview;
  static constexpr auto desc = pjson::record<R>(
      "EnginesOverview", pjson::Unknown::Skip, pjson::fld<&R::catalog_version>("catalog_version"),
      pjson::fld<&R::checked>("checked"), pjson::fld<&R::comfyui>("comfyui"), pjson::fld<&R::adopted_fa>("adopted_fa"),
      pjson::fld<&R::installed_sets>("installed_sets"), pjson::fld<&R::recommendations>("recommendations"));
};
