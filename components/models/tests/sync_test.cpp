#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixture.hpp"
#include "models/chat.hpp"
#include "models/connections.hpp"
#include "models/endpoint.hpp"
#include "models/state.hpp"
#include "models/sync.hpp"
#include "models/sync_view.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_model_cloud.hpp"

namespace models::test {
namespace {

using nlohmann::json;
using testing_support::FakeConnection;

constexpr const char* kEndpoint = "https://api.shared.example/v1";

// One computer of the brand: its own workspace, key store and host, signed in to the fake cloud.
struct Computer {
  Computer(testing_support::FakeCloud& cloud, const std::filesystem::path& folder, std::string role, std::string token) {
    auto opened = workspace::Workspace::open(folder);
    EXPECT_TRUE(opened.has_value());
    ws = std::make_shared<Workspace>(std::move(*opened));
    cloud.add_token(token, "user-" + token);
    EXPECT_TRUE(secrets->set(secret_store::session_secret_key(cloud.origin()), token).has_value());
    host->context = CloudContext{cloud.origin(), cloud.origin(), "t1", "b1"};
    host->role = std::move(role);
  }
  // A connection with a key, shared or not, whose one model fits only the writing task.
  void provider_with_model(const std::string& id, const std::string& endpoint, bool shared, std::string key = "sk-1") {
    Provider p = provider(id, endpoint);
    p.shared = shared;
    std::vector<Provider> list = load_cloud_providers(*ws);
    list.push_back(p);
    EXPECT_TRUE(workspace::set_setting(*ws, kProvidersKey, list).has_value());
    if (!key.empty()) {
      EXPECT_TRUE(secrets->set(secret_store::model_key_name(*normalize(endpoint)), key).has_value());
    }
    ModelInfo m = chat_model(id, "writer-1", 0.2);
    m.vision = false;
    auto models = setting_or_empty(kModelsKey);
    models.push_back(m);
    EXPECT_TRUE(workspace::set_setting(*ws, kModelsKey, models).has_value());
  }
  static std::optional<std::string> normalize(const std::string& e) { return normalize_model_endpoint(e); }
  std::vector<ModelInfo> setting_or_empty(std::string_view key) {
    auto t = workspace::get_setting_text(*ws, key).value();
    return t ? pjson::from_text<std::vector<ModelInfo>>(*t).value() : std::vector<ModelInfo>{};
  }
  SyncView sync() { return run_model_sync(*ws, *secrets, *host); }
  Links links() { return read_model_links(*ws, *host->context); }

  std::shared_ptr<Workspace> ws;
  std::shared_ptr<secret_store::MemorySecretStore> store = std::make_shared<secret_store::MemorySecretStore>();
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>(store);
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
};

class ModelSync : public ::testing::Test {
 protected:
  ~ModelSync() override {
    wait_for_model_syncs();
    unsetenv("PELMORA_STUDIO_DEVELOPER");
    unsetenv("PELMORA_STUDIO_SYNC_PULL_ONLY");
  }
  std::unique_ptr<Computer> computer(const std::string& name, const std::string& role) {
    return std::make_unique<Computer>(cloud, dir / name, role, "tok-" + name);
  }
  std::vector<std::string> paths_since(std::size_t from) {
    std::vector<std::string> out;
    const auto j = cloud.journal();
    for (std::size_t i = from; i < j.size(); ++i) out.push_back(j[i].method + " " + j[i].path);
    return out;
  }
  std::size_t requests(const std::string& part) {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.path.find(part) != std::string::npos;
    return n;
  }

