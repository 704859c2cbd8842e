// Every built command that takes a path from the page refuses the texts that would reach the system
// calls cut short or resolve against the process's folder, with the command's own error, and
// writes, stores and grants nothing for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "commands/shell/shell_commands.hpp"
#include "core/asset_scope.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class PagePathTest : public test::SignInFixture {
 protected:
  PagePathTest() {
    table.begin_module("shell");
    register_shell_commands(table);
    app.state().manage(scope);
    fs::create_directories(dir / "data" / "folder");
  }

  // Everything a refused call could have changed: the files under the test folder, the granted
  // folder rows, the stored settings and the preview scope.
  std::string world() {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir / "data")) out += e.path().string() + "\n";
    const auto folders = workspace::list_allowed_folders(*ws).value();
    for (const auto& f : folders) out += "row " + f + "\n";
    out += "settings " + setting("app_settings").value_or("none") + "\n";
    out += "granted " + std::to_string(scope->granted().size());
    return out;
  }

  std::shared_ptr<core::AssetScope> scope = std::make_shared<core::AssetScope>();
};

TEST_F(PagePathTest, EveryPathTakingCommandRefusesNulEmptyAndRelativePaths) {
  const std::string data = (dir / "data").string();
  struct Command {
    std::string name;
    std::function<json(const std::string& path)> payload;
    std::string error;
    // The path the refusals are made from: one the command accepts.
    std::string good;
  };
  const std::vector<Command> commands = {
      {"save_export_file", [](const std::string& p) { return json{{"path", p}, {"text", "{}"}}; },
       "export.write_failed", data + "/out.json"},
      {"save_settings",
       [](const std::string& p) {
         return json{{"settings",
                      {{"allowed_folders", {p}}, {"llm_endpoint", "http://127.0.0.1:1"}, {"language", "fa"},
                       {"server_url", "https://cloud.example"}}}};
       },
       "media.invalid_grant", data + "/folder"},
  };
  for (const auto& c : commands) {
    // A NUL right after the folder part ("/data/\0x" reaches the system calls as "/data/"), a NUL
    // at the end, no text at all, and the good path without its leading folders.
    const std::size_t cut = c.good.rfind('/') + 1;
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"NUL in the middle", c.good.substr(0, cut) + std::string(1, '\0') + c.good.substr(cut)},
        {"NUL at the end", c.good + std::string(1, '\0')},
        {"empty", ""},
        {"relative", c.good.substr(cut)},
    };
    const std::string before = world();
    for (const auto& [why, path] : paths) {
      const test::Answer r = call(c.name, c.payload(path));
      EXPECT_FALSE(r.ok) << c.name << ": " << why;
      EXPECT_EQ(r.text, R"({"code":")" + c.error + R"(","params":{}})") << c.name << ": " << why;
      EXPECT_EQ(world(), before) << c.name << ": " << why;
    }
    // The good path itself is taken.
    EXPECT_TRUE(call(c.name, c.payload(c.good)).ok) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir / "data" / "out.json"));
  EXPECT_EQ(workspace::list_allowed_folders(*ws).value(), std::vector<std::string>{data + "/folder"});
}

TEST_F(PagePathTest, AStoredFolderThatIsNoPathIsNeitherShownNorKept) {
  // A row written before paths were checked: not shown, and the next save removes it.
  const std::string bad = (dir / "data").string() + std::string("/\0x", 3);
  ASSERT_TRUE(workspace::change_allowed_folders_with_setting(*ws, {}, {{bad, "x"}}, "unrelated", "1").has_value());
  EXPECT_EQ(call("get_settings").value["allowed_folders"], json::array());
  const test::Answer saved = call("save_settings", {{"settings",
                                                     {{"allowed_folders", json::array()},
                                                      {"llm_endpoint", "http://127.0.0.1:1"},
                                                      {"language", "fa"},
                                                      {"server_url", "https://cloud.example"}}}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_TRUE(workspace::list_allowed_folders(*ws).value().empty());
}

}  // namespace
}  // namespace studio
