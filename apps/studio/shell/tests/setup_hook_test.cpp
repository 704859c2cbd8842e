/*
 * Runs setup_hook and claim_workspace against a fake shell and a workspace in a temporary folder,
 * then reads the outcome from the shell's recorded calls, the managed state and the workspace
 * itself. Tests that need leftovers of an earlier run write them through a Workspace of their own
 * in an inner block before the start. A further start is played in the same process by another
 * FakeShell, ManagedState and AppState. The program also replaces readdir, so that FailingFolder
 * can make the walk of one chosen folder fail part of the way through.
 */
#include "shell/setup_hook.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"
#include "context/signin/auth_state.hpp"
#include "context/localai/image_engines.hpp"
#include "context/production/brand_occasions.hpp"
#include "workspace/batch.hpp"
#include "workspace/production.hpp"
#include "secrets/secret_store.hpp"
#include "workspace/selected_brand.hpp"

namespace {
namespace fs = std::filesystem;

// A folder whose reading fails half-way: once the walk of `folder` has been given one entry, the
// next read of it fails with EIO. Permissions cannot make that happen for root, who runs the tests.
std::atomic<bool> g_failing_armed{false};
// Guards the folder name and the entry flag below. The armed flag is atomic instead, so that
// readdir can test it without taking the lock on each call.
std::mutex g_failing_mutex;
std::string g_failing_folder;
bool g_failing_gave_entry = false;

// Arms the failure for one folder while it lives. The state is global, so only one may exist at a
// time, and a copy's destructor would disarm the failure early; hence no copies.
class FailingFolder {
 public:
  explicit FailingFolder(const fs::path& folder) {
    std::lock_guard lock(g_failing_mutex);
    // Stored in canonical form because it is compared with a /proc/self/fd link, which names the
    // resolved path. canonical throws when the folder does not exist, so the folder must be made
    // first.
    g_failing_folder = fs::canonical(folder).string();
    g_failing_gave_entry = false;
    g_failing_armed = true;
  }
  ~FailingFolder() {
    // Disarmed before the lock is taken. A readdir that has already passed the armed test then
    // finds either the old name or an empty one, and is_failing_folder answers false for the empty
    // one.
    g_failing_armed = false;
    std::lock_guard lock(g_failing_mutex);
    g_failing_folder.clear();
  }
  FailingFolder(const FailingFolder&) = delete;
  FailingFolder& operator=(const FailingFolder&) = delete;
};

// Tells whether `dir` is the chosen folder by asking the kernel which path its descriptor stands
// for, since a DIR does not carry its path. The caller must hold g_failing_mutex.
bool is_failing_folder(DIR* dir) {
  if (g_failing_folder.empty()) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::dirfd(dir));
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  // readlink writes no terminating zero, so the text is taken by its length; -1 for a failure is
  // sorted out by n > 0.
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == g_failing_folder;
}

}  // namespace

