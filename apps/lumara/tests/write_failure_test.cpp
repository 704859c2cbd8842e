// Writes that fail for want of space are reported as the write's failure, naming the output, and
// leave nothing behind.
#include <gtest/gtest.h>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

// Checks both ways of writing, a one-shot run and a session's save, against the same simulated
// full disk.
TEST_F(EngineRun, AFullDiskIsAWriteFailureNamingTheOutput) {
  testing_support::PsdFile f;
  f.width = 8;
  f.height = 8;
  for (int c = 0; c < 3; ++c) f.planes.push_back(testing_support::flat_plane(8, 8, 90));
  std::vector<std::pair<std::int16_t, std::string>> channels;
  // Compression code 0 means raw data, so each channel's two-byte code is followed by exactly 8 x
  // 8 = 64 samples.
  for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    channels.emplace_back(id, std::string("\0\0", 2) + std::string(64, '\x80'));
  f.layer_info = one_layer({0, 0, 8, 8}, channels);
  testing_support::write_psd(dir / "small.psd", f);
  write_picture("pic.png", 4, 4, {1, 2, 3});
  // The dynamic linker loads this library ahead of the C library, so its functions take precedence
  // in the engine. Only the two engine calls given this variable are affected; the fixtures are
  // written normally.
  const std::string full = "LD_PRELOAD=" + testing_support::tree_path(LUMARA_CLI_NO_SPACE).string();
  const auto id = first_layer_id("small.psd");

  const ProgramRun r = run({"run", "small.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                            json{{"layer", id}}.dump(), "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"path", "pic.png"}}.dump(), "--out", "out/new.psd"},
                           {}, {full});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(last_line(r.err), "error: \"out/new.psd\" could not be written: no space left on device");

  // Opening must still work, since only the save writes a file. Its answer is the second one, and
  // the size is asserted before it is indexed.
  const auto answers = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "small.psd"}}}},
                              {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "out/flat.png"}}}}},
                             {full});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].value("error", ""), "\"out/flat.png\" could not be written: no space left on device");
  // Nothing was left behind, under the name or beside it.
  std::size_t entries = 0;
  // Iterating a folder that does not exist throws, so a missing "out" counts as empty.
  if (fs::exists(dir / "out"))
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++entries;
  EXPECT_EQ(entries, 0u);
}

}  // namespace
