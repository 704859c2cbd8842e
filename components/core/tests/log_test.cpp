/*
 * Checks core::log by writing records and reading the log file back. The sinks belong to the whole
 * process: install() turns logging on and uninstall() turns it off, so the Logging fixture
 * uninstalls after each of its tests. Several tests read the file while its sink is still
 * installed, so they need each record to be in the file when the call returns. Cleaning of outside
 * text and the choice of the default folder are checked on their return values.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace lg = core::log;

class Logging : public ::testing::Test {
 protected:
  // Runs before `dir` is destroyed and also after a failed ASSERT, so no sink is left writing into
  // a removed folder or into the next test.
  void TearDown() override { lg::uninstall(); }
  testing_support::TempDir dir;
};

TEST_F(Logging, OffUntilSinksAreInstalled) {
  EXPECT_FALSE(lg::enabled(lg::Level::Error));
  lg::error("studio_lib", "nothing is written {}", 1);  // must not crash or write anywhere
  const auto file = dir / "logs" / "studio.log";
  // The "logs" folder does not exist yet; install() has to create it.
  ASSERT_TRUE(lg::install({.to_stdout = false, .file = file}));
  EXPECT_TRUE(lg::enabled(lg::Level::Info));
  EXPECT_FALSE(lg::enabled(lg::Level::Debug));
  lg::info("studio_lib", "Pelmora Studio started");
  lg::uninstall();
  lg::info("studio_lib", "after uninstall");
  const auto text = dir.read("logs/studio.log");
  EXPECT_NE(text.find("[info] [studio_lib] Pelmora Studio started"), std::string::npos) << text;
  // A record starts with its time to the millisecond: "[2026-12-17 19:18:05.123] ".
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )"))) << text;
  EXPECT_EQ(text.find("after uninstall"), std::string::npos);
}

TEST_F(Logging, LevelFilterDropsDebugAndTrace) {
  const auto file = dir / "studio.log";
  ASSERT_TRUE(lg::install({.to_stdout = false, .file = file}));
  lg::trace("t", "trace-record");
  lg::debug("t", "debug-record");
  lg::info("t", "info-record");
  lg::warn("t", "warn-record");
  lg::error("studio_lib", "app.start_failed");
  const auto text = dir.read("studio.log");
  EXPECT_EQ(text.find("trace-record"), std::string::npos);
  EXPECT_EQ(text.find("debug-record"), std::string::npos);
  for (const char* want : {"info-record", "warn-record", "[error] [studio_lib] app.start_failed"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
}

TEST_F(Logging, FileNeverGrowsPastTheLimit) {
  const auto file = dir / "studio.log";
  ASSERT_TRUE(lg::install({.to_stdout = false, .file = file, .file_limit = 40000}));
  const std::string filler(300, 'x');
  // A thousand records of more than 300 bytes come to over 300000 bytes, so the limit of 40000 is
  // reached several times. The size is checked after each record, not just at the end.
  for (int i = 0; i < 1000; ++i) {
    lg::info("studio_lib::commands::batch", "record {} {}", i, filler);
    ASSERT_LE(fs::file_size(file), 40000u);
  }
  // One previous file is kept, also within the limit; the newest record is in the current file.
  const auto previous = dir / "studio.1.log";
  ASSERT_TRUE(fs::exists(previous));
  EXPECT_LE(fs::file_size(previous), 40000u);
  EXPECT_NE(dir.read("studio.log").find("record 999 "), std::string::npos);
}

TEST_F(Logging, OutsideTextIsSanitisedButFixedTextsAreNot) {
  struct Case {
    const char* name;
    std::string input, expected;
  };
  // Control characters are dropped and nothing takes their place: "a\nFAKE" closes up to "aFAKE",
  // so outside text cannot begin a line of its own in the log. The bytes C2 85 are one control
  // character, U+0085. FF never occurs in valid UTF-8 and turns into U+FFFD.
  const Case cases[] = {
      {"plain", "C:/photos/a.png", "C:/photos/a.png"},
      {"newline injection", "a\nFAKE [error] line\r", "aFAKE [error] line"},
      {"C1 and DEL", "x\x7f\xC2\x85y", "xy"},
      {"invalid utf-8", "bad\xFF", "bad\xEF\xBF\xBD"},
      {"persian kept", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lg::sanitize(c.input), c.expected);
  }
  const std::string big(10000, 'a');
  const auto capped = lg::sanitize(big);
  // The cap leaves out the ellipsis, which takes 3 bytes in UTF-8.
  EXPECT_LE(capped.size(), lg::kOutsideTextCap + 3);
  EXPECT_EQ(capped.substr(capped.size() - 3), "\xE2\x80\xA6");
  // Never cut inside a character.
  std::string persian;
  // Each letter takes 2 bytes. With a cap of 5, two letters fill 4 bytes and the fifth would split
  // the third letter, so the cut falls after the second.
  for (int i = 0; i < 3000; ++i) persian += "\xD8\xB3";
  EXPECT_EQ(lg::sanitize(persian, 5), "\xD8\xB3\xD8\xB3\xE2\x80\xA6");

  const auto file = dir / "studio.log";
  ASSERT_TRUE(lg::install({.to_stdout = false, .file = file}));
  // outside() has its argument cleaned on the way into the record, so the line break between the
  // two words is gone from the file.
  lg::warn("studio_lib", "workspace.db: {}", lg::outside("line1\nline2"));
  EXPECT_NE(dir.read("studio.log").find("workspace.db: line1line2"), std::string::npos);
}

TEST(LogDir, FollowsXdgStateHome) {
  ::setenv("XDG_STATE_HOME", "/tmp/state-home", 1);
  EXPECT_EQ(lg::default_log_dir("com.pelmora.studio"), fs::path("/tmp/state-home/com.pelmora.studio/logs"));
  ::setenv("XDG_STATE_HOME", "relative/not/allowed", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_STATE_HOME is ignored, and the folder falls back to .local/state under HOME.
  EXPECT_EQ(lg::default_log_dir("x"), fs::path("/home/someone/.local/state/x/logs"));
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