  testing_support::TempDir dir{"pelmora-sync"};
  testing_support::FakeCloud cloud;
  testing_support::FakeModelCloud service{cloud};
};

TEST_F(ModelSync, AnEditorPushesAViewerOnlyPulls) {
  auto editor = computer("a", "editor");
  auto viewer = computer("b", "viewer");
  editor->provider_with_model("pa", kEndpoint, false);

  const SyncView first = editor->sync();
  EXPECT_FALSE(first.error) << *first.error;
  EXPECT_TRUE(first.registry_written);
  EXPECT_EQ(first.registry_revision, 1u);
  EXPECT_TRUE(first.notices.empty()) << "a first run has no notices";
  auto [revision, doc] = service.registry("t1", "b1");
  EXPECT_EQ(revision, 1);
  EXPECT_EQ(doc["providers"][0]["endpoint"], kEndpoint);
  EXPECT_EQ(doc["choices"]["write"]["model"], "writer-1");

  const SyncView pulled = viewer->sync();
  ASSERT_FALSE(pulled.error);
  EXPECT_FALSE(pulled.registry_written);
  EXPECT_EQ(pulled.registry_revision, 1u);
  EXPECT_EQ(pulled.added.size(), 1u);
  const auto providers = load_cloud_providers(*viewer->ws);
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0].id.rfind("provider-web-", 0), 0u);
  EXPECT_EQ(providers[0].origin, "pelmora");
  const auto choices = pjson::from_text<TaskPins>(*workspace::get_setting_text(*viewer->ws, kWebChoicesKey).value());
  EXPECT_EQ(choices.value().at(Task::write), (ModelRef{providers[0].id, "writer-1"}));
  EXPECT_EQ(service.registry("t1", "b1").first, 1) << "the viewer never pushes";
  const SyncView again = viewer->sync();
  EXPECT_EQ(again.notices, std::vector<std::string>{}) << "nothing changed since the previous run";

  // Nothing new here: no second write.
  EXPECT_FALSE(editor->sync().registry_written);
  setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
  setenv("PELMORA_STUDIO_SYNC_PULL_ONLY", "1", 1);
  editor->provider_with_model("pb", "https://api.second.example", false);
  EXPECT_FALSE(editor->sync().registry_written) << "pull only";
  unsetenv("PELMORA_STUDIO_SYNC_PULL_ONLY");
  EXPECT_TRUE(editor->sync().registry_written);
}

TEST_F(ModelSync, RegistryAnswersThatEndOrSkipThePass) {
  auto editor = computer("a", "editor");
  editor->provider_with_model("pa", kEndpoint, false);

  service.force_pull_revision(json(2147483648LL));
  SyncView v = editor->sync();
  EXPECT_EQ(v.error, "server.invalid_response");
  EXPECT_TRUE(v.notices.empty());
  service.force_pull_revision(std::nullopt);

  // Another computer pushed in between: the push is dropped, the pass goes on.
  service.set_registry("t1", "b1", 5, nullptr);
  service.force_pull_revision(json(4));
  v = editor->sync();
  EXPECT_FALSE(v.error);
  EXPECT_FALSE(v.registry_written);
  EXPECT_EQ(v.registry_revision, 4u);
  service.force_pull_revision(std::nullopt);

  service.force_push_revision(5);
  v = editor->sync();
  EXPECT_EQ(v.error, "server.invalid_response") << "a pushed revision that is not above the expected one";
  service.force_push_revision(std::nullopt);

  service.set_registry("t1", "b1", 6, json{{"version", 2}, {"providers", json::array()}, {"models", json::array()},
                                           {"choices", json::object()}});
  EXPECT_EQ(editor->sync().error, "server.invalid_response");

  service.fail_registry(404);
  service.add_connection("t1", "b1", FakeConnection{.name = "web-writer", .endpoint = "https://web.example/v1",
                                                    .model_id = "w1", .roles = {"copywriter"}});
  v = editor->sync();
  EXPECT_FALSE(v.error) << "the registry part is skipped";
  EXPECT_FALSE(v.registry_revision);
  ASSERT_EQ(v.roles.size(), 1u) << "the connections are still maintained";
  EXPECT_EQ(v.roles[0].source, "web");
}

