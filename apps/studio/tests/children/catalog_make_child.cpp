// One catalogue make job in a process of its own, for the test that kills a job part-way:
//   catalog_make_child WORKSPACE REQUEST_FILE MARKER_FILE STOP [SESSION_FILE]
// STOP is "before:N" (stop before the N-th queued post is stored) or "inside:N" (stop inside the
// N-th queue transaction, after the post's row is written). At the stop the child writes the
// marker file and waits to be killed. SESSION_FILE holds the (test) session token of the
// workspace's server, which the model calls need. Cut-outs come from a scripted engine, captions are fixed,
// articles are written by the model of the workspace's settings. Exits 0 when the job ran to its
// end, 2 when it could not start.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "context/catalog/catalog_make_plan.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "lib/managed_state.hpp"
#include "testing/fake_image_engines.hpp"
#include "tests/support/cutout_picture.hpp"
#include "tests/support/fake_app.hpp"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "catalog_make_child: %s\n", what);
  return 2;
}

[[noreturn]] void stop_here(const std::string& marker) {
  std::ofstream(marker) << "stopped\n";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return fail("usage: WORKSPACE REQUEST_FILE MARKER_FILE STOP [SESSION_FILE]");
  const auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string text = read(argv[2]);
  auto request = pjson::from_text<studio::MakeRequest>(text);
  if (!request) return fail("request");
  const std::string marker = argv[3];
  const std::string stop = argv[4];
  const bool inside = stop.starts_with("inside:");
  const int at = std::stoi(stop.substr(stop.find(':') + 1));

  auto opened = workspace::Workspace::open(argv[1]);
  if (!opened) return fail("workspace");
  auto ws = std::make_shared<workspace::Workspace>(std::move(*opened));
  studio::test::FakeApp app;
  app.state().manage(ws);
  auto store = std::make_shared<studio::MemorySecretStore>();
  app.state().manage(std::make_shared<studio::Secrets>(store));
  auto engines = std::make_shared<::test::FakeImageEngines>();
  engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-cutout");
  for (int i = 0; i < 40; ++i)
    engines->cutout->script_cut_out(::test::FakeImageEngine::Answer(studio::test::cutout_picture_png()));
  app.state().manage(std::static_pointer_cast<studio::ImageEngines>(engines));
  app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<studio::StudioRoutingHost>()));
  auto jobs = std::make_shared<studio::MakeJobs>(&studio::catalog_make_job, studio::post_queue_publisher());
  app.state().manage(jobs);

  // The program's queue, stopped before the at-th post or inside its transaction.
  studio::MakePublisher publisher = studio::post_queue_publisher();
  auto queue = publisher.queue;
  auto queued = std::make_shared<std::atomic<int>>(0);
  publisher.queue = [=](const workspace::Workspace& w, workspace::NewPost post, const std::vector<studio::SlideFile>& s,
                        const workspace::OutputLinks& links) {
    const int n = ++*queued;
    if (n == at && !inside) stop_here(marker);
    workspace::OutputLinks stopped = links;
    if (n == at && inside) stopped.inside = [=] { stop_here(marker); };
    return queue(w, std::move(post), s, stopped);
  };
  publisher.caption = [](studio::AppHandle&, const workspace::Workspace&, const studio::Secrets&,
                         const studio::GenerateCaptionRequest&) -> core::Result<std::string, studio::CommandError> {
    return std::string("کپشن محصول");
  };
  jobs->set_publisher(publisher);

  auto cloud = studio::current_cloud_context(*ws);
  if (!cloud) return fail("cloud context");
  if (argc == 6 && !store->set(studio::session_secret_key(cloud->server), read(argv[5]))) return fail("session");
  auto id = studio::plan_make_job(app, ws, *jobs, *cloud, std::move(*request), std::nullopt);
  if (!id) return fail("plan");
  while (jobs->running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
