// Two programs curating one folder into one brand at once, each with its own connection to the
// workspace: two curators, and a curator beside the studio's library job. Whoever installs a file
// first, every file ends in the selected brand and in the other brand once, no draft waits for a
// person, and the handled-files record says each is installed: a finish that loses to the other
// program's install of the same file takes it as done, and a copy that meets the other's copy is
// done too. Posters that wait for review wait in one draft each, whichever program kept it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "commands/templates/curate_library_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "core/text.hpp"
#include "fixture.hpp"
#include "json/engine.hpp"
#include "shelvane.hpp"
#include "studio_job.hpp"
#include "template/cache.hpp"
#include "testing/wait.hpp"

namespace shelvane::test {
namespace {

// The line a curator prints as it starts waiting for another run's turn on the workspace.
constexpr std::string_view kWaitingLine = "waiting for another run on this workspace to finish the files it is deciding";

struct CuratorRun {
  core::Result<std::string, std::string> summary{std::string()};
  std::vector<std::string> lines;
  // The lines, without the one that says the run waited for another's turn (only ever the first).
  std::vector<std::string> file_lines() const {
    std::vector<std::string> out = lines;
    if (!out.empty() && out.front() == kWaitingLine) out.erase(out.begin());
    return out;
  }
  // The installs the summary counts ("…; installed N, …"); -1 without one.
  int installed() const {
    int files = 0, n = -1;
    if (!summary || std::sscanf(summary->c_str(), "done: %d files; installed %d", &files, &n) != 2) return -1;
    return n;
  }
};

// A curator on a connection of its own; `said` sees each line as it is printed (on the run's thread).
CuratorRun run_curator(const fs::path& root, const fs::path& library,
                       const std::function<void(std::string_view)>& said = {}) {
  CuratorRun run;
  auto own = workspace::Workspace::open(root);
  if (!own) {
    run.summary = core::unexpected(std::string("no workspace"));
    return run;
  }
  run.summary = curate_folder(*own, CurateOptions{library.string(), 0.02, 0}, [&](std::string_view l) {
    run.lines.emplace_back(l);
    if (said) said(l);
  });
  return run;
}

// One round: a fresh workspace and a folder of two posters (whose titles are dark, so that both
// wait for review, with `dark`).
struct Round {
  explicit Round(const testing_support::FakeLumara& engine, bool dark = false) : place(dir / "workspace", &engine) {
    const std::string ink = dark ? "#202020" : "#f6f6f6";
    dir.write("library/a-poster.psd", poster("A", ink));
    dir.write("library/b-poster.psd", poster("B", ink));
  }
  testing_support::TempDir dir;
  CuratorWorkspace place;
  fs::path root = dir / "workspace";
  fs::path library = dir / "library";
};

class BesideTest : public ::testing::Test {
 protected:
  // Both programs start together, each once its workspace is open.
  template <class A, class B>
  void at_once(A first, B second) {
    std::atomic<int> ready{0};
    const auto together = [&ready] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread a([&] {
      together();
      first();
    });
    std::thread b([&] {
      together();
      second();
    });
    a.join();
    b.join();
  }

