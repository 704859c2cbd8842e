/*
 * Exercises the probing, installing and downloading of a command-line tool with real files, shell
 * scripts that play the program, and a fake file server. A probe judges the studio's own copy by
 * its content; without one it runs the program from the known paths and then from PATH, and
 * compares the version it prints. The result thus depends on the environment, so tests that probe
 * or install hold a PathScope while they do. make_tool takes digest and size from the given
 * content, which lets a test choose what verifies.
 */
#include "tools/tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/text.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeFile;
using testing_support::FakeFileServer;
using testing_support::TempDir;

// Serves as file content to verify and as a working script, whose output equals the version_output
// set in make_tool.
const std::string kProgram = "#!/bin/sh\necho 'lumara-cli 0.8.2'\n";

// The resource names the program file itself, not a folder. Passing nullopt gives a tool with no
// way to be installed.
tools::Tool make_tool(const std::string& content, std::optional<tools::Install> install = tools::Bundled{"tools/lumara/lumara-cli"}) {
  tools::Tool t;
  t.id = "lumara";
  t.exe = "lumara-cli";
  t.version_output = "lumara-cli 0.8.2";
  t.sha256 = core::sha256_hex(content);
  t.bytes = content.size();
  t.licence = "MIT";
  t.install = std::move(install);
  return t;
}

