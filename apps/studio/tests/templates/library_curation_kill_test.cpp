// The library curation job in a studio killed with SIGKILL while a file's check runs, after the
// files before it were installed. The next start's run installs the rest once and skips what the
// killed run finished. The studio's part is the
// program library_curation_child; the photo engine is the fake, held at the stop by its scenario.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/templates/curate_library_commands.hpp"
#include "context/templates/library_curation.hpp"
#include "testing/fake_psd.hpp"
#include "tests/support/make_child.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Recorded = std::map<std::string, std::string>;

// A 1080 × 1350 poster on white whose title and photo place nearly match the white composite.
std::string poster(const std::string& title) {
  return testing_support::fake_psd(1080, 1350, R"({"layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":"#f6f6f6","box":{"width":600,"height":200},
     "text":{"font":"Tahoma","sizePt":40,"text":")" + title + R"("}},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#fafafa"}]})");
}

class LibraryCurationKill : public ProjectFixture {
 protected:
  LibraryCurationKill() {
    table.begin_module("curate_library");
    register_curate_library_commands(table);
    app.state().manage(jobs);
    designs = dir.path() / "designs";
    for (const std::string& name : files) dir.write("designs/" + name, poster(name.substr(0, name.find('.'))));
    EXPECT_TRUE(call("add_allowed_folder", {{"path", designs.string()}, {"name", "Designs"}}).ok);
  }

  // Each recorded file's status.
  Recorded recorded() const {
    Recorded out;
    for (const auto& [fingerprint, entry] : read_curated_files(*ws, scope)) out.emplace(fingerprint, entry.status);
    return out;
  }

  // Runs the job in the child until `stop` files are handled and the next one's check is held by
  // the engine, then kills the child with SIGKILL, and the engine it leaves behind.
  void kill_job_after(std::size_t stop) {
    const fs::path go = dir.path() / "go";
    const fs::path marker = dir.path() / "stopped";
    dir.write("go", "");
    engine.set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"do", "wait"}, {"until", go.string()}}})}});
    engine.clear_journal();
    std::vector<std::string> args = {test::child_beside("library_curation_child").string(), ws->root().string(),
                                     designs.string(), marker.string(), go.string(), std::to_string(stop)};
    args.insert(args.end(), files.begin(), files.end());
    // Held: the marker is written, the requests so far are counted and the marker taken away, and
    // then the next file's document waits in the engine (a request the journal shows after that).
    // The child waits for the count, however late this test sees the marker.
    std::optional<std::size_t> opened_before;
    int status = 0;
    kill_child_when(
        std::move(args),
        [&] {
          if (!opened_before && fs::exists(marker)) {
            opened_before = engine.requests("doc.open").size();
            fs::remove(marker);
          }
          return opened_before && engine.requests("doc.open").size() > *opened_before;
        },
        status);
    test::kill_leftovers(engine.pids(), engine.program());
    engine.set_scenario(json::object());
    ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before its stop";
  }

  // Starts the job in this process (the next start of the program) and waits for its final event.
  json run_again() {
    engine.clear_journal();
    app.events.clear();
    const Answer started = call("curate_library_start",
                                {{"folder", designs.string()}, {"relPaths", files}, {"acceptSubstitutes", false}});
    EXPECT_TRUE(started.ok) << started.value;
    json final;
    const bool ended = testing_support::wait_until([&] {
      for (const auto& [name, payload] : app.events_snapshot())
        if (name == events::curate_library_progress.name && payload["state"] != "running") final = payload;
      return !final.is_null() && !jobs->running();
    });
    EXPECT_TRUE(ended) << "the job did not end";
    return final;
  }

  std::shared_ptr<CurationJobs> jobs = std::make_shared<CurationJobs>();
  const std::vector<std::string> files = {"one.psd", "two.psd", "three.psd"};
  fs::path designs;
};

TEST_F(LibraryCurationKill, TheNextRunInstallsTheRestOnceAndSkipsWhatTheKilledRunFinished) {
  kill_job_after(1);
  const Recorded killed = recorded();
  EXPECT_EQ(killed.size(), 1u) << "the first file was handled before the kill";

  const json done = run_again();
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["total"], 3);
  EXPECT_EQ(done["skipped"], 1) << "the file the killed run installed";
  EXPECT_EQ(done["installed"], 2);
  EXPECT_EQ(done["failed"], 0);
  const Recorded after = recorded();
  EXPECT_EQ(after.size(), 3u);
  for (const auto& [file, status] : after) EXPECT_EQ(status, "installed") << file;
}

}  // namespace
}  // namespace studio::test
