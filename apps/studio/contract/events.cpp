#include "contract/events.hpp"

namespace studio::contract {

std::vector<EventContract> native_events() {
  return {
      // Notices that something changed; the page reads the new state itself.
      {"access", nullptr},
      {"account", nullptr},
      {"account-changed", nullptr},
      {"brand-book-changed", nullptr},
      {"brand-memory-changed", nullptr},
      {"cloud-sync", nullptr},
      {"image-engine", nullptr},
      {"secretary-changed", nullptr},
      {"setup", nullptr},
      {"wallet-changed", nullptr},
  };
}

}  // namespace studio::contract
