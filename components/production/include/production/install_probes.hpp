#pragma once
// Two probes the image-engine installation uses to tell what it has in front of it: the Python
// version of an embedded Python folder (from the folder's listing) and whether a version text is
// at least a major and minor version. Pure: the caller lists the folder and reads the files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace production {

// "3.<minor>" from the first name (in listing order) made of "python3", one or more ASCII digits
// and "._pth"; without one, from the "version" line of the folder's pyvenv.cfg text (a virtual
// environment); none otherwise.
std::optional<std::string> embedded_python_version(const std::vector<std::string>& entry_names,
                                                   std::string_view pyvenv_cfg = {});

// The first white-space word of `text` (or of the "version" string of a JSON object) that starts
// with an ASCII digit, read as major.minor, is at least `major`.`minor`.
bool version_at_least(std::string_view text, std::uint32_t major, std::uint32_t minor);

}  // namespace production
