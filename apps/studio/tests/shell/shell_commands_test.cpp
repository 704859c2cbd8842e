// The shell module's commands, called through the table as the page calls them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "context/signin/auth_state.hpp"
#include "commands/shell/shell_commands.hpp"
#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "lib/deep_link.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"
#include "workspace/statement.hpp"
#include "tests/support/fake_app.hpp"

namespace studio {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Calls the registered shell commands by name through a command table and compares their answers
// with exact JSON values and with what is on disk. The base fixture gives a test its own table,
// fake app and temporary folder. The toast fixture adds a workspace in that folder and manages it
// as app state, so tests on the plain fixture show what the commands answer when that state is
// absent. Save tests compare refusals with this one value, whether the path, the size or the write
// was at fault.
const json kExportFailed = {{"code", "export.write_failed"}, {"params", json::object()}};

class ShellTest : public ::testing::Test {
 protected:
  // The members below are already built when this body runs, so the table can take the module's
  // registrations here. State is managed later by the tests, which works because commands look it
  // up when called.
  ShellTest() {
    table.begin_module("shell");
    register_shell_commands(table);
  }
  // The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a
  // value. The count is taken before wait(), so an answer arriving after dispatch returned fails
  // the test. With no reply a default answer is returned, which keeps front() off an empty list.
  test::Answer call(const std::string& name, json payload = json::object()) {
    test::Answers answers;
    EXPECT_TRUE(table.dispatch(test::make_call(name, std::move(payload), answers)));
    EXPECT_EQ(answers.count(), 1u) << "a shell command answers before dispatch returns";
    auto replies = answers.wait();
    return replies.empty() ? test::Answer{} : replies.front();
  }
  test::Answer save(const fs::path& path, const std::string& text) {
    return call("save_export_file", {{"path", path.string()}, {"text", text}});
  }

