/*
 * Builds one of two sets of the same functions; without PELMORA_TEST_SEAMS the environment
 * variable is not looked up, whatever `automation` says.
 */
#include "context/web/test_network_gate.hpp"

#include <cstdlib>

namespace studio {

#ifdef PELMORA_TEST_SEAMS

bool test_network_built() { return true; }

const char* test_network_file_name(bool automation) {
  const char* file = std::getenv("PELMORA_TEST_NETWORK");
  return automation && file != nullptr && *file != '\0' ? file : nullptr;
}

#else

bool test_network_built() { return false; }

const char* test_network_file_name(bool) { return nullptr; }

#endif

}  // namespace studio
