/*
 * Runs cloud_discovery against fake model servers and checks what it sends, reports and stores,
 * then checks the view that cloud_view builds from stored settings. A Discover test registers
 * connections with connect, scripts the answers to the probes, calls run and reads back the
 * settings, the progress reports and the server journals. Journals and progress grow across runs,
 * so a test that counts again must clear them or allow for the earlier entries. The View test
 * needs no server and writes the settings itself.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "models/discovery.hpp"
#include "models/view.hpp"
#include "testing/fake_models.hpp"
#include "testing/test_tls.hpp"

namespace models::test {
namespace {

using nlohmann::json;
using testing_support::FakeModelServer;
using testing_support::ModelReply;

// Together these two answers earn the full score: the first test expects a quality of 1.0 from
// them.
const char* const kCopyAnswer = R"({"title":"مانتو کتان","caption":"مانتو بژ تابستانی"})";
const char* const kVisionAnswer = R"({"color":"قرمز"})";

class Discover : public WorkspaceTest {
 protected:
  Discover() {
    // The servers present a test certificate, so the host has to name it as its CA file or the
    // connections would not be accepted.
    host.net.ca_file = tls.cert;
    host.clock_seconds = 1741600000;  // 2025-03-10
  }

  // Adds a connection and rewrites the whole provider setting from the grown vector, so earlier
  // connections stay. The key is stored under the origin, without the "/v1" of the endpoint. The
  // models body is served with status 200; a test that wants another status calls set_models again
  // afterwards.
  void connect(const std::string& id, const FakeModelServer& server, const std::string& models_body,
               std::string api = "", bool with_key = true) {
    Provider p = provider(id, server.origin() + "/v1");
    p.api = std::move(api);
    providers.push_back(p);
    put(kProvidersKey, providers);
    if (with_key) {
      ASSERT_TRUE(secrets.set(secret_store::model_key_name(server.origin()), "key-" + id).has_value());
    }
    // The cast is well defined because the servers passed in are the fixture's non-const members.
    const_cast<FakeModelServer&>(server).set_models(200, models_body);
  }
  Result<CloudView> run() {
    return cloud_discovery(*ws, secrets, host, [this](const DiscoveryProgress& p) { progress.push_back(p); });
  }
  // Reduces the journal to its POST calls, in order, as "model:kind". The kind is read from the
  // body: one that contains image_url is the vision probe, another the copy probe. Requests for
  // the model list are not POST and drop out.
  std::vector<std::string> probes_sent(const FakeModelServer& server) {
    std::vector<std::string> out;
    for (const auto& c : server.journal())
      if (c.method == "POST")
        out.push_back(c.model().value_or("?") + (c.body.find("image_url") != std::string::npos ? ":vision" : ":copy"));
    return out;
  }

  // Members are built in the order they are declared: dir belongs to the base class and exists
  // already, and tls must stand before a and b because both servers are built from it.
  testing_support::TestTls tls = testing_support::make_test_tls(dir.path());
  FakeModelServer a{tls};
  FakeModelServer b{tls};
  std::vector<Provider> providers;
  std::vector<DiscoveryProgress> progress;
};

TEST_F(Discover, ListsProbesAndStoresWhatChanged) {
  // Of the three listed models two are kept, as text-embedding-3 is left out. mini-x is kept
  // without being probed, so its scripted 500 is not used in this run.
  connect("pa", a, R"({"data":[{"id":"gpt-4.1","mode":"chat","supports_vision":true,"supports_response_schema":true,
                                "pricing":{"input":2,"output":8}},
                               {"id":"text-embedding-3"},{"id":"mini-x","mode":"chat","supports_vision":false}]})");
  a.chat().script("gpt-4.1", {ModelReply::text(kCopyAnswer), ModelReply::text(kVisionAnswer)});
  a.chat().script("mini-x", {ModelReply::status_code(500)});
  // This stored failure names a model that the connection does not list, so discovery has to drop
  // it.
  put(kFailedKey, std::vector<ModelRef>{{"pa", "gone"}});

  auto view = run();
  ASSERT_TRUE(view) << ipc::ipc_error_code(view.error());
  EXPECT_EQ(view->discovered, 2u);
  EXPECT_TRUE(view->added.empty()) << "the first discovery adds nothing to the list of new models";
  EXPECT_EQ(text(kFailedKey), "[]");
  EXPECT_EQ(probes_sent(a), (std::vector<std::string>{"gpt-4.1:copy", "gpt-4.1:vision"}))
      << "a model that is a candidate for write and plan is probed once with the copy probe";
  const auto models = get<std::vector<ModelInfo>>(kModelsKey);
  EXPECT_EQ(models[0].verified, true);
  const auto measured = get<Measurements>(kMeasurementsKey);
  EXPECT_EQ(measured.at("pa|gpt-4.1").quality, 1.0);
  // Both probes count as calls of the same model.
  EXPECT_EQ(measured.at("pa|gpt-4.1").calls, 2u);
  // One report for the list and one for each of the two probes. The field done counts the probes
  // before the current one, so the last report says 1 of 2.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(pjson::to_text(progress[0]), R"({"step":"list","provider":"pa","model":"","done":0,"total":0})");
  EXPECT_EQ(pjson::to_text(progress[2]), R"({"step":"test","provider":"pa","model":"gpt-4.1","done":1,"total":2})");
  // Entry 0 of the journal is the request for the model list, so entry 1 is the first probe. 0.2f
  // is widened to double for the comparison, so the body must carry the float's value; a plain
  // double 0.2 would differ.
  const auto probe = pjson::parse_value(a.journal()[1].body).value();
  EXPECT_EQ(probe["temperature"], 0.2f);
  EXPECT_EQ(probe["response_format"]["type"], "json_object");

  // A second run: the mini model now answers and is new to the probe list; gpt-4.1 is gone.
  a.set_models(200, R"({"data":[{"id":"mini-x","mode":"chat","supports_response_schema":true}]})");
  a.chat().script("mini-x", {ModelReply::text(kCopyAnswer), ModelReply::status_code(500)});
  ASSERT_TRUE(run());
  const auto record = get<Discovery>(kDiscoveryKey);
  EXPECT_EQ(record.at, 1741600000);
  // mini-x was already in the list that the first run stored, so it is not new although it is
  // probed for the first time.
  EXPECT_TRUE(record.added.empty());
  EXPECT_EQ(record.removed, std::vector<std::string>{"pa|gpt-4.1"});
}

TEST_F(Discover, ConnectionErrorsAndBusyProviders) {
  connect("pa", a, "{}");
  // Replaces the 200 that connect has just set. With this as the sole connection, the refusal
  // becomes the result of the whole run, and neither the model list nor the discovery record may
  // be written.
  a.set_models(401, "{}");
  const auto before = text(kDiscoveryKey);
  auto only_refused = run();
  ASSERT_FALSE(only_refused);
  EXPECT_EQ(only_refused.error(), Error(Error::CloudKeyRejected));
  EXPECT_EQ(text(kModelsKey), std::nullopt);
  EXPECT_EQ(text(kDiscoveryKey), before);

  connect("pb", b, R"({"data":[{"id":"model-a","mode":"chat"},{"id":"model-b","mode":"chat"},
                               {"id":"model-c","mode":"chat"}]})");
  // Unscripted chat calls get this answer. The 429 for model-a marks the connection as busy, so
  // model-b and model-c are not asked.
  b.chat().fallback(ModelReply::status_code(429));
  // The refused run has reported progress too, and those entries would spoil the count below.
  progress.clear();
  auto view = run();
  ASSERT_TRUE(view) << "a connection error is not reported when models were found";
  EXPECT_EQ(probes_sent(b), std::vector<std::string>{"model-a:copy"}) << "the busy connection's other probes are skipped";
  ASSERT_EQ(progress.size(), 3u);  // two lists and one probe
  EXPECT_EQ(get<Measurements>(kMeasurementsKey).count("pb|model-a"), 0u) << "a busy answer records nothing";
}

TEST_F(Discover, VerifiedStaysTrueAfterALaterFailedProbe) {
  connect("pa", a, R"({"data":[{"id":"gpt-4o","mode":"chat","supports_vision":true,"supports_response_schema":true}]})");
  // The copy probe passes and the vision probe then fails. The success is enough for verified, and
  // the failure still adds to calls.
  a.chat().script("gpt-4o", {ModelReply::text(kCopyAnswer), ModelReply::status_code(500)});
  ASSERT_TRUE(run());
  EXPECT_EQ(get<std::vector<ModelInfo>>(kModelsKey)[0].verified, true);
  EXPECT_EQ(get<Measurements>(kMeasurementsKey).at("pa|gpt-4o").calls, 2u);
}

TEST_F(Discover, MetadataOfTheBuiltInDirectoryFillsBareEntries) {
  const std::string meta_path = "/public/models";
  // nlohmann turns a brace list of pairs that begin with a string into an object, and json::array
  // makes the outer list an array, so this text holds one directory entry.
  host.directory = pjson::value_to_text(json::array(
      {{{"name", "Listed"}, {"endpoint", a.origin() + "/v1"}, {"metadata_url", a.origin() + meta_path}, {"note", ""}}}));
  a.set_document(meta_path, 200,
                 R"({"data":[{"id":"pic-1","mode":"image_generation"},
                             {"id":"arch-1","architecture":{"output_modalities":["text"]},"pricing":{"prompt":"0.000001"}}]})");
  // pic-1 comes without a mode, which is what makes discovery ask for the metadata.
  connect("pa", a, R"({"data":[{"id":"pic-1"},{"id":"chat-1","mode":"chat"}]})");
  ASSERT_TRUE(run());
  EXPECT_EQ(a.chat().count(meta_path), 1u);
  const auto models = get<std::vector<ModelInfo>>(kModelsKey);
  // Metadata completes listed models but adds none: arch-1 appears there alone and stays out.
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].mode, "image_generation");
  for (const auto& call : a.journal())
    if (call.path == meta_path) {
      EXPECT_FALSE(call.header("Authorization")) << "the metadata list is asked without a key";
    }

  connect("pb", b, R"({"data":[{"id":"bare"}]})");
  put_text(kDirectoryKey, pjson::value_to_text(json::array(
                              {{{"name", "Stored"}, {"endpoint", b.origin()}, {"metadata_url", b.origin() + meta_path}}})));
  ASSERT_TRUE(run());
  EXPECT_EQ(b.chat().count(meta_path), 0u) << "only the built-in directory is asked";

  // Earlier runs left requests for the metadata in this journal, so the zero below needs a fresh
  // one.
  a.chat().clear_journal();
  a.set_models(200, R"({"data":[{"id":"chat-1","mode":"chat"}]})");
  ASSERT_TRUE(run());
  EXPECT_EQ(a.chat().count(meta_path), 0u) << "every entry has a mode";
}

TEST_F(Discover, AnthropicConnectionWithoutKey) {
  // The vision flag comes from capabilities.image_input here, as the entry has neither a mode nor
  // supports_vision.
  connect("pa", a, R"({"data":[{"id":"claude-x","capabilities":{"image_input":{"supported":true}}}]})", "anthropic",
          false);
  ASSERT_TRUE(run());
  const auto list = a.journal().front();
  EXPECT_EQ(list.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(list.header("x-api-key"));
  const auto models = get<std::vector<ModelInfo>>(kModelsKey);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(models[0].vision);
  EXPECT_EQ(a.journal().size(), 1u) << "a connection off this PC without a key gets no probe";
}

TEST_F(Discover, NoEnabledConnectionEmptiesTheList) {
  std::vector<ModelInfo> old;
  // All 60 models disappear with the disabled connection, yet the discovery record keeps just 50
  // removed names.
  for (int i = 0; i < 60; ++i) old.push_back(chat_model("p", "m" + std::to_string(i)));
  put(kModelsKey, old);
  put(kFailedKey, std::vector<ModelRef>{{"p", "m1"}});
  put(kProvidersKey, std::vector<Provider>{provider("p", "https://p.example", false)});
  auto view = run();
  ASSERT_TRUE(view);
  EXPECT_EQ(text(kModelsKey), "[]");
  EXPECT_EQ(text(kFailedKey), "[]");
  EXPECT_EQ(get<Discovery>(kDiscoveryKey).removed.size(), 50u);
  EXPECT_TRUE(progress.empty());
}

TEST_F(Discover, AFailingKeyStoreEndsDiscoveryWithoutWrites) {
  connect("pa", a, R"({"data":[]})");
  // Switched off after connect, because connect itself has to store a key.
  store->set_unavailable(true);
  EXPECT_EQ(run().error(), Error(Error::SecretStore));
  EXPECT_EQ(text(kDiscoveryKey), std::nullopt);
}

using View = WorkspaceTest;

TEST_F(View, EmptyAndPinOptions) {
  // Nothing is stored yet, so this fixes the written form of the defaults. rfind with position 0
  // looks at the start of the text alone, and its result 0 means that the text begins with the
  // given part.
  auto empty = cloud_view(*ws, secrets, host).value();
  const std::string written = pjson::to_text(empty);
  EXPECT_EQ(written.rfind(R"({"providers":[],"tasks":{"write":[],"plan":[],"vision":[],"image_generate":[],"image_edit":[]},)", 0),
            0u)
      << written;
  EXPECT_NE(written.find(R"("pinned":{},"discovered":0,)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("discovered_at":null,"added":[],"removed":[],"mode":"cloud",)"), std::string::npos) << written;

  // At a price of 5.0 the model is in the task list for plan but not for write, while options
  // still offers it for write. The edit model shows the same difference for image_edit: options is
  // the wider of the two lists.
  ModelInfo dear = chat_model("p", "dear", 5.0);
  ModelInfo editor;
  editor.provider = "p";
  editor.id = "edit-1";
  editor.mode = "image_generation";
  editor.edit = true;
  put(kModelsKey, std::vector<ModelInfo>{dear, editor});
  // An endpoint that is no URL must not fail the view; the connection is shown with key_saved
  // false.
  Provider odd = provider("p", "not a url");
  odd.api = "anthropic";
  put(kProvidersKey, std::vector<Provider>{odd});
  auto view = cloud_view(*ws, secrets, host).value();
  EXPECT_TRUE(view.tasks[Task::write].empty());
  EXPECT_EQ(view.tasks[Task::plan].size(), 1u);
  EXPECT_EQ(view.options[Task::write].size(), 1u);
  EXPECT_TRUE(view.tasks[Task::image_edit].empty());
  EXPECT_EQ(view.options[Task::image_edit].size(), 1u);
  ASSERT_EQ(view.providers.size(), 1u);
  EXPECT_FALSE(view.providers[0].key_saved);
  EXPECT_EQ(view.providers[0].api, "anthropic");
  // Models are counted by provider id, whatever their mode.
  EXPECT_EQ(view.providers[0].models, 2u);
  EXPECT_EQ(view.mode, "cloud");
}

}  // namespace
}  // namespace models::test
