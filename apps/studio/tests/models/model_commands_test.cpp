// The commands of the model settings page, called through the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/models/llm_commands.hpp"
#include "commands/models/provider_directory_commands.hpp"
#include "commands/models/providers_commands.hpp"
#include "context/models/routing_host.hpp"
#include "models/records.hpp"
#include "models/sync.hpp"
#include "testing/fake_model_cloud.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using testing_support::FakeModelServer;
using testing_support::ModelReply;

// The desktop host with the person's role on the selected brand set by the test.
class TestHost : public StudioRoutingHost {
 public:
  // Ignores the workspace and reads role on each call, so a test can change the person's role
  // between two commands. It starts empty.
  std::string brand_role(const models::Workspace&) override { return role; }
  std::string role;
};

class ModelCommands : public test::SignInFixture {
 protected:
  ModelCommands() {
    table.begin_module("llm");
    register_llm_commands(table);
    table.begin_module("providers");
    register_providers_commands(table);
    table.begin_module("provider_directory");
    register_provider_directory_commands(table);
    // The cast makes the managed type the RoutingHost interface rather than TestHost; the fixture
    // keeps its own typed pointer for setting the role.
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(host));
  }
  ~ModelCommands() override {
    // Background syncs must end before host and models_server are destroyed, which happens right
    // after this body.
    models::wait_for_model_syncs();
    // Done here and not in the test that sets it, so the switch is also cleared when an ASSERT
    // leaves that test early.
    unsetenv("PELMORA_STUDIO_DEVELOPER");
  }

  // Gives nothing both when no key is stored and when the store fails, so tests that need to tell
  // the two apart look at a command's code.
  std::optional<std::string> key_of(const std::string& endpoint) {
    auto v = store->get(secret_store::model_key_name(endpoint));
    return v ? *v : std::nullopt;
  }
  // Answers the view as an object on success and the error code as a JSON string on failure.
  // Callers check is_object() or compare with json("the.code"). The default api is sent as null.
  json add(const std::string& name, const std::string& endpoint, const std::string& key = "sk-1",
           json api = nullptr) {
    const auto r = call("cloud_provider_add", {{"name", name}, {"endpoint", endpoint}, {"key", key}, {"api", api}});
    return r.ok ? r.value : json(code(r));
  }
  // Reads the stored setting, not a command's answer, so it shows what was really written. A
  // setting that was never written gives an empty list.
  std::vector<models::Provider> providers() {
    auto t = setting("cloud_providers");
    return t ? pjson::from_text<std::vector<models::Provider>>(*t).value() : std::vector<models::Provider>{};
  }
  // Counts over the whole snapshot, so a check for new events has to compare with an earlier
  // count.
  std::size_t events(const std::string& name) {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.events_snapshot()) n += event == name;
    return n;
  }

  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  FakeModelServer models_server;  // a model server on this PC
};

