// Atomic writes that are interrupted: a writer killed halfway, a filler that fails halfway, and the
// temporaries left by writers on file systems that cannot make unnamed files.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "core/child_process.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Whether `pid` holds open a file of `dir` (named or not) into which it has written.
bool writing_into(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    const auto target = fs::read_symlink(e.path(), ec);
    if (ec || target.parent_path() != dir) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
    std::string key;
    long long pos = 0;
    if (info >> key >> pos && key == "pos:" && pos > 0) return true;
  }
  return false;
}

bool unnamed_files_here(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void make_old(const fs::path& p, long age_seconds) {
  const timespec times[2] = {{::time(nullptr) - age_seconds, 0}, {::time(nullptr) - age_seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(AtomicWriteInterrupted, AKilledWriterLeavesNoTemporaryAndTheOldFileWhole) {
  testing_support::TempDir tmp("pelmora-atomic");
  const fs::path dir = fs::canonical(tmp.path());
  const std::string old(1 << 20, 'o');
  tmp.write("doc.bin", old);
  const std::size_t size = std::size_t{16} << 20;

  core::ChildCommand cmd;
  cmd.program = testing_support::tree_path(PELMORA_ATOMIC_WRITER);
  cmd.args = {dir.string(), "doc.bin", std::to_string(size)};
  auto child = core::ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  // Killed while its file is half written (the loop gives many chances; the bound is generous).
  bool caught = false;
  for (int i = 0; i < 600'000 && !caught; ++i) {
    caught = writing_into(child->pid(), dir);
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(child->pid(), SIGKILL);
  for (int i = 0; i < 10'000; ++i) {
    auto st = child->try_wait();
    if (st && *st) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(caught) << "the writer was never seen writing";

  // The target is one whole version, never a mix or a cut.
  std::ifstream in(dir / "doc.bin", std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(now == old || now == std::string(size, 'n')) << now.size() << " bytes";

  if (unnamed_files_here(dir)) {
    EXPECT_EQ(names_in(dir), std::set<std::string>{"doc.bin"});
  } else {
    // A named temporary may be left; the next write into the folder removes it once stale.
    for (const auto& n : names_in(dir))
      if (n != "doc.bin") make_old(dir / n, 60);
    auto folder = core::Folder::open_root(dir);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->write_file_atomic("other.bin", "x"));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"doc.bin", "other.bin"}));
  }
}

// A file filled through its descriptor: what the filler wrote, in place only once it is whole; a
// filler that fails after writing part leaves the old file and nothing beside it.
TEST(AtomicWriteInterrupted, AFillerThatFailsLeavesTheOldFileWhole) {
  testing_support::TempDir tmp("pelmora-atomic");
  const fs::path dir = fs::canonical(tmp.path());
  tmp.write("out/doc.bin", "old");
  auto folder = core::Folder::open_root(dir);
  ASSERT_TRUE(folder);
  const auto failed = folder->write_file_atomic_with("out/doc.bin", [](int fd) {
    EXPECT_TRUE(core::write_all(fd, "half"));
    return ENOSPC;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), core::PathError::from_errno(ENOSPC));
  EXPECT_EQ(tmp.read("out/doc.bin"), "old");
  EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"doc.bin"});

  ASSERT_TRUE(folder->write_file_atomic_with("out/doc.bin", [](int fd) { return core::write_all(fd, "new") ? 0 : errno; }));
  EXPECT_EQ(tmp.read("out/doc.bin"), "new");
  EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"doc.bin"});
}

