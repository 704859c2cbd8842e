#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "models/routes.hpp"
#include "models/sync_view.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_model_cloud.hpp"
#include "testing/fake_models.hpp"
#include "testing/test_tls.hpp"

namespace models::test {
namespace {

using nlohmann::json;
using testing_support::FakeModelServer;
using testing_support::ModelReply;

json user_text(const std::string& text) { return json::array({json{{"role", "user"}, {"content", text}}}); }
json user_picture() {
  return pjson::parse_value(R"([{"role":"user","content":[{"type":"text","text":"what is this"},
                               {"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]}])")
      .value();
}

std::string code(const Result<std::string>& r) { return r ? "ok:" + *r : std::string(ipc::ipc_error_code(r.error())); }

class Routing : public WorkspaceTest {
 protected:
  Routing() {
    host.net.ca_file = tls.cert;
    host.net.chat = std::chrono::milliseconds(700);
    host.settings_endpoint = "http://127.0.0.1:9";  // nothing listens there
  }
  ~Routing() override {
    unsetenv("PELMORA_STUDIO_DEVELOPER");
    clear_missing_gateways();
  }

  // A connection to `server` with its key and its models, in the order given.
  void connect(const std::string& id, const FakeModelServer& server, std::vector<std::string> model_ids,
               bool with_key = true) {
    providers.push_back(provider(id, server.origin() + "/v1"));
    put(kProvidersKey, providers);
    if (with_key) {
      ASSERT_TRUE(secrets.set(secret_store::model_key_name(server.origin()), "key-" + id));
    }
    for (auto& m : model_ids) discovered.push_back(chat_model(id, m));
    put(kModelsKey, discovered);
  }
  // Signed in to the fake cloud, whose model sync gives the brand the gateway's writer.
  void use_gateway(testing_support::FakeCloud& cloud) {
  cloud.add_token("tok", "u1");
  ASSERT_TRUE(secrets.set(secret_store::session_secret_key(cloud.origin()), "tok"));
  host.context = CloudContext{cloud.origin() + "/", cloud.origin(), "t1", "b1"};
  host.role = "editor";
  SyncView view;
  view.roles.push_back(RoleRow{"copywriter", Task::write, "gw-model", "https://x.example/v1", "studio", true});
  put(model_sync_key("model_sync", *host.context), view);
  }
  std::vector<std::string> routes(Task task, bool allow_remote = true) {
    std::vector<std::string> out;
    auto list = llm_routes(*ws, secrets, host, task, allow_remote);
    EXPECT_TRUE(list.has_value());
    if (!list) return out;
    for (const auto& r : *list)
      out.push_back((r.gateway ? std::string("gateway") : r.endpoint) + "|" + r.model.value_or("-") +
                    (r.remote ? "|remote" : "|here"));
    return out;
  }
  void developer_mode(const std::string& preference) {
    setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
    put(kCloudModelKey, CloudModel{"", "", preference});
  }

  testing_support::TestTls tls = testing_support::make_test_tls(dir.path());
  FakeModelServer a{tls};
  FakeModelServer b{tls};
  FakeModelServer here;  // a server on this PC
  std::vector<Provider> providers;
  std::vector<ModelInfo> discovered;
};

TEST_F(Routing, ATimeOutMovesOnToTheNextRoute) {
  LogCapture log(dir / "log.txt");
  connect("pa", a, {"a-model"});
  connect("pb", b, {"b-model"});
  a.chat().script("a-model", {ModelReply{.delay = std::chrono::seconds(3)}});
  b.chat().script("b-model", {ModelReply::text("fine")});
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0.3f, Task::write, false, true)), "ok:fine");
  EXPECT_NE(log.text().find("language model did not answer, trying the next: model.unreachable"), std::string::npos);
  EXPECT_EQ(text(kFailedKey), std::nullopt) << "an unreachable model is not marked";
  const auto m = get<Measurements>(kMeasurementsKey);
  EXPECT_EQ(m.at("pa|a-model").success, 0.0);
  EXPECT_EQ(m.at("pb|b-model").success, 1.0);
  EXPECT_EQ(m.at("pb|b-model").calls, 1u);
}

TEST_F(Routing, TwoRefusedKeysAreBothMarkedFailed) {
  connect("pa", a, {"a-model"});
  connect("pb", b, {"b-model"});
  host.settings_endpoint = here.origin();
  a.chat().fallback(ModelReply::status_code(401));
  b.chat().fallback(ModelReply::status_code(401));
  here.chat().fallback(ModelReply::status_code(401));
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "model.auth_required");
  EXPECT_EQ(get<std::vector<ModelRef>>(kFailedKey), (std::vector<ModelRef>{{"pa", "a-model"}, {"pb", "b-model"}}));
}