TEST_F(ModelSync, OwnerComputersKeepTheSharedConnectionsInLine) {
  auto owner = computer("a", "owner");
  owner->provider_with_model("pa", kEndpoint, true, "sk-owner");

  SyncView v = owner->sync();
  ASSERT_FALSE(v.error) << *v.error;
  EXPECT_EQ(v.changed_here, (std::vector<std::string>{"copywriter", "sales_responder"}));
  auto conns = service.connections("t1", "b1");
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[0].name, "studio.copywriter");
  EXPECT_EQ(conns[0].secret, "sk-owner");
  EXPECT_EQ(conns[0].endpoint, "https://api.shared.example/v1");
  EXPECT_EQ(v.roles.size(), 2u);
  EXPECT_EQ(owner->links().at("copywriter").revision, 1u);

  const std::size_t before = cloud.journal_size();
  v = owner->sync();
  EXPECT_TRUE(v.changed_here.empty());
  for (const auto& p : paths_since(before)) EXPECT_EQ(p.find("POST"), std::string::npos) << p;

  // A new key: one rotate-key per role.
  ASSERT_TRUE(owner->secrets->set(secret_store::model_key_name("https://api.shared.example"), "sk-new"));
  bump_key_version(*owner->ws, "pa");
  v = owner->sync();
  EXPECT_EQ(v.changed_here, (std::vector<std::string>{"copywriter", "sales_responder"}));
  EXPECT_EQ(requests("/rotate-key"), 2u);
  conns = service.connections("t1", "b1");
  EXPECT_EQ(conns[0].secret, "sk-new");
  EXPECT_EQ(conns[0].revision, 2);

  // A second owner computer with the same choice adopts the connections and sends its own key.
  auto second = computer("b", "owner");
  second->provider_with_model("pb", kEndpoint, true, "sk-second");
  v = second->sync();
  ASSERT_FALSE(v.error) << *v.error;
  EXPECT_EQ(requests("/rotate-key"), 4u);
  EXPECT_EQ(service.connections("t1", "b1").size(), 2u) << "nothing created twice";
  EXPECT_EQ(service.connections("t1", "b1")[0].secret, "sk-second");
  EXPECT_EQ(second->links().at("copywriter").key_version, 0u);

  // The first computer sees the newer revision and only refreshes.
  const std::size_t posts = requests("model-connections");
  v = owner->sync();
  EXPECT_EQ(v.changed_here, (std::vector<std::string>{"copywriter", "sales_responder"}));
  EXPECT_EQ(requests("model-connections"), posts) << "a refresh sends nothing";
  EXPECT_EQ(owner->links().at("copywriter").revision, 3u);

  // A web connection for copywriter: the studio connection is revoked, the web provider adopted.
  service.add_connection("t1", "b1", FakeConnection{.name = "panel-writer", .endpoint = "https://web.example/v1",
                                                    .model_id = "w1", .roles = {"copywriter"}});
  v = owner->sync();
  ASSERT_FALSE(v.error) << *v.error;
  EXPECT_EQ(requests("/revoke"), 1u);
  EXPECT_EQ(service.connections("t1", "b1")[0].status, "disabled");
  EXPECT_FALSE(owner->links().contains("copywriter"));
  EXPECT_EQ(v.roles[0].role, "copywriter");
  EXPECT_EQ(v.roles[0].source, "web");
  const auto providers = load_cloud_providers(*owner->ws);
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[1].name, "web.example");
  EXPECT_EQ(providers[1].endpoint, "https://web.example/v1");
  EXPECT_EQ(v.added, std::vector<std::string>{"web.example"});

  // A viewer computer sends no operations and gets the rows.
  auto viewer = computer("c", "viewer");
  viewer->provider_with_model("pc", kEndpoint, true);
  const std::size_t all_posts = requests("model-connections");
  v = viewer->sync();
  EXPECT_EQ(requests("model-connections"), all_posts);
  EXPECT_EQ(v.roles.size(), 2u);
}

TEST_F(ModelSync, SharedProvidersThatCannotBeShared) {
  auto owner = computer("a", "owner");
  owner->provider_with_model("nokey", kEndpoint, true, "");
  EXPECT_TRUE(owner->sync().changed_here.empty()) << "a shared provider without a key is never an own choice";

  auto other = computer("b", "owner");
  Provider p = provider("slash", "https://router.example/api/v1");
  p.shared = true;
  ASSERT_TRUE(workspace::set_setting(*other->ws, kProvidersKey, std::vector<Provider>{p}));
  ASSERT_TRUE(other->secrets->set(secret_store::model_key_name("https://router.example/api"), "k"));
  ASSERT_TRUE(workspace::set_setting(*other->ws, kModelsKey, std::vector<ModelInfo>{chat_model("slash", "openai/gpt-4o", 0.2)}));
  EXPECT_TRUE(other->sync().changed_here.empty()) << "a model id with a slash is not shareable";

  // Ten local providers: a web connection to a new endpoint adds nothing and gives no web choice.
  auto full = computer("c", "editor");
  std::vector<Provider> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(provider("p" + std::to_string(i), "https://p" + std::to_string(i) + ".example"));
  ASSERT_TRUE(workspace::set_setting(*full->ws, kProvidersKey, ten));
  service.add_connection("t1", "b1", FakeConnection{.name = "panel", .endpoint = "https://new.example/v1",
                                                    .model_id = "w", .roles = {"strategist"}});
  const SyncView v = full->sync();
  EXPECT_TRUE(v.added.empty());
  EXPECT_EQ(load_cloud_providers(*full->ws).size(), 10u);
  EXPECT_EQ(workspace::get_setting_text(*full->ws, kWebChoicesKey).value(), "{}");
}

