// One catalogue description run in a process of its own, for the test that ends the program
// part-way through it:
//   catalog_analyze_child WORKSPACE FOLDER MARKER N SESSION_FILE
// The run takes every photo of FOLDER (an allowed folder of the workspace) for the selected brand.
// When its progress reaches N photos the child writes the marker file and waits to be killed.
// SESSION_FILE holds the (test) session token of the workspace's server. The photos are described
// by the model of the workspace's settings, one at a time. Exits 0 when the run ended, 2 when it
// could not start.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "commands/catalog/catalog_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "lib/managed_state.hpp"
#include "testing/fake_image_engines.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/selected_brand.hpp"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "catalog_analyze_child: %s\n", what);
  return 2;
}

// Holds the run's own thread at its N-th progress event, after the run stored what it had.
class StoppingApp final : public studio::test::FakeApp {
 public:
  StoppingApp(std::string marker, std::uint64_t at) : marker_(std::move(marker)), at_(at) {}
  void emit(std::string_view event, const nlohmann::json& payload) override {
    FakeApp::emit(event, payload);
    if (event != studio::events::catalog_progress.name || payload.value("done", 0U) != at_) return;
    std::ofstream(marker_) << "stopped\n";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }

 private:
  std::string marker_;
  std::uint64_t at_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: WORKSPACE FOLDER MARKER N SESSION_FILE");
  auto opened = workspace::Workspace::open(argv[1]);
  if (!opened) return fail("workspace");
  auto ws = std::make_shared<workspace::Workspace>(std::move(*opened));
  StoppingApp app(argv[3], std::stoull(argv[4]));
  app.state().manage(ws);
  auto store = std::make_shared<studio::MemorySecretStore>();
  app.state().manage(std::make_shared<studio::Secrets>(store));
  auto engines = std::make_shared<::test::FakeImageEngines>();
  engines->vision.store(true);  // one photo at a time
  app.state().manage(std::static_pointer_cast<studio::ImageEngines>(engines));
  app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<studio::StudioRoutingHost>()));
  auto jobs = std::make_shared<studio::CatalogJobs>();
  app.state().manage(jobs);

  auto cloud = studio::current_cloud_context(*ws);
  if (!cloud) return fail("cloud context");
  std::ifstream session(argv[5], std::ios::binary);
  if (!store->set(studio::session_secret_key(cloud->server),
                  std::string((std::istreambuf_iterator<char>(session)), std::istreambuf_iterator<char>())))
    return fail("session");
  auto scope = studio::current_brand_scope(*ws);
  if (!scope) return fail("brand");
  auto selection = studio::scan_catalog_folder(argv[2], std::nullopt, false);
  if (!selection) return fail("scan");

  studio::CatalogJob job;
  job.job_id = "cut-short-run";
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.scope_key = *scope;
  job.folder = argv[2];
  job.root = argv[2];
  job.photos = std::move(selection->photos);
  if (!jobs->start({}, job.job_id, {}, job.cancel)) return fail("slot");
  studio::run_catalog_job(app, job);
  return 0;
}
