// The start-up task: the discovery gate, the account refresh and their log records.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.hpp"
#include "context/production/auto_sync.hpp"
#include "context/models/routing_host.hpp"
#include "context/shell/startup_task.hpp"
#include "models/records.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using testing_support::FakeModelServer;

// Runs the start-up task against a fake model server and the fake cloud, then judges it by the
// model lists requested, the events sent and the log file. A host with a fixed clock is managed as
// app state, so the age of a discovery record is exact arithmetic. Connections and records must be
// stored before the task is called, as it reads them from the workspace.
class FixedClockHost : public StudioRoutingHost {
 public:
  std::int64_t unix_now() override { return 2'000'000'000; }
};

class StartupTask : public test::SignInFixture {
 protected:
  StartupTask() {
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<FixedClockHost>()));
    core::log::install({.to_stdout = false, .file = dir / "studio.log"});
  }
  // This body runs before the base fixture is destroyed, so the logger lets go of its file while
  // the folder still exists.
  ~StartupTask() override { core::log::uninstall(); }
  void connect(bool enabled) {
    models::Provider p{"p", "Here", server.origin(), enabled, false, "", "", false};
    ASSERT_TRUE(workspace::set_setting(*ws, models::kProvidersKey, std::vector<models::Provider>{p}));
  }
  std::string log_text() {
    std::ifstream in(dir / "studio.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t lists_asked() { return server.chat().count("/v1/models"); }

  FakeModelServer server;
};

TEST_F(StartupTask, DiscoversOnlyWhenDue) {
  reset_auto_sync_guard();
  connect(false);
  // A record time of 0 is as old as can be, so the disabled connection alone explains why nothing
  // is asked.
  ASSERT_TRUE(workspace::set_setting(*ws, models::kDiscoveryKey, models::Discovery{0, {}, {}}));
  startup_task(app);
  EXPECT_EQ(lists_asked(), 0u) << "no enabled connection, whatever the record says";

  connect(true);
  // At 86400 seconds, exactly one day, discovery is not yet due; at 86401 it is. The count
  // therefore goes from 0 to 1 between the two runs.
  ASSERT_TRUE(workspace::set_setting(*ws, models::kDiscoveryKey, models::Discovery{2'000'000'000 - 86400, {}, {}}));
  startup_task(app);
  EXPECT_EQ(lists_asked(), 0u);
  ASSERT_TRUE(workspace::set_setting(*ws, models::kDiscoveryKey, models::Discovery{2'000'000'000 - 86401, {}, {}}));
  startup_task(app);
  EXPECT_EQ(lists_asked(), 1u);
  bool synced = false;
  // The snapshot spans all the runs above, so progress from any of them would fail here.
  for (const auto& [event, payload] : app.events_snapshot()) {
    EXPECT_NE(event, "cloud-discover-progress") << "a discovery at start sends no progress";
    synced = synced || event == "cloud-sync";
  }
  EXPECT_TRUE(synced) << "the start runs one automatic sync pass";
  EXPECT_EQ(log_text().find("failed"), std::string::npos) << log_text();
}

TEST_F(StartupTask, FailuresAreLoggedAndStopNothing) {
  connect(true);
  server.set_models(500, "{}");
  sign_in_and_select();  // the fake cloud has no usage answer: the refresh fails
  startup_task(app);
  const std::string text = log_text();
  EXPECT_NE(text.find("model discovery at start failed: model.failed"), std::string::npos) << text;
  // Both records come from a single run, so the failed discovery did not keep the account refresh
  // from being tried. Only the code's "server." prefix is fixed.
  EXPECT_NE(text.find("account refresh at start failed: server."), std::string::npos) << text;
}

}  // namespace
}  // namespace studio
