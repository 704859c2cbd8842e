#pragma once
// The records of the two AI features that run on this PC ("vision" and "cutout"): the stored
// switches, the state of an install and the view the page draws from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capability/requirements.hpp"
#include "json/describe.hpp"

namespace studio {

// The setting "local_ai": what the person switched on.
struct LocalAiSettings {
  bool vision = false;
  bool cutout = false;
  friend bool operator==(const LocalAiSettings&, const LocalAiSettings&) = default;
};

struct LocalInstallProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const LocalInstallProgress&, const LocalInstallProgress&) = default;
};

// One feature as the page sees it.
struct LocalFeatureView {
  std::string feature;
  bool on = false;
  std::string state;  // "installing", "ready", "failed" or "off"
  capability::Verdict verdict;
  std::uint64_t download_bytes = 0;
  std::uint64_t missing_bytes = 0;
  std::vector<std::string> licences;
  std::string model;
  bool gpu = false;
  std::optional<LocalInstallProgress> progress;
  std::optional<std::string> error;
  std::optional<std::uint64_t> test_ms;
  bool paused = false;
};

// Both features, "vision" first: every local AI command's answer and the "local-ai" event.
struct LocalAiView {
  std::vector<LocalFeatureView> features;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::LocalAiSettings> {
  using R = studio::LocalAiSettings;
  static constexpr auto desc = pjson::record<R>("LocalAiSettings", pjson::Unknown::Skip,
                                                pjson::fld<&R::vision>("vision", pjson::defaulted),
                                                pjson::fld<&R::cutout>("cutout", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::LocalInstallProgress> {
  using R = studio::LocalInstallProgress;
  static constexpr auto desc = pjson::record<R>("LocalInstallProgress", pjson::Unknown::Skip,
                                                pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"));
};
template <>
struct pjson::Describe<studio::LocalFeatureView> {
  using R = studio::LocalFeatureView;
  static constexpr auto desc = pjson::record<R>(
      "LocalFeatureView", pjson::Unknown::Skip, pjson::fld<&R::feature>("feature"), pjson::fld<&R::on>("on"),
      pjson::fld<&R::state>("state"), pjson::fld<&R::verdict>("verdict"), pjson::fld<&R::download_bytes>("download_bytes"),
      pjson::fld<&R::missing_bytes>("missing_bytes"), pjson::fld<&R::licences>("licences"), pjson::fld<&R::model>("model"),
      pjson::fld<&R::gpu>("gpu"), pjson::fld<&R::progress>("progress"), pjson::fld<&R::error>("error"),
      pjson::fld<&R::test_ms>("test_ms"), pjson::fld<&R::paused>("paused"));
};
template <>
struct pjson::Describe<studio::LocalAiView> {
  using R = studio::LocalAiView;
  static constexpr auto desc =
      pjson::record<R>("LocalAiView", pjson::Unknown::Skip, pjson::fld<&R::features>("features"));
};
