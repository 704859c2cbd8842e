// The store's digest rule for the workflow fuzzer, which reads no pins: no digest counts as pinned.
#include "localai/store.hpp"

namespace localai {
bool is_pinned(std::string_view) noexcept { return false; }
}  // namespace localai