TEST_F(Routing, AnUnusableAnswerEndsTheCallAtOnce) {
  connect("pa", a, {"a-model"});
  connect("pb", b, {"b-model"});
  a.chat().script("a-model", {ModelReply{.blank = true}});
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "model.empty_response");
  EXPECT_TRUE(b.journal().empty());
}

TEST_F(Routing, ARefusedWorkCheckEndsTheCallBeforeTheModelOnThisPc) {
  developer_mode("auto");
  connect("pb", b, {"b-model"});
  host.settings_endpoint = here.origin();
  host.refuse_work = Error(Error::CreditsExhausted);
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "credits.exhausted");
  EXPECT_TRUE(here.journal().empty());
  EXPECT_TRUE(b.journal().empty()) << "the off-PC route after it is not tried";
  EXPECT_EQ(host.checks, std::vector<std::string>{"local_llm_calls:1"});
}

TEST_F(Routing, OnlyCallsOnThisPcAreCounted) {
  host.settings_endpoint = here.origin();
  here.chat().fallback(ModelReply::text("local"));
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "ok:local");
  EXPECT_EQ(host.local_calls, 1);
  connect("pb", b, {"b-model"});
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "ok:ok");
  EXPECT_EQ(host.local_calls, 1);
}

TEST_F(Routing, APictureWithoutConsentStaysOnThisPc) {
  connect("pb", b, {"b-model"});
  host.settings_endpoint = here.origin();
  here.chat().fallback(ModelReply::text("seen here"));
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_picture(), 0, Task::vision, false, false)), "ok:seen here");
  EXPECT_TRUE(b.journal().empty());

  host.settings_endpoint = "https://remote.example";
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_picture(), 0, Task::vision, false, false)), "model.unreachable")
      << "no route is left";
  EXPECT_TRUE(b.journal().empty());
}

TEST_F(Routing, TheGatewayIsLeftOutFor600SecondsAfterNotFound) {
  testing_support::FakeCloud cloud;
  testing_support::FakeModelCloud service(cloud);
  use_gateway(cloud);
  service.gateway().script("copywriter", {ModelReply::status_code(404), ModelReply::text("via gateway")});

  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{"gateway|-|remote", "http://127.0.0.1:9|-|here"}));
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_picture(), 0, Task::write, false, true)), "model.unreachable");
  const auto call = service.gateway().journal().front();
  EXPECT_EQ(call.path, "/api/t/t1/workspace/v1/studio/gateway/copywriter/v1/chat/completions");
  EXPECT_EQ(call.header("Authorization"), "Bearer tok");
  EXPECT_EQ(call.header("X-Business-Id"), "b1");
  EXPECT_EQ(call.header("X-Photo-Consent"), "granted");
  EXPECT_FALSE(call.model());
  EXPECT_EQ(pjson::parse_value(call.body).value()["max_tokens"], 8000);

  host.monotonic_seconds += 599;
  EXPECT_EQ(routes(Task::write).size(), 1u);
  host.monotonic_seconds += 1;
  EXPECT_EQ(routes(Task::write).size(), 2u);
  host.monotonic_seconds -= 600;
  clear_missing_gateways();
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "ok:via gateway");
  EXPECT_FALSE(service.gateway().journal().back().header("X-Photo-Consent"));
  EXPECT_TRUE(routes(Task::write, false) == std::vector<std::string>{"http://127.0.0.1:9|-|here"})
      << "the gateway never carries a request that must stay on this PC";

  service.gateway().script("copywriter", {ModelReply::status_code(503)});
  LogCapture log(dir / "gw.txt");
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true)), "model.unreachable");
  EXPECT_NE(log.text().find("Pelmora gateway answered 503"), std::string::npos);
}

