#pragma once
// Layered files that a script of testing/psd_fixtures writes with ag-psd when a test first needs
// them, into a folder of the test program's own that goes when the program ends.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace layers::test {

struct WrittenFiles {
  std::filesystem::path dir;
  bool ok = false;
  // Runs `node script [verb] dir`.
  WrittenFiles(const std::string& script, const std::string& tag, const std::string& verb = "")
      : dir(std::filesystem::temp_directory_path() / ("pelmora-" + tag + "-" + std::to_string(::getpid()))) {
    const std::string cmd = std::string("'") + LAYERS_NODE + "' '" + script + "' " + (verb.empty() ? "" : verb + " ") +
                            "'" + dir.string() + "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
  }
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
  ~WrittenFiles() { std::filesystem::remove_all(dir); }
};

}  // namespace layers::test