fs::path script(const TempDir& dir, const std::string& rel, const std::string& body) {
  const fs::path p = dir.write(rel, "#!/bin/sh\n" + body + "\n");
  // This replaces the file's mode: the owner may read, write and run it, and nobody else has
  // access. The probe needs the execute bit to start the script.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Runs the body with PATH set to the given value, then puts the old one back.
class PathScope {
 public:
  explicit PathScope(const std::string& value) {
    // The value is copied before setenv runs, since that call may invalidate the pointer from
    // getenv.
    if (const char* p = std::getenv("PATH")) old_ = p;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathScope() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

struct ProbeCase {
  const char* name;
  std::string output;  // the version run's shell body
  // An empty Ready only marks the kind. The real path lies in a temporary folder made for each
  // case, so the loop compares against that path.
  tools::ToolProbe expected;
};

TEST(ToolProbe, VersionAnswers) {
  // The first line of standard output has to begin with version_output, with the same case. That
  // is why 0.8.20 passes for 0.8.2. An empty first line is a wrong version, while no standard
  // output at all counts as missing.
  const ProbeCase cases[] = {
      {"equal", "echo 'lumara-cli 0.8.2'", tools::Ready{}},
      {"more words", "echo 'lumara-cli 0.8.2 (build 7)'", tools::Ready{}},
      {"more digits pass the prefix test", "echo 'lumara-cli 0.8.20'", tools::Ready{}},
      {"first line only, CR dropped", "printf 'lumara-cli 0.8.2\\r\\nother\\n'", tools::Ready{}},
      {"other case", "echo 'Lumara-CLI 0.8.2'", tools::WrongVersion{"Lumara-CLI 0.8.2"}},
      {"empty first line", "printf '\\nlumara-cli 0.8.2\\n'", tools::WrongVersion{""}},
      {"only on standard error", "echo 'lumara-cli 0.8.2' >&2", tools::Missing{}},
      {"exit status ignored", "echo 'lumara-cli 0.8.2'; exit 3", tools::Ready{}},
  };
  for (const ProbeCase& c : cases) {
    TempDir dir;
    const fs::path known = script(dir, "opt/lumara-cli", c.output);
    tools::Tool t = make_tool(kProgram);
    t.known_paths = {known.string()};
    // With an empty PATH only the known path can supply the program, so a copy on the machine
    // cannot change the result.
    PathScope path("");
    auto probe = tools::probe_tool(t, {dir / "tools", {}});
    if (auto* r = std::get_if<tools::Ready>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<tools::Ready>(probe)) << c.name;
      EXPECT_EQ(std::get<tools::Ready>(probe), (tools::Ready{known, tools::ToolSource::system})) << c.name;
      (void)r;
    } else {
      EXPECT_EQ(probe, c.expected) << c.name;
    }
  }
}

TEST(ToolProbe, OwnCopyDecidesAlone) {
  TempDir dir;
  const tools::Tool t = make_tool(kProgram);
  const tools::ToolPaths paths{dir / "tools", {}};
  // A program that would pass as the system's copy. The probe must not fall back to it while the
  // studio's own file exists, even a damaged one.
  script(dir, "bin/lumara-cli", "echo 'lumara-cli 0.8.2'");
  PathScope path((dir / "bin").string());
  dir.write("tools/lumara/lumara-cli", "tampered");
  EXPECT_EQ(tools::probe_tool(t, paths), tools::ToolProbe(tools::Corrupt{}));
  dir.write("tools/lumara/lumara-cli", kProgram);
  EXPECT_EQ(tools::probe_tool(t, paths), tools::ToolProbe(tools::Ready{dir / "tools/lumara/lumara-cli", tools::ToolSource::studio}));
}

TEST(ToolProbe, KnownPathsThenFirstPathFolderOnly) {
  TempDir dir;
  tools::Tool t = make_tool(kProgram);
  // One path that does not exist and one with a wrong version: neither ends the search.
  t.known_paths = {(dir / "absent/lumara-cli").string(), script(dir, "known/lumara-cli", "echo 'lumara-cli 0.7'").string()};
  script(dir, "a/lumara-cli", "echo 'lumara-cli 0.6'");
  script(dir, "b/lumara-cli", "echo 'lumara-cli 0.8.2'");
  {
    // Empty entries are skipped; only the first folder holding the program is tried.
    PathScope path("::" + (dir / "a").string() + ":" + (dir / "b").string());
    // The answer is 0.6 from folder a, not 0.7 from the known path, so the last wrong version
    // tried is the one reported. Folder b has the right version but is not reached.
    EXPECT_EQ(tools::probe_tool(t, {dir / "tools", {}}), tools::ToolProbe(tools::WrongVersion{"lumara-cli 0.6"}));
  }
  PathScope path((dir / "b").string());
  EXPECT_EQ(tools::probe_tool(t, {dir / "tools", {}}), tools::ToolProbe(tools::Ready{dir / "b/lumara-cli", tools::ToolSource::system}));
}

TEST(ToolProbe, HangingProgramIsKilledAndSilent) {
  TempDir dir;
  tools::Tool t = make_tool(kProgram);
  // exec turns the shell into sleep, so killing that one process leaves no child holding the
  // output open. The full path is needed because PATH is empty.
  t.known_paths = {script(dir, "known/lumara-cli", "echo started; exec /bin/sleep 60").string()};
  PathScope path("");
  const auto start = std::chrono::steady_clock::now();
  // The script printed "started" before it hung. The result is Missing and not WrongVersion, so
  // the output of a killed run is dropped.
  EXPECT_EQ(tools::probe_tool(t, {dir / "tools", {}}), tools::ToolProbe(tools::Missing{}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(tools::kVersionRunSeconds + 5));
}

TEST(ToolInstall, BundledFromTheSecondResourceFolder) {
  TempDir dir;
  const tools::Tool t = make_tool(kProgram);
  dir.write("res2/tools/lumara/lumara-cli", kProgram);
  const tools::ToolPaths paths{dir / "tools", {dir / "res1", dir / "res2"}};
  PathScope path("");
  auto states = tools::list_tool_states(tools::Manifest{"", {t}, {}}, paths);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].state, tools::ToolProbe(tools::Missing{}));
  EXPECT_TRUE(states[0].installable);

  auto installed = tools::install_tool(t, paths);
  ASSERT_TRUE(installed) << tools::tool_error_code(installed.error());
  EXPECT_EQ(*installed, dir / "tools/lumara/lumara-cli");
  EXPECT_EQ(dir.read("tools/lumara/lumara-cli"), kProgram);
  // Installing covers the permissions as well as the bytes; without the execute bit the owner
  // could not start the program.
  EXPECT_TRUE((fs::status(*installed).permissions() & fs::perms::owner_exec) != fs::perms::none);
  states = tools::list_tool_states(tools::Manifest{"", {t}, {}}, paths);
  EXPECT_FALSE(states[0].installable);  // ready

  // Already verified: nothing changes on disk.
  const auto written = fs::last_write_time(*installed);
  // With the source gone, the next install can succeed only by accepting the verified copy in
  // place.
  fs::remove_all(dir / "res2");
  ASSERT_TRUE(tools::install_tool(t, paths));
  EXPECT_EQ(fs::last_write_time(*installed), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tools/lumara"), fs::directory_iterator{}), 1);
}

TEST(ToolInstall, CorruptCopyReplacedAndFailuresLeaveNoTemporaryFile) {
  TempDir dir;
  PathScope path("");
  const tools::ToolPaths paths{dir / "tools", {dir / "res"}};
  const tools::Tool t = make_tool(kProgram);
  dir.write("tools/lumara/lumara-cli", "old");
  dir.write("res/tools/lumara/lumara-cli", kProgram);
  // A damaged copy is offered for install, just as an absent one is.
  EXPECT_TRUE(tools::list_tool_states(tools::Manifest{"", {t}, {}}, paths)[0].installable);
  ASSERT_TRUE(tools::install_tool(t, paths));
  EXPECT_EQ(dir.read("tools/lumara/lumara-cli"), kProgram);

  // A resource of other content fails the digest; the old copy and the folder stay as they were.
  dir.write("tools/lumara/lumara-cli", "old");
  // Same length as the real program, so only the digest can reject it.
  dir.write("res/tools/lumara/lumara-cli", std::string(kProgram.size(), 'x'));
  auto bad = tools::install_tool(t, paths);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), tools::ToolError::hash_mismatch);
  EXPECT_EQ(dir.read("tools/lumara/lumara-cli"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tools/lumara"), fs::directory_iterator{}), 1);

  // No install: never installable; the folder is made, then no_source.
  const tools::Tool bare = [&] {
    tools::Tool b = make_tool(kProgram, std::nullopt);
    // Another id means another folder, tools/bare, so the directory check below cannot be met by
    // what the earlier installs left.
    b.id = "bare";
    return b;
  }();
  EXPECT_FALSE(tools::list_tool_states(tools::Manifest{"", {bare}, {}}, paths)[0].installable);
  auto none = tools::install_tool(bare, paths);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), tools::ToolError::no_source);
  EXPECT_TRUE(fs::is_directory(dir / "tools/bare"));
}