// The names of `dir` that are temporaries of an atomic write.
std::set<std::string> temporaries_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& n : names_in(dir))
    if (n.starts_with(".tmp-")) out.insert(n);
  return out;
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AtomicWriteInterrupted, AWriterKilledBeforeItsRenameLeavesNoTemporaryAfterTheNextSave) {
  testing_support::TempDir tmp("pelmora-atomic");
  const fs::path dir = fs::canonical(tmp.path());
  tmp.write("doc.bin", "old");
  core::ChildCommand cmd;
  cmd.program = testing_support::tree_path(PELMORA_RENAME_HOLDER);
  cmd.args = {dir.string(), "doc.bin"};
  auto child = core::ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  // Its temporary is named, and it waits before the rename (the bound is generous).
  std::set<std::string> held;
  for (int i = 0; i < 60'000 && held.empty(); ++i) {
    held = temporaries_in(dir);
    if (held.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(held.size(), 1U) << "the writer never named its temporary";
  const fs::path temporary = dir / *held.begin();

  auto folder = core::Folder::open_root(dir);
  ASSERT_TRUE(folder);
  // While the writer lives, its temporary stays: just made, and then (made old) still held.
  ASSERT_TRUE(folder->write_file_atomic("doc.bin", "first"));
  EXPECT_EQ(temporaries_in(dir), held);
  make_old(temporary, 60);
  ASSERT_TRUE(folder->write_file_atomic("doc.bin", "second"));
  EXPECT_EQ(temporaries_in(dir), held);

  child->kill();
  EXPECT_EQ(contents(dir / "doc.bin"), "second");
  ASSERT_EQ(temporaries_in(dir), held);  // what the kill left
  ASSERT_TRUE(folder->write_file_atomic("doc.bin", "third"));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"doc.bin"});
  EXPECT_EQ(contents(dir / "doc.bin"), "third");
}

// A write that is not durable (no flush to the disk) is put in place the same way: whole, under
// its name only once complete, replacing the old file in one step, and a filler that fails leaves
// the old file and nothing beside it.
TEST(AtomicWriteInterrupted, AWriteNotFlushedIsWholeAndAtomicAlike) {
  for (const bool durable : {true, false}) {
    SCOPED_TRACE(durable ? "durable" : "not flushed");
    testing_support::TempDir tmp("pelmora-atomic");
    const fs::path dir = fs::canonical(tmp.path());
    auto folder = core::Folder::open_root(dir);
    ASSERT_TRUE(folder);
    const std::string first(3 << 20, 'a'), second(1 << 20, 'b');
    ASSERT_TRUE(folder->write_file_atomic("out/pic.png", first, durable));  // a new file, its folder made
    EXPECT_EQ(contents(dir / "out/pic.png"), first);
    ASSERT_TRUE(folder->write_file_atomic("out/pic.png", second, durable));  // replacing one
    EXPECT_EQ(contents(dir / "out/pic.png"), second);
    EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"pic.png"});

    const auto failed = folder->write_file_atomic_with(
        "out/pic.png",
        [](int fd) {
          EXPECT_TRUE(core::write_all(fd, "half"));
          return EIO;
        },
        durable);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), core::PathError::from_errno(EIO));
    EXPECT_EQ(contents(dir / "out/pic.png"), second);
    EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"pic.png"});
  }
}

TEST(AtomicWriteInterrupted, StaleTemporariesAreSweptOthersKept) {
  testing_support::TempDir tmp("pelmora-atomic");
  const fs::path dir = fs::canonical(tmp.path());
  const std::string dead = ".tmp-" + core::uuid_v4(), held = ".tmp-" + core::uuid_v4(), fresh = ".tmp-" + core::uuid_v4();
  for (const auto& n : {dead, held, fresh, std::string(".tmp-not-a-uuid"), std::string("x.tmp-") + core::uuid_v4()})
    tmp.write(n, "part");
  for (const auto& n : {dead, held}) make_old(dir / n, 60);
  // A writer still at work holds its temporary locked.
  const int lock = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  auto folder = core::Folder::open_root(dir);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->remove_stale_temporaries());
  ::close(lock);
  auto left = names_in(dir);
  EXPECT_FALSE(left.count(dead));
  EXPECT_TRUE(left.count(held));   // its writer holds it
  EXPECT_TRUE(left.count(fresh));  // just made: its writer may not have locked it yet
  EXPECT_TRUE(left.count(".tmp-not-a-uuid"));
  EXPECT_EQ(left.size(), 4u);

  // The same folder swept again finds what was let go since (each sweep lists the folder anew).
  make_old(dir / held, 60);
  ASSERT_TRUE(folder->remove_stale_temporaries());
  EXPECT_FALSE(names_in(dir).count(held));
}

}  // namespace
