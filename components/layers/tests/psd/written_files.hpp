#pragma once
// Layered files that a script of testing/psd_fixtures writes with ag-psd when a test first needs
// them, into a folder of the test program's own that goes when the program ends; and such a file
// read and mapped to its scene.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "layers/from_psd.hpp"
#include "psd/reader.hpp"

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

// A file read and mapped to its scene; what fails is a failure of the test, and leaves the
// document or the scene empty.
struct Mapped {
  psd::Document doc;
  PsdScene scene;
  bool ok = false;
};
inline Mapped read_mapped(const std::filesystem::path& file) {
  Mapped m;
  auto doc = psd::read_document_file(file.string());
  EXPECT_TRUE(doc.has_value()) << file << ": " << doc.error().message;
  if (!doc) return m;
  m.doc = std::move(*doc);
  auto scene = scene_from_psd(m.doc);
  EXPECT_TRUE(scene.has_value()) << file << ": " << scene.error().message();
  if (!scene) return m;
  m.scene = std::move(*scene);
  m.ok = true;
  return m;
}

}  // namespace layers::test
