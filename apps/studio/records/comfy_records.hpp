#pragma once
// The ComfyUI engine setting, stored under "comfy_engine": which ComfyUI the studio draws with,
// how it was chosen, the studio's own ComfyUI folders and the ports to prefer.

#include <cstdint>
#include <optional>
#include <string>

#include "json/engine.hpp"

namespace studio {

struct ComfySetting {
  // "installed" (the studio's own), "adopted" (the person's own) or empty; any other text is no choice.
  std::string mode;
  std::string comfy_dir;
  std::optional<std::uint16_t> port;
  std::string studio_root;
  std::string previous_dir;
  bool mcp = false;
  std::optional<std::uint16_t> mcp_port;
  friend bool operator==(const ComfySetting&, const ComfySetting&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::ComfySetting> {
  using R = studio::ComfySetting;
  static constexpr auto desc = pjson::record<R>(
      "ComfySetting", pjson::Unknown::Skip, pjson::fld<&R::mode>("mode", pjson::defaulted),
      pjson::fld<&R::comfy_dir>("comfy_dir", pjson::defaulted),
      pjson::fld<&R::port>("port", pjson::optional_default),
      pjson::fld<&R::studio_root>("studio_root", pjson::defaulted),
      pjson::fld<&R::previous_dir>("previous_dir", pjson::defaulted),
      pjson::fld<&R::mcp>("mcp", pjson::defaulted),
      pjson::fld<&R::mcp_port>("mcp_port", pjson::optional_default));
};
