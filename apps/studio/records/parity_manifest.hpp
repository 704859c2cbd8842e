#pragma once
// The feature-parity manifest compiled into the program ("pelmora.parity/1"): every feature of the
// cloud service's web panel and where the person finds it from the desktop. The text is the one of
// records/parity_manifest.json; it never changes at run time.

#include <string_view>

namespace studio {

std::string_view parity_manifest_text();

}  // namespace studio
