// One library curation job in a process of its own, for the test that kills the studio part-way:
//   library_curation_child WORKSPACE FOLDER MARKER GO STOP REL_PATH...
// The job curates REL_PATHs of the granted FOLDER with the workspace's photo engine. When STOP
// files are handled and the next one is about to start, the child deletes the file GO (which the
// engine's scenario waits for before it opens a document), writes MARKER and waits until the test
// has taken it away (having counted the engine's requests so far), so that the next file is held
// inside its check, by a request the test sees come, while the test kills the child. Exits 0 when
// the job ran to its end, 2 when it could not start.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/templates/curate_library_commands.hpp"
#include "lib/managed_state.hpp"
#include "tests/support/fake_app.hpp"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "library_curation_child: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace studio;
  if (argc < 7) return fail("usage: WORKSPACE FOLDER MARKER GO STOP REL_PATH...");
  auto opened = workspace::Workspace::open(argv[1]);
  if (!opened) return fail("workspace");
  auto ws = std::make_shared<workspace::Workspace>(std::move(*opened));
  auto folder = AbsolutePath::from_text(argv[2]);
  if (!folder) return fail("folder");
  const std::string marker = argv[3];
  const std::string go = argv[4];
  const std::uint64_t stop = std::stoull(argv[5]);
  const std::vector<std::string> rel_paths(argv + 6, argv + argc);

  test::FakeApp app;
  app.state().manage(ws);
  auto jobs = std::make_shared<CurationJobs>();
  app.state().manage(jobs);
  app.set_emit_hook([&](std::string_view event, const nlohmann::json& payload) {
    if (event != events::curate_library_progress.name || payload.value("state", "") != "running") return;
    if (payload.value("done", std::uint64_t{0}) != stop || !payload.contains("current")) return;
    std::error_code ec;
    std::filesystem::remove(go, ec);
    std::ofstream(marker) << "stopped\n";
    for (int i = 0; i < 24000 && std::filesystem::exists(marker, ec); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  auto started = curate_library_start(app, *ws, *jobs, *folder, rel_paths, false);
  if (!started) return fail("the job did not start");
  while (jobs->running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