// Every folder walk of this test program (the standard library's among them) comes here first.
extern "C" struct dirent* readdir(DIR* dir) {
  using Real = struct dirent* (*)(DIR*);
  // RTLD_NEXT looks up the next definition after this one, the C library's; calling readdir by
  // name would come back here without end. The lookup is done once, on the first call.
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
  if (g_failing_armed) {
    std::lock_guard lock(g_failing_mutex);
    if (is_failing_folder(dir)) {
      if (g_failing_gave_entry) {
        // readdir returns null both at the end of a folder and on an error, and only errno tells
        // them apart. Without this line the walk would look complete.
        errno = EIO;
        return nullptr;
      }
      struct dirent* entry = real(dir);
      // The two dot entries do not count, because folder iterators skip them; counting them could
      // make the walk fail before its user had seen a single real entry.
      if (entry != nullptr && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        g_failing_gave_entry = true;
      return entry;
    }
  }
  return real(dir);
}

namespace {

// Records what the hook asks of the shell: `calls` keeps presents, emits and grants in one
// sequence so that their order can be checked, and message boxes go to `messages`. The asset scope
// is a real one, so a grant can fail here as it does in the program.
class FakeShell final : public studio::ShellPort {
 public:
  void present_main_window() override { calls.push_back("present"); }
  void emit(std::string_view event, std::string payload) override { calls.push_back(std::string(event) + " " + payload); }
  void set_links_handler(platform::LinksHandler h) override { links_handler = std::move(h); }
  std::vector<std::string> startup_links() override { return links; }
  core::Result<void, core::AssetError> grant_asset_folder(const fs::path& folder) override {
    // Noted before the grant is tried, so a refused folder appears in `calls` but not in the
    // scope.
    calls.push_back("grant " + folder.filename().string());
    return scope.grant(folder);
  }
  void show_blocking_message(std::string_view text) override { messages.emplace_back(text); }
  core::AssetScope& asset_scope() override { return scope; }

  std::vector<std::string> links, calls, messages;
  // Kept so that a test can call it and play a link that arrives while the program runs.
  platform::LinksHandler links_handler;
  core::AssetScope scope;
};

// Points the workspace variable at "ws" in a temporary folder but does not create it, so each test
// decides whether a folder, a file or nothing is there when the start comes.
class SetupHook : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PELMORA_STUDIO_WORKSPACE", (tmp.path() / "ws").c_str(), 1); }
  void TearDown() override {
    unsetenv("PELMORA_STUDIO_WORKSPACE");
    // The stand-in lock the test's workspace left in the person's folder of stand-ins.
    struct stat st {};
    std::error_code ec;
    if (::stat((tmp.path() / "ws").c_str(), &st) == 0)
      fs::remove(studio::WorkspaceLock::stand_in_folder() / studio::WorkspaceLock::stand_in_name(st.st_dev, st.st_ino), ec);
  }
  testing_support::TempDir tmp;
  FakeShell shell;
  studio::ManagedState managed;
  // Holds references to `shell` and `managed`, so it must be declared after them.
  studio::AppState state{shell, managed};
  // Null until a hook has registered the workspace. pending() below does not check for null, so it
  // may be called only after a hook has run.
  workspace::Workspace* ws() { return managed.try_get<workspace::Workspace>(); }
  studio::PendingDeepLink& pending() { return *managed.try_get<studio::PendingDeepLink>(); }
};

TEST_F(SetupHook, OpensTheWorkspaceAndGrantsItsFolders) {
  // The occasions are state of the whole process that an earlier test's hook may have filled;
  // emptying them shows that this hook sets them.
  studio::set_template_occasions({});
  ASSERT_TRUE(studio::setup_hook(state));
  // The template classification knows the built-in occasions.
  EXPECT_EQ(studio::template_occasions().size(), production::builtin_occasions().size());
  ASSERT_TRUE(ws());
  ASSERT_TRUE(managed.try_get<studio::PendingDeepLink>());
  ASSERT_TRUE(managed.try_get<studio::PendingSignIn>());
  EXPECT_TRUE(managed.try_get<secret_store::Secrets>()) << "Secrets is registered with the rest of the managed state";
  // The image engines follow the routes; with no engine ready the prompt target is "none" and a
  // cut-out would be tried on a ComfyUI at the default port.
  auto* engines = managed.try_get<studio::ImageEngines>();
  ASSERT_TRUE(engines);
  EXPECT_EQ(engines->resolve_image_engine(*ws()).place, imageai::TargetPlace::None);
  EXPECT_EQ(engines->resolve_image_engine(*ws()).profile, "generic");
  const imageai::ImageTask cutout[] = {imageai::ImageTask::Cutout};
  const auto set = engines->engine_for_tasks(*ws(), *managed.try_get<secret_store::Secrets>(), cutout);
  ASSERT_TRUE(set);
  EXPECT_EQ((*set)->describe_task(imageai::ImageTask::Cutout).provider, "comfy-local");
  EXPECT_FALSE(engines->local_vision_running());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "ws" / "identity"));
  // The whole list is compared: a new workspace has no allowed folders, so there is no third
  // grant.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"grant projects", "grant identity"}));
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(shell.links_handler);
  // Commands that grant a folder later widen the same scope.
  ASSERT_EQ(managed.try_get<core::AssetScope>(), &shell.scope);
  ASSERT_TRUE(managed.try_get<core::AssetScope>()->grant(tmp.path()));
  // Three folders: projects, identity and the one granted just above through the managed state.
  EXPECT_EQ(shell.scope.granted().size(), 3u);
}

