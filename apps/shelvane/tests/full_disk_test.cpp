// The curator on a disk that fills at each point of its run: the workspace on a small disk of its
// own with every amount of free room from none to more than the run takes, a little apart, over
// posters of about 80 KB. Whatever the run could not do there, a run once room is made completes:
// each poster that goes in is an installed template of both brands, listed in each and named by
// the library, each file is recorded with its verdict, and nothing is left that stops the rerun.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <thread>

#include "fixture.hpp"
#include "testing/run_program.hpp"
#include "testing/small_disk.hpp"
#include "testing/tree_path.hpp"

namespace shelvane::test {
namespace {

const fs::path kShelvane = testing_support::tree_path(PELMORA_SHELVANE);
const std::vector<std::string> kEnv = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
constexpr std::uint64_t kStep = 16 * 1024;

// One level: a fresh workspace and folder, the run on the small disk, a run with room, and what
// was lost; empty when nothing was.
struct Level {
  std::uint64_t free_bytes = 0;
  bool mounted = false;
  std::uint64_t used = 0;
  std::string first;  // what the run on the small disk printed
  std::vector<std::string> lost;
};

const std::vector<std::string> kInstalls = {"a-poster.psd", "b/b-poster.psd"};
// A poster kept for review takes some 8 MB of pictures for the person: a sweep over it in steps
// this small takes some twenty minutes, and runs only with SHELVANE_FULL_DISK_REVIEW=1.
const std::vector<std::string> kReviews =
    std::getenv("SHELVANE_FULL_DISK_REVIEW") != nullptr ? std::vector<std::string>{"c-dark.psd"} : std::vector<std::string>{};

Level run_level(const testing_support::FakeLumara& engine, std::uint64_t free_bytes) {
  Level level;
  level.free_bytes = free_bytes;
  testing_support::TempDir dir;
  CuratorWorkspace place(dir / "workspace", &engine);
  dir.write("library/a-poster.psd", poster_of_size("A", 80 * 1024));
  dir.write("library/b/b-poster.psd", poster_of_size("B", 80 * 1024));
  for (const std::string& rel : kReviews) dir.write("library/" + rel, poster_of_size(rel, 80 * 1024, "#202020"));
  const std::string library = (dir / "library").string();
  const std::string root = (dir / "workspace").string();
  const std::vector<std::string> argv = {"shelvane", "--folder", library, "--workspace", root};
  place.close();
  const testing_support::SmallDiskRun full = testing_support::run_on_small_disk(dir / "workspace", free_bytes, kShelvane, argv, kEnv);
  level.mounted = full.mounted;
  level.used = full.used;
  level.first = full.run.out + full.run.err;
  if (!full.mounted) return level;
  const testing_support::ProgramRun again = testing_support::run_program(kShelvane, argv, kEnv, dir.path());
  if (again.code != 0) level.lost.push_back("the rerun ended " + std::to_string(again.code) + ": " + again.err);
  place.reopen();
  for (std::string& l : place.losses(dir / "library", kInstalls, kReviews)) level.lost.push_back(std::move(l));
  if (!level.lost.empty()) level.lost.push_back("the rerun printed: " + again.out);
  return level;
}

TEST(ShelvaneFullDisk, ARunWithRoomMadeCompletesWhatAFullDiskCutShort) {
  testing_support::FakeLumara engine(nlohmann::json{{"journal", false}});
  // What a whole run takes, with room to spare.
  const Level roomy = run_level(engine, 64ull << 20);
  if (!roomy.mounted) GTEST_SKIP() << "no disk of its own can be made here: " << roomy.first;
  ASSERT_TRUE(roomy.lost.empty()) << ::testing::PrintToString(roomy.lost);
  ASSERT_GT(roomy.used, 0u);
  // Every level up to well past it: what the run deletes again (the drafts of the posters that go
  // in) took room too while it was there.
  std::vector<std::uint64_t> levels;
  for (std::uint64_t free_bytes = 0; free_bytes <= 2 * roomy.used + 4 * kStep; free_bytes += kStep)
    levels.push_back(free_bytes);
  std::vector<Level> done(levels.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (std::size_t n = next++; n < levels.size(); n = next++) done[n] = run_level(engine, levels[n]);
    });
  for (std::thread& t : workers) t.join();
  std::size_t lost = 0;
  for (const Level& level : done) {
    EXPECT_TRUE(level.mounted) << level.free_bytes;
    if (level.lost.empty()) continue;
    ++lost;
    ADD_FAILURE() << "with " << level.free_bytes << " bytes free (a whole run takes " << roomy.used
                  << "): " << ::testing::PrintToString(level.lost) << "\nthe full run printed: " << level.first;
  }
  std::cout << "levels: " << done.size() << ", lost something: " << lost << ", a whole run takes " << roomy.used
            << " bytes\n";
}

}  // namespace
}  // namespace shelvane::test