TEST_F(ModelSync, SharingStopsWhenTheConnectionIsGone) {
  auto owner = computer("a", "owner");
  owner->provider_with_model("pa", kEndpoint, true);
  ASSERT_FALSE(owner->sync().error);
  for (auto c : service.connections("t1", "b1")) {
    c.status = "disabled";
    c.name = "gone";  // no studio connection of the role stays active
    service.update_connection("t1", "b1", c);
  }
  const SyncView v = owner->sync();
  EXPECT_EQ(v.stopped, std::vector<std::string>{"pa"});
  EXPECT_FALSE(load_cloud_providers(*owner->ws)[0].shared);
}

TEST_F(ModelSync, RunsTakeTurnsAndASuccessfulRunOffersTheGatewayAgain) {
  auto editor = computer("a", "editor");
  editor->provider_with_model("pa", kEndpoint, false);
  testing_support::CloudFault slow;
  slow.kind = testing_support::CloudFault::Kind::Delay;
  slow.delay = std::chrono::milliseconds(150);
  cloud.add_fault("/api/t/t1/marketing/v1/knowledge/embedding", slow);

  std::vector<SyncView> views(2);
  std::thread t1([&] { views[0] = editor->sync(); });
  std::thread t2([&] { views[1] = editor->sync(); });
  t1.join();
  t2.join();
  // The requests of the two runs do not interleave: each run opens its session first.
  const auto paths = paths_since(0);
  std::vector<std::size_t> sessions;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (paths[i] == "GET /api/session") sessions.push_back(i);
  ASSERT_EQ(sessions.size(), 2u);
  for (std::size_t i = sessions[0] + 1; i < sessions[1]; ++i) EXPECT_NE(paths[i], "GET /api/session");
  EXPECT_EQ(paths[sessions[1] - 1].find("GET /api/t/t1/marketing"), 0u) << "the first run ended before the second began";

  // A background run records its view and reports it.
  std::promise<SyncView> reported;
  queue_model_sync(editor->ws, editor->secrets, editor->host, [&](const SyncView& v) { reported.set_value(v); });
  EXPECT_TRUE(reported.get_future().get().at.has_value());

  // A gateway that answered "not found" is offered again after a run without error.
  SyncView rows;
  rows.roles.push_back(RoleRow{"copywriter", Task::write, "m", "e", "studio", true});
  mark_gateway_missing(cloud.origin() + "/api/t/t1/workspace/v1/studio/gateway/copywriter/v1/chat/completions",
                       editor->host->monotonic_now());
  ASSERT_TRUE(workspace::set_setting(*editor->ws, model_sync_key("model_sync", *editor->host->context), rows));
  EXPECT_FALSE(gateway_route(*editor->ws, *editor->secrets, *editor->host, Task::write));
  ASSERT_FALSE(editor->sync().error);
  // The run replaced the stored rows; put them back to look at the route.
  ASSERT_TRUE(workspace::set_setting(*editor->ws, model_sync_key("model_sync", *editor->host->context), rows));
  EXPECT_TRUE(gateway_route(*editor->ws, *editor->secrets, *editor->host, Task::write));
}

TEST_F(ModelSync, WithoutAContextNothingIsStored) {
  auto editor = computer("a", "editor");
  editor->host->context.reset();
  const SyncView v = editor->sync();
  EXPECT_EQ(v, SyncView{});
  EXPECT_TRUE(cloud.journal().empty());
  editor->host->context = CloudContext{cloud.origin(), cloud.origin(), "t1", "b1"};
  editor->store->set_unavailable(true);
  EXPECT_EQ(editor->sync().error, "secret.store");
}