TEST_F(SetupHook, GrantsActiveAllowedFoldersAndPassesOverBrokenOnes) {
  fs::create_directories(tmp.path() / "photos");
  fs::create_directories(tmp.path() / "later");
  {
    auto ws = workspace::Workspace::open(tmp.path() / "ws");
    ASSERT_TRUE(ws);
    // This folder is never created, and it is inserted before the two that exist, so a hook that
    // stopped at the first refused grant would miss both of them.
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, (tmp.path() / "gone").string(), "gone"));
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, (tmp.path() / "photos").string(), "photos"));
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, (tmp.path() / "later").string(), "later"));
  }
  ASSERT_TRUE(studio::setup_hook(state));
  EXPECT_EQ(shell.calls,
            (std::vector<std::string>{"grant projects", "grant identity", "grant gone", "grant photos", "grant later"}));
  // Two workspace folders plus photos and later make 4, although five grants were tried.
  EXPECT_EQ(shell.scope.granted().size(), 4u);  // all but the missing one
}

TEST_F(SetupHook, IdentityIsCreatedInAnExistingWorkspace) {
  ASSERT_TRUE(studio::setup_hook(state));
  // The first start made the folder; removing it leaves a workspace that has its database but no
  // identity folder.
  fs::remove_all(tmp.path() / "ws" / "identity");
  FakeShell again;
  studio::ManagedState managed2;
  studio::AppState second{again, managed2};
  ASSERT_TRUE(studio::setup_hook(second));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "ws" / "identity"));
}

TEST_F(SetupHook, RunningBatchesBecomeInterrupted) {
  std::string id;
  {
    auto ws = workspace::Workspace::open(tmp.path() / "ws");
    ASSERT_TRUE(ws);
    auto inserted = workspace::insert_batch(*ws, "scope", "batch", {}, {});
    ASSERT_TRUE(inserted);
    id = *inserted;
    // The run is started and never ended, which is the state a crash leaves in the workspace.
    ASSERT_TRUE(workspace::start_batch_run(*ws, id));
  }
  ASSERT_TRUE(studio::setup_hook(state));
  auto batches = workspace::list_batches(*ws(), "scope");
  ASSERT_TRUE(batches);
  ASSERT_EQ(batches->size(), 1u);
  EXPECT_EQ((*batches)[0].status, "interrupted");
}

TEST_F(SetupHook, RunningProductionJobsWaitToBeResumed) {
  {
    auto ws = workspace::Workspace::open(tmp.path() / "ws");
    ASSERT_TRUE(ws);
    // The name serves as the job's id and as its origin. The origin decides the outcome: a
    // campaign job becomes "interrupted", a single one "abandoned".
    for (const char* origin : {"campaign", "single"})
      ASSERT_TRUE(workspace::create_production_job(*ws, "scope", origin, origin, "{}", {{"p", "post"}}).value());
  }
  ASSERT_TRUE(studio::setup_hook(state));
  EXPECT_EQ(workspace::read_production_job(*ws(), "scope", "campaign").value()->summary.state, "interrupted");
  EXPECT_EQ(workspace::read_production_job(*ws(), "scope", "single").value()->summary.state, "abandoned");
}

