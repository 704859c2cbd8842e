// shim.json as bytes: what the studio writes, what the launcher accepts, and the launcher copies.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shim/config.hpp"
#include "testing/temp_dir.hpp"

namespace shim {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The entries are listed with "comfy-mcp" first on purpose of order: std::map sorts them, and
// "comfy", being a prefix of the other, comes out ahead in the text.
ShimConfig sample() {
  ShimConfig c;
  c.python = "/s/ComfyUI/python/bin/python3";
  c.site = "/s/comfy-mcp/site";
  c.home = "/s/comfy-mcp/home";
  c.comfy_dir = "/s/ComfyUI";
  c.port = 8188;
  c.bin_dir = "/s/comfy-mcp/bin";
  c.entries = {{"comfy-mcp", "comfy_mcp.server:main"}, {"comfy", "comfy_cli.__main__:main"}};
  return c;
}

// Compared byte for byte, so indentation, the space after a colon and the missing final line feed
// are part of the expectation.
constexpr const char* kSampleText = R"({
  "python": "/s/ComfyUI/python/bin/python3",
  "site": "/s/comfy-mcp/site",
  "home": "/s/comfy-mcp/home",
  "comfy_dir": "/s/ComfyUI",
  "port": 8188,
  "bin_dir": "/s/comfy-mcp/bin",
  "entries": {
    "comfy": "comfy_cli.__main__:main",
    "comfy-mcp": "comfy_mcp.server:main"
  }
})";

TEST(ShimConfigFile, IsWrittenIndentedInMemberOrderAndReadsBack) {
  TempDir dir;
  ASSERT_TRUE(write_shim_config(dir / "bin", sample()).has_value());
  const std::string bytes = dir.read("bin/shim.json");
  EXPECT_EQ(bytes, kSampleText) << "\"comfy\" before \"comfy-mcp\", no line feed at the end";
  const auto back = read_shim_config(dir / "bin");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, sample());
  EXPECT_EQ(*shim_config_text(*back), bytes) << "written again, the same bytes";

  // An empty map stays on one line as {}, and port 0 is written like any other number rather than
  // left out.
  ShimConfig bare = sample();
  bare.entries.clear();
  bare.port = 0;
  EXPECT_EQ(*shim_config_text(bare),
            "{\n  \"python\": \"/s/ComfyUI/python/bin/python3\",\n  \"site\": \"/s/comfy-mcp/site\",\n"
            "  \"home\": \"/s/comfy-mcp/home\",\n  \"comfy_dir\": \"/s/ComfyUI\",\n  \"port\": 0,\n"
            "  \"bin_dir\": \"/s/comfy-mcp/bin\",\n  \"entries\": {}\n}");

  ShimConfig odd = sample();
  odd.home = "/s/a\"b\x01\xd8\xa2\xd8\xb1\xd8\xb4\xdb\x8c\xd9\x88/c";  // a quote, a control character, Persian
  const std::string text = *shim_config_text(odd);
  EXPECT_NE(text.find(R"("home": "/s/a\"b\u0001)" "\xd8\xa2\xd8\xb1\xd8\xb4\xdb\x8c\xd9\x88/c\""), std::string::npos) << text;
  ASSERT_TRUE(write_shim_config(dir / "bin", odd).has_value());
  EXPECT_EQ(read_shim_config(dir / "bin")->home, odd.home);
}

TEST(ShimConfigFile, AFailedWriteKeepsTheFormerFile) {
  TempDir dir;
  ASSERT_TRUE(write_shim_config(dir / "bin", sample()).has_value());
  ShimConfig bad = sample();
  // The byte 0xFF occurs nowhere in valid UTF-8, though a Linux path may hold it; this makes the
  // conversion to text fail before the folder is touched.
  bad.site = "/s/\xff";
  auto refused = write_shim_config(dir / "bin", bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ShimError::Kind::Encode);
  EXPECT_EQ(refused.error().detail, "path contains invalid UTF-8 characters");
  EXPECT_EQ(dir.read("bin/shim.json"), kSampleText);
  // Counts the folder's entries: the one expected is shim.json itself, so a leftover temporary
  // file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 1) << "no file left beside";

  // A regular file stands where the folder should be, so the text is made without trouble and
  // opening the folder is what fails.
  dir.write("file", "x");
  auto io = write_shim_config(dir / "file", sample());
  ASSERT_FALSE(io.has_value());
  EXPECT_EQ(io.error().kind, ShimError::Kind::Io);
}