  // What every round must leave: both posters in both brands, in the library, recorded as
  // installed, and no draft.
  void expect_whole(CuratorWorkspace& place, const fs::path& library) {
    const auto templates = studio::read_library_templates(*place.ws);
    EXPECT_EQ(templates.size(), 2u);
    for (const auto& [id, record] : templates) {
      EXPECT_TRUE(studio::is_template_installed(*place.ws, place.scope("b1"), id)) << id;
      EXPECT_TRUE(studio::is_template_installed(*place.ws, place.scope("b2"), id)) << id << " missing from b2";
    }
    EXPECT_TRUE(studio::list_curation_drafts(*place.ws).empty());
    std::size_t folders = 0;
    std::error_code ec;
    for (fs::directory_iterator it(studio::curation_root(*place.ws), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      folders += it->is_directory() ? 1 : 0;
    EXPECT_EQ(folders, 0u) << "a draft folder is left";
    const auto recorded = place.curated();
    EXPECT_EQ(recorded.size(), 2u);
    for (const auto& [file, status] : recorded) EXPECT_EQ(status, "installed") << file;
    for (const char* name : {"a-poster.psd", "b-poster.psd"})
      EXPECT_TRUE(recorded.contains(name + std::string("|") + std::to_string(fs::file_size(library / name))));
    // Each brand lists what it has, and no version folder is left that no head names (the one an
    // install that lost the race put in place).
    const auto lost = place.losses(library, {"a-poster.psd", "b-poster.psd"}, {});
    EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
  }

  // A curator's lines: each file installed or skipped, nothing kept, failed or left uncopied.
  static void expect_clean(const CuratorRun& run) {
    ASSERT_TRUE(run.summary.has_value()) << run.summary.error();
    ASSERT_EQ(run.file_lines().size(), 2u) << ::testing::PrintToString(run.lines);
    for (const std::string& line : run.file_lines())
      EXPECT_TRUE(line.starts_with("[1/2] installed ") || line.starts_with("[1/2] skipped ") ||
                  line.starts_with("[2/2] installed ") || line.starts_with("[2/2] skipped "))
          << line;
  }

  // What a round of posters for review must leave: one draft of each waiting for the person, and
  // each file recorded as waiting.
  static void expect_one_draft_each(CuratorWorkspace& place) {
    std::map<std::string, int> drafts;
    std::error_code ec;
    for (fs::directory_iterator it(studio::curation_root(*place.ws), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      if (it->is_directory()) {
        const auto draft = studio::load_draft(it->path());
        ++drafts[draft ? draft->file_name : "a folder without its record"];
      }
    EXPECT_EQ(drafts, (std::map<std::string, int>{{"a-poster.psd", 1}, {"b-poster.psd", 1}}));
    const auto recorded = place.curated();
    EXPECT_EQ(recorded.size(), 2u);
    for (const auto& [file, status] : recorded) EXPECT_EQ(status, "review") << file;
  }

  testing_support::FakeLumara engine;
};

TEST_F(BesideTest, TwoCuratorsAtOnce) {
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    Round round(engine);
    CuratorRun first, second;
    at_once([&] { first = run_curator(round.root, round.library); },
            [&] { second = run_curator(round.root, round.library); });
    expect_clean(first);
    expect_clean(second);
    // Each run counts what it put in: the two posters, once.
    EXPECT_EQ(first.installed() + second.installed(), 2) << *first.summary << "\n" << *second.summary;
    expect_whole(round.place, round.library);
  }
}

// One curator held inside the turn, at the engine's work on the first file (the engine waits for a
// file before it answers), while a second curator starts on the same folder: the second waits for
// the turn, and once the first is done finds each file decided and passes it over, so that the
// engine works each file once, as for one curator alone, and only the first counts installs.
TEST_F(BesideTest, ASecondCuratorWaitsForTheTurnAndFindsTheFilesDecided) {
  // The documents the engine opens, for the files' drafts; as many for the folder as one curator
  // alone makes it open.
  const auto opened = [&] { return engine.requests("doc.open").size(); };
  std::size_t alone = 0;
  {
    Round round(engine);
    engine.clear_journal();
    expect_clean(run_curator(round.root, round.library));
    alone = opened();
  }
  ASSERT_GT(alone, 0u);
  Round round(engine);
  const fs::path release = round.dir / "release";
  engine.set_scenario({{"serve", {{{"method", "doc.inspect"}, {"do", "wait"}, {"until", release.string()}}}}});
  engine.clear_journal();
  CuratorRun first, second;
  std::thread held([&] { first = run_curator(round.root, round.library); });
  ASSERT_TRUE(testing_support::wait_until([&] { return !engine.requests("doc.inspect").empty(); }))
      << "the first curator did not reach the engine";
  std::atomic<bool> waits{false};
  std::thread beside([&] {
    second = run_curator(round.root, round.library, [&](std::string_view l) { waits = waits || l == kWaitingLine; });
  });
  const bool waited = testing_support::wait_until([&] { return waits.load(); }, std::chrono::seconds(60));
  EXPECT_TRUE(waited) << "the second curator did not wait for the first one's turn";
  std::ofstream(release).put('\n');
  held.join();
  beside.join();
  expect_clean(first);
  expect_clean(second);
  EXPECT_EQ(second.lines, (std::vector<std::string>{std::string(kWaitingLine), "[1/2] skipped a-poster.psd",
                                                    "[2/2] skipped b-poster.psd"}));
  EXPECT_EQ(first.installed(), 2) << *first.summary;
  EXPECT_EQ(second.installed(), 0) << *second.summary;
  EXPECT_EQ(opened(), alone) << "the engine worked a file twice";
  expect_whole(round.place, round.library);
}

// The studio's folder install while another run holds the turn (a curator the person stopped in
// its console, which keeps it): the install tells the page it waits, with the file it waits to take,
// and stays running, so that its cancel is at hand; a cancel ends it there, nothing decided, and
// once the turn is free the install takes it and tells so. Before, it waited without a word.
TEST_F(BesideTest, TheFolderInstallSaysItWaitsForTheTurnAndStops) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "canceled while it waits" : "the turn let go");
    Round round(engine);
    const int held = ::open((round.place.ws->cache_dir() / "curation.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    studio::test::FakeApp app;
    auto opened = workspace::Workspace::open(round.root);
    ASSERT_TRUE(opened.has_value());
    auto own = std::make_shared<workspace::Workspace>(std::move(*opened));
    app.state().manage(own);
    auto jobs = std::make_shared<studio::CurationJobs>();
    const studio::LibraryJob job = started_job(*own, *jobs, round.library);
    const studio::CancelToken cancel = job.cancel;
    std::thread running([&] { studio::library_curation_job(app, jobs, job); });
    const auto last = [&] {
      const auto events = app.events_snapshot();
      return events.empty() ? nlohmann::json::object() : events.back().second;
    };
    const bool told = testing_support::wait_until([&] { return last().value("waiting", false) || !jobs->running(); });
    const nlohmann::json waiting = last();
    if (!told || !waiting.value("waiting", false)) {
      ADD_FAILURE() << "the install did not say it waits: " << waiting;
      cancel->store(true);
      ::flock(held, LOCK_UN);
      running.join();
      ::close(held);
      continue;
    }
    EXPECT_EQ(waiting["state"], "running");
    EXPECT_EQ(waiting["current"], "a-poster.psd");
    EXPECT_EQ(waiting["done"], 0);
    EXPECT_EQ(engine.starts("serve"), 0u) << "a file was worked while another run holds the turn";
    if (stopped) {
      cancel->store(true);
    } else {
      ::flock(held, LOCK_UN);
    }
    running.join();
    ::close(held);
    const nlohmann::json end = last();
    EXPECT_FALSE(end.value("waiting", true)) << end;
    if (stopped) {
      EXPECT_EQ(end["state"], "canceled") << end;
      EXPECT_EQ(end["done"], 0) << end;
      EXPECT_TRUE(round.place.curated().empty());
    } else {
      EXPECT_EQ(end["state"], "done") << end;
      EXPECT_EQ(end["installed"], 2) << end;
      // The wait's end was told while the install went on.
      const auto events = app.events_snapshot();
      const auto told = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.second.value("waiting", false); });
      ASSERT_NE(told, events.end());
      const auto after = std::next(told);
      ASSERT_NE(after, events.end());
      EXPECT_FALSE(after->second.value("waiting", true)) << after->second;
      EXPECT_EQ(after->second["state"], "running") << after->second;
    }
  }
}

TEST_F(BesideTest, ACuratorBesideTheLibraryJob) {
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    Round round(engine);
    // The job curates a granted folder: the curator grants it too.
    ASSERT_TRUE(workspace::insert_allowed_folder(*round.place.ws, round.library.string(), "library").has_value());
    CuratorRun curator;
    nlohmann::json job;
    at_once([&] { curator = run_curator(round.root, round.library); },
            [&] { job = run_job(round.root, round.library); });
    expect_clean(curator);
    EXPECT_EQ(job["state"], "done") << job;
    EXPECT_EQ(job["review"], 0) << job;
    EXPECT_EQ(job["failed"], 0) << job;
    EXPECT_EQ(job["installed"].get<int>() + job["skipped"].get<int>(), 2) << job;
    EXPECT_EQ(job["installed"].get<int>() + curator.installed(), 2) << job << "\n" << *curator.summary;
    expect_whole(round.place, round.library);
  }
}

// Two curators, or a curator beside the job, each making a draft of the same file for review: one
// draft of each file is left, whichever program made it.
TEST_F(BesideTest, AFileWaitsForReviewInOneDraft) {
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    Round round(engine, true);
    CuratorRun first, second;
    at_once([&] { first = run_curator(round.root, round.library); },
            [&] { second = run_curator(round.root, round.library); });
    for (const CuratorRun* run : {&first, &second}) {
      ASSERT_TRUE(run->summary.has_value()) << run->summary.error();
      EXPECT_EQ(run->file_lines(), (std::vector<std::string>{"[1/2] review a-poster.psd", "[2/2] review b-poster.psd"}));
    }
    expect_one_draft_each(round.place);
  }
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    Round round(engine, true);
    ASSERT_TRUE(workspace::insert_allowed_folder(*round.place.ws, round.library.string(), "library").has_value());
    CuratorRun curator;
    nlohmann::json job;
    at_once([&] { curator = run_curator(round.root, round.library); },
            [&] { job = run_job(round.root, round.library); });
    ASSERT_TRUE(curator.summary.has_value()) << curator.summary.error();
    EXPECT_EQ(job["state"], "done") << job;
    EXPECT_EQ(job["review"].get<int>() + job["skipped"].get<int>(), 2) << job;
    expect_one_draft_each(round.place);
  }
}

