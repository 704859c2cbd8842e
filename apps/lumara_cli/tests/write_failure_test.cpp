// Writes that fail for want of space are reported as the write's failure, naming the output, and
// leave nothing behind; so do runs whose source is changed while they write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

// A file of one raw layer of `side` x `side` over a raw composite.
testing_support::PsdFile one_layer_file(std::int32_t side) {
  testing_support::PsdFile f;
  f.width = static_cast<std::uint32_t>(side);
  f.height = static_cast<std::uint32_t>(side);
  for (int c = 0; c < 3; ++c) f.planes.push_back(testing_support::flat_plane(f.width, f.height, 90));
  std::vector<std::pair<std::int16_t, std::string>> channels;
  for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    channels.emplace_back(id, std::string("\0\0", 2) + std::string(std::size_t(side) * side, '\x80'));
  f.layer_info = one_layer({0, 0, side, side}, channels);
  return f;
}

TEST_F(EngineRun, AFullDiskIsAWriteFailureNamingTheOutput) {
  testing_support::write_psd(dir / "small.psd", one_layer_file(8));
  write_picture("pic.png", 4, 4, {1, 2, 3});
  const std::string full = "LD_PRELOAD=" + testing_support::tree_path(LUMARA_CLI_NO_SPACE).string();
  const auto id = first_layer_id("small.psd");

  const ProgramRun r = run({"run", "small.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                            json{{"layer", id}}.dump(), "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"path", "pic.png"}}.dump(), "--out", "out/new.psd"},
                           {}, {full});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(last_line(r.err), "error: \"out/new.psd\" could not be written: no space left on device");

  const auto answers = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "small.psd"}}}},
                              {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "out/flat.png"}}}}},
                             {full});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].value("error", ""), "\"out/flat.png\" could not be written: no space left on device");
  // Nothing was left behind, under the name or beside it.
  std::size_t entries = 0;
  if (fs::exists(dir / "out"))
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++entries;
  EXPECT_EQ(entries, 0u);
}

// The source cut short, or rewritten in place, after the run has read and drawn it and as it
// begins writing: the run fails, with or without the composite it drew, and writes nothing.
TEST_F(EngineRun, ASourceChangedWhileTheRunWritesIsRefused) {
  const testing_support::PsdFile f = one_layer_file(64);
  write_picture("pic.png", 4, 4, {1, 2, 3});
  for (const char* change : {"cut", "rewrite"}) {
    SCOPED_TRACE(change);
    testing_support::write_psd(dir / "src.psd", f);
    // Made a minute ago, so that a change now shows in its time even on a coarse clock.
    const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src.psd").c_str(), old, 0), 0);
    const auto id = first_layer_id("src.psd");
    const ProgramRun r = run({"run", "src.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                              json{{"layer", id}}.dump(), "--cmd", "layer.smartObjects.replaceContents", "--params",
                              json{{"path", "pic.png"}}.dump(), "--out", "out/new.psd"},
                             {},
                             {"LD_PRELOAD=" + testing_support::tree_path(LUMARA_CLI_CHANGE_SOURCE).string(),
                              "LUMARA_TEST_SOURCE=" + (dir / "src.psd").string(), std::string("LUMARA_TEST_CHANGE=") + change});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(last_line(r.err), "error: the document cannot be written: the file was changed or cut short while it was read");
    std::size_t entries = 0;
    if (fs::exists(dir / "out"))
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++entries;
    EXPECT_EQ(entries, 0u);
  }
}

}  // namespace
