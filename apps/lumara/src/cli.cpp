#include "cli.hpp"

#include <unistd.h>

#include "core/safe_path.hpp"

namespace lumara_cli {

void log_line(const std::string& text) { core::write_all(STDERR_FILENO, "lumara-cli: " + text + "\n"); }

int fail(const std::string& reason) {
  core::write_all(STDERR_FILENO, "error: " + reason + "\n");
  return 1;
}

}  // namespace lumara_cli