// How many rounds a test of two programs at once runs: PELMORA_BESIDE_ROUNDS, else six.
int rounds() {
  const char* set = std::getenv("PELMORA_BESIDE_ROUNDS");
  const int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : 6;
}

// What an upgraded round must leave, whoever decided which file: each template at revision 2 in both
// brands, no revision beyond it made anywhere, no draft, each file recorded installed by this engine
// and these rules.
void expect_one_revision(CuratorWorkspace& place, const fs::path& library) {
  const auto lost = place.losses(library, {"a-poster.psd", "b-poster.psd"}, {}, {"b1", "b2"}, true);
  EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
  for (const auto& [file, entry] : studio::read_curated_files(*place.ws, place.scope("b1"))) {
    EXPECT_EQ(entry.engine, place.entry_of("installed").engine) << file;
    EXPECT_EQ(entry.rules, studio::kCurationRulesVersion) << file;
  }
}

// Two curators, or a curator beside the studio's folder install, deciding again at once the files an
// earlier program installed: each template gets one next revision, in both brands, whichever
// program made it, and nothing waits.
TEST_F(BesideTest, AnUpgradedFolderGetsOneRevisionWhoeverDecidesIt) {
  for (const bool with_job : {false, true})
    for (int n = 0; n < rounds(); ++n) {
      SCOPED_TRACE((with_job ? "beside the folder install, round " : "two curators, round ") + std::to_string(n));
      Round round(engine);
      ASSERT_TRUE(workspace::insert_allowed_folder(*round.place.ws, round.library.string(), "library").has_value());
      as_an_earlier_program_left_it(round.place, round.library);
      if (HasFatalFailure()) return;
      CuratorRun first, second;
      nlohmann::json job;
      at_once([&] { first = run_curator(round.root, round.library); },
              [&] {
                if (with_job) job = run_job(round.root, round.library);
                else second = run_curator(round.root, round.library);
              });
      expect_clean(first);
      if (with_job) {
        EXPECT_EQ(job["state"], "done") << job;
        EXPECT_EQ(job["installed"].get<int>() + job["skipped"].get<int>(), 2) << job;
        EXPECT_EQ(job["installed"].get<int>() + first.installed(), 2) << job << "\n" << *first.summary;
      } else {
        expect_clean(second);
        EXPECT_EQ(first.installed() + second.installed(), 2) << *first.summary << "\n" << *second.summary;
      }
      expect_one_revision(round.place, round.library);
    }
}

// A curator installing what the folder install, beside it, keeps for review (a title in a family the
// studio does not have, whose stand-in the curator accepts and the install was not told to): every
// file ends installed in both brands and recorded so, and no draft of the install's is left, which
// ever program got where first.
TEST_F(BesideTest, TheCuratorsInstallLeavesNoDraftOfTheFolderInstallsBehind) {
  for (int n = 0; n < rounds(); ++n) {
    SCOPED_TRACE(n);
    Round round(engine);
    for (const char* name : {"a-poster.psd", "b-poster.psd"})
      round.dir.write(std::string("library/") + name, poster(name, "#f6f6f6", "Nowhere Sans"));
    ASSERT_TRUE(workspace::insert_allowed_folder(*round.place.ws, round.library.string(), "library").has_value());
    CuratorRun curator;
    nlohmann::json job;
    at_once([&] { curator = run_curator(round.root, round.library); },
            [&] { job = run_job(round.root, round.library, false); });
    expect_clean(curator);
    EXPECT_EQ(job["state"], "done") << job;
    EXPECT_EQ(job["failed"], 0) << job;
    expect_whole(round.place, round.library);
  }
}

}  // namespace
}  // namespace shelvane::test
