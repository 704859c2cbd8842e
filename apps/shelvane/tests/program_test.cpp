// The curator run as a program: its folder rule, its failures (status 1, one line on standard
// error, no workspace made before it is needed) and a run with the fake engine on PATH.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fixture.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

namespace shelvane::test {
namespace {

const fs::path kShelvane = testing_support::tree_path(PELMORA_SHELVANE);

std::vector<std::string> env_with(std::vector<std::string> vars) {
  vars.push_back("PATH=/usr/bin:/bin");
  vars.push_back("LANG=C.UTF-8");
  return vars;
}

TEST(ShelvaneProgram, FailuresEndWithOneAndALine) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "library");
  const std::string library = (dir / "library").string();
  const std::string not_admin = "shelvane: the signed-in account is not a system administrator\n";
  // Without an absolute XDG_DATA_HOME or HOME there is no default folder; the text names both.
  const std::string no_folder =
      "shelvane: no workspace folder: neither XDG_DATA_HOME nor HOME names an absolute folder (give one with --workspace)\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
    std::vector<fs::path> made;      // workspace folders that must exist afterwards
    std::vector<fs::path> not_made;  // and those that must not
  };
  const fs::path xdg = dir / "xdg" / "PelmoraStudio";
  const fs::path home = dir / "home" / ".local" / "share" / "PelmoraStudio";
  const fs::path named = dir / "named";
  const fs::path studio_env = dir / "studio-env";
  const std::vector<Case> cases = {
      {"no folder", {}, env_with({"XDG_DATA_HOME=" + (dir / "xdg").string()}),
       "shelvane: --folder <library folder> is required\n", {}, {xdg}},
      {"--folder last", {"--folder", library, "--folder"}, env_with({"XDG_DATA_HOME=" + (dir / "xdg").string()}),
       "shelvane: --folder <library folder> is required\n", {}, {xdg}},
      {"no data folder", {"--folder", library}, env_with({}), no_folder, {}, {}},
      {"a relative data folder is none", {"--folder", library}, env_with({"XDG_DATA_HOME=rel", "HOME=rel"}),
       no_folder, {}, {}},
      {"the data folder, never the studio's variable", {"--folder", library},
       env_with({"XDG_DATA_HOME=" + (dir / "xdg").string(), "HOME=" + (dir / "home").string(),
                 "PELMORA_STUDIO_WORKSPACE=" + studio_env.string()}),
       not_admin, {xdg}, {home, studio_env}},
      {"the home folder", {"--folder", library}, env_with({"HOME=" + (dir / "home").string()}), not_admin, {home}, {}},
      {"a named workspace", {"--workspace", named.string(), "--folder", library},
       env_with({"XDG_DATA_HOME=" + (dir / "none").string()}), not_admin, {named}, {dir / "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {"shelvane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testing_support::run_program(kShelvane, argv, c.env, dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    for (const fs::path& p : c.made) EXPECT_TRUE(fs::exists(p / "studio.db")) << p;
    for (const fs::path& p : c.not_made) EXPECT_FALSE(fs::exists(p)) << p;
  }

  // A workspace of a newer studio is left alone.
  const fs::path newer = dir / "newer";
  fs::create_directories(newer);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((newer / "studio.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1000", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const auto r = testing_support::run_program(kShelvane, {"shelvane", "--folder", library, "--workspace", newer.string()},
                                              env_with({}), dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "shelvane: workspace could not be opened (workspace.newer_schema)\n");
}

// Both folders may be given relative to where the program runs: the engine is handed them whole.
TEST(ShelvaneProgram, CuratesARelativeFolderAndWorkspaceWithTheEngineOnThePath) {
  testing_support::TempDir dir;
  testing_support::FakeLumara engine;
  CuratorWorkspace place(dir / "workspace", nullptr);
  place.set_brands({saved_brand("t1", "b1")});
  for (const char* name : {"a-poster.psd", "b-poster.psd"}) dir.write(std::string("work/library/") + name, poster(name));
  const auto r = testing_support::run_program(
      kShelvane,
      {"shelvane", "--limit", "1", "--bogus", "--folder", "library", "--max-diff", "0.5", "--workspace", "../workspace"},
      {"PATH=" + engine.dir().string() + ":/usr/bin:/bin", "LANG=C.UTF-8"}, dir / "work");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "[1/1] installed a-poster.psd\n"
            "done: 1 files; installed 1, approved 0, rejected 0, waiting for review 0, failed 0, skipped 0; "
            "brands copied to: 0\n");
  // The folder granted is the absolute one, which the studio can open too.
  EXPECT_TRUE(workspace::is_folder_allowed(*place.ws, (dir / "work" / "library").string()).value());
  EXPECT_FALSE(workspace::is_folder_allowed(*place.ws, "library").value());

  // A mistyped folder: its line, and the allowed folders as they were.
  const auto before = workspace::list_allowed_folders(*place.ws).value();
  const auto mistyped = testing_support::run_program(
      kShelvane, {"shelvane", "--folder", "librar", "--workspace", (dir / "workspace").string()},
      {"PATH=" + engine.dir().string() + ":/usr/bin:/bin", "LANG=C.UTF-8"}, dir / "work");
  EXPECT_EQ(mistyped.code, 1);
  EXPECT_EQ(mistyped.err, "shelvane: media.invalid_grant\n");
  EXPECT_EQ(mistyped.out, "");
  EXPECT_EQ(workspace::list_allowed_folders(*place.ws).value(), before);
}

}  // namespace
}  // namespace shelvane::test
