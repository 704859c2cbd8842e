#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/state.hpp"
#include "fixture.hpp"

namespace models::test {
namespace {

using nlohmann::json;

json tree(std::string_view text) { return pjson::parse_value(text).value(); }

TEST(ModelInfoFromEntry, Table) {
  const struct {
    const char* entry;
    const char* want;  // the ModelInfo as JSON text, or "" for no model
  } cases[] = {
      {R"({"id":"  gpt-image-1 "})",
       R"({"provider":"p","id":"gpt-image-1","mode":"image_generation","vision":false,"json":false,"generate":true,"edit":true,"transparent":true,"price_in":null,"price_out":null,"per_image":null,"deprecated":false,"verified":null})"},
      {R"({"id":"text-embedding-3"})", ""},
      {R"({"id":"whisper-1","mode":"chat"})", ""},
      {R"({"id":"m","mode":"completion"})", ""},
      {R"({"id":"m","mode":"chat","supported_endpoints":["/v1/responses"]})", ""},
      {R"({"id":"mystery-7"})",
       R"({"provider":"p","id":"mystery-7","mode":"chat","vision":false,"json":true,"generate":false,"edit":false,"transparent":false,"price_in":null,"price_out":null,"per_image":null,"deprecated":false,"verified":null})"},
      {R"({"id":"mystery-7","supports_vision":false})",
       R"({"provider":"p","id":"mystery-7","mode":"chat","vision":false,"json":false,"generate":false,"edit":false,"transparent":false,"price_in":null,"price_out":null,"per_image":null,"deprecated":false,"verified":null})"},
      {R"({"id":"claude-x","supports_vision":"yes","supported_endpoints":["/v1/chat/completions"],"pricing":{"input":3,"output":15.5}})",
       R"({"provider":"p","id":"claude-x","mode":"chat","vision":true,"json":true,"generate":false,"edit":false,"transparent":false,"price_in":3.0,"price_out":15.5,"per_image":null,"deprecated":false,"verified":null})"},
      {R"({"id":"flux-pro","supported_endpoints":["/v1/images/edits"],"output_cost_per_image":0.04})",
       R"({"provider":"p","id":"flux-pro","mode":"image_generation","vision":false,"json":false,"generate":false,"edit":true,"transparent":false,"price_in":null,"price_out":null,"per_image":0.04,"deprecated":false,"verified":null})"},
      {R"({"id":"old","deprecation_date":"2025-03-10"})", "deprecated"},
      {R"({"id":"old","deprecation_date":"2025-03-11"})", "current"},
      {R"({"id":5})", ""},
      {R"(["gpt-4o"])", ""},
  };
  for (const auto& c : cases) {
    auto m = model_info_from_entry("p", tree(c.entry), "2025-03-10");
    const std::string want = c.want;
    if (want.empty()) {
      EXPECT_FALSE(m) << c.entry;
    } else if (want == "deprecated" || want == "current") {
      ASSERT_TRUE(m) << c.entry;
      EXPECT_EQ(m->deprecated, want == "deprecated") << c.entry;
    } else {
      ASSERT_TRUE(m) << c.entry;
      EXPECT_EQ(pjson::to_text(*m), want) << c.entry;
    }
  }
  EXPECT_TRUE(model_info_from_entry("p", json{{"id", std::string(200, 'a')}}, "2025-01-01"));
  EXPECT_FALSE(model_info_from_entry("p", json{{"id", std::string(201, 'a')}}, "2025-01-01"));
}

TEST(MergeModelList, KeepsOneModelPerMatchKey) {
  const auto ids = [](std::vector<std::string> in) {
    std::vector<ModelInfo> models;
    for (auto& id : in) models.push_back(chat_model("p", id));
    std::vector<std::string> out;
    for (auto& m : merge_model_list(models)) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(model_match_key(" GPT-4.1 (preview)* "), "gpt-4-1");
  EXPECT_EQ(ids({"GPT-4o*", "b", "gpt-4o"}), (std::vector<std::string>{"gpt-4o", "b"}));
  EXPECT_EQ(ids({"gpt-4o", "GPT-4o*"}), (std::vector<std::string>{"gpt-4o"}));
  EXPECT_EQ(ids({"gpt-4.1", "GPT-4.1"}), (std::vector<std::string>{"gpt-4.1"})) << "neither is the key itself";
}

TEST(VendorFamily, Table) {
  EXPECT_EQ(model_vendor_family("Claude-3"), VendorFamily::anthropic);
  EXPECT_EQ(model_vendor_family("anthropic.claude"), VendorFamily::anthropic);
  EXPECT_EQ(model_vendor_family("o3-mini"), VendorFamily::openai);
  EXPECT_EQ(model_vendor_family("gemini-2"), VendorFamily::google);
  EXPECT_EQ(model_vendor_family("GLM-4"), VendorFamily::open_weight);
  EXPECT_EQ(model_vendor_family("llama"), VendorFamily::other);
}

using ProviderState = WorkspaceTest;

TEST_F(ProviderState, DerivedConnectionAndNames) {
  EXPECT_TRUE(load_cloud_providers(*ws).empty());
  put(kCloudModelKey, CloudModel{"https://api.avalai.ir/v1/", "m", "cloud"});
  put_text(kProvidersKey, "[]");
  auto derived = load_cloud_providers(*ws);
  ASSERT_EQ(derived.size(), 1u);
  EXPECT_EQ(derived[0].id, "provider-1");
  EXPECT_EQ(derived[0].name, "AvalAI");
  EXPECT_EQ(derived[0].endpoint, "https://api.avalai.ir/v1/");
  EXPECT_TRUE(derived[0].enabled);
  EXPECT_EQ(provider_name_from_host("https://api.example.com"), "api.example.com");
  EXPECT_EQ(provider_name_from_host("no url"), "ارائه‌دهنده");

  put_text(kProvidersKey, R"([{"id":"a","name":"A","endpoint":"https://a.example/v1","enabled":false}])");
  auto stored = load_cloud_providers(*ws);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0].enabled);
  EXPECT_EQ(provider_id_for_endpoint(*ws, "https://a.example"), "a");
  EXPECT_EQ(provider_id_for_endpoint(*ws, "https://b.example"), std::nullopt);
}

TEST_F(ProviderState, RecordFailureWritesOnce) {
  record_failure(*ws, {"p", "m"});
  record_failure(*ws, {"p", "m"});
  record_failure(*ws, {"p", "n"});
  EXPECT_EQ(text(kFailedKey), R"([{"provider":"p","model":"m"},{"provider":"p","model":"n"}])");
}

TEST_F(ProviderState, DiscoveryDue) {
  const std::int64_t now = 1'000'000;
  put(kProvidersKey, std::vector<Provider>{provider("a", "https://a.example", false)});
  EXPECT_FALSE(discovery_due(*ws, now)) << "only disabled connections";
  put(kProvidersKey, std::vector<Provider>{provider("a", "https://a.example")});
  EXPECT_TRUE(discovery_due(*ws, now)) << "never discovered";
  put(kDiscoveryKey, Discovery{now - 86400, {}, {}});
  EXPECT_FALSE(discovery_due(*ws, now));
  put(kDiscoveryKey, Discovery{now - 86401, {}, {}});
  EXPECT_TRUE(discovery_due(*ws, now));
  put_text(kDiscoveryKey, "null");
  EXPECT_TRUE(discovery_due(*ws, now));
}

TEST(Records, ReadDefaultsAndWrittenForms) {
  auto p = pjson::from_text<Provider>(R"({"id":"a","name":"A","endpoint":"e","extra":1})").value();
  EXPECT_TRUE(p.enabled);
  EXPECT_FALSE(p.shared);
  auto view = pjson::from_text<SyncView>(R"({"owner":true,"roles":[],"stopped":[],"added":[],"registry_written":false})");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->changed_here.empty());
  EXPECT_FALSE(pjson::from_text<SyncView>(R"({"owner":true,"roles":[],"added":[],"registry_written":false})"));
  EXPECT_FALSE(pjson::from_text<RoleRow>(R"({"role":"r","task":"image","model":"m","endpoint":"e","source":"web","healthy":true})"));
  EXPECT_EQ(pjson::to_text(SyncView{}),
            R"({"at":null,"owner":false,"error":null,"roles":[],"stopped":[],"added":[],"registry_revision":null,"registry_written":false,"changed_here":[],"notices":[]})");
  EXPECT_EQ(pjson::to_text(Links{{"b", Link{}}, {"a", Link{}}}).substr(0, 6), R"({"a":{)");
  EXPECT_FALSE(pjson::from_text<Link>(R"({"connection":"c","revision":1,"provider":"p","model":"m","endpoint":"e"})"));
  auto dir = pjson::from_text<DirectoryEntry>(R"({"name":"N","endpoint":"https://e.example"})").value();
  EXPECT_EQ(pjson::to_text(dir), R"({"name":"N","endpoint":"https://e.example","metadata_url":null,"note":"","api":""})");
  EXPECT_EQ(pjson::from_text<CloudModel>("[\"e\",\"m\"]").value().preference, "cloud");
  Measure nan_success;
  nan_success.success = std::nan("");
  EXPECT_EQ(pjson::to_text(nan_success), R"({"latency_ms":null,"success":null,"calls":0,"quality":null,"quality_at":null})");
  EXPECT_EQ(pjson::from_text<Measure>(pjson::to_text(nan_success)).value(), Measure{}) << "a null success reads as none";
  EXPECT_EQ(pjson::from_text<Measure>(R"({"calls":0})").value(), Measure{});
  auto no_calls = pjson::from_text<Measure>(R"({"latency_ms":5.0,"success":1.0})");
  ASSERT_FALSE(no_calls);
  EXPECT_EQ(no_calls.error().message(), "missing field `calls`");
  TaskPins pins{{Task::image_edit, {"p", "e"}}, {Task::write, {"p", "w"}}};
  EXPECT_EQ(pjson::to_text(pins), R"({"write":{"provider":"p","model":"w"},"image_edit":{"provider":"p","model":"e"}})");
}

}  // namespace
}  // namespace models::test
