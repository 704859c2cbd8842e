// The ComfyUI commands over made folders whose Python is the fake ComfyUI: starting and stopping
// the studio's own process, the person's own server (never stopped), adopting, finding, forgetting
// and the build kept after an update.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "commands/localai/comfy_commands.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "tests/support/comfy_fixture.hpp"
#include "workspace/settings.hpp"
#include "testing/wait.hpp"

namespace studio::test {
namespace {

using Ipc = ipc::IpcError;

class ComfyCommands : public ComfyFixture {
 protected:
  // The command line the studio's process was started with, as its "/system_stats" tells.
  std::vector<std::string> started_argv(std::uint16_t port) {
    // No answer gives an empty list, so a caller has to check the size before it indexes from the
    // end.
    const auto stats = comfy_system_stats(port);
    if (!stats) return {};
    return (*stats)["system"]["argv"].get<std::vector<std::string>>();
  }
};

TEST_F(ComfyCommands, NothingChosenStartsNothing) {
  EXPECT_EQ(start_comfy(*ws).error(), Ipc::ComfyNotAdopted);
  bool called = false;
  // The callback tells the caller that a start is about to happen. With no installation chosen the
  // call fails before that point.
  EXPECT_EQ(ensure_comfy_running(*ws, [&] { called = true; }).error(), Ipc::ComfyNotAdopted);
  EXPECT_FALSE(called);
  EXPECT_EQ(comfy_start(app, *ws).error(), Ipc::ComfyNotAdopted);
  // Only comfy_start, which is given the app, sends an event. start_comfy and ensure_comfy_running
  // work on the workspace alone and add nothing to the count.
  EXPECT_EQ(image_engine_events(), 1u);  // told even when the start failed
}

TEST_F(ComfyCommands, InstallationsThatCannotStart) {
  struct Case {
    const char* name;
    ComfyTree tree;
    const char* scenario;
    Ipc error;
  };
  // Each case breaks one thing and leaves the rest of the made folder at its defaults, so the
  // error can only come from that one thing.
  const Case cases[] = {
      {"no-python", {.python = false}, nullptr, Ipc::ComfyPythonMissing},
      {"no-torch", {.torch = false}, nullptr, Ipc::ComfyBroken},
      {"ends-at-once", {}, R"({"exit": 1})", Ipc::ComfyStartFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path comfy = make_comfy(fs::path(c.name) / "ComfyUI", c.tree);
    // The fake ComfyUI takes its behaviour from this file in its own folder. Here it exits with
    // code 1 instead of serving, which has to be told apart from a missing Python or a broken
    // installation.
    if (c.scenario) dir.write(fs::path(c.name) / "ComfyUI" / "fake_comfy.json", c.scenario);
    choose("adopted", comfy);
    EXPECT_EQ(start_comfy(*ws).error(), c.error);
    // A failed start must not leave a process behind in the studio's slot.
    EXPECT_FALSE(running_comfy_port());
  }
}

TEST_F(ComfyCommands, StartSeeRunningStopAndStopAgain) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  // The blanks and the tab around the path are trimmed before the folder is looked up.
  ASSERT_TRUE(adopt_comfy(*ws, "  " + comfy.string() + "\t").has_value());
  const auto view = comfy_start(app, *ws);
  ASSERT_TRUE(view.has_value()) << ipc::ipc_error_code(view.error());
  EXPECT_EQ(view->running, "studio");
  ASSERT_TRUE(view->port);
  EXPECT_EQ(view->live_version, "0.42.1");
  EXPECT_TRUE(view->checked_live);
  // The port is picked at start, so the expected command line is built from the one the view
  // reports.
  const auto argv = started_argv(*view->port);
  const std::vector<std::string> want = {(comfy / "main.py").string(), "--listen", "127.0.0.1", "--port",
                                         std::to_string(*view->port), "--disable-auto-launch", "--input-directory",
                                         (ws->root() / "comfy" / "input").string(), "--output-directory",
                                         (ws->root() / "comfy" / "output").string()};
  // The whole list is compared, order included, so an added or moved argument fails here. Input
  // and output folders lie in the workspace, not in the person's installation.
  EXPECT_EQ(argv, want);
  EXPECT_TRUE(fs::is_directory(ws->root() / "comfy" / "output"));
  EXPECT_TRUE(fs::exists(ws->logs_dir() / "comfyui.log"));

  // A second start finds the studio's process and starts nothing.
  const auto again = comfy_start(app, *ws);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->port, view->port);
  EXPECT_EQ(comfy_port(*ws), "http://127.0.0.1:" + std::to_string(*view->port));