TEST_F(SetupHook, WhatAnotherStudioHoldsIsNotRecovered) {
  std::string batch;
  fs::path download;
  {
    auto ws = workspace::Workspace::open(tmp.path() / "ws");
    ASSERT_TRUE(ws);
    batch = workspace::insert_batch(*ws, "scope", "batch", {}, {}).value();
    ASSERT_TRUE(workspace::start_batch_run(*ws, batch));
    ASSERT_TRUE(workspace::create_production_job(*ws, "scope", "catalog", "campaign", "{}", {{"p", "post"}}).value());
    download = ws->cache_dir() / "template-downloads" / ".download-a1";
    fs::create_directories(download);
  }
  // Opens the workspace anew on each call, so it reads what is stored and needs no hook to have
  // registered one. The pair is the batch's status, then the production job's state.
  auto states = [&] {
    auto w = workspace::Workspace::open(tmp.path() / "ws");
    return std::make_pair(workspace::list_batches(*w, "scope").value().at(0).status,
                          workspace::read_production_job(*w, "scope", "catalog").value()->summary.state);
  };
  {
    // Taken in the same process as the claim that follows, so the lock must refuse a second holder
    // even there; fcntl record locks, which belong to the process, would not.
    auto other = studio::WorkspaceLock::take(tmp.path() / "ws");  // the studio already running
    ASSERT_TRUE(other);
    EXPECT_EQ(studio::claim_workspace(state), std::optional<int>(0));
    EXPECT_FALSE(state.workspace_lock);
    // A hook run without the lock (a shell with no start gate) opens the workspace and recovers nothing.
    ASSERT_TRUE(studio::setup_hook(state));
    EXPECT_EQ(states(), std::make_pair(std::string("running"), std::string("running")));
    EXPECT_TRUE(fs::exists(download));
  }
  // Once the other studio has ended, the next start holds the workspace and recovers.
  FakeShell again;
  studio::ManagedState managed2;
  studio::AppState next{again, managed2};
  // `state` is still alive here, so this also shows that the hook which ran without the lock did
  // not keep one.
  EXPECT_EQ(studio::claim_workspace(next), std::nullopt);
  EXPECT_TRUE(next.workspace_lock);
  ASSERT_TRUE(studio::setup_hook(next));
  EXPECT_EQ(states(), std::make_pair(std::string("interrupted"), std::string("interrupted")));
  EXPECT_FALSE(fs::exists(download));
}

// A folder where "studio.lock" goes: the studio holds the workspace by its stand-in lock,
// recovers what the last run left, and a second start finds it held. Only the studio that holds
// it recovers.
TEST_F(SetupHook, AWorkspaceWhoseLockIsAFolderIsHeldAndRecovered) {
  std::string batch;
  {
    auto ws = workspace::Workspace::open(tmp.path() / "ws");
    ASSERT_TRUE(ws);
    batch = workspace::insert_batch(*ws, "scope", "batch", {}, {}).value();
    ASSERT_TRUE(workspace::start_batch_run(*ws, batch));
  }
  // A folder under the lock's name stands in the way for root too, whom permission bits would not
  // stop.
  fs::create_directories(tmp.path() / "ws" / studio::kWorkspaceLockName);
  EXPECT_EQ(studio::claim_workspace(state), std::nullopt);
  ASSERT_TRUE(state.workspace_lock);
  EXPECT_TRUE(state.workspace_lock->by_stand_in());
  ASSERT_TRUE(studio::setup_hook(state));
  EXPECT_EQ(workspace::list_batches(*ws(), "scope").value().at(0).status, "interrupted");
  EXPECT_TRUE(shell.messages.empty());

  FakeShell again;
  studio::ManagedState managed2;
  studio::AppState second{again, managed2};
  EXPECT_EQ(studio::claim_workspace(second), std::optional<int>(0));
  EXPECT_FALSE(second.workspace_lock);
  EXPECT_TRUE(again.messages.empty());
}