TEST(ToolDownload, AnswersOfTheServer) {
  FakeFileServer server;
  server.put("ok", FakeFile{.bytes = kProgram});
  server.put("gone", FakeFile{.status = 404});
  server.put("long", FakeFile{.bytes = kProgram + "more"});
  server.put("one-more", FakeFile{.bytes = kProgram, .one_more = true});
  // The target holds the right program, yet the install must fail: a redirect is not followed to a
  // good result.
  server.put("moved", FakeFile{.bytes = kProgram, .redirect_to = std::string("ok")});
  struct Case {
    const char* file;
    std::optional<tools::ToolError> error;
  } cases[] = {
      {"ok", std::nullopt},
      {"gone", tools::ToolError::download},
      {"long", tools::ToolError::hash_mismatch},
      {"one-more", tools::ToolError::hash_mismatch},
      {"moved", tools::ToolError::hash_mismatch},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a copy installed by one cannot satisfy the next or upset its
    // count of files.
    TempDir dir;
    PathScope path("");
    const tools::Tool t = make_tool(kProgram, tools::Download{server.url(c.file)});
    const tools::ToolPaths paths{dir / "tools", {}};
    auto got = tools::install_tool(t, paths);
    if (!c.error) {
      ASSERT_TRUE(got) << c.file << " " << tools::tool_error_code(got.error());
      EXPECT_EQ(dir.read("tools/lumara/lumara-cli"), kProgram);
    } else {
      ASSERT_FALSE(got) << c.file;
      EXPECT_EQ(got.error(), *c.error) << c.file;
      // The tool's folder is made before the download and remains, but empty: the partial file is
      // gone. The iterator would throw if the folder were absent.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tools/lumara"), fs::directory_iterator{}), 0) << c.file;
    }
  }
  // An announced length above the limit creates no file at all.
  TempDir dir;
  const fs::path dest = dir / "x.part";
  // The limit is the program's size and the answer is four bytes longer, so the announced length
  // alone is enough to refuse it.
  auto got = tools::download_file(server.url("long"), dest, kProgram.size());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), tools::ToolError::hash_mismatch);
  EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
