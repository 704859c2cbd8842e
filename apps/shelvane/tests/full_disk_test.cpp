// The curator on a disk that fills at each point of its run: the workspace on a small disk of its
// own with every amount of free room from none to more than the run takes, a little apart, over
// posters of about 80 KB. Whatever the run could not do there, a run once room is made completes:
// each poster that goes in is an installed template of both brands, listed in each and named by
// the library, each file is recorded with its verdict, and nothing is left that stops the rerun.

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "fixture.hpp"
#include "testing/run_program.hpp"
#include "testing/small_disk.hpp"
#include "testing/tree_path.hpp"

namespace shelvane::test {
namespace {

const fs::path kShelvane = testing_support::tree_path(PELMORA_SHELVANE);
const fs::path kJob = testing_support::tree_path(SHELVANE_LIBRARY_JOB);
const std::vector<std::string> kEnv = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
constexpr std::uint64_t kStep = 24 * 1024;

// While it lives, the temporary folders of the sweep (each level's workspace and library, what the
// small disk's run copies in and out, the fake engine's) lie in memory, where the machine has a
// gigabyte of it to spare: the programs sync what they write (the workspace's database, each file
// before it is named), and on a disk that the rest of the suite keeps busy each sync waits its turn.
// The small disk itself is memory already.
class TempFoldersInMemory {
 public:
  TempFoldersInMemory() {
    struct statfs memory {};
    if (::statfs("/dev/shm", &memory) != 0 || memory.f_type != TMPFS_MAGIC ||
        static_cast<std::uint64_t>(memory.f_bavail) * memory.f_bsize < (1ull << 30))
      return;
    if (const char* before = std::getenv("TMPDIR")) before_ = before;
    ::setenv("TMPDIR", "/dev/shm", 1);
    set_ = true;
  }
  ~TempFoldersInMemory() {
    if (!set_) return;
    if (before_) ::setenv("TMPDIR", before_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  TempFoldersInMemory(const TempFoldersInMemory&) = delete;
  TempFoldersInMemory& operator=(const TempFoldersInMemory&) = delete;

 private:
  bool set_ = false;
  std::optional<std::string> before_;
};

// One level: a fresh workspace and folder, the run on the small disk, a run with room, and what
// was lost; empty when nothing was.
struct Level {
  std::uint64_t free_bytes = 0;
  bool mounted = false;
  std::uint64_t used = 0;
  std::string first;  // what the run on the small disk printed
  bool whole = false;  // the run on the small disk did it all
  std::vector<std::string> lost;
};

// The program a level runs: the curator, or the studio's library job in a process of its own
// (which copies to no other brand).
enum class Runner { Curator, Job };

// What every level of a sweep curates, with which engine and program.
struct Sweep {
  const testing_support::FakeLumara* fake = nullptr;  // none: the engine this build makes
  Runner runner = Runner::Curator;
  std::vector<std::pair<std::string, std::string>> files;  // the library's files and their bytes
  std::vector<std::string> installs;                       // those that go in
  std::vector<std::string> reviews;                        // those that wait for a person
  std::uint64_t step = kStep;                              // between two levels
  // The folder as an earlier program left it, before each level's run: what goes in ends at its one
  // next revision in both brands.
  bool upgraded = false;
};

Level run_level(const Sweep& sweep, std::uint64_t free_bytes) {
  Level level;
  level.free_bytes = free_bytes;
  testing_support::TempDir dir;
  CuratorWorkspace place(dir / "workspace", sweep.fake);
  if (!sweep.fake) {
    fs::create_directories(dir / "workspace" / "tools" / "lumara");
    fs::create_symlink(testing_support::tree_path(LUMARA_CLI), dir / "workspace" / "tools" / "lumara" / "lumara-cli");
  }
  EXPECT_TRUE(workspace::insert_allowed_folder(*place.ws, (dir / "library").string(), "library").has_value());
  for (const auto& [rel, bytes] : sweep.files) dir.write("library/" + rel, bytes);
  if (sweep.upgraded) as_an_earlier_program_left_it(place, dir / "library");
  const std::string library = (dir / "library").string();
  const std::string root = (dir / "workspace").string();
  std::vector<std::string> argv = {"shelvane", "--folder", library, "--workspace", root};
  fs::path program = kShelvane;
  if (sweep.runner == Runner::Job) {
    program = kJob;
    argv = {"library_curation_child", root, library, (dir / "marker").string(), (dir / "go").string(), "1000000"};
    for (const auto& [rel, bytes] : sweep.files) argv.push_back(rel);
  }
  place.close();
  const testing_support::SmallDiskRun full = testing_support::run_on_small_disk(dir / "workspace", free_bytes, program, argv, kEnv);
  level.mounted = full.mounted;
  level.used = full.used;
  level.first = full.run.out + full.run.err;
  if (!full.mounted) return level;
  place.reopen();
  const std::vector<std::string> brands = sweep.runner == Runner::Job && !sweep.upgraded
                                             ? std::vector<std::string>{"b1"}
                                             : std::vector<std::string>{"b1", "b2"};
  level.whole = full.run.code == 0 &&
                place.losses(dir / "library", sweep.installs, sweep.reviews, brands, sweep.upgraded).empty();
  const testing_support::ProgramRun again = testing_support::run_program(program, argv, kEnv, dir.path());
  if (again.code != 0) level.lost.push_back("the rerun ended " + std::to_string(again.code) + ": " + again.err);
  for (std::string& l : place.losses(dir / "library", sweep.installs, sweep.reviews, brands, sweep.upgraded))
    level.lost.push_back(std::move(l));
  if (!level.lost.empty()) level.lost.push_back("the rerun printed: " + again.out);
  return level;
}

// Every level of a sweep into `done`, each level's losses a failure of the test.
void sweep_levels(const Sweep& sweep, std::vector<Level>& done) {
  // What a whole run takes, with room to spare.
  const Level roomy = run_level(sweep, 64ull << 20);
  if (!roomy.mounted) GTEST_SKIP() << "no disk of its own can be made here: " << roomy.first;
  ASSERT_TRUE(roomy.lost.empty()) << ::testing::PrintToString(roomy.lost);
  ASSERT_GT(roomy.used, 0u);
  // What it takes at its peak is more: the drafts of the posters that go in, with their test
  // pictures, are deleted again. The least room in which it runs as with room to spare, found by
  // doubling, and every level up to a little past it.
  std::uint64_t enough = std::max<std::uint64_t>(roomy.used, kStep);
  while (!run_level(sweep, enough).whole) {
    ASSERT_LT(enough, 64ull << 20) << "no room is enough";
    enough *= 2;
  }
  std::vector<std::uint64_t> levels;
  for (std::uint64_t free_bytes = 0; free_bytes <= enough + 4 * sweep.step; free_bytes += sweep.step)
    levels.push_back(free_bytes);
  done.assign(levels.size(), Level{});
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (std::size_t n = next++; n < levels.size(); n = next++) done[n] = run_level(sweep, levels[n]);
    });
  for (std::thread& t : workers) t.join();
  std::size_t lost = 0;
  for (const Level& level : done) {
    EXPECT_TRUE(level.mounted) << level.free_bytes;
    if (level.lost.empty()) continue;
    ++lost;
    ADD_FAILURE() << "with " << level.free_bytes << " bytes free (a whole run runs in " << enough
                  << "): " << ::testing::PrintToString(level.lost) << "\nthe full run printed: " << level.first;
  }
  std::cout << "levels: " << done.size() << ", lost something: " << lost << ", a whole run leaves " << roomy.used
            << " bytes and runs whole in " << enough << "\n";
}

// The posters of about 80 KB that the fake engine reads, for the curator or the job, in a fresh
// workspace or one an earlier program curated them into.
void sweep(Runner runner, bool upgraded = false) {
  const TempFoldersInMemory in_memory;
  testing_support::FakeLumara engine(nlohmann::json{{"journal", false}});
  Sweep s{&engine, runner, {}, {"a-poster.psd", "b/b-poster.psd"}, {}};
  s.upgraded = upgraded;
  // A poster kept for review takes some 8 MB of pictures for the person: a sweep over it in steps
  // this small takes some twenty minutes, and runs only with SHELVANE_FULL_DISK_REVIEW=1.
  if (std::getenv("SHELVANE_FULL_DISK_REVIEW") != nullptr) s.reviews = {"c-dark.psd"};
  s.files = {{"a-poster.psd", poster_of_size("A", 80 * 1024)}, {"b/b-poster.psd", poster_of_size("B", 80 * 1024)}};
  for (const std::string& rel : s.reviews) s.files.emplace_back(rel, poster_of_size(rel, 80 * 1024, "#202020"));
  std::vector<Level> done;
  sweep_levels(s, done);
}

TEST(ShelvaneFullDisk, ARunWithRoomMadeCompletesWhatAFullDiskCutShort) { sweep(Runner::Curator); }

TEST(ShelvaneFullDisk, TheStudiosJobWithRoomMadeCompletesWhatAFullDiskCutShort) { sweep(Runner::Job); }

TEST(ShelvaneFullDisk, ARunOverAnUpgradedFolderWithRoomMadeCompletesWhatAFullDiskCutShort) { sweep(Runner::Curator, true); }

TEST(ShelvaneFullDisk, TheStudiosJobOverAnUpgradedFolderWithRoomMadeCompletesWhatAFullDiskCutShort) {
  sweep(Runner::Job, true);
}

#ifdef LUMARA_CLI
// A real layered poster and the engine this build makes, which writes some 15 MB of pictures as it
// checks it (in steps of a quarter of a megabyte): where the disk fills as the engine writes, its
// refusal is no verdict on the file, which a run with room makes.
TEST(ShelvaneFullDisk, AWriteTheEngineCouldNotMakeIsTriedAgainWithRoom) {
  const TempFoldersInMemory in_memory;
  testing_support::TempDir posters;
  const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" +
                          testing_support::tree_path(SHELVANE_PSD_FIXTURES).string() + "' write-posters '" +
                          posters.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(posters / "poster.psd", std::ios::binary);
  const Sweep s{nullptr, Runner::Curator, {{"poster.psd", std::string(std::istreambuf_iterator<char>(in), {})}},
                {"poster.psd"}, {}, 256 * 1024};
  std::vector<Level> done;
  sweep_levels(s, done);
  std::size_t refused = 0;
  for (const Level& level : done) refused += level.first.find("not curated: engine.io") != std::string::npos ? 1 : 0;
  std::cout << "levels where the engine could not write: " << refused << "\n";
  EXPECT_GT(refused, 0u) << "no level fills the disk as the engine writes";
}
#endif

}  // namespace
}  // namespace shelvane::test
