#include "shell/workspace_lock.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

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

TEST(WorkspaceLock, AFolderThatCannotBeMadeIsAnIoFailure) {
  testing_support::TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  auto lock = WorkspaceLock::take(tmp.path() / "file");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().failure, WorkspaceLock::Failure::io);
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