TEST(ConnectionPlan, NamesAndOperations) {
  EXPECT_TRUE(is_studio_name_for("studio.analyst", "analyst"));
  EXPECT_TRUE(is_studio_name_for("studio.analyst.12", "analyst"));
  EXPECT_FALSE(is_studio_name_for("studio.analyst.2x", "analyst"));
  EXPECT_FALSE(is_studio_name_for("studio.analyst.", "analyst"));
  EXPECT_FALSE(is_studio_name_for("studio.analysts", "analyst"));

  ModelConnection live{"c1", "studio.copywriter", "byok", "https://e.example/v1", "m", {"copywriter"}, 4, true, true};
  const OwnChoice mine{"p", "m", "https://e.example/v1", 3};
  const OwnChoice other{"p", "m2", "https://e.example/v1", 3};
  Links links{{"copywriter", Link{"c1", 4, "p", "m", "https://e.example/v1", 3}}};
  EXPECT_TRUE(plan_connection_ops({{"copywriter", mine}}, links, {live}).empty());
  ModelConnection newer = live;
  newer.revision = 5;
  EXPECT_EQ(plan_connection_ops({{"copywriter", mine}}, links, {newer}),
            (std::vector<ConnectionOp>{RefreshOp{"copywriter", 5}}));
  links["copywriter"].key_version = 2;
  EXPECT_EQ(plan_connection_ops({{"copywriter", mine}}, links, {live}),
            (std::vector<ConnectionOp>{RotateOp{"copywriter", "c1", mine, 4}}));
  const auto revoke_and_create = plan_connection_ops({{"copywriter", other}}, links, {live});
  EXPECT_EQ(revoke_and_create, (std::vector<ConnectionOp>{RevokeOp{"copywriter", "c1", 4},
                                                         CreateOp{"copywriter", "studio.copywriter.2", "p", "m2",
                                                                  "https://e.example/v1", 3}}))
      << "the revoked connection is still listed, so the new one takes the suffix 2";
  EXPECT_EQ(op_roles(revoke_and_create), (std::vector<std::string>{"copywriter", "copywriter"}));
  EXPECT_EQ(plan_connection_ops({}, links, {live}), (std::vector<ConnectionOp>{RevokeOp{"copywriter", "c1", 4}}));
}

TEST(SyncNotices, Table) {
  SyncView prev;
  prev.at = 1;
  prev.roles = {RoleRow{"strategist", Task::plan, "a", "e", "studio", true},
                RoleRow{"source_analyst", Task::vision, "v", "e", "web", true}};
  SyncView now;
  now.at = 2;
  now.added = {"OpenAI"};
  now.stopped = {"Groq"};
  now.roles = {RoleRow{"copywriter", Task::write, "w", "e", "web", true},
               RoleRow{"strategist", Task::plan, "b", "e", "studio", true}};
  EXPECT_EQ(sync_notices(prev, now),
            (std::vector<std::string>{
                "«OpenAI» از پلمورا به ارائه‌دهنده‌های این رایانه افزوده شد؛ برای به کار بردنش کلید آن را در تنظیمات وارد کنید.",
                "اتصال «Groq» در پلمورا غیرفعال شد؛ اشتراک آن از این رایانه متوقف شد.",
                "برای «نوشتن متن» در پلمورا مدل w برگزیده شد.",
                "مدل «برنامه‌ریزی» در رایانهٔ دیگری از برند به b تغییر کرد.",
                "اتصال مدل «دیدن عکس» در پلمورا برداشته شد.",
            }));
  now.changed_here = {"analyst"};
  EXPECT_EQ(sync_notices(prev, now).size(), 4u) << "no notice for a task this computer changed";
  EXPECT_TRUE(sync_notices(SyncView{}, now).empty()) << "first run";
  now.error = "server.unreachable";
  EXPECT_TRUE(sync_notices(prev, now).empty());

  // A task's row is its first role in table order, wherever the view lists it; a new source alone
  // is a change.
  SyncView before;
  before.at = 1;
  before.roles = {RoleRow{"strategist", Task::plan, "b", "e", "web", true}};
  SyncView after;
  after.at = 2;
  after.roles = {RoleRow{"analyst", Task::plan, "x", "e", "web", true},
                 RoleRow{"strategist", Task::plan, "b", "e", "studio", true}};
  EXPECT_EQ(sync_notices(before, after),
            std::vector<std::string>{"مدل «برنامه‌ریزی» در رایانهٔ دیگری از برند به b تغییر کرد."});
  after.roles[1].source = "web";
  EXPECT_TRUE(sync_notices(before, after).empty()) << "the same model from the same source";
}

}  // namespace
}  // namespace models::test
