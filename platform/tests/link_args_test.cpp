/*
 * Checks two gatekeepers of the shell: link_from_args, which picks a deep link out of the command
 * line, and shell_operation_allowed, which decides by name whether an operation may run. Both are
 * plain functions tested from tables.
 */
#include <gtest/gtest.h>

#include "platform/shell.hpp"

namespace {

TEST(LinkFromArgs, ExactlyOneLinkAfterTheProgram) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"studio", "pelmora://orders/A-17"}, "pelmora://orders/A-17"},
      {{"studio", "--automation", "pelmora://orders/A-17"}, "pelmora://orders/A-17"},
      {{"studio", "PELMORA://Orders/%41-17"}, "PELMORA://Orders/%41-17"},  // kept as written
      {{"studio"}, std::nullopt},
      {{"studio", "--automation"}, std::nullopt},
      {{"studio", "pelmora://orders/A-17", "extra"}, std::nullopt},
      {{"studio", "pelmora://a", "pelmora://b"}, std::nullopt},
      {{"studio", "https://orders/A-17"}, std::nullopt},
      {{"studio", "pelmoraa://x"}, std::nullopt},
      {{"studio", "/home/user/file.png"}, std::nullopt},
      {{"studio", "pelmora://bad host/%zz"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // back() on an empty vector is undefined, and the last case has no arguments at all.
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(platform::link_from_args(c.args, "pelmora"), c.link);
  }
}

TEST(ShellOperations, OnlyTheFrontEndsOperationsAreAllowed) {
  for (auto name : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|confirm",
                    "plugin:window|set_title"})
    EXPECT_TRUE(platform::shell_operation_allowed(name)) << name;
  // Sharing a plugin with an allowed operation is not enough: set_title passes while set_size and
  // hide from the same plugin are refused, as is an empty name.
  for (auto name : {"plugin:fs|read_file", "plugin:http|fetch", "plugin:shell|open", "plugin:window|hide",
                    "plugin:window|set_size", "plugin:deep-link|get_current", "plugin:updater|check", "app_version", ""})
    EXPECT_FALSE(platform::shell_operation_allowed(name)) << name;
}

}  // namespace