  // Declaration order matters: the table is built from the app and the runtime, so both must stand
  // above it. Destruction runs in reverse, which takes the table down first.
  test::FakeApp app;
  core::Runtime runtime{{.task_threads = 1, .blocking_threads = 1}};
  CommandTable table{app, runtime};
  testing_support::TempDir dir;
};

TEST_F(ShellTest, SaveExportFileWritesAJsonFileInAnExistingFolder) {
  // The extension matches in any letter case, and the last one counts, so data.v2.json passes. The
  // first two names differ only in case and are two files on a case-sensitive file system, which
  // the count of 4 below relies on.
  for (const std::string name : {"export.json", "EXPORT.JSON", "mixed.JsOn", "data.v2.json"}) {
    const test::Answer r = save(dir / name, "{\"a\":1}");
    EXPECT_TRUE(r.ok) << name;
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(dir.read(name), "{\"a\":1}");
  }
  // Only the written file is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST_F(ShellTest, SaveExportFileRefusesAndCreatesNothing) {
  // This folder's name satisfies the extension rule, so its refusal must come from its being a
  // folder. It is also the single entry counted at the end.
  fs::create_directory(dir / "folder.json");
  struct Case {
    std::string why;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"another extension", (dir / "export.txt").string()},
      {"json is not the last extension", (dir / "export.json.bak").string()},
      {"a name that is only the extension", (dir / ".json").string()},
      {"no extension", (dir / "json").string()},
      {"a longer extension", (dir / "export.jsonl").string()},
      {"a bare file name", "export.json"},
      {"a folder that does not exist", (dir / "missing" / "export.json").string()},
      {"the parent is a file", (dir / "export.txt" / "x.json").string()},
      {"a path that is a folder", (dir / "folder.json").string()},
      {"an empty path", ""},
  };
  // All refusals give the same code with empty params; the page cannot tell from the answer which
  // rule was broken. The reason is therefore carried in the failure message here.
  for (const auto& c : cases) {
    const test::Answer r = call("save_export_file", {{"path", c.path}, {"text", "{}"}});
    EXPECT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.value, kExportFailed) << c.why;
  }
  // A bare name would resolve against the working directory, outside the temporary folder that the
  // next check counts.
  EXPECT_FALSE(fs::exists("export.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ShellTest, SaveExportFileLimitCountsBytes) {
  // The limit is inclusive: exactly kExportMaxBytes is written in full, and one byte more is
  // refused.
  EXPECT_TRUE(save(dir / "max.json", std::string(kExportMaxBytes, 'a')).ok);
  EXPECT_EQ(fs::file_size(dir / "max.json"), kExportMaxBytes);
  EXPECT_EQ(save(dir / "over.json", std::string(kExportMaxBytes + 1, 'a')).value, kExportFailed);
  std::string persian;
  // 2,621,441 letters of two bytes make 5,242,882 bytes. A limit that counted letters would see
  // half that number, so this refusal shows that the encoded size is what counts.
  for (int i = 0; i < 2621441; ++i) persian += "\xd8\xb3";  // a two-byte letter
  EXPECT_EQ(save(dir / "persian.json", persian).value, kExportFailed);
  EXPECT_FALSE(fs::exists(dir / "over.json"));
  EXPECT_FALSE(fs::exists(dir / "persian.json"));
}

TEST_F(ShellTest, SaveExportFileReplacesTheWholeFileAndKeepsItsPermissions) {
  // The old text is much longer than the new one: overwriting in place without truncating would
  // leave "[]" followed by 998 old bytes.
  const auto target = dir.write("e.json", std::string(1000, 'x'));
  // Mode 0640 is set explicitly because a newly created file usually gets another mode, so losing
  // the old permissions in the replacement would show.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(save(target, "[]").ok);
  EXPECT_EQ(dir.read("e.json"), "[]");
  // perms::all covers the nine read, write and execute bits, so set-id and sticky bits stay out of
  // the comparison.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ShellTest, SaveExportFileReplacesALinkInsteadOfWritingThroughIt) {
  const auto victim = dir.write("victim.txt", "keep me");
  fs::create_symlink(victim, dir / "planted.json");
  EXPECT_TRUE(save(dir / "planted.json", "{}").ok);
  EXPECT_EQ(dir.read("victim.txt"), "keep me");
  // Reading planted.json would follow a link, so its content alone cannot prove the replacement.
  // This check shows that the directory entry itself is now a regular file's, not the link.
  EXPECT_FALSE(fs::is_symlink(dir / "planted.json"));
  EXPECT_EQ(dir.read("planted.json"), "{}");
}

// The write fails however privileged the test runs: in a child process whose file size limit is
// below the text's length (the limit's signal ignored, so that the write itself reports it). The
// child answers by its exit status: 0 when the save was refused, the old file kept whole and the
// half-written sibling removed.
TEST_F(ShellTest, SaveExportFileFailureLeavesTheOldFile) {
  // In this style gtest starts the test program again for the child and reruns this test up to the
  // exit check, instead of continuing from a bare fork. The fixture owns a runtime with threads,
  // and a fork would carry over only the calling one. The setup, including the old file, is thus
  // repeated in the child's own folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto target = dir.write("e.json", "old");
  // A distinct status tells which step failed: 10 the limit could not be set, 11 the save gave
  // another answer, 12 the old text changed, 13 another file was left behind.
  const auto check = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    // One byte may be written and "new" needs three, so the write can begin but cannot finish. The
    // limit belongs to the child process and does not reach the other tests.
    const rlimit limit{1, 1};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    if (save(target, "new").value != kExportFailed) return 11;
    if (dir.read("e.json") != "old") return 12;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "e.json") return 13;
    return 0;
  };
  // The child leaves by _Exit, which runs no destructor: it removes the folder it made itself.
  const auto child = [&] {
    // The status is taken before the folder is removed, since the checks read it. The error_code
    // overload keeps a failed removal from throwing and hiding that status.
    const int code = check();
    std::error_code ignored;
    fs::remove_all(dir.path(), ignored);
    std::_Exit(code);
  };
  // The empty pattern accepts any error output, so the exit status alone decides.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellTest, SaveExportFileArgumentsAreChecked) {
  // Argument errors are plain strings that name the key and the command, unlike the coded object
  // of a refused save. A missing key and a wrong type are worded differently.
  EXPECT_EQ(call("save_export_file", {{"text", "{}"}}).value,
            "invalid args `path` for command `save_export_file`: command save_export_file missing required key path");
  EXPECT_EQ(call("save_export_file", {{"path", (dir / "a.json").string()}, {"text", 5}}).value,
            "invalid args `text` for command `save_export_file`: invalid type: integer `5`, expected a string");
  EXPECT_FALSE(fs::exists(dir / "a.json"));
}