// A workspace whose "studio.lock" cannot be locked, held by a first start without a runtime
// folder in its environment: second starts in other environments, naming the folder otherwise,
// find it held and end, and the first's running batch is not taken for one a crash left.
TEST_F(SetupHook, StartsInOtherEnvironmentsMeetTheStandIn) {
  fs::create_directories(tmp.path() / "ws" / studio::kWorkspaceLockName);
  fs::create_directory_symlink(tmp.path() / "ws", tmp.path() / "link");
  fs::create_directories(tmp.path() / "run");
  // Mode 0700, which the XDG base directory specification requires of a runtime folder, so its
  // mode gives no reason to pass it over and the emptiness check at the end means something.
  fs::permissions(tmp.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  {
    // The variable is unset only for this claim; the lock taken under it must still be met from
    // the other environments below.
    const testing_support::ScopedEnv run("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(studio::claim_workspace(state), std::nullopt);
  }
  ASSERT_TRUE(state.workspace_lock && state.workspace_lock->by_stand_in());
  ASSERT_TRUE(studio::setup_hook(state));
  // Started after the hook, so this batch is really running and any recovery by a later start
  // would wrongly change its status.
  const std::string batch = workspace::insert_batch(*ws(), "scope", "batch", {}, {}).value();
  ASSERT_TRUE(workspace::start_batch_run(*ws(), batch));

  const fs::path was = fs::current_path();
  // The relative names in the table, such as "run", "ws" and "link/", are resolved against this
  // folder.
  fs::current_path(tmp.path());
  const struct {
    std::optional<std::string> runtime;
    std::string workspace;
  } starts[] = {
      {(tmp.path() / "run").string(), (tmp.path() / "ws").string()},
      {"run", (tmp.path() / "link").string()},
      {"", (tmp.path() / "ws" / ".").string()},
      {std::nullopt, "ws"},
      {(tmp.path() / "run").string(), "link/"},
  };
  // Only EXPECT is used in the loop, so a failed case does not leave the test before the working
  // folder is put back.
  for (const auto& start : starts) {
    SCOPED_TRACE(start.workspace + " with XDG_RUNTIME_DIR=" + start.runtime.value_or("(unset)"));
    const testing_support::ScopedEnv run("XDG_RUNTIME_DIR", start.runtime);
    const testing_support::ScopedEnv named("PELMORA_STUDIO_WORKSPACE", start.workspace);
    FakeShell other;
    studio::ManagedState managed2;
    studio::AppState second{other, managed2};
    EXPECT_EQ(studio::claim_workspace(second), std::optional<int>(0));
    EXPECT_FALSE(second.workspace_lock);
    EXPECT_TRUE(other.messages.empty());
  }
  // The working folder belongs to the whole process: later tests would otherwise start in a
  // temporary folder that has been removed.
  fs::current_path(was);
  EXPECT_EQ(workspace::list_batches(*ws(), "scope").value().at(0).status, "running");
  EXPECT_TRUE(fs::is_empty(tmp.path() / "run")) << "no lock is taken in a runtime folder";
}

// Neither the workspace's lock nor the stand-in can be taken: the start says so, in a box and on
// standard error, and ends before it opens anything.
TEST_F(SetupHook, AStartThatCanHoldNeitherLockEnds) {
  fs::create_directories(tmp.path() / "ws" / studio::kWorkspaceLockName);
  std::ofstream(tmp.path() / "not-a-folder") << "x";
  state.lock_stand_in = tmp.path() / "not-a-folder";
  EXPECT_EQ(studio::claim_workspace(state), std::optional<int>(1));
  EXPECT_FALSE(state.workspace_lock);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], studio::workspace_unheld_message(tmp.path() / "ws", tmp.path() / "not-a-folder"));
  EXPECT_NE(shell.messages[0].find((tmp.path() / "ws").string()), std::string::npos);
  EXPECT_NE(shell.messages[0].find((tmp.path() / "not-a-folder").string()), std::string::npos);
  EXPECT_NE(shell.messages[0].find("نمی\u200cشود"), std::string::npos) << "Persian spelling keeps its joiner";
  // The claim comes before the workspace is opened, so a refused start must leave no database
  // behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "ws" / "studio.db"));
}

TEST_F(SetupHook, AWorkspaceThatCannotBeLockedLeavesTheStartToTheHook) {
  // A file where the workspace folder should be: the folder cannot be made, which is a different
  // case from a lock that cannot be had, and the claim lets the start go on.
  std::ofstream(tmp.path() / "ws") << "x";
  EXPECT_EQ(studio::claim_workspace(state), std::nullopt);
  EXPECT_FALSE(state.workspace_lock);
  EXPECT_FALSE(studio::setup_hook(state));
  // One message in all: the claim stays silent and the hook speaks, so the person is not told
  // twice.
  EXPECT_EQ(shell.messages.size(), 1u);
}

TEST_F(SetupHook, StartsWhenTheDownloadsFolderFailsHalfWay) {
  fs::path downloads;
  {
    auto ws = workspace::Workspace::open(tmp.path() / "ws");
    ASSERT_TRUE(ws);
    downloads = ws->cache_dir() / "template-downloads";
  }
  // Each leftover holds a folder "x", so removing one means walking it too. Those walks have other
  // paths than `downloads` and do not fail.
  for (const char* name : {".download-a1", ".download-b2", ".download-c3"}) fs::create_directories(downloads / name / "x");
  // Made after the folders, because its constructor needs `downloads` to exist, and kept to the
  // end of the test. The fs::exists calls below read no folder, so it does not disturb them.
  const FailingFolder failing(downloads);
  bool started = false;
  // A standard directory iterator advanced without an error_code throws on a failed read; such an
  // exception must not get out of the hook.
  ASSERT_NO_THROW(started = studio::setup_hook(state).has_value());
  EXPECT_TRUE(started);
  EXPECT_TRUE(ws());
  EXPECT_TRUE(managed.try_get<secret_store::Secrets>()) << "the steps after the walk ran";
  std::size_t left = 0;
  for (const char* name : {".download-a1", ".download-b2", ".download-c3"}) left += fs::exists(downloads / name);
  // 3 leftovers minus the one read make 2. The names are not checked, because the order in which a
  // folder gives its entries is not fixed.
  EXPECT_EQ(left, 2u) << "the one entry read before the failure is removed, the rest wait for the next start";
}