  const auto stopped = comfy_stop(app, *ws);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->running, "stopped");
  EXPECT_FALSE(comfy_system_stats(*view->port));
  // After the first stop the studio owns no process, so a second stop is refused and does not
  // count as a success.
  EXPECT_EQ(comfy_stop(app, *ws).error(), Ipc::ComfyNotOurs);
  // Two starts and two stops make four events. The start that found a running process and the
  // refused stop count too, while adopt_comfy sends none.
  EXPECT_EQ(image_engine_events(), 4u);
}

TEST_F(ComfyCommands, AdoptedGetsTheStudioModelsInstalledDoesNot) {
  const fs::path root = dir / "studio";
  dir.write("studio/extra_model_paths.yaml", "studio:\n  base_path: " + root.string() + "\n  vae: models/vae\n");
  const fs::path comfy = make_comfy("mine/ComfyUI");
  ComfySetting s;
  s.mode = "adopted";
  s.comfy_dir = comfy.string();
  // An adopted folder lies outside the studio's root, so the studio's models reach it through the
  // extra_model_paths.yaml kept in that root.
  s.studio_root = root.string();
  store(s);
  const auto port = start_comfy(*ws);
  ASSERT_TRUE(port.has_value());
  auto argv = started_argv(*port);
  ASSERT_GE(argv.size(), 2u);
  // The option and its file are the last two arguments, which is why they are looked up from the
  // end.
  EXPECT_EQ(argv[argv.size() - 2], "--extra-model-paths-config");
  EXPECT_EQ(argv.back(), (root / "extra_model_paths.yaml").string());
  // Needed before the next start: a start that finds the studio's process running would return it
  // with its old command line.
  stop_comfy_process();

  s.mode = "installed";
  store(s);
  const auto installed = start_comfy(*ws);
  ASSERT_TRUE(installed.has_value());
  argv = started_argv(*installed);
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--extra-model-paths-config"), 0);
}

TEST_F(ComfyCommands, TheMcpPortIsTakenOnlyWhenFree) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  testing_support::FakeComfyUI other;  // another program holds this port
  ComfySetting s;
  s.mode = "adopted";
  s.comfy_dir = comfy.string();
  s.mcp_port = static_cast<std::uint16_t>(other.port());
  // A marker value: a start is expected to leave the stored port alone, so 1 must still be there
  // afterwards.
  s.port = 1;
  store(s);
  const auto taken = start_comfy(*ws);
  ASSERT_TRUE(taken.has_value());
  // A taken MCP port does not fail the start. Another port is used for this run, and the stored
  // mcp_port is kept for the next one.
  EXPECT_NE(*taken, other.port());
  EXPECT_EQ(load_comfy_setting(*ws).mcp_port, other.port());
  EXPECT_EQ(load_comfy_setting(*ws).port, 1);
  stop_comfy_process();

  const std::uint16_t free_port = unused_port();
  s.mcp_port = free_port;
  store(s);
  // Now that nothing listens on the MCP port, the process gets exactly that one.
  EXPECT_EQ(start_comfy(*ws).value(), free_port);
}

TEST_F(ComfyCommands, ThePersonsOwnServerIsUsedButNeverStopped) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  // A fake server that presents itself as running from this folder, which is how the studio
  // matches a server to an installation.
  const auto external = external_for(comfy);
  const auto adopted = comfy_adopt(app, *ws, comfy.string());
  ASSERT_TRUE(adopted.has_value());
  EXPECT_EQ(adopted->running, "external");
  EXPECT_EQ(adopted->port, external->port());
  // Adopting also records the port on which the person's server was found.
  EXPECT_EQ(load_comfy_setting(*ws).port, external->port());

  const auto started = comfy_start(app, *ws);
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->running, "external");
  // running_comfy_port covers only the studio's own process. It stays empty, which shows that the
  // start took the external server and launched nothing.
  EXPECT_FALSE(running_comfy_port());

  EXPECT_EQ(comfy_stop(app, *ws).error(), Ipc::ComfyNotOurs);
  // The refused stop must have left the person's server answering.
  EXPECT_TRUE(comfy_system_stats(static_cast<std::uint16_t>(external->port())));
  EXPECT_EQ(comfy_port(*ws), external->origin());
}

