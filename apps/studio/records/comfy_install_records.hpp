/*
 * Carries an install from request to plan to progress as three separate records, each with a JSON
 * description. The request leans on defaults, so a short object from the page is enough, while the
 * plan and the progress declare their keys without defaults because the studio fills them in
 * itself. Nothing here computes sizes or moves the job along; the initialisers are only starting
 * values that the code building a record has to replace. The smaller records nest inside the plan,
 * and their descriptions stand before the plan's.
 */
#pragma once
// The studio's own ComfyUI install: what the person asks for, the plan shown before anything is
// fetched, and the progress of the one install or repair job.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageai/catalog.hpp"
#include "json/engine.hpp"
#include "lib/codec.hpp"

namespace studio {

// The folder is a path from the page: an absolute path or none (the studio's own folder).
struct InstallRequest {
  // None selects the studio's own folder, so no special path text such as "" is needed to mean it.
  std::optional<AbsolutePath> folder;
  bool comfyui = false;
  std::vector<std::string> sets;
  // Starts as false and defaults to false when decoded, so a request that does not mention the
  // duties never counts as accepting them.
  bool accepted_duties = false;
};

struct PlanBuild {
  std::string id;
  std::string version;
  std::uint64_t bytes = 0;
  bool experimental = false;
  friend bool operator==(const PlanBuild&, const PlanBuild&) = default;
};

struct ReusedModel {
  std::string file;
  std::string source;
  std::uint64_t bytes = 0;
  friend bool operator==(const ReusedModel&, const ReusedModel&) = default;
};

struct PlanSet {
  std::string id;
  std::string title_fa;
  std::uint64_t bytes = 0;
  std::vector<ReusedModel> reused;
  imageai::LicenceVerdict verdict;
  bool gated = false;
  std::vector<std::string> node_packs;
};

struct InstallPlan {
  std::string folder;
  // None means that the plan holds no ComfyUI build, which differs from a build with empty fields.
  std::optional<PlanBuild> build;
  std::vector<PlanSet> sets;
  std::uint64_t download_bytes = 0;
  std::uint64_t need_bytes = 0;
  // None means that the free space is not known, which must not be read as 0 bytes free.
  std::optional<std::uint64_t> free_bytes;
  // Starts as true and is not tied to the byte counts, so the code that fills the plan must set it
  // to false itself. Compare the counts rather than subtracting them: they are unsigned, and 4
  // free minus 10 needed wraps to a huge number instead of giving -6.
  bool enough_space = true;
  std::vector<std::string> duties;
  bool needs_token = false;
  bool has_token = false;
  std::vector<std::string> problems_fa;
};

struct InstallProgress {
  // Plain text rather than an enum, so the compiler does not catch a misspelt state. A fresh
  // record is "idle".
  std::string state = "idle";  // "idle", "running", "done", "failed", "canceled"
  std::string step;
  std::string item;
  std::uint64_t done = 0;
  // Stays 0 until a size is set, so a share needs a check for 0 before dividing: 5 of 20 is a
  // quarter, 0 of 0 has no share.
  std::uint64_t total = 0;
  std::optional<std::string> error;
  std::vector<std::string> ready;
  friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::InstallRequest> {
  using R = studio::InstallRequest;
  // The sets have no default, unlike the other keys. {"sets": []} is enough to decode and gives no
  // folder, no ComfyUI, no sets and no accepted duties.
  static constexpr auto desc = pjson::record<R>(
      "InstallRequest", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder", pjson::optional_default),
      pjson::fld<&R::comfyui>("comfyui", pjson::defaulted), pjson::fld<&R::sets>("sets"),
      pjson::fld<&R::accepted_duties>("accepted_duties", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::PlanBuild> {
  using R = studio::PlanBuild;
  static constexpr auto desc =
      pjson::record<R>("PlanBuild", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::version>("version"),
                       pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::experimental>("experimental"));
};

template <>
struct pjson::Describe<studio::ReusedModel> {
  using R = studio::ReusedModel;
  static constexpr auto desc = pjson::record<R>("ReusedModel", pjson::Unknown::Skip, pjson::fld<&R::file>("file"),
                                                pjson::fld<&R::source>("source"), pjson::fld<&R::bytes>("bytes"));
};

template <>
struct pjson::Describe<studio::PlanSet> {
  using R = studio::PlanSet;
  static constexpr auto desc = pjson::record<R>(
      "PlanSet", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::reused>("reused"), pjson::fld<&R::verdict>("verdict"),
      pjson::fld<&R::gated>("gated"), pjson::fld<&R::node_packs>("node_packs"));
};

template <>
struct pjson::Describe<studio::InstallPlan> {
  using R = studio::InstallPlan;
  // The optional members take no optional_default here, unlike the request's folder: their keys
  // belong in the plan even when the value is null.
  static constexpr auto desc = pjson::record<R>(
      "InstallPlan", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"), pjson::fld<&R::build>("build"),
      pjson::fld<&R::sets>("sets"), pjson::fld<&R::download_bytes>("download_bytes"),
      pjson::fld<&R::need_bytes>("need_bytes"), pjson::fld<&R::free_bytes>("free_bytes"),
      pjson::fld<&R::enough_space>("enough_space"), pjson::fld<&R::duties>("duties"),
      pjson::fld<&R::needs_token>("needs_token"), pjson::fld<&R::has_token>("has_token"),
      pjson::fld<&R::problems_fa>("problems_fa"));
};

template <>
struct pjson::Describe<studio::InstallProgress> {
  using R = studio::InstallProgress;
  static constexpr auto desc = pjson::record<R>(
      "InstallProgress", pjson::Unknown::Skip, pjson::fld<&R::state>("state"), pjson::fld<&R::step>("step"),
      pjson::fld<&R::item>("item"), pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"),
      pjson::fld<&R::error>("error"), pjson::fld<&R::ready>("ready"));
};
