// Every warning the reader and the drawing give for the files the tests and the fuzzers use is one
// of the engine's own forms (psd/phrases.hpp), with a kind of its own: the words whoever judges a
// picture reads are the words the engine writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "testing/tree_path.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

// The layered files under `dir` (not below it).
std::vector<fs::path> layered_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".psd" || ext == ".psb")) out.push_back(e.path());
  }
  return out;
}

TEST(WarningWords, EveryWarningOfTheFixturesAndSeedsHasAKind) {
  // What the fixture scripts write (the drawing's tests and the fuzzers' seeds), and the files kept
  // in the tree: the oracles' and the fuzz corpora.
  const test::WrittenFiles scripts[] = {
      {testing_support::tree_path("testing/psd_fixtures/fixtures.js").string(), "words-fixtures", "write"},
      {testing_support::tree_path("testing/psd_fixtures/adjustments.js").string(), "words-adjust", "write"},
      {testing_support::tree_path("testing/psd_fixtures/blending.js").string(), "words-blending"},
      {testing_support::tree_path("testing/psd_fixtures/effects.js").string(), "words-effects"},
      {testing_support::tree_path("testing/psd_fixtures/documents.js").string(), "words-documents", "artboards"},
      {testing_support::tree_path("testing/psd_fixtures/documents.js").string(), "words-profiles", "profiles"},
      {testing_support::tree_path("testing/psd_fixtures/settings_fills.js").string(), "words-settings", "write"},
      {testing_support::tree_path("testing/psd_fixtures/colour_modes.js").string(), "words-grey", "grey"},
      {testing_support::tree_path("testing/psd_fixtures/colour_modes.js").string(), "words-cmyk", "cmyk"},
      {testing_support::tree_path("testing/psd_fixtures/colour_modes.js").string(), "words-stops", "stops"},
  };
  std::vector<fs::path> dirs;
  for (const auto& s : scripts) {
    ASSERT_TRUE(s.ok) << "the fixture script for " << s.dir << " failed";
    dirs.push_back(s.dir);
  }
  for (const char* kept : {"testing/gimp_oracle/effects", "testing/gimp_oracle/shapes", "testing/gimp_oracle/writers",
                           "components/psd/fuzz/corpus",
                           "components/template/fuzz/corpus_composite"})
    dirs.push_back(testing_support::tree_path(kept));

  std::size_t files = 0, warnings = 0;
  std::vector<std::string> unclassified;
  for (const auto& dir : dirs)
    for (const auto& file : layered_files(dir)) {
      std::ifstream in(file, std::ios::binary);
      auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      auto doc = psd::read_document(bytes);
      if (!doc) continue;  // a file that does not read is an error, not a warning
      ++files;
      std::vector<std::string> said = doc->warnings;
      if (auto scene = scene_from_psd(*doc)) said.insert(said.end(), scene->warnings.begin(), scene->warnings.end());
      for (const auto& w : said) {
        ++warnings;
        const auto kind = psd::classify_warning(w);
        if (!kind || *kind == psd::WarningKind::OtherNotDrawn)
          unclassified.push_back(file.filename().string() + ": " + w);
      }
    }
  EXPECT_GT(files, 100U);
  EXPECT_GT(warnings, 50U);
  std::string list;
  for (const auto& u : unclassified) list += "\n  " + u;
  EXPECT_TRUE(unclassified.empty()) << unclassified.size() << " warnings have no kind of their own:" << list;
}

}  // namespace
}  // namespace layers
