// Outside text the discovery reads: an extra_model_paths.yaml and a requirements.txt. Neither
// reader may crash, hang or resolve a path that is neither absolute nor under the base folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imageai/discovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [kind, paths] : imageai::read_extra_model_paths(text, "/base"))
    for (const auto& p : paths)
      if (!p.is_absolute()) std::abort();
  static const std::map<std::string, std::string> installed = {{"torch", "2.1.0+cu121"}, {"numpy", "1.26.4"}};
  const auto failing = imageai::check_requirements_text(text, installed);
  if (failing.size() > size + 1) std::abort();
  (void)imageai::normalize_package_name(text);
  return 0;
}
