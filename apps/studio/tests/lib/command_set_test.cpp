// The command set's data files against the per-length table, and the registered commands against
// the data files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/runtime.hpp"
#include "wiring/all_commands.hpp"
#include "tests/support/fake_app.hpp"

namespace studio {
namespace {

// Reads the tab-separated command list and checks it from both sides. First the list itself is
// held against fixed counts per name length and the rule that the shell module alone is
// synchronous. Then all commands are registered on a fake app and compared with it, by name,
// module and mode, in both directions. Adding or renaming a command therefore means changing the
// registration, the data file and the counts together.
struct Listed {
  std::string module;
  std::string mode;
};

// Blank lines and lines starting with # are skipped. A file that does not open is reported, and
// the list comes back empty; an ASSERT cannot be used in a function that returns a value.
std::vector<std::string> data_lines(const char* file) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Rows stay in a vector, not a map, so a name listed twice is still visible to the caller. A line
// with too few tabs leaves the later fields empty.
std::vector<std::pair<std::string, Listed>> command_set() {
  std::vector<std::pair<std::string, Listed>> rows;
  for (const auto& line : data_lines(STUDIO_COMMAND_SET_FILE)) {
    std::istringstream fields(line);
    std::string name;
    Listed l;
    std::getline(fields, name, '\t');
    std::getline(fields, l.module, '\t');
    std::getline(fields, l.mode, '\t');
    rows.emplace_back(name, l);
  }
  return rows;
}

TEST(CommandSet, MatchesTheTableOfNamesPerLength) {
  // The counts add up to 384. Some lengths have a single name: "login" is the one of 5 and
  // "library_template_install_all" the one of 28, so renaming either to another length shows here.
  const std::map<std::size_t, int> per_length = {
      {5, 1},   {6, 1},   {7, 2},   {8, 2},   {9, 6},   {10, 13}, {11, 29}, {12, 38},
      {13, 32}, {14, 32}, {15, 31}, {16, 34}, {17, 38}, {18, 37}, {19, 27}, {20, 20},
      {21, 11}, {22, 10}, {23, 10}, {24, 2},  {25, 5},  {26, 1},  {27, 1},  {28, 1}};
  const auto rows = command_set();
  ASSERT_EQ(rows.size(), 384u);
  std::set<std::string> names;
  std::map<std::size_t, int> counted;
  for (const auto& [name, listed] : rows) {
    EXPECT_TRUE(valid_command_name(name)) << name;
    EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
    EXPECT_FALSE(listed.module.empty()) << name;
    EXPECT_TRUE(listed.mode == "sync" || listed.mode == "task") << name;
    ++counted[name.size()];
  }
  EXPECT_EQ(counted, per_length);
  EXPECT_TRUE(names.count("login") && names.count("logout") && names.count("library_template_install_all"));
}

TEST(CommandSet, OnlyTheShellModuleIsSynchronous) {
  std::set<std::string> sync;
  for (const auto& [name, listed] : command_set()) {
    if (listed.mode == "sync") sync.insert(name);
    // Works both ways: a synchronous command outside the shell module fails, and so does a shell
    // command that runs as a task.
    EXPECT_EQ(listed.mode == "sync", listed.module == "shell") << name;
  }
  EXPECT_EQ(sync, (std::set<std::string>{"save_export_file", "toast_set_enabled", "toast_enabled", "app_version",
                                         "take_deep_link", "login_tolvek_cancel", "parity_view"}));
}

TEST(CommandSet, RegisteredIsTheWholeSet) {
  test::FakeApp app;
  // Commands are registered but not run, so one thread of each sort is enough.
  core::Runtime runtime({.task_threads = 1, .blocking_threads = 1});
  CommandTable table(app, runtime);
  register_all_commands(table);
  // The message is evaluated only when the check fails, that is when refused() has a first element
  // to show.
  EXPECT_TRUE(table.refused().empty()) << table.refused().front();

  std::map<std::string, Listed> listed;
  for (auto& [name, l] : command_set()) listed.emplace(name, l);

  std::set<std::string> registered;
  for (const auto* e : table.entries()) {
    registered.insert(e->name);
    const auto it = listed.find(e->name);
    // Must stop the test here, as the next lines read through the iterator.
    ASSERT_NE(it, listed.end()) << e->name << " is registered but not in the command set";
    EXPECT_EQ(e->module, it->second.module) << e->name;
    EXPECT_EQ(e->mode == Mode::sync ? "sync" : "task", it->second.mode) << e->name;
  }

  // The loop above finds commands missing from the list; this one finds listed names that nothing
  // registered.
  for (const auto& [name, l] : listed) EXPECT_TRUE(registered.count(name)) << name << " is in the set but not registered";
}

}  // namespace
}  // namespace studio
