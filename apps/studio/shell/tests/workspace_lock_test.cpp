#include "shell/workspace_lock.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "testing/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using studio::WorkspaceLock;

// The stand-in a test's workspace left in the person's folder of stand-ins, removed at the end.
struct StandInRemoved {
  explicit StandInRemoved(const struct stat& folder)
      : file(WorkspaceLock::stand_in_folder() / WorkspaceLock::stand_in_name(folder.st_dev, folder.st_ino)) {}
  ~StandInRemoved() {
    std::error_code ec;
    fs::remove(file, ec);
  }
  fs::path file;
};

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

// The stand-in of a workspace whose own lock cannot be had (a folder stands where its file goes)
// is named by the folder's device and inode in the person's folder of stand-ins, made for the
// person alone; once the holder has ended, the next start takes it.
TEST(WorkspaceLock, AFolderInPlaceOfItsFileIsHeldByItsStandIn) {
  testing_support::TempDir tmp;
  const fs::path folder = tmp.path() / "ws";
  fs::create_directories(folder / studio::kWorkspaceLockName);
  EXPECT_EQ(WorkspaceLock::stand_in_folder(), fs::path("/tmp/pelmora-studio-" + std::to_string(::geteuid())));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  const StandInRemoved removed(st);
  const fs::path& file = removed.file;
  {
    auto first = WorkspaceLock::take(folder);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->by_stand_in());
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::status(WorkspaceLock::stand_in_folder()).permissions(), fs::perms::owner_all);
    auto second = WorkspaceLock::take(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().failure, WorkspaceLock::Failure::held);
  }
  EXPECT_TRUE(WorkspaceLock::take(folder));
}

// The stand-ins' folder is the person's alone or none: a folder there that is anything else is
// refused, and with neither lock to take the failure says what each one met.
TEST(WorkspaceLock, TheStandInFolderIsThePersonsAloneOrNone) {
  testing_support::TempDir tmp;
  const fs::path folder = tmp.path() / "ws";
  fs::create_directories(folder / studio::kWorkspaceLockName);
  const struct {
    const char* what;
    std::function<void(const fs::path& locks)> make;
  } cases[] = {
      {"a folder others may enter",
       [](const fs::path& locks) {
         fs::create_directories(locks);
         fs::permissions(locks, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::replace);
       }},
      {"a link to a folder of the person's",
       [](const fs::path& locks) {
         fs::create_directories(locks.parent_path() / "private");
         fs::permissions(locks.parent_path() / "private", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(locks.parent_path() / "private", locks);
       }},
      {"a file in its place", [](const fs::path& locks) { std::ofstream(locks) << "x"; }},
      {"no folder it could be made in", [](const fs::path&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir other;
    const fs::path locks = std::string(c.what) == "no folder it could be made in" ? other.path() / "gone" / "locks"
                                                                                   : other.path() / "locks";
    c.make(locks);
    auto lock = WorkspaceLock::take(folder, locks);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().failure, WorkspaceLock::Failure::io);
    EXPECT_NE(lock.error().message.find("studio.lock: "), std::string::npos) << lock.error().message;
    EXPECT_NE(lock.error().message.find(locks.string()), std::string::npos) << lock.error().message;
  }
}

// What one start in a user and mount namespace of its own sees: the workspace mounted a second
// time, and its second name's lock taken there. The child's exit status: 0 when every start found
// the workspace held, kNoNamespace when this kernel lets this user have no such namespace.
constexpr int kNoNamespace = 77;

bool write_proc(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Mounts `from` again at `to` (made first), read-only when asked; keeps the flags the mount it
// lies on has (a namespace of its own may not clear those).
bool bind_mount(const fs::path& from, const fs::path& to, bool read_only) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec || ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (!read_only) return true;
  struct statvfs vfs {};
  if (::statvfs(to.c_str(), &vfs) != 0) return false;
  unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
  if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return ::mount(nullptr, to.c_str(), nullptr, flags, nullptr) == 0;
}

int in_mount_namespace(const std::function<int()>& body) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoNamespace);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A second start through a bind mount of the workspace, another runtime folder in its environment:
// of a workspace whose own lock cannot be had it meets the stand-in the first start holds; of one
// whose own lock the first holds, mounted read-only, it meets that lock, which it cannot open for
// writing.
TEST(WorkspaceLock, AStartThroughABindMountMeetsTheFirstStartsLock) {
  testing_support::TempDir tmp;
  const fs::path unlockable = tmp.path() / "unlockable";
  fs::create_directories(unlockable / studio::kWorkspaceLockName);
  struct stat st {};
  ASSERT_EQ(::stat(unlockable.c_str(), &st), 0);
  const StandInRemoved removed(st);
  const fs::path lockable = tmp.path() / "lockable";
  auto first = WorkspaceLock::take(unlockable);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->by_stand_in());
  auto own = WorkspaceLock::take(lockable);
  ASSERT_TRUE(own) << own.error().message;
  ASSERT_FALSE(own->by_stand_in());

  const int status = in_mount_namespace([&] {
    ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    const struct {
      const fs::path& folder;
      bool read_only;
    } mounts[] = {{unlockable, false}, {unlockable, true}, {lockable, true}};
    int failed = 0;
    for (std::size_t i = 0; i < std::size(mounts); ++i) {
      const fs::path again = tmp.path() / ("mounted-" + std::to_string(i));
      if (!bind_mount(mounts[i].folder, again, mounts[i].read_only)) {
        std::fprintf(stderr, "%s could not be mounted at %s: %s\n", mounts[i].folder.c_str(), again.c_str(),
                     std::strerror(errno));
        return kNoNamespace;
      }
      auto second = WorkspaceLock::take(again);
      if (second || second.error().failure != WorkspaceLock::Failure::held) {
        std::fprintf(stderr, "a start through %s (%s) was not refused as held: %s\n", again.c_str(),
                     mounts[i].read_only ? "read-only" : "read-write", second ? "taken" : second.error().message.c_str());
        ++failed;
      }
    }
    return failed;
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no user and mount namespace for this user here";
  EXPECT_EQ(status, 0);
}

TEST(WorkspaceLock, ChildProgramsDoNotInheritIt) {
  // An engine the studio starts may outlive it; holding the lock, it would keep every later start
  // out of the workspace. So for the stand-in and its folder.
  testing_support::TempDir tmp;
  fs::create_directories(tmp.path() / "unlockable" / studio::kWorkspaceLockName);
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "unlockable").c_str(), &st), 0);
  const StandInRemoved removed(st);
  auto lock = WorkspaceLock::take(tmp.path());
  ASSERT_TRUE(lock);
  auto stand_in = WorkspaceLock::take(tmp.path() / "unlockable");
  ASSERT_TRUE(stand_in && stand_in->by_stand_in());
  FILE* child = ::popen("ls -l /proc/self/fd/", "r");
  ASSERT_NE(child, nullptr);
  std::string listing;
  char buf[512];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, child)) listing.append(buf, n);
  ::pclose(child);
  EXPECT_NE(listing.find("/proc/"), std::string::npos) << listing;  // the listing's own folder
  EXPECT_EQ(listing.find(studio::kWorkspaceLockName), std::string::npos) << listing;
  EXPECT_EQ(listing.find(WorkspaceLock::stand_in_folder().string()), std::string::npos) << listing;
}

}  // namespace