TEST_F(ComfyCommands, AServerOfAnotherFolderIsNotTaken) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  const auto other = external_for(dir / "other" / "ComfyUI");
  choose("adopted", comfy);
  // A ComfyUI does answer, but from another folder, so for the chosen installation the result is
  // still "stopped".
  EXPECT_TRUE(std::holds_alternative<ComfyStopped>(find_running_comfy(*ws, configured_comfy_install(*ws))));
  int starts = 0;
  ASSERT_TRUE(ensure_comfy_running(*ws, [&] { ++starts; }).has_value());
  EXPECT_EQ(starts, 1);
  const auto port = running_comfy_port();
  ASSERT_TRUE(port);
  // The studio's process runs beside the other server, on a port of its own.
  EXPECT_NE(*port, other->port());
  // Now the studio's process answers: nothing more is started.
  ASSERT_TRUE(ensure_comfy_running(*ws, [&] { ++starts; }).has_value());
  EXPECT_EQ(starts, 1);
}

TEST_F(ComfyCommands, EnsureRunningRecordsThePortOfTheOwnServer) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  const auto external = external_for(comfy);
  choose("adopted", comfy);
  bool called = false;
  ASSERT_TRUE(ensure_comfy_running(*ws, [&] { called = true; }).has_value());
  // The server already runs, so no start is announced. Its port is stored all the same, although
  // the setting held none before.
  EXPECT_FALSE(called);
  EXPECT_EQ(load_comfy_setting(*ws).port, external->port());
}

TEST_F(ComfyCommands, OnlyThisUsersListenerCounts) {
  testing_support::FakeComfyUI fake;
  EXPECT_TRUE(listener_is_own_user(static_cast<std::uint16_t>(fake.port())));
  // A port without a listener gives false, not an error.
  EXPECT_FALSE(listener_is_own_user(unused_port()));
  EXPECT_TRUE(own_comfy_system_stats(static_cast<std::uint16_t>(fake.port())));
}

TEST_F(ComfyCommands, AProcessThatEndedIsClearedOnTheNextLook) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  choose("adopted", comfy);
  const auto port = start_comfy(*ws);
  ASSERT_TRUE(port.has_value());
  // Killed behind the slot's back: a stop before any look still finds and clears it.
  const auto crash = [] {
    // Taking the child out of the slot gives the test its pid without a look that would already
    // clear an ended process.
    auto child = take_comfy_process();
    ASSERT_TRUE(child);
    ::kill(child->process.pid(), SIGKILL);
    // The signal works asynchronously. Without this wait the child could go back into the slot
    // while it still counts as running.
    testing_support::wait_until([&] { return !localai::child_running(*child); });
    store_comfy_process(std::move(*child));
  };
  crash();
  // The slot still holds the ended child, so there is something to stop and the call succeeds,
  // unlike the refusal further down where a look came first.
  ASSERT_TRUE(comfy_stop(app, *ws).has_value());
  // After a look, the ended process is gone and the view probes the ports.
  ASSERT_TRUE(start_comfy(*ws).has_value());
  crash();
  // This look empties the slot. The stop that follows finds nothing of the studio's and is
  // refused.
  EXPECT_EQ(comfy_view(*ws).running, "stopped");
  EXPECT_EQ(comfy_stop(app, *ws).error(), Ipc::ComfyNotOurs);
}