TEST(ShimConfigFile, ReaderRules) {
  const std::string good = kSampleText;
  // Opens an object with the four leading members; the cases append the rest, so that what differs
  // in the tail decides the outcome.
  const std::string head = R"({"python":"/p","site":"/s","home":"/h","comfy_dir":"/c",)";
  struct Case {
    std::string text;
    bool usable;
  };
  // White space after the value is fine, but a second value or a leading byte order mark is not.
  // The port must be written as a plain integer that fits 16 bits: 65535 passes and 65536 does
  // not, while 8188.0 and 1e3 are refused although their values are whole. Empty paths and port 0
  // are accepted, because reading checks the form and leaves the files themselves to
  // python_command.
  const std::vector<Case> cases = {
      {good, true},
      {good + " \t\r\n\n", true},
      {good + " {}", false},
      {"\xEF\xBB\xBF" + good, false},
      {head + R"("port":8188,"bin_dir":"/b","entries":{},"version":3})", true},
      {head + R"("port":8188,"entries":{}})", false},  // no bin_dir
      {head + R"("port":8188.0,"bin_dir":"/b","entries":{}})", false},
      {head + R"("port":"8188","bin_dir":"/b","entries":{}})", false},
      {head + R"("port":-1,"bin_dir":"/b","entries":{}})", false},
      {head + R"("port":65536,"bin_dir":"/b","entries":{}})", false},
      {head + R"("port":65535,"bin_dir":"/b","entries":{}})", true},
      {head + R"("port":1e3,"bin_dir":"/b","entries":{}})", false},
      {head + R"("port":1,"bin_dir":"/b","entries":{},"python":"/q"})", false},  // python twice
      {head + R"("port":1,"bin_dir":"/b","entries":{"comfy":null}})", false},
      {head + R"("port":1,"bin_dir":"/b","entries":{"comfy":{"a":"b"}}})", false},
      {head + R"("port":1,"bin_dir":"/b","entries":[]})", false},
      {head + R"("port":1,"bin_dir":7,"entries":{}})", false},
      {R"({"python":"","site":"","home":"","comfy_dir":"","port":0,"bin_dir":"","entries":{}})", true},
      {R"(["/p","/s","/h","/c",1,"/b",{"comfy":"m:f"}])", true},  // the array form
      {R"(["/p","/s","/h","/c",1,"/b"])", false},
      {"[]", false},
      {"\"shim\"", false},
      {"", false},
      {head + "\"port\":1,\"bin_dir\":\"/b\xff\",\"entries\":{}}", false},  // not UTF-8
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's file from being read by the next.
    TempDir dir;
    dir.write("shim.json", c.text);
    EXPECT_EQ(read_shim_config(dir.path()).has_value(), c.usable) << c.text;
  }

  TempDir dir;
  // A repeated key inside `entries` is treated differently from a repeated member: "python" twice
  // makes the file unusable, whereas "comfy" twice is accepted.
  dir.write("shim.json", head + R"("port":1,"bin_dir":"/b","entries":{"comfy":"a:b","comfy":"c:d"}})");
  const auto doubled = read_shim_config(dir.path());
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(doubled->entries, (std::map<std::string, std::string>{{"comfy", "c:d"}})) << "the later value holds";
  // Three ways to have no readable file: an empty folder, a folder that does not exist, and a
  // folder that itself bears the name shim.json. None of them may throw.
  TempDir empty;
  EXPECT_FALSE(read_shim_config(empty.path()).has_value());
  EXPECT_FALSE(read_shim_config(empty / "none").has_value());
  fs::create_directory(empty / "shim.json");
  EXPECT_FALSE(read_shim_config(empty.path()).has_value());
}

TEST(LauncherCopy, IsPlacedWholeAndExecutableOverAnOldOne) {
  TempDir dir;
  // Larger than the 65536-byte copy buffer: the 200003 bytes with "end" take three full blocks and
  // a rest of 3395, and the distinct ending shows whether that rest arrived.
  const std::string program(200000, 'x');
  const fs::path launcher = dir.write("studio/wendle", program + "end");
  // The first placement replaces this file, the second creates a name that was not there, so both
  // paths of the rename are covered.
  dir.write("bin/comfy", "old");
  ASSERT_TRUE(place_launcher_copy(launcher, dir / "bin", "comfy").has_value());
  ASSERT_TRUE(place_launcher_copy(launcher, dir / "bin", "comfy-mcp").has_value());
  for (const char* name : {"comfy", "comfy-mcp"}) {
    EXPECT_EQ(dir.read(fs::path("bin") / name), program + "end");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "bin" / name).c_str(), &st), 0);
    // The mask includes the set-user-ID, set-group-ID and sticky bits, so these must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 2) << "no file left beside";

  // Failures leave the copy in place as it was.
  EXPECT_FALSE(place_launcher_copy(dir / "studio" / "none", dir / "bin", "comfy").has_value());
  // The source is a folder here, which is refused like the missing file above.
  EXPECT_FALSE(place_launcher_copy(dir / "studio", dir / "bin", "comfy").has_value());
  // plain_name turns these down before the source or the folder is opened; "a/b" would otherwise
  // lead out of the folder's top level.
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_FALSE(place_launcher_copy(launcher, dir / "bin", name).has_value());
  EXPECT_EQ(dir.read("bin/comfy"), program + "end");
  // Still the two copies: the refused calls left no temporary file either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 2);
}

TEST(LauncherCopy, TheLauncherIsFoundOnlyAsAFileBesideTheStudio) {
  TempDir dir;
  // Three states of the same name in turn: absent, a folder, and a regular file, of which the last
  // alone is found.
  EXPECT_FALSE(find_shim_launcher(dir.path()).has_value());
  fs::create_directory(dir / "wendle");
  EXPECT_FALSE(find_shim_launcher(dir.path()).has_value());
  fs::remove(dir / "wendle");
  dir.write("wendle", "x");
  EXPECT_EQ(find_shim_launcher(dir.path()), dir / "wendle");
}

}  // namespace
}  // namespace shim