TEST_F(Routing, RouteOrderByModeCardAndVision) {
  connect("pa", a, {"m1"});
  const std::string pa = a.origin() + "|m1|remote";
  put(kCloudModelKey, CloudModel{"https://cm.example/v1/", " cm ", "cloud"});
  const std::string cm = "https://cm.example|cm|remote";
  const std::string settings = "http://127.0.0.1:9|-|here";

  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{pa, cm, settings})) << "no developer switch: cloud first";
  developer_mode("local");
  put(kCloudModelKey, CloudModel{"https://cm.example/v1/", " cm ", "local"});
  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{settings}));
  host.vision = LocalVision{"http://127.0.0.1:7", "vk"};
  EXPECT_EQ(routes(Task::vision), (std::vector<std::string>{"http://127.0.0.1:7|local|here", settings}));
  host.vision.reset();
  put(kCloudModelKey, CloudModel{"https://cm.example/v1/", " cm ", "auto"});
  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{settings, pa, cm}));
  host.freed = "qwen";
  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{pa, cm, settings}));
  host.freed.reset();
  host.recent_image_work = true;
  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{pa, cm, settings}));
  EXPECT_EQ(routes(Task::write, false), (std::vector<std::string>{settings}));

  // The cloud model equal to a candidate adds nothing; the same address in other letters is added.
  put(kCloudModelKey, CloudModel{a.origin() + "/v1", "m1", "cloud"});
  EXPECT_EQ(routes(Task::write).size(), 2u);
  std::string upper = a.origin();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put(kCloudModelKey, CloudModel{upper, "m1", "cloud"});
  EXPECT_EQ(routes(Task::write).size(), 3u);
  put(kCloudModelKey, CloudModel{"https://cm.example", "", "cloud"});
  EXPECT_EQ(routes(Task::write).size(), 2u) << "an empty model adds nothing";

  // Without an address of the person's own server there is no settings route, in any mode.
  host.settings_endpoint = "";
  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{pa}));
  EXPECT_TRUE(routes(Task::write, false).empty());
  put(kCloudModelKey, CloudModel{"", "", "auto"});
  EXPECT_EQ(routes(Task::write), (std::vector<std::string>{pa}));
  put(kCloudModelKey, CloudModel{"", "", "local"});
  EXPECT_TRUE(routes(Task::write).empty());
}

TEST_F(Routing, RouteForModel) {
  connect("pa", a, {"m1"});
  connect("nokey", b, {"m2"}, false);
  providers.push_back(provider("off", "https://off.example", false));
  providers.push_back(provider("loc", here.origin()));
  put(kProvidersKey, providers);
  EXPECT_TRUE(route_for_model(*ws, secrets, host, {"pa", "m1"}).value());
  EXPECT_FALSE(route_for_model(*ws, secrets, host, {"nokey", "m2"}).value()) << "remote without a key";
  EXPECT_FALSE(route_for_model(*ws, secrets, host, {"off", "x"}).value()) << "disabled";
  auto local = route_for_model(*ws, secrets, host, {"loc", "x"}).value();
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->key);
  EXPECT_FALSE(local->remote);
  store->set_unavailable(true);
  EXPECT_EQ(route_for_model(*ws, secrets, host, {"pa", "m1"}).error(), Error(Error::SecretStore));
  EXPECT_EQ(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::write, false, true).error(),
            Error(Error::SecretStore));
}

TEST_F(Routing, VisionRouteChoiceAndLocalLabel) {
  connect("pa", a, {"m1"});
  here.set_models(200, R"({"data":[]})");
  host.vision = LocalVision{here.origin(), "vk"};
  EXPECT_EQ(llm_route_choice(secrets, *ws, host), (RouteChoice{"local", "", "127.0.0.1"}));
  EXPECT_EQ(here.journal().back().header("Authorization"), "Bearer vk");
  EXPECT_EQ(local_model_label(*ws, secrets, host, Task::vision), "local · همین رایانه");
  EXPECT_EQ(local_model_label(*ws, secrets, host, Task::write), "") << "nothing listens at the settings' address";

  host.vision = LocalVision{"http://127.0.0.1:9", ""};
  EXPECT_EQ(llm_route_choice(secrets, *ws, host), (RouteChoice{"cloud", "127.0.0.1", ""})) << "the fallback host";
  put(kProvidersKey, std::vector<Provider>{});
  EXPECT_EQ(llm_route_choice(secrets, *ws, host), (RouteChoice{"none", "", ""}));
  host.vision.reset();
  // No route at all when the own server's address is empty: nowhere to send the photos, not a
  // cloud without a name.
  host.settings_endpoint = "";
  EXPECT_EQ(llm_route_choice(secrets, *ws, host), (RouteChoice{"none", "", ""}));
  EXPECT_EQ(code(llm_text_call(secrets, *ws, host, user_text("hi"), 0, Task::vision, false, true)), "model.unreachable");
  host.settings_endpoint = here.origin();
  EXPECT_EQ(local_model_label(*ws, secrets, host, Task::write), "همین رایانه");
}

TEST_F(Routing, TheRouteLabelNamesWhereTheFirstRouteRuns) {
  connect("pa", a, {"m1"});
  EXPECT_EQ(model_route_label(*ws, secrets, host), "m1") << "the cloud model first";
  put(kProvidersKey, std::vector<Provider>{});
  EXPECT_EQ(model_route_label(*ws, secrets, host), "همین رایانه") << "the own server's address on this PC";
  host.settings_endpoint = "";
  EXPECT_EQ(model_route_label(*ws, secrets, host), "") << "no usable route";

  testing_support::FakeCloud cloud;
  testing_support::FakeModelCloud service(cloud);
  use_gateway(cloud);
  EXPECT_EQ(model_route_label(*ws, secrets, host), "پلمورا");
}

}  // namespace
}  // namespace models::test