TEST_F(ComfyCommands, AdoptWithdrawsTheInstalledChoice) {
  const fs::path ours = make_comfy("studio/nvidia-0.3.60/P/ComfyUI");
  const fs::path mine = make_comfy("mine/ComfyUI");
  ComfySetting s = installed(ours);
  // These members belong to the installed build and are filled in so that the comparison below can
  // show adopting clears them.
  s.previous_dir = "/old";
  s.mcp = true;
  s.mcp_port = 8190;
  s.port = 8188;
  store(s);
  ASSERT_TRUE(start_comfy(*ws).has_value());
  // The new folder is checked before anything is stopped or stored, so a wrong path costs the
  // person neither the running process nor the setting.
  EXPECT_EQ(comfy_adopt(app, *ws, (dir / "nothing").string()).error(), Ipc::ComfyNotFound);
  ASSERT_TRUE(running_comfy_port());  // a refused folder changes nothing
  const auto view = comfy_adopt(app, *ws, mine.string());
  ASSERT_TRUE(view.has_value());
  EXPECT_FALSE(running_comfy_port());
  EXPECT_EQ(view->mode, "adopted");
  EXPECT_FALSE(view->community_mcp);
  // Only the mode, the new folder and the studio's root are left. The previous build, both ports
  // and the MCP choice are back at their defaults.
  ComfySetting want;
  want.mode = "adopted";
  want.comfy_dir = mine.string();
  want.studio_root = (dir / "studio").string();
  EXPECT_EQ(load_comfy_setting(*ws), want);
  // One event for the refused adoption and one for the accepted one.
  EXPECT_EQ(image_engine_events(), 2u);
}

TEST_F(ComfyCommands, DetectFindsInstallationsAndTellsWhichRuns) {
  const fs::path a = make_comfy("tree/a/ComfyUI");
  make_comfy("tree/b/c/ComfyUI", {.python = false});
  // Both files count as models, giving "models":2, but only the one with this name and size is
  // recognised as the catalog's "ae".
  model_file(a, "vae", "ae.safetensors", 335304388);
  model_file(a, "vae", "other.safetensors", 3);
  const auto external = external_for(a);
  const auto found = comfy_detect(" " + (dir / "tree").string() + " ");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);
  // The order of the results is not relied on. Both names are references into the list, so the
  // address comparison on the next line picks the other element.
  const auto& first = (*found)[0].comfy_dir == a.string() ? (*found)[0] : (*found)[1];
  const auto& second = &first == &(*found)[0] ? (*found)[1] : (*found)[0];
  EXPECT_EQ(pjson::to_text(first), R"({"layout":"manual","comfy_dir":")" + a.string() +
                                       R"(","version":"0.42.1","python":true,"mapped_folders":false,"models":2,)"
                                       R"("catalog":["ae"],"running":true})");
  EXPECT_FALSE(second.running);
  EXPECT_FALSE(second.python);
  EXPECT_TRUE(load_comfy_setting(*ws) == ComfySetting{});  // nothing stored

  // All of these get the same error. "tree" is refused for being relative: the same folder was
  // searched above by its full path.
  for (const std::string& bad : {std::string("tree"), (dir / "tree" / "a" / "main.py").string(),
                                 (dir / "missing").string(), (dir / "ws").string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(comfy_detect(bad).error(), Ipc::ComfyNotFound);
  }
}

TEST_F(ComfyCommands, TheAssistantsStepAdoptsOneOrListsSeveral) {
  const fs::path a = make_comfy("one/x/ComfyUI");
  // An empty folder argument makes the call search the second path. A single hit is adopted at
  // once.
  auto one = adopt_or_find_comfy(*ws, "", (dir / "one").string());
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(one->adopted);
  EXPECT_EQ(one->adopted->comfy_dir, a.string());
  make_comfy("two/x/ComfyUI");
  make_comfy("two/y/ComfyUI");
  // A blank folder counts as empty too. With two hits the choice is left to the person: both are
  // listed, and the folder adopted before stays stored.
  auto two = adopt_or_find_comfy(*ws, " ", (dir / "two").string());
  ASSERT_TRUE(two.has_value());
  EXPECT_FALSE(two->adopted);
  EXPECT_EQ(two->found.size(), 2u);
  EXPECT_EQ(load_comfy_setting(*ws).comfy_dir, a.string());
  EXPECT_EQ(adopt_or_find_comfy(*ws, "", "two").error(), Ipc::ComfyNotFound);
}

