#pragma once
// The cloud client's URLs are core's WHATWG URLs; the names stay here for its callers.
#include "core/url.hpp"

namespace pelmora {

using core::HostKind;
using core::is_loopback_host;
using core::parse_url;
using core::Url;

}  // namespace pelmora
