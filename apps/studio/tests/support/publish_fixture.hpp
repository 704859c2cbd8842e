#pragma once
// The template commands with the fake template store: publishing, withdrawal and the library
// commands registered, the background runs on a runtime of their own, and the person's role on the
// selected brand set through the access cache.

#include <chrono>
#include <string>
#include <thread>

#include "commands/brand/brand_book_sync_commands.hpp"
#include "commands/library/library_commands.hpp"
#include "commands/templates/template_publish_commands.hpp"
#include "records/account_records.hpp"
#include "testing/fake_template_store.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/local_templates.hpp"
#include "testing/wait.hpp"

namespace studio::test {

class PublishFixture : public ProjectFixture {
 protected:
  PublishFixture() {
    table.begin_module("template_publish");
    register_template_publish_commands(table);
    table.begin_module("library");
    register_library_commands(table);
    app.state().manage(std::make_shared<BackgroundSyncs>(background));
  }
  ~PublishFixture() override { background.shutdown(); }

  // 0 viewer, 1 editor, 2 owner.
  void set_role(int level) {
    pelmora::Access access;
    access.level = level;
    ASSERT_TRUE(workspace::set_setting(*ws, "access:" + workspace::access_key(cloud.origin(), "t1", "mina"),
                                       AccessEntry{pelmora::TenantAccess{access, {}}, 1700000000})
                    .has_value());
  }

  void list_locally(const std::string& id, const tmpl::CacheScope& where) {
    ASSERT_TRUE(workspace::add_local_template(*ws, where.scope_key, id).has_value());
  }
  std::vector<std::string> local_templates(const tmpl::CacheScope& where) {
    return workspace::read_local_templates(*ws, where.scope_key).value();
  }

  // The "template-publish" events sent since the last run started.
  std::vector<nlohmann::json> publish_events() {
    std::vector<nlohmann::json> out;
    const auto events = app.events_snapshot();
    for (std::size_t i = first_event; i < events.size(); ++i)
      if (events[i].first == "template-publish") out.push_back(events[i].second);
    return out;
  }
  // Waits for the run's last event and answers it.
  nlohmann::json wait_finished() {
    nlohmann::json last = nullptr;
    const bool finished = testing_support::wait_until([&] {
      for (const nlohmann::json& e : publish_events())
        if (e.value("finished", false)) {
          last = e;
          return true;
        }
      return false;
    });
    if (!finished) ADD_FAILURE() << "the publish run did not finish";
    return last;
  }
  // Starts a run as the owner and answers its last event.
  nlohmann::json publish() {
    first_event = app.events_snapshot().size();
    const test::Answer started = call("templates_publish");
    EXPECT_TRUE(started.ok) << started.value;
    return wait_finished();
  }

  testing_support::FakeTemplateStore store{cloud};
  std::size_t first_event = 0;
  // The runs of their own, so that a held run leaves the commands' pool free (declared last: it
  // stops first).
  core::Runtime background{{.task_threads = 1, .blocking_threads = 2}};
};

}  // namespace studio::test