TEST_F(ShellTest, AppVersionIsTheHandlesVersion) {
  EXPECT_EQ(call("app_version").value, "0.6.9");
  // The version is changed after registration and after a first call, so the command must read it
  // from the app each time. The unknown argument is ignored.
  app.version_ = "1.2.3-beta.1+build.5";
  EXPECT_EQ(call("app_version", json{{"ignored", 1}}).value, "1.2.3-beta.1+build.5");
}

TEST_F(ShellTest, TakeDeepLinkAnswersTheRouteOnce) {
  // Nothing is managed yet, so the lookup fails with a message. Once the state is managed, an
  // empty slot is a normal null answer.
  EXPECT_EQ(call("take_deep_link").value,
            "state not managed for field `pending` on command `take_deep_link`. You must call `.manage()` before "
            "using this command");
  auto pending = std::make_shared<PendingDeepLink>();
  app.state().manage(pending);
  EXPECT_TRUE(call("take_deep_link").value.is_null());
  pending->store("/tasks?tab=old");
  pending->store("/tasks?tab=notices");  // a newer link replaces one not taken
  EXPECT_EQ(call("take_deep_link").value, "/tasks?tab=notices");
  EXPECT_TRUE(call("take_deep_link").value.is_null());
}

TEST_F(ShellTest, LoginTolvekCancelDropsTheSignInInProgress) {
  auto state = std::make_shared<PendingSignIn>();
  app.state().manage(state);
  // Cancelling with nothing in progress succeeds too, so the page need not know whether a sign-in
  // is running.
  EXPECT_TRUE(call("login_tolvek_cancel").value.is_null());
  state->put({"https://id.example", "flow-1", std::string(72, 'v'), std::chrono::steady_clock::now()});
  ASSERT_TRUE(state->in_progress());
  const test::Answer r = call("login_tolvek_cancel");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(state->in_progress());
}

class ToastTest : public ShellTest {
 protected:
  // The base constructor has already registered the commands. Managing the workspace here is still
  // in time, since it is looked up at call time. ASSERT cannot be used in a constructor, hence the
  // EXPECT.
  ToastTest() {
    auto opened = workspace::Workspace::open(dir / "ws");
    EXPECT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    app.state().manage(ws);
  }
  // Returns the raw stored text, or nothing when the setting was never written. This lets a test
  // tell an unset switch from a stored "true", which toast_enabled answers alike.
  std::optional<std::string> stored() { return workspace::get_setting_text(*ws, "toasts_enabled").value(); }

  std::shared_ptr<workspace::Workspace> ws;
};

TEST_F(ToastTest, OnUntilSwitchedOff) {
  // No setting exists yet, so this is the default.
  EXPECT_EQ(call("toast_enabled").value, true);
  test::Answer r = call("toast_set_enabled", {{"enabled", false}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(stored(), "false");
  EXPECT_EQ(call("toast_enabled").value, false);
  EXPECT_TRUE(call("toast_set_enabled", {{"enabled", true}}).ok);
  EXPECT_EQ(call("toast_enabled").value, true);
}

TEST_F(ToastTest, AStoredValueThatIsNotABooleanReadsAsOn) {
  // The texts go in unchecked, so malformed JSON can be planted as well. A quoted "false" is a
  // string and "false x" has trailing text; neither counts as the boolean.
  for (const std::string text : {"\"false\"", "0", "null", "{\"enabled\":false}", "false x"}) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, "toasts_enabled", text).has_value());
    EXPECT_EQ(call("toast_enabled").value, true) << text;
  }
}

