#pragma once
// The photo engine's entry of the machine snapshot: whether the engine is on this PC with the
// version the studio is pinned to, written as {"state": "ready" | "missing" | "wrong_version", ...}.

#include <string>
#include <variant>

#include "json/engine.hpp"
#include "lumara/engine.hpp"

namespace studio {

struct EngineReady {
  std::string version;
  friend bool operator==(const EngineReady&, const EngineReady&) = default;
};
struct EngineMissing {
  friend bool operator==(const EngineMissing&, const EngineMissing&) = default;
};
struct EngineWrongVersion {
  std::string found;
  std::string pinned;
  friend bool operator==(const EngineWrongVersion&, const EngineWrongVersion&) = default;
};
using EngineStatus = std::variant<EngineReady, EngineMissing, EngineWrongVersion>;

// Looks for the engine in its usual places (no configured path); never fails.
EngineStatus photo_engine_status();
// The same over the given places and limits.
EngineStatus photo_engine_status(const lumara::EngineSearch& search, const lumara::EngineLimits& limits = {});

}  // namespace studio

template <>
struct pjson::Describe<studio::EngineReady> {
  using R = studio::EngineReady;
  static constexpr auto desc = pjson::record<R>("EngineReady", pjson::Unknown::Skip, pjson::fld<&R::version>("version"));
};
template <>
struct pjson::Describe<studio::EngineMissing> {
  static constexpr auto desc = pjson::record<studio::EngineMissing>("EngineMissing", pjson::Unknown::Skip);
};
template <>
struct pjson::Describe<studio::EngineWrongVersion> {
  using R = studio::EngineWrongVersion;
  static constexpr auto desc = pjson::record<R>("EngineWrongVersion", pjson::Unknown::Skip,
                                                pjson::fld<&R::found>("found"), pjson::fld<&R::pinned>("pinned"));
};
template <>
struct pjson::DescribeVariant<studio::EngineStatus> {
  static constexpr auto desc = pjson::variants<studio::EngineStatus>(
      "EngineStatus", pjson::internally("state"), pjson::alt<studio::EngineReady>("ready"),
      pjson::alt<studio::EngineMissing>("missing"), pjson::alt<studio::EngineWrongVersion>("wrong_version"));
};