TEST_F(ComfyCommands, ForgetKeepsOnlyTheStudiosFolder) {
  EXPECT_TRUE(comfy_forget(app, *ws).has_value());
  EXPECT_EQ(load_comfy_setting(*ws), ComfySetting{});
  // The setting equals the default, yet it has been written: forgetting stores a choice even in a
  // fresh workspace.
  EXPECT_TRUE(workspace::get_setting_text(*ws, kComfySettingKey).value().has_value());

  const fs::path comfy = make_comfy("studio/b-1/P/ComfyUI");
  ComfySetting s = installed(comfy, "/p/q/r");
  s.port = 9;
  s.mcp = true;
  s.mcp_port = 10;
  store(s);
  ASSERT_TRUE(start_comfy(*ws).has_value());
  const auto view = comfy_forget(app, *ws);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->mode, "none");
  EXPECT_FALSE(running_comfy_port());
  // The studio's root is the one member kept. The folder, the previous build, the ports and the
  // MCP choice go back to their defaults.
  ComfySetting want;
  want.studio_root = s.studio_root;
  EXPECT_EQ(load_comfy_setting(*ws), want);
  EXPECT_TRUE(fs::exists(comfy / "main.py"));  // nothing deleted from disk
}

TEST_F(ComfyCommands, PreviousRemoveDeletesOnlyAKeptBuildOfTheStudios) {
  struct Case {
    const char* name;
    std::string previous;  // relative to the test folder
    bool deleted;
  };
  // What gets deleted is the build folder two levels above the previous ComfyUI, so
  // "studio/b-0.1/P/ComfyUI" gives "studio/b-0.1". For "studio/P/ComfyUI" it would be the studio
  // root itself, and for "studio/b-0.2/Q/ComfyUI" the folder that also holds the build in use.
  // Both must stay, as must anything outside the root.
  const Case cases[] = {
      {"inside", "studio/b-0.1/P/ComfyUI", true},
      {"outside", "elsewhere/b-0.1/P/ComfyUI", false},
      {"the root itself", "studio/P/ComfyUI", false},
      {"the build in use", "studio/b-0.2/Q/ComfyUI", false},
  };
  const fs::path current = make_comfy("studio/b-0.2/P/ComfyUI");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path previous = make_comfy(c.previous);
    const fs::path build = previous.parent_path().parent_path();
    store(installed(current, previous));
    const auto view = comfy_previous_remove(app, *ws);
    ASSERT_TRUE(view.has_value());
    EXPECT_FALSE(view->previous);
    EXPECT_EQ(fs::exists(build), !c.deleted);
    EXPECT_TRUE(fs::exists(current / "main.py"));
    // The previous build is forgotten even where its folder was kept, so the call succeeds in all
    // four cases.
    EXPECT_EQ(load_comfy_setting(*ws).previous_dir, "");
  }
  EXPECT_EQ(comfy_previous_remove(app, *ws).error(), Ipc::ComfyNoPrevious);
  // An adopted installation has no kept build, so there is nothing to remove in this mode.
  choose("adopted", current);
  EXPECT_EQ(comfy_previous_remove(app, *ws).error(), Ipc::ComfyNoPrevious);
}

TEST_F(ComfyCommands, PreviousRestoreSwapsBackAndForth) {
  const fs::path first = make_comfy("studio/b-0.1/P/ComfyUI");
  const fs::path second = make_comfy("studio/b-0.2/P/ComfyUI");
  ComfySetting s = installed(second, first);
  s.port = 8188;
  store(s);
  ASSERT_TRUE(start_comfy(*ws).has_value());
  const auto back = comfy_previous_restore(app, *ws);
  ASSERT_TRUE(back.has_value());
  // The running process belongs to the build being swapped out, so restoring stops it and also
  // drops the stored port.
  EXPECT_FALSE(running_comfy_port());
  EXPECT_EQ(back->comfy_dir, first.string());
  // The version shown comes from the build's folder name: "b-0.2" gives "0.2". The build just left
  // becomes the previous one, which is what lets the next call swap back.
  EXPECT_EQ(back->previous, "0.2");
  EXPECT_FALSE(load_comfy_setting(*ws).port);
  const auto forth = comfy_previous_restore(app, *ws);
  ASSERT_TRUE(forth.has_value());
  EXPECT_EQ(forth->comfy_dir, second.string());
  EXPECT_EQ(forth->previous, "0.1");

  // After two swaps the first build is the previous one again. With its folder gone, restoring is
  // refused although the setting still names it.
  fs::remove_all(first);
  EXPECT_EQ(comfy_previous_restore(app, *ws).error(), Ipc::ComfyNoPrevious);
  choose("adopted", second);
  EXPECT_EQ(comfy_previous_restore(app, *ws).error(), Ipc::ComfyNoPrevious);
}

}  // namespace
}  // namespace studio::test
