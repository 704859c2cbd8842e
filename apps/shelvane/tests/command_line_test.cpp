// The curator's command line: options in any order, the value rules of --max-diff and --limit,
// options at the end without a value, and what is skipped.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shelvane.hpp"

namespace shelvane {
namespace {

// Each row goes through read_command_line, and its max_diff then through clamp_max_diff, so the
// table fixes what the two give together.
TEST(CommandLine, OptionsAndTheirValues) {
  struct Case {
    std::vector<std::string> args;
    // Empty when the option is absent, and also when its last use has no value: "--folder a
    // --folder" drops the earlier "a" instead of keeping it.
    std::optional<std::string> folder;
    std::optional<std::string> workspace;
    // The range is 0 to 0.02: 0.5 comes down to 0.02 and -1 up to 0. Leaving the option out also
    // ends at 0.02.
    double max_diff;  // after clamping
    // 0 makes curate_folder take every listed file, so text that is no whole number, such as "3x"
    // or "-3", ends as no limit.
    std::uint64_t limit;
  };
  const std::optional<std::string> none;
  // The options treat a bad repeat differently. After "--max-diff 0.01", an unreadable "0.0x" or a
  // missing value keeps 0.01, while "--limit 3 --limit" falls back to 0.
  const std::vector<Case> cases = {
      {{"--folder", "f"}, "f", none, 0.02, 0},
      {{"--limit", "3", "--workspace", "w", "--folder", "f", "--max-diff", "0.01"}, "f", "w", 0.01, 3},
      {{"--folder", "a", "--folder", "b"}, "b", none, 0.02, 0},
      {{"--folder", "a", "--folder"}, none, none, 0.02, 0},
      {{"--workspace", "w", "--folder", "f", "--workspace"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--max-diff", "0.5"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--max-diff", "-1"}, "f", none, 0, 0},
      {{"--folder", "f", "--max-diff", "letters"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--max-diff", "0.01", "--max-diff", "0.0x"}, "f", none, 0.01, 0},
      {{"--folder", "f", "--max-diff", "0.01", "--max-diff"}, "f", none, 0.01, 0},
      {{"--folder", "f", "--max-diff", "+0.005"}, "f", none, 0.005, 0},
      {{"--folder", "f", "--max-diff", "1e-3"}, "f", none, 0.001, 0},
      {{"--folder", "f", "--max-diff", "1e999"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--max-diff", "-inf"}, "f", none, 0, 0},
      {{"--folder", "f", "--max-diff", " 0.01"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--limit", "+7"}, "f", none, 0.02, 7},
      {{"--folder", "f", "--limit", "-3"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--limit", "3x"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--limit", "+"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--limit", ""}, "f", none, 0.02, 0},
      {{"--folder", "f", "--limit", "18446744073709551616"}, "f", none, 0.02, 0},
      {{"--folder", "f", "--limit", "18446744073709551615"}, "f", none, 0.02, 18446744073709551615u},
      {{"--folder", "f", "--limit", "3", "--limit"}, "f", none, 0.02, 0},
      {{"--made-up", "--folder", "f", "stray", "--Folder", "g", "--folder=h"}, "f", none, 0.02, 0},
      // An option takes the next argument whatever it is.
      {{"--folder", "--limit", "5"}, "--limit", none, 0.02, 0},
      {{}, none, none, 0.02, 0},
  };
  for (const Case& c : cases) {
    // Brackets keep an empty argument or a leading space visible in a failure message: " 0.01"
    // shows as [ 0.01].
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    const CommandLine got = read_command_line(c.args);
    EXPECT_EQ(got.folder, c.folder) << shown;
    EXPECT_EQ(got.workspace, c.workspace) << shown;
    // Not-a-number equals nothing, itself included, so it cannot be a row here and has its own
    // check after the loop.
    EXPECT_DOUBLE_EQ(clamp_max_diff(got.max_diff), c.max_diff) << shown;
    EXPECT_EQ(got.limit, c.limit) << shown;
  }
  // Not-a-number stays not-a-number.
  EXPECT_TRUE(std::isnan(clamp_max_diff(read_command_line(std::vector<std::string>{"--max-diff", "NaN"}).max_diff)));
}

}  // namespace
}  // namespace shelvane
