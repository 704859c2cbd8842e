#pragma once
// The web view library's version, registered by the window program (absent elsewhere).

#include <optional>
#include <string>

namespace studio {

struct WebViewVersion {
  std::optional<std::string> version;
};

}  // namespace studio
