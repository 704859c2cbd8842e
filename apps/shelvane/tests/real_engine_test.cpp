// The curation of a folder of real layered files (ag-psd's posters) with the photo engine this build
// makes in the workspace's tools: every file gets an outcome of its own, none for a missing engine,
// and a file whose effect the engine does not draw goes to review.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "shelvane.hpp"
#include "testing/tree_path.hpp"

#ifdef LUMARA_CLI

namespace shelvane::test {
namespace {

TEST(CurateWithTheRealEngine, PostersAreCuratedAndTheUndrawnEffectGoesToReview) {
  testing_support::TempDir dir;
  const fs::path library = dir / "library";
  const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" + testing_support::tree_path(SHELVANE_PSD_FIXTURES).string() + "' write-posters '" +
                          library.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  CuratorWorkspace place(dir / "workspace", nullptr);
  fs::create_directories(place.ws->root() / "tools/lumara");
  fs::create_symlink(testing_support::tree_path(LUMARA_CLI), place.ws->root() / "tools/lumara/lumara-cli");

  std::vector<std::string> lines;
  const auto summary = curate_folder(*place.ws, CurateOptions{library.string(), 0.02, 0},
                                     [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(summary.has_value()) << summary.error();
  for (const auto& l : lines) EXPECT_EQ(l.find("engine."), std::string::npos) << l;
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/2] installed poster.psd", "[2/2] review shadowed.psd"}));
}

}  // namespace
}  // namespace shelvane::test

#endif
