#include "shell/workspace_lock.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using studio::WorkspaceLock;

TEST(WorkspaceLock, OneHolderAtATimeUntilItEnds) {
  testing_support::TempDir tmp;
  const fs::path folder = tmp.path() / "new" / "ws";  // missing: it is made
  {
    auto first = WorkspaceLock::take(folder);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(fs::exists(folder / studio::kWorkspaceLockName));
    // A second open of the file is a second holder, as another process's would be.
    auto second = WorkspaceLock::take(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().failure, WorkspaceLock::Failure::held);
    // A moved lock is still held.
    WorkspaceLock moved = std::move(*first);
    EXPECT_FALSE(WorkspaceLock::take(folder));
  }
  EXPECT_TRUE(WorkspaceLock::take(folder));
}

TEST(WorkspaceLock, AFolderThatCannotBeMadeIsAFolderFailure) {
  testing_support::TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  auto lock = WorkspaceLock::take(tmp.path() / "file");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().failure, WorkspaceLock::Failure::folder);
}

// A workspace whose own lock cannot be had (a folder stands where its file goes) is held by the
// lock in the runtime folder, named by the folder's real path: a second studio finds it held
// however it names the folder, and once the first has ended the next takes it.
TEST(WorkspaceLock, AFolderInPlaceOfItsFileIsHeldThroughTheRuntimeFolder) {
  testing_support::TempDir tmp;
  const fs::path folder = tmp.path() / "ws";
  fs::create_directories(folder / studio::kWorkspaceLockName);
  fs::create_directory_symlink(folder, tmp.path() / "same-ws");
  fs::create_directories(tmp.path() / "run");
  fs::permissions(tmp.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const testing_support::ScopedEnv run("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
  EXPECT_EQ(WorkspaceLock::runtime_lock_folder(), tmp.path() / "run" / "pelmora-studio");
  {
    auto first = WorkspaceLock::take(folder);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->in_runtime_folder());
    EXPECT_TRUE(fs::is_regular_file(WorkspaceLock::runtime_lock_folder() /
                                    WorkspaceLock::runtime_lock_name(fs::canonical(folder))));
    EXPECT_EQ(fs::status(WorkspaceLock::runtime_lock_folder()).permissions(), fs::perms::owner_all);
    for (const fs::path& named : {folder, tmp.path() / "same-ws", tmp.path() / "ws" / "." }) {
      auto second = WorkspaceLock::take(named);
      ASSERT_FALSE(second) << named;
      EXPECT_EQ(second.error().failure, WorkspaceLock::Failure::held) << named;
    }
  }
  EXPECT_TRUE(WorkspaceLock::take(folder));
}

// Without a runtime folder of its own the lock stands in a folder of the person's alone in /tmp;
// a folder there that is not that (too open, a file) is refused, and with neither lock to take the
// failure says what each one met.
TEST(WorkspaceLock, TheStandInFolderIsThePersonsAloneOrNone) {
  testing_support::TempDir tmp;
  const fs::path folder = tmp.path() / "ws";
  fs::create_directories(folder / studio::kWorkspaceLockName);
  {
    const testing_support::ScopedEnv run("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(WorkspaceLock::runtime_lock_folder(), fs::path("/tmp/pelmora-studio-" + std::to_string(::geteuid())));
    auto lock = WorkspaceLock::take(folder);
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_TRUE(lock->in_runtime_folder());
    EXPECT_EQ(fs::status(WorkspaceLock::runtime_lock_folder()).permissions(), fs::perms::owner_all);
    fs::remove(WorkspaceLock::runtime_lock_folder() / WorkspaceLock::runtime_lock_name(fs::canonical(folder)));
  }
  const struct {
    const char* what;
    std::function<void(const fs::path& run)> make;
  } cases[] = {
      {"a runtime folder others may enter",
       [](const fs::path& run) {
         fs::create_directories(run / "pelmora-studio");
         fs::permissions(run / "pelmora-studio", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::replace);
       }},
      {"a file in its place", [](const fs::path& run) { std::ofstream(run / "pelmora-studio") << "x"; }},
      {"no runtime folder at all", [](const fs::path&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir other;
    const fs::path run = other.path() / "run";
    if (std::string(c.what) != "no runtime folder at all") fs::create_directories(run);
    c.make(run);
    const testing_support::ScopedEnv env("XDG_RUNTIME_DIR", run.string());
    auto lock = WorkspaceLock::take(folder);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().failure, WorkspaceLock::Failure::io);
    EXPECT_NE(lock.error().message.find("studio.lock: "), std::string::npos) << lock.error().message;
    EXPECT_NE(lock.error().message.find(run.string()), std::string::npos) << lock.error().message;
  }
}

TEST(WorkspaceLock, ChildProgramsDoNotInheritIt) {
  // An engine the studio starts may outlive it; holding the lock, it would keep every later start
  // out of the workspace.
  testing_support::TempDir tmp;
  auto lock = WorkspaceLock::take(tmp.path());
  ASSERT_TRUE(lock);
  FILE* child = ::popen("ls -l /proc/self/fd/", "r");
  ASSERT_NE(child, nullptr);
  std::string listing;
  char buf[512];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, child)) listing.append(buf, n);
  ::pclose(child);
  EXPECT_NE(listing.find("/proc/"), std::string::npos) << listing;  // the listing's own folder
  EXPECT_EQ(listing.find(studio::kWorkspaceLockName), std::string::npos) << listing;
}

}  // namespace
