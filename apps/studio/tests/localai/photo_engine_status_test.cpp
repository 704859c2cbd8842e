// The photo engine's status entry: ready with the pinned version, wrong version with both texts,
// missing when nothing is found or the found file cannot be started.
#include <gtest/gtest.h>

#include <filesystem>

#include "context/localai/photo_engine_status.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/temp_dir.hpp"

namespace studio {
namespace {

lumara::EngineSearch only(const std::filesystem::path& program) {
  lumara::EngineSearch search;
  search.explicit_path = program;
  search.fixed_path = "/nonexistent/lumara-cli";
  return search;
}

TEST(PhotoEngineStatus, ReadyWrongVersionOrMissing) {
  testing_support::FakeLumara engine;
  EXPECT_EQ(photo_engine_status(only(engine.program())), EngineStatus(EngineReady{"0.8.2"}));
  EXPECT_EQ(pjson::to_text(photo_engine_status(only(engine.program()))), R"({"state":"ready","version":"0.8.2"})");

  engine.set_scenario({{"version", "lumara-cli 0.9.1\n"}});
  const EngineStatus other = photo_engine_status(only(engine.program()));
  EXPECT_EQ(other, EngineStatus(EngineWrongVersion{"0.9.1", "0.8.2"}));
  EXPECT_EQ(pjson::to_text(other), R"({"state":"wrong_version","found":"0.9.1","pinned":"0.8.2"})");

  testing_support::TempDir dir;
  const auto not_runnable = dir.write("lumara-cli", "not a program");
  EXPECT_EQ(photo_engine_status(only(not_runnable)), EngineStatus(EngineMissing{}));
  EXPECT_EQ(pjson::to_text(photo_engine_status(only(dir / "absent"))), R"({"state":"missing"})");
}

}  // namespace
}  // namespace studio
