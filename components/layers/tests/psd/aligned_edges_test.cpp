// Shapes whose edges the design program aligns to the pixel grid ("align edges"), drawn here from
// their paths: where a path's corners lie off the grid the alignment moves its edges, which the
// drawing does not, and says so as something left out; on the grid, or not aligned, nothing is said.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

TEST(AlignedEdges, ShapesAlignedOffTheGridAreSaidToBeDrawnWhereTheirPathsLie) {
  const fs::path dir = fs::temp_directory_path() / ("pelmora-aligned-edges-" + std::to_string(::getpid()));
  const fs::path script = fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "aligned_edges.js";
  const std::string cmd = std::string("'") + LAYERS_NODE + "' '" + script.string() + "' write '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto doc = psd::read_document_file((dir / "aligned.psd").string());
  fs::remove_all(dir);
  ASSERT_TRUE(doc) << doc.error().message;
  // The flag is read on each shape, and not reported as a block kept unread.
  for (const auto& [id, aligned] : {std::pair{3, true}, std::pair{4, true}, std::pair{5, false}, std::pair{6, true}}) {
    const psd::Layer* l = doc->find(static_cast<std::uint32_t>(id));
    ASSERT_NE(l, nullptr) << id;
    EXPECT_EQ(l->aligned_edges, std::optional<bool>(aligned)) << id;
  }
  for (const auto& w : doc->warnings) EXPECT_EQ(w.find("sn2P"), std::string::npos) << w;

  auto scene = scene_from_psd(*doc);
  ASSERT_TRUE(scene) << scene.error().message();
  const std::string why = ": its alignment of edges to the pixel grid is not drawn (its edges lie where its path puts them)";
  const std::vector<std::string> said{"layer \"Off grid\"" + why, "layer \"Outline\"" + why};
  std::vector<std::string> aligned;
  for (const auto& w : scene->warnings)
    if (w.find("alignment of edges") != std::string::npos) aligned.push_back(w);
  EXPECT_EQ(aligned, said);
  for (const auto& w : aligned) {
    const auto kind = psd::classify_warning(w);
    ASSERT_TRUE(kind) << w;
    EXPECT_TRUE(psd::leaves_out(*kind)) << w;
  }
}

}  // namespace
}  // namespace layers