TEST_F(SetupHook, WorkspaceFailuresShowTheMessageAndFail) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      {"folder is a file", [](const fs::path& ws) { std::ofstream(ws) << "x"; }},
      {"newer schema",
       [](const fs::path& ws) {
         fs::create_directories(ws);
         sqlite3* db = nullptr;
         // In a lambda ASSERT_EQ returns from the lambda only, so after a failure here the case
         // would still go on to the hook.
         ASSERT_EQ(sqlite3_open((ws / "studio.db").c_str(), &db), SQLITE_OK);
         // Raises the stored schema number to 99, beyond what the program knows, so opening has to
         // be refused although the database itself is readable.
         sqlite3_exec(db, "PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const fs::path ws = dir.path() / "ws";
    c.prepare(ws);
    // Replaces the folder set by the fixture for this case; TearDown unsets the variable whichever
    // value it has.
    setenv("PELMORA_STUDIO_WORKSPACE", ws.c_str(), 1);
    FakeShell fake;
    fake.links = {"pelmora://orders/A-17"};
    studio::ManagedState m;
    studio::AppState s{fake, m};
    EXPECT_FALSE(studio::setup_hook(s));
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_NE(fake.messages[0].find(ws.string()), std::string::npos);
    EXPECT_FALSE(m.try_get<workspace::Workspace>());
    EXPECT_FALSE(m.try_get<secret_store::Secrets>());
    // The grants come after the opening, so a failed start has given the page no folder.
    EXPECT_TRUE(fake.scope.granted().empty());
    // The link was handled before the workspace was opened.
    EXPECT_EQ(m.try_get<studio::PendingDeepLink>()->peek(), "/wallet?order=A-17");
  }
}

TEST_F(SetupHook, DeepLinksAtStartAndLater) {
  // The first link leads nowhere and must not keep the second from being used.
  shell.links = {"pelmora://nowhere", "pelmora://orders/A-17"};
  ASSERT_TRUE(studio::setup_hook(state));
  // As the first call is already the present for the second link, the unusable one has left no
  // trace. The route in the event's payload is in quotes because the payload is JSON.
  EXPECT_EQ(shell.calls[0], "present");
  EXPECT_EQ(shell.calls[1], "deep-link \"/wallet?order=A-17\"");
  EXPECT_EQ(pending().peek(), "/wallet?order=A-17");

  shell.calls.clear();
  shell.links_handler({"pelmora://a/b/c"});
  // A link that matches no route does not even bring the window to the front.
  EXPECT_TRUE(shell.calls.empty());
  shell.links_handler({"pelmora://task/ab-12"});
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"present", "deep-link \"/tasks?tab=all&open=ab-12\""}));
  // The later link has replaced the one from the start, which was only peeked at and so was still
  // pending.
  EXPECT_EQ(pending().take(), "/tasks?tab=all&open=ab-12");
}

TEST(WorkspaceFolder, EmptyVariableMeansTheDefault) {
  setenv("PELMORA_STUDIO_WORKSPACE", "", 1);
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(studio::workspace_folder(), fs::path("/data/home/PelmoraStudio"));
  // XDG_DATA_HOME is still set here, so this also shows that the program's own variable comes
  // first.
  setenv("PELMORA_STUDIO_WORKSPACE", "relative/ws", 1);
  EXPECT_EQ(studio::workspace_folder(), fs::path("relative/ws"));  // taken unchanged
  // The environment outlives the test, and this one has no fixture to restore it.
  unsetenv("PELMORA_STUDIO_WORKSPACE");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
