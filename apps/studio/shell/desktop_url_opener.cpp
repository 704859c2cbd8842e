// The desktop's browser behind the commands' `UrlOpener` seam (declared in context/common/session.hpp).
#include "context/common/session.hpp"

#include "platform/open_url.hpp"

namespace studio {

bool DesktopUrlOpener::open(const std::string& url) { return platform::open_url(url).has_value(); }

}  // namespace studio