TEST_F(ModelCommands, SingleCloudModelSettingAndKey) {
  // An empty endpoint and model can be saved; the commands that need an endpoint then answer that
  // nothing is configured.
  test::Answer r = call("cloud_model_save", {{"endpoint", ""}, {"model", ""}, {"preference", "cloud"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"endpoint":"","model":"","preference":"cloud","key_saved":false})");
  for (const char* name : {"cloud_model_clear_key", "cloud_model_test", "cloud_model_list"})
    EXPECT_EQ(code(call(name)), "cloud.not_configured") << name;
  EXPECT_EQ(code(call("cloud_model_set_key", {{"key", ""}})), "cloud.not_configured")
      << "the endpoint is asked for before the key is checked";

  r = call("cloud_model_save", {{"endpoint", "  https://Models.Example/v1/ "}, {"model", " m "}, {"preference", "local"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["endpoint"], "https://Models.Example/v1/");
  EXPECT_EQ(r.value["model"], "m");
  EXPECT_EQ(r.value["preference"], "local") << "saving a mode needs no developer switch";
  r = call("cloud_model_set_key", {{"key", "  sk-abc  "}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["key_saved"], true);
  EXPECT_EQ(store->get("model:https://models.example").value(), "sk-abc");

  // Each entry breaks one field. Outer spaces around a model name were trimmed above, but an inner
  // one is refused, and the preference is neither trimmed nor matched without regard to case.
  for (const json& bad : {json{{"model", std::string(201, 'm')}, {"preference", "cloud"}},
                          json{{"model", "a b"}, {"preference", "cloud"}}, json{{"model", "m"}, {"preference", "Cloud"}},
                          json{{"model", "m"}, {"preference", " cloud"}}}) {
    json payload = bad;
    payload["endpoint"] = "https://models.example";
    EXPECT_EQ(code(call("cloud_model_save", payload)), "cloud.invalid") << bad;
  }
  // Plain http to another machine on the network is refused, while other tests here use it for a
  // server on this PC.
  EXPECT_EQ(code(call("cloud_model_save", {{"endpoint", "http://10.0.0.2"}, {"model", "m"}, {"preference", "cloud"}})),
            "cloud.invalid");
  // The limit lies between 1280 characters, accepted below, and 1281. Blanks alone are trimmed to
  // nothing and refused as well.
  for (const std::string& key : {std::string(1281, 'k'), std::string(4097, 'k'), std::string("a b"), std::string("a\tb"),
                                 std::string("   ")})
    EXPECT_EQ(code(call("cloud_model_set_key", {{"key", key}})), "model.key_invalid") << key.size();
  EXPECT_TRUE(call("cloud_model_set_key", {{"key", std::string(1280, 'k')}}).ok);

  r = call("cloud_model_clear_key");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["key_saved"], false);
  EXPECT_TRUE(call("cloud_model_clear_key").ok) << "clearing a key that is not there";

  // A missing argument is answered with a sentence and not with a code, so the text is searched
  // instead of compared with one.
  const test::Answer missing = call("cloud_model_save", {{"endpoint", "x"}});
  ASSERT_FALSE(missing.ok);
  ASSERT_TRUE(missing.value.is_string()) << missing.text;
  EXPECT_NE(missing.value.get<std::string>().find("missing required key model"), std::string::npos) << missing.text;

  // Kept for the end, since the status has to ask the store whether a key is saved and fails when
  // it cannot.
  store->set_unavailable(true);
  EXPECT_EQ(code(call("cloud_model_status")), "secret.store");
}

TEST_F(ModelCommands, ModeNeedsTheDeveloperSwitchExceptCloud) {
  ASSERT_TRUE(call("cloud_model_save", {{"endpoint", "https://m.example"}, {"model", "m"}, {"preference", "cloud"}}).ok);
  EXPECT_EQ(code(call("cloud_mode_set", {{"mode", "local"}})), "settings.locked");
  // Without the switch a misspelt mode is still called invalid and not locked, so the value is
  // checked before the lock.
  EXPECT_EQ(code(call("cloud_mode_set", {{"mode", "Local"}})), "cloud.invalid");
  test::Answer r = call("cloud_mode_set", {{"mode", "cloud"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["mode"], "cloud");
  // Setting the mode rewrites only the preference; endpoint and model stay as saved.
  EXPECT_EQ(setting("cloud_model"), R"({"endpoint":"https://m.example","model":"m","preference":"cloud"})");
  // Set while the app is already running, so the switch has to be read at the time of the call.
  setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
  r = call("cloud_mode_set", {{"mode", "auto"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["mode"], "auto");
}

TEST_F(ModelCommands, TestAndListOfTheCloudModel) {
  // The ids are out of order, differ in case and repeat. The list comes back in byte order,
  // capitals first, with the repeated "b-model" kept twice.
  models_server.set_models(200, R"({"data":[{"id":"b-model"},{"id":"B-model"},{"id":"a-model"},{"id":"b-model"}]})");
  ASSERT_TRUE(call("cloud_model_save", {{"endpoint", models_server.origin()}, {"model", ""}, {"preference", "cloud"}}).ok);
  // Testing needs a model name, while listing works without one, as a person lists the models in
  // order to choose. No key is saved in this test, and neither command asks for one.
  EXPECT_EQ(code(call("cloud_model_test")), "cloud.not_configured");
  EXPECT_TRUE(models_server.journal().empty()) << "no request without a model";
  test::Answer r = call("cloud_model_list");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value, json::array({"B-model", "a-model", "b-model", "b-model"}));

  ASSERT_TRUE(call("cloud_model_save", {{"endpoint", models_server.origin()}, {"model", "a-model"}, {"preference", "cloud"}}).ok);
  // Any answer from the model counts as a pass; its wording is not compared with what the prompt
  // asked for.
  models_server.chat().fallback(ModelReply::text("not the expected word"));
  r = call("cloud_model_test");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_GT(r.value["seconds"].get<double>(), 0);
  EXPECT_LT(r.value["seconds"].get<double>(), 30);
  const auto sent = pjson::parse_value(models_server.journal().back().body).value();
  EXPECT_EQ(sent["messages"][0]["content"], "فقط بنویس: آماده");
  // A refused key gets the model's own code here, unlike discovery, which answers
  // "cloud.key_rejected" to the same status.
  models_server.chat().fallback(ModelReply::status_code(401));
  EXPECT_EQ(code(call("cloud_model_test")), "model.auth_required");
}

TEST_F(ModelCommands, AddingConnections) {
  json view = add("  Mine  ", "https://api.one.example/v1", "  sk-1  ", "anthropic");
  ASSERT_TRUE(view.is_object()) << view;
  ASSERT_EQ(view["providers"].size(), 1u);
  EXPECT_EQ(view["providers"][0]["name"], "Mine");
  EXPECT_EQ(view["providers"][0]["key_saved"], true);
  EXPECT_EQ(view["providers"][0]["api"], "anthropic");
  EXPECT_EQ(providers()[0].id.size(), 41u);
  EXPECT_EQ(key_of("https://api.one.example"), "sk-1");

  // The same endpoint in another form: one connection, enabled again, its api replaced, its name kept.
  std::vector<models::Provider> list = providers();
  // Switched off directly in the setting, so that the next add can be seen to switch it on again.
  list[0].enabled = false;
  ASSERT_TRUE(workspace::set_setting(*ws, "cloud_providers", list));
  view = add("Other name", "https://api.one.example/", "sk-2");
  ASSERT_EQ(view["providers"].size(), 1u);
  EXPECT_EQ(view["providers"][0]["name"], "Mine");
  EXPECT_EQ(view["providers"][0]["enabled"], true);
  EXPECT_EQ(view["providers"][0]["api"], "");
  EXPECT_EQ(key_of("https://api.one.example"), "sk-2");
  // The count belongs to the connection's id and goes up with each key saved: one from the first
  // add, two after the second.
  EXPECT_EQ(setting("cloud_key_versions"), "{\"" + providers()[0].id + "\":2}");

  // An api name that is not recognised, here because of its capital letter, is stored as empty and
  // does not stop the add.
  EXPECT_EQ(add("x", "https://two.example", "sk", "Anthropic")["providers"][1]["api"], "");
  // A blank name is filled from the directory entry with this endpoint.
  EXPECT_EQ(add("", "https://api.avalai.ir/v1", "sk")["providers"][2]["name"], "AvalAI");
  // A name that is too long is cut, not refused: 61 letters become 60.
  EXPECT_EQ(add(std::string(61, 'n'), "https://long.example", "sk")["providers"][3]["name"], std::string(60, 'n'));
  for (const char* key : {"a b", "a\tb", "a\nb", ""}) EXPECT_EQ(add("k", "https://k.example", key), json("model.key_invalid"));
  EXPECT_EQ(add("k", "http://192.168.1.2", "sk"), json("cloud.invalid"));
  EXPECT_EQ(add("k", "not a url", "bad key"), json("model.key_invalid")) << "the key is checked before the endpoint";

  // Four connections exist by now, so i runs from 4 to 9 and makes ten. The last is p9, which the
  // repeated add below relies on.
  for (int i = providers().size(); i < 10; ++i) ASSERT_TRUE(add("p", "https://p" + std::to_string(i) + ".example").is_object());
  EXPECT_EQ(add("eleven", "https://eleven.example"), json("cloud.too_many_providers"));
  // A save without an id creates a connection, so the same limit applies to it.
  EXPECT_EQ(code(call("cloud_provider_save", {{"id", nullptr}, {"name", "n"}, {"endpoint", "https://e.example"}, {"enabled", true}})),
            "cloud.too_many_providers");
  EXPECT_TRUE(add("again", "https://p9.example/v1").is_object()) << "an existing endpoint works with ten connections";
  EXPECT_EQ(providers().size(), 10u);
}

TEST_F(ModelCommands, SavingPreferringAndKeys) {
  ASSERT_TRUE(add("A", "https://a.example").is_object());
  std::vector<models::Provider> list = providers();
  // Filled in by hand with values that differ from the defaults, so the save below shows which
  // fields it keeps and which it resets.
  list[0].origin = "pelmora";
  list[0].shared = true;
  list[0].preferred = true;
  list[0].api = "anthropic";
  ASSERT_TRUE(workspace::set_setting(*ws, "cloud_providers", list));
  const std::string id = list[0].id;

  // A blank name becomes the host of the new endpoint, "b.example". The origin is cleared, while
  // api, shared and preferred are carried over from the stored connection.
  test::Answer r = call("cloud_provider_save", {{"id", id}, {"name", "  "}, {"endpoint", "https://b.example"}, {"enabled", false}});
  ASSERT_TRUE(r.ok) << r.text;
  models::Provider saved = providers()[0];
  EXPECT_EQ(saved.name, "b.example");
  EXPECT_EQ(saved.origin, "");
  EXPECT_EQ(saved.api, "anthropic");
  EXPECT_TRUE(saved.shared && saved.preferred);
  EXPECT_FALSE(saved.enabled);
  EXPECT_EQ(r.value["providers"][0]["key_saved"], false) << "the key stays under the old endpoint";
  EXPECT_EQ(key_of("https://a.example"), "sk-1");

  r = call("cloud_provider_save", {{"id", "no-such"}, {"name", "C"}, {"endpoint", "https://c.example"}, {"enabled", true}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(providers().size(), 2u) << "an unknown id creates a connection";
  EXPECT_NE(providers()[1].id, "no-such");

  ASSERT_TRUE(call("cloud_provider_prefer", {{"id", providers()[1].id}, {"preferred", true}}).ok);
  EXPECT_TRUE(providers()[0].preferred) << "the others keep theirs";
  EXPECT_EQ(code(call("cloud_provider_prefer", {{"id", "nope"}, {"preferred", true}})), "cloud.not_configured");
  // Both the id and the key are wrong, and the answer is about the id: the connection is looked up
  // first. Adding a connection checks the key first, having no id to look up.
  EXPECT_EQ(code(call("cloud_provider_set_key", {{"id", "nope"}, {"key", "bad key"}})), "cloud.not_configured");
  EXPECT_EQ(code(call("cloud_provider_set_key", {{"id", id}, {"key", "bad key"}})), "model.key_invalid");
  r = call("cloud_provider_set_key", {{"id", id}, {"key", "sk-b"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(key_of("https://b.example"), "sk-b");
  EXPECT_FALSE(providers()[0].enabled) << "set_key leaves enabled as it was";

  // Every change starts the background sync, which ends with "cloud-sync"; the status starts none.
  models::wait_for_model_syncs();
  // Five changes succeeded: one add, two saves, one prefer and one key. The refused calls and the
  // direct write to the setting started no sync. Without the wait above, a late event could be
  // missing from the count.
  const std::size_t syncs = events("cloud-sync");
  EXPECT_EQ(syncs, 5u);
  // Comparing the stored text before and after shows that asking for the status does not rewrite
  // the list.
  const auto before = setting("cloud_providers");
  ASSERT_TRUE(call("cloud_status").ok);
  models::wait_for_model_syncs();
  EXPECT_EQ(events("cloud-sync"), syncs);
  EXPECT_EQ(setting("cloud_providers"), before);
}

TEST_F(ModelCommands, RemovingConnectionsAndPins) {
  ASSERT_TRUE(add("A", "https://same.example").is_object());
  ASSERT_TRUE(add("B", "https://other.example").is_object());
  std::vector<models::Provider> list = providers();
  // The twin spells the same address differently, so both connections share one stored key, and
  // removing either must take the other into account.
  list.push_back(list[0]);
  list[2].id = "provider-twin";
  list[2].endpoint = "https://same.example/v1/";
  ASSERT_TRUE(workspace::set_setting(*ws, "cloud_providers", list));
  // A pin is accepted only for a model listed under that provider, so one is stored by hand
  // instead of being discovered.
  models::ModelInfo m{list[0].id, "m1", "chat", false, true, false, false, false, {}, {}, {}, false, {}};
  ASSERT_TRUE(workspace::set_setting(*ws, "cloud_models", std::vector<models::ModelInfo>{m}));

  // The model must match exactly, leading space included. Only a name that is entirely blank has a
  // meaning of its own, shown further down.
  EXPECT_EQ(code(call("cloud_pin", {{"task", "write"}, {"provider", list[0].id}, {"model", " m1"}})), "cloud.invalid");
  EXPECT_EQ(code(call("cloud_pin", {{"task", "write"}, {"provider", list[0].id}, {"model", "m9"}})), "cloud.invalid");
  const test::Answer paint = call("cloud_pin", {{"task", "paint"}, {"provider", list[0].id}, {"model", "m1"}});
  EXPECT_TRUE(!paint.ok && paint.value.is_string()) << "a task outside the five is the shell's text: " << paint.text;
  ASSERT_TRUE(call("cloud_pin", {{"task", "write"}, {"provider", list[0].id}, {"model", "m1"}}).ok);
  EXPECT_EQ(setting("cloud_pinned"), R"({"write":{"provider":")" + list[0].id + R"(","model":"m1"}})");

  ASSERT_TRUE(call("cloud_provider_remove", {{"id", list[0].id}}).ok);
  EXPECT_EQ(key_of("https://same.example"), "sk-1") << "the twin keeps the endpoint's key";
  // The models listed under the removed connection go with it.
  EXPECT_EQ(setting("cloud_models"), "[]");
  EXPECT_NE(setting("cloud_pinned"), std::nullopt) << "the pin stays";
  // No other connection uses the address now, so this removal deletes the key too.
  ASSERT_TRUE(call("cloud_provider_remove", {{"id", "provider-twin"}}).ok);
  EXPECT_EQ(key_of("https://same.example"), std::nullopt);
  // An unknown id is not an error and changes nothing.
  ASSERT_TRUE(call("cloud_provider_remove", {{"id", "no-such"}}).ok);
  EXPECT_EQ(providers().size(), 1u);

  // A blank model clears the task's pin, and the provider is not checked: "ignored" names no
  // connection.
  ASSERT_TRUE(call("cloud_pin", {{"task", "write"}, {"provider", "ignored"}, {"model", "  "}}).ok);
  EXPECT_EQ(setting("cloud_pinned"), "{}");

  // A key that cannot be deleted: the lists are written, the key stays, the answer says so.
  store->set_unavailable(true);
  EXPECT_EQ(code(call("cloud_provider_remove", {{"id", providers()[0].id}})), "secret.store");
  store->set_unavailable(false);
  EXPECT_TRUE(providers().empty());
  EXPECT_EQ(key_of("https://other.example"), "sk-1");
}

TEST_F(ModelCommands, EndpointsWhoseKeyCannotBeKept) {
  // An endpoint the key store cannot name (a NUL; 541 bytes) is refused before anything is stored.
  const std::string nul("https://nul.example/a\0b", 23);
  // 21 bytes of address and 130 characters of four bytes each make 541. That is only 151
  // characters, so a check that counted characters would see a much shorter address.
  std::string wide = "https://wide.example/";
  for (int i = 0; i < 130; ++i) wide += "\U0001F600";
  for (const std::string& endpoint : {nul, wide}) {
    EXPECT_EQ(add("n", endpoint), json("cloud.invalid"));
    EXPECT_EQ(code(call("cloud_provider_save", {{"id", nullptr}, {"name", "n"}, {"endpoint", endpoint}, {"enabled", true}})),
              "cloud.invalid");
  }
  // A key the store refuses leaves no connection behind.
  store->set_unavailable(true);
  EXPECT_EQ(add("k", models_server.origin()), json("secret.store"));
  store->set_unavailable(false);
  // The setting was never written at all, which differs from an empty list "[]".
  EXPECT_EQ(setting("cloud_providers"), std::nullopt);

  // A connection stored before these checks: every read passes over it, and it is removed by id.
  models_server.set_models(200, R"({"data":[{"id":"local-writer","mode":"chat"}]})");
  models_server.chat().fallback(ModelReply::text(R"({"title":"مانتو","caption":"کتان بژ"})"));
  ASSERT_TRUE(add("Here", models_server.origin()).is_object());
  std::vector<models::Provider> list = providers();
  // A copy of the working connection with only its id and endpoint changed, written past the
  // checks that the commands make.
  list.push_back(list[0]);
  list[1].id = "provider-nul";
  list[1].endpoint = nul;
  ASSERT_TRUE(workspace::set_setting(*ws, "cloud_providers", list));
  // Status, discovery and sync must each list both connections and report no key for the one whose
  // key cannot be named, instead of failing as a whole.
  for (const char* command : {"cloud_status", "cloud_discover", "cloud_sync"}) {
    const test::Answer r = call(command);
    ASSERT_TRUE(r.ok) << command << ": " << r.text;
    EXPECT_EQ(r.value["providers"].size(), 2u) << command;
    EXPECT_EQ(r.value["providers"][1]["key_saved"], false) << command;
  }
  // Adding also has to get past the bad entry while it looks for an equal endpoint. The list grows
  // to three, and the removal brings it back to two.
  EXPECT_TRUE(add("Other", "http://127.0.0.1:9").is_object());
  ASSERT_TRUE(call("cloud_provider_remove", {{"id", "provider-nul"}}).ok);
  EXPECT_EQ(providers().size(), 2u);
  // Removing the bad entry leaves the key of the working connection alone.
  EXPECT_EQ(key_of(models_server.origin()), "sk-1");
}

TEST_F(ModelCommands, TheConnectionDerivedFromTheCloudModel) {
  // No connection is added in this test: the view makes one up from the single cloud model
  // setting, with the fixed id "provider-1" and the key saved for that endpoint.
  ASSERT_TRUE(call("cloud_model_save", {{"endpoint", "https://single.example/v1"}, {"model", "m"}, {"preference", "cloud"}}).ok);
  ASSERT_TRUE(call("cloud_model_set_key", {{"key", "sk-s"}}).ok);
  test::Answer r = call("cloud_status");
  ASSERT_EQ(r.value["providers"].size(), 1u);
  EXPECT_EQ(r.value["providers"][0]["id"], "provider-1");
  EXPECT_EQ(r.value["providers"][0]["key_saved"], true);
  // The derived connection can be removed like a stored one. That writes an empty list and deletes
  // the key, but the cloud model setting stays, so the next status derives it again.
  ASSERT_TRUE(call("cloud_provider_remove", {{"id", "provider-1"}}).ok);
  EXPECT_EQ(setting("cloud_providers"), "[]");
  EXPECT_EQ(key_of("https://single.example"), std::nullopt);
  EXPECT_EQ(call("cloud_status").value["providers"].size(), 1u) << "derived again from the setting";
}

TEST_F(ModelCommands, DiscoveryReportsItsProgress) {
  models_server.set_models(200, R"({"data":[{"id":"local-writer","mode":"chat"}]})");
  models_server.chat().fallback(ModelReply::text(R"({"title":"مانتو","caption":"کتان بژ"})"));
  ASSERT_TRUE(add("Here", models_server.origin()).is_object());
  test::Answer r = call("cloud_discover");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["discovered"], 1);
  std::vector<json> progress;
  for (const auto& [event, payload] : app.events_snapshot())
    if (event == "cloud-discover-progress") progress.push_back(payload);
  // One event for listing the connection's models and one for testing the single model found.
  ASSERT_EQ(progress.size(), 2u);
  // The listing step comes before any model is known, hence the empty model and the zero counts.
  // The provider is given by its name, not its id.
  EXPECT_EQ(progress[0], json({{"step", "list"}, {"provider", "Here"}, {"model", ""}, {"done", 0}, {"total", 0}}));
  EXPECT_EQ(progress[1]["step"], "test");
  EXPECT_EQ(progress[1]["model"], "local-writer");
  EXPECT_EQ(r.value["tasks"]["write"][0]["model"], "local-writer");

  // The only connection now refuses its key, so the whole command fails, although the earlier run
  // had found a model.
  models_server.set_models(401, "{}");
  EXPECT_EQ(code(call("cloud_discover")), "cloud.key_rejected");
}

TEST_F(ModelCommands, SharingAndSyncingByHand) {
  EXPECT_TRUE(call("cloud_sync").ok) << "not signed in: the view, not an error";
  ASSERT_TRUE(add("Shared", "https://api.share.example").is_object());
  ASSERT_TRUE(add("Here", "http://127.0.0.1:8080").is_object());
  ASSERT_TRUE(add("Claude", "https://c.example", "sk", "anthropic").is_object());
  const auto list = providers();

  host->role = "editor";
  // The id is unknown too, yet the answer is about the role, so the role is checked first. The
  // owner gets "cloud.not_configured" for the same id below.
  EXPECT_EQ(code(call("cloud_share", {{"id", "nope"}, {"shared", true}})), "cloud.share_owner_only");
  EXPECT_TRUE(call("cloud_share", {{"id", list[0].id}, {"shared", false}}).ok) << "anyone may withdraw";

  // The adds above started syncs while nobody was signed in; they finish here, so none of them
  // runs on into the signed-in part.
  models::wait_for_model_syncs();
  sign_in_and_select();
  testing_support::FakeModelCloud service(cloud);
  host->role = "owner";
  EXPECT_EQ(code(call("cloud_share", {{"id", "nope"}, {"shared", true}})), "cloud.not_configured");
  // The connection points at this PC, an address that would mean another machine to the people it
  // was shared with.
  EXPECT_EQ(code(call("cloud_share", {{"id", list[1].id}, {"shared", true}})), "cloud.invalid");
  // This connection has the "anthropic" api, which cannot be shared.
  EXPECT_EQ(code(call("cloud_share", {{"id", list[2].id}, {"shared", true}})), "cloud.share_unsupported");
  std::vector<models::Provider> off = list;
  off[0].enabled = false;
  ASSERT_TRUE(workspace::set_setting(*ws, "cloud_providers", off));
  const test::Answer r = call("cloud_share", {{"id", list[0].id}, {"shared", true}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["providers"][0]["shared"], true) << "a disabled connection can be shared";
  EXPECT_TRUE(r.value["sync"]["at"].is_number()) << "the run was recorded";
  EXPECT_TRUE(r.value["sync"]["owner"].get<bool>());
}

TEST_F(ModelCommands, Directory) {
  ASSERT_TRUE(workspace::set_setting_text(*ws, "provider_directory", R"([{"name":"Mine","endpoint":"https://mine.example"}])"));
  const test::Answer r = call("cloud_directory");
  ASSERT_TRUE(r.ok);
  // Nine built-in entries and the one stored above, which comes last.
  ASSERT_EQ(r.value.size(), 10u);
  // The stored entry gave only a name and an endpoint; the answer fills in the other fields, with
  // null for the metadata address and empty text for the rest.
  EXPECT_EQ(r.value[9], json({{"name", "Mine"}, {"endpoint", "https://mine.example"}, {"metadata_url", nullptr}, {"note", ""}, {"api", ""}}));
  // rfind with position 0 matches only at the start, so this checks the beginning of the text and
  // with it the first entry and the order of its keys.
  EXPECT_EQ(r.text.rfind(R"([{"name":"AvalAI","endpoint":"https://api.avalai.ir/v1","metadata_url":)", 0), 0u) << r.text;
}

}  // namespace
}  // namespace studio
