#pragma once
// The switch of the fix-memory sync, stored under "fix_memory_sync" as {"on": bool}; missing or
// unreadable counts as on. The brand commands sync by it; the setup writes it.

#include <string_view>

#include "json/engine.hpp"

namespace studio {

inline constexpr std::string_view kFixMemorySwitchKey = "fix_memory_sync";

struct FixSyncSetting {
  bool on = true;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::FixSyncSetting> {
  using R = studio::FixSyncSetting;
  static constexpr auto desc =
      pjson::record<R>("FixSyncSetting", pjson::Unknown::Skip, pjson::fld<&R::on>("on", pjson::default_value<true>));
};