TEST_F(ToastTest, BadArgumentsStoreNothing) {
  EXPECT_EQ(call("toast_set_enabled").value,
            "invalid args `enabled` for command `toast_set_enabled`: command toast_set_enabled missing required key "
            "enabled");
  EXPECT_EQ(call("toast_set_enabled", {{"enabled", "false"}}).value,
            "invalid args `enabled` for command `toast_set_enabled`: invalid type: string \"false\", expected a "
            "boolean");
  EXPECT_EQ(call("toast_set_enabled", {{"enabled", 0}}).value,
            "invalid args `enabled` for command `toast_set_enabled`: invalid type: integer `0`, expected a boolean");
  // Still unset rather than "true": none of the refused calls wrote the default either.
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(ToastTest, AFailedStoreIsTheWorkspaceErrorAndAFailedReadIsOn) {
  // The switch is stored as off before the table is dropped. The final answer of true can then
  // only be the fallback for a failed read, not the earlier value.
  ASSERT_TRUE(workspace::set_setting_text(*ws, "toasts_enabled", "false").has_value());
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) { return c.exec_batch("DROP TABLE settings"); }).has_value());
  const test::Answer r = call("toast_set_enabled", {{"enabled", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, (json{{"code", "workspace.db"}, {"params", json::object()}}));
  EXPECT_EQ(call("toast_enabled").value, true);
}

TEST_F(ShellTest, ToastCommandsNeedTheWorkspace) {
  // A missing workspace is an error, unlike a failed read in a managed one, which answers true.
  EXPECT_EQ(call("toast_enabled").value,
            "state not managed for field `workspace` on command `toast_enabled`. You must call `.manage()` before "
            "using this command");
  EXPECT_EQ(call("toast_set_enabled", {{"enabled", true}}).value,
            "state not managed for field `workspace` on command `toast_set_enabled`. You must call `.manage()` "
            "before using this command");
}

TEST_F(ShellTest, ParityViewIsTheManifestWithSortedMembers) {
  const test::Answer r = call("parity_view", {{"anything", 1}});
  ASSERT_TRUE(r.ok);
  const json& m = r.value;
  std::vector<std::string> keys;
  // The json type iterates object members in key order, so the comparison below also fixes the
  // exact set of members.
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"capabilities", "note", "panel_features", "schema", "version"}));
  EXPECT_EQ(m["schema"], "pelmora.parity/1");
  EXPECT_EQ(m["version"], 1);
  ASSERT_EQ(m["panel_features"].size(), 27u);
  ASSERT_EQ(m["capabilities"].size(), 29u);
  EXPECT_EQ(m["panel_features"].front(), "overview");
  EXPECT_EQ(m["panel_features"].back(), "team");

  // Panel ids are collected in capability order, so the later comparison checks order as well as
  // content. Of the 29 capabilities 27 have a panel, which leaves the two named in the else
  // branch.
  json panels = json::array();
  for (const auto& row : m["capabilities"]) {
    const std::string id = row["id"];
    const std::string status = row["status"];
    EXPECT_TRUE(status == "native" || status == "panel" || status == "native_panel") << id;
    // A native route is present exactly when the status is not "panel".
    EXPECT_EQ(row.contains("native"), status != "panel") << id;
    EXPECT_TRUE(row["title_fa"].is_string() && !row["title_fa"].get<std::string>().empty()) << id;
    if (row.contains("panel")) {
      EXPECT_EQ(row["panel"], id);
      panels.push_back(row["panel"]);
    } else {
      EXPECT_TRUE(id == "brand_console" || id == "assistant") << id;
    }
  }
  EXPECT_EQ(panels, m["panel_features"]);
  EXPECT_EQ(m["capabilities"][1],
            (json{{"id", "connections"}, {"title_fa", "اتصال حساب‌های شبکه"}, {"status", "native_panel"},
                  {"native", "/connections"}, {"panel", "connections"}}));
  EXPECT_EQ(m["capabilities"][12]["native"], "/tasks?tab=flows");
}

}  // namespace
}  // namespace studio
