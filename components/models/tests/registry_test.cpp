#include <gtest/gtest.h>

#include "core/text.hpp"
#include "fixture.hpp"
#include "models/registry.hpp"
#include "models/state.hpp"

namespace models::test {
namespace {

using pelmora::Registry;

using RegistryExchange = WorkspaceTest;

TEST_F(RegistryExchange, TheLocalDocument) {
  std::vector<Provider> ps;
  for (int i = 0; i < 11; ++i) ps.push_back(provider("p" + std::to_string(i), "https://p" + std::to_string(i) + ".example/v1"));
  Provider anthropic = provider("an", "https://x.example");
  anthropic.api = "anthropic";
  ps.insert(ps.begin(), anthropic);
  ps.insert(ps.begin(), provider("off", "https://off.example", false));
  ps.insert(ps.begin(), provider("here", "http://127.0.0.1:8080"));
  ps[3].origin = "pelmora";
  ps[3].name = std::string(70, 'n');
  put(kProvidersKey, ps);
  std::vector<ModelInfo> models;
  for (int i = 0; i < 600; ++i) models.push_back(chat_model("p0", "m" + std::to_string(1000 + i)));
  models.push_back(chat_model("p10", "x-left-out"));
  models.push_back(chat_model("p1", "zbad\x01id"));
  put(kModelsKey, models);
  Measurements m;
  m["p0|m1599"].calls = 2;
  put(kMeasurementsKey, m);
  put(kDiscoveryKey, Discovery{42, {}, {}});

  const Registry r = registry_from_local_state(*ws, host);
  ASSERT_EQ(r.providers.size(), 10u) << "an eleventh eligible connection is left out";
  EXPECT_EQ(r.providers[0].endpoint, "https://p0.example/v1");
  EXPECT_EQ(r.providers[0].origin, "web");
  EXPECT_EQ(core::scalar_count(r.providers[0].name), 60u);
  EXPECT_EQ(r.providers[1].origin, "studio");
  ASSERT_EQ(r.models.size(), 500u);
  EXPECT_EQ(r.models[0].id, "m1599") << "measured models first";
  EXPECT_EQ(r.models[0].calls, 2u);
  EXPECT_EQ(r.models[1].id, "m1000");
  for (const auto& model : r.models) EXPECT_NE(model.id, "x-left-out");
  EXPECT_EQ(r.choices.at("write").endpoint, "https://p0.example/v1");
  EXPECT_EQ(r.discovered_at, 42);
  EXPECT_TRUE(pelmora::is_valid_registry(r));
}

TEST_F(RegistryExchange, TakingOverAPulledDocument) {
  put(kProvidersKey, std::vector<Provider>{provider("mine", "https://mine.example")});
  put(kModelsKey, std::vector<ModelInfo>{chat_model("mine", "local-writer")});
  Registry pulled;
  pulled.providers = {{"Mine again", "https://mine.example/v1", "studio"}, {"Theirs", "https://theirs.example/v1", "web"}};
  pelmora::RegistryModel tm;
  tm.endpoint = "https://theirs.example/v1";
  tm.id = "their-model";
  tm.mode = "chat";
  tm.structured = true;
  tm.calls = 4;
  tm.quality = 0.8;
  pulled.models = {tm};
  pulled.choices["write"] = {"https://theirs.example/v1", "their-model"};
  pulled.choices["plan"] = {"https://theirs.example/v1", "their-model"};
  pulled.choices["vision"] = {"https://nowhere.example", "x"};

  TaskPins choices{{Task::plan, {"mine", "kept"}}};
  std::vector<std::string> added;
  apply_registry_to_local_state(*ws, host, pulled, choices, added);
  const auto providers = load_cloud_providers(*ws);
  ASSERT_EQ(providers.size(), 2u) << "the same endpoint up to a trailing /v1 is not added again";
  const std::string id = "provider-web-" + core::sha256_hex("https://theirs.example").substr(0, 12);
  EXPECT_EQ(providers[1].id, id);
  EXPECT_EQ(providers[1].origin, "pelmora");
  EXPECT_EQ(added, std::vector<std::string>{"Theirs"});
  const auto models = get<std::vector<ModelInfo>>(kModelsKey);
  ASSERT_EQ(models.size(), 2u);
  EXPECT_TRUE(models[1].json);
  EXPECT_EQ(get<Measurements>(kMeasurementsKey)[id + "|their-model"].calls, 4u);
  EXPECT_FALSE(choices.contains(Task::write)) << "this computer ranks write models of its own";
  EXPECT_EQ(choices.at(Task::plan).model, "kept") << "a choice already in the map stays";
  EXPECT_FALSE(choices.contains(Task::vision));
}

TEST(RegistryDiffers, Rules) {
  Registry a;
  a.providers = {{"A", "https://a.example/v1", "studio"}};
  Registry b = a;
  b.models.push_back({});
  EXPECT_FALSE(registry_differs(a, b)) << "models are not compared";
  b.providers[0].endpoint = "https://a.example/";
  EXPECT_FALSE(registry_differs(a, b)) << "endpoints are compared in normal form";
  a.discovered_at = 10;
  EXPECT_TRUE(registry_differs(a, b)) << "the pulled document has no discovery time";
  b.discovered_at = 10;
  EXPECT_FALSE(registry_differs(a, b));
  b.discovered_at = 9;
  EXPECT_TRUE(registry_differs(a, b));
  b.discovered_at = 11;
  b.choices["write"] = {"https://a.example/v1", "m"};
  EXPECT_TRUE(registry_differs(a, b));
}

}  // namespace
}  // namespace models::test
