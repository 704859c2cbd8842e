#pragma once
// The sign-in fixture with the brand areas registered, the fake cloud's brand documents, and the
// person's access on brand b1 written straight into the cache.

#include <chrono>
#include <thread>

#include "commands/brand/brand_book_commands.hpp"
#include "commands/brand/brand_memory_commands.hpp"
#include "commands/brand/brand_plan_commands.hpp"
#include "commands/brand/brand_book_sync_commands.hpp"
#include "commands/brand/fix_memory_sync_commands.hpp"
#include "commands/brand/identity_commands.hpp"
#include "commands/web/web_read_commands.hpp"
#include "context/models/routing_host.hpp"
#include "testing/fake_brand_docs.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/keys.hpp"
#include "testing/wait.hpp"

namespace studio::test {

class BrandFixture : public SignInFixture {
 protected:
  BrandFixture() {
    table.begin_module("brand_book");
    register_brand_book_commands(table);
    table.begin_module("brand_memory");
    register_brand_memory_commands(table);
    table.begin_module("brand_plan");
    register_brand_plan_commands(table);
    table.begin_module("brand_book_sync");
    register_brand_book_sync_commands(table);
    table.begin_module("fix_memory_sync");
    register_fix_memory_sync_commands(table);
    table.begin_module("identity");
    register_identity_commands(table);
    table.begin_module("web_read");
    register_web_read_commands(table);
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(host));
  }
  ~BrandFixture() override { background.shutdown(); }

  // Signs in, selects b1 and grants (or not) "brandbook.edit".
  void sign_in(bool can_edit = true) {
    sign_in_and_select();
    grant(can_edit);
  }
  void grant(bool can_edit) {
    Access access;
    access.level = can_edit ? 1 : 0;
    if (can_edit) access.permissions = {"brandbook.edit"};
    const std::string key = "access:" + workspace::access_key(cloud.origin(), "t1", "mina");
    ASSERT_TRUE(workspace::set_setting(*ws, key, AccessEntry{TenantAccess{access, {}}, core::unix_now()}).has_value());
  }
  std::string scope() const { return workspace::brand_scope_key(cloud.origin(), "t1", "b1"); }

  // Background syncs run on their own runtime once this is called.
  void run_background_syncs() { app.state().emplace<BackgroundSyncs>(background); }

  std::size_t event_count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.events_snapshot()) n += event == name;
    return n;
  }
  // Waits (with the long bound) until `name` was emitted `n` times.
  bool wait_events(const std::string& name, std::size_t n) {
    return testing_support::wait_until([&] { return event_count(name) >= n; });
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& [event, payload] : app.events_snapshot()) names.push_back(event);
    return names;
  }

  core::Runtime background{{.task_threads = 1, .blocking_threads = 1}};
  std::shared_ptr<StudioRoutingHost> host = std::make_shared<StudioRoutingHost>();
  testing_support::FakeBrandDocs docs{cloud};
};

}  // namespace studio::test
