/*
 * Checks the pure parts of the file dialogs, so no dialog has to be shown. JSON arguments go
 * through read_file_dialog_options and then plan_file_dialog, which yields the action, title,
 * starting folder, proposed name and glob patterns; file_dialog_answer turns the chosen paths back
 * into JSON. A last test lists operations that must stay refused to the page.
 */
#include <gtest/gtest.h>

#include "platform/dialogs.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace platform;

TEST(FileDialogs, OptionsOfTheFrontEndMapOntoTheDialog) {
  testing_support::TempDir tmp;
  // A folder that exists on disk, so a defaultPath naming it can be told apart from one ending in
  // a file name.
  const std::string dir = tmp.path().string();
  struct Case {
    const char* what;
    std::string args;
    bool save;
    FileDialogAction action;
    bool multiple;
    std::optional<std::string> title, folder, file_name;
    std::vector<std::vector<std::string>> patterns;
  };
  // Extensions become globs that ignore case: "png" turns into "*.[pP][nN][gG]". A leading dot is
  // dropped, "*" stays a bare star, and a literal "[" is wrapped as "[[]" so it does not open a
  // set. A filter without extensions is left out, so three filters give two pattern lists. A
  // defaultPath of dir plus "/export.json" splits into folder and proposed name, while dir alone
  // sets just the folder.
  const Case cases[] = {
      {"folder picker of the settings page",
       R"({"options":{"directory":true,"multiple":false,"title":"انتخاب پوشه مجاز"}})", false,
       FileDialogAction::OpenFolder, false, "انتخاب پوشه مجاز", std::nullopt, std::nullopt, {}},
      {"several pictures", R"({"options":{"multiple":true,"filters":[{"name":"تصویر","extensions":["png","JPG"]}]}})",
       false, FileDialogAction::Open, true, std::nullopt, std::nullopt, std::nullopt,
       {{"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}}},
      {"no options at all", "{}", false, FileDialogAction::Open, false, std::nullopt, std::nullopt, std::nullopt, {}},
      {"save with a proposed name",
       R"({"options":{"defaultPath":")" + dir + R"(/export.json","filters":[{"name":"JSON","extensions":["json"]}]}})",
       true, FileDialogAction::Save, false, std::nullopt, dir, "export.json", {{"*.[jJ][sS][oO][nN]"}}},
      {"save into a folder", R"({"options":{"defaultPath":")" + dir + R"("}})", true, FileDialogAction::Save, false,
       std::nullopt, dir, std::nullopt, {}},
      {"save ignores directory and multiple", R"({"options":{"directory":true,"multiple":true}})", true,
       FileDialogAction::Save, false, std::nullopt, std::nullopt, std::nullopt, {}},
      {"odd extensions and an empty filter",
       R"({"options":{"filters":[{"name":"all","extensions":["*"]},{"name":"none","extensions":[]},{"name":"x","extensions":[".tar.gz","a[1]"]}]}})",
       false, FileDialogAction::Open, false, std::nullopt, std::nullopt, std::nullopt,
       {{"*"}, {"*.[tT][aA][rR].[gG][zZ]", "*.[aA][[]1[]]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto options = read_file_dialog_options(c.args);
    // Asserted before the options are dereferenced below; the error text is printed only on
    // failure.
    ASSERT_TRUE(options) << options.error();
    const auto plan = plan_file_dialog(*options, c.save);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_EQ(plan.select_multiple, c.multiple);
    EXPECT_EQ(plan.title, c.title);
    EXPECT_EQ(plan.folder, c.folder);
    EXPECT_EQ(plan.file_name, c.file_name);
    // Only the patterns are compared, so a change to the filters' display names would not fail
    // this test.
    std::vector<std::vector<std::string>> patterns;
    for (const auto& f : plan.filters) patterns.push_back(f.patterns);
    EXPECT_EQ(patterns, c.patterns);
  }
  // A value of the wrong type is an error and is not coerced to a boolean.
  EXPECT_FALSE(read_file_dialog_options(R"({"options":{"multiple":"yes"}})"));
  EXPECT_FALSE(read_file_dialog_options("not json"));
}

TEST(FileDialogs, ACancelResolvesToNothing) {
  EXPECT_EQ(file_dialog_answer({}, false).value(), "null");
  // Cancelling a multiple selection also gives null, not an empty array, so the page has one value
  // to test for.
  EXPECT_EQ(file_dialog_answer({}, true).value(), "null");
  EXPECT_EQ(file_dialog_answer({"/home/a/عکس.png"}, false).value(), "\"/home/a/عکس.png\"");
  // The flag decides the shape: true gives an array, false a single string. Quotes inside a path
  // are escaped.
  EXPECT_EQ(file_dialog_answer({"/a \"q\"", "/b"}, true).value(), R"(["/a \"q\"","/b"])");
  // The byte FF never occurs in UTF-8, so this path has no JSON form and the answer is an error.
  EXPECT_FALSE(file_dialog_answer({"/bad\xFF"}, false));
}

}  // namespace

namespace {

// None of these names belongs to the dialog or window plugins, whose permitted operations are
// tested in link_args_test.cpp.
TEST(PageOperations, NoFileHttpNotificationOrProcessOperationReachesThePage) {
  for (auto name : {"plugin:fs|write_file", "plugin:fs|remove", "plugin:http|fetch_send", "plugin:notification|notify",
                    "plugin:notification|request_permission", "plugin:process|exit", "plugin:process|restart",
                    "plugin:shell|execute", "plugin:shell|spawn", "plugin:opener|open_url", "plugin:updater|download_and_install"})
    EXPECT_FALSE(platform::shell_operation_allowed(name)) << name;
}

}  // namespace
