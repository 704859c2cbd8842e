#include <gtest/gtest.h>

#include <string>

#include "json/value.hpp"
#include "pelmora/model_records.hpp"

namespace {

using nlohmann::json;
using namespace pelmora;

json tree(std::string_view text) { return pjson::parse_value(text).value(); }

json connection(json changes = json::object()) {
  json c = {{"id", "conn-1"},        {"name", "studio.copywriter"}, {"mode", "byok"},
            {"endpoint", "https://api.example.com/v1"}, {"model_id", "gpt-4.1-mini"},
            {"revision", 3},         {"capabilities", {{"copywriter", true}, {"analyst", true}}},
            {"status", "active"},    {"health_status", "closed"}};
  for (auto& [k, v] : changes.items()) {
    if (v.is_null())
      c.erase(k);
    else
      c[k] = v;
  }
  return c;
}

TEST(ModelConnection, ReadsEachMemberByItsRule) {
  auto c = read_model_connection(connection());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, "conn-1");
  EXPECT_EQ(c->roles, (std::vector<std::string>{"copywriter", "analyst"}));  // capability order
  EXPECT_EQ(c->revision, 3u);
  EXPECT_TRUE(c->active);
  EXPECT_TRUE(c->healthy);

  auto odd = read_model_connection(connection({{"capabilities", {{"writer", true}, {"analyst", true}, {"reviewer", 1}}},
                                               {"status", "disabled"}, {"health_status", nullptr}}));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->roles, std::vector<std::string>{"analyst"});
  EXPECT_FALSE(odd->active);
  EXPECT_FALSE(odd->healthy);
}

TEST(ModelConnection, RefusedItems) {
  const struct {
    const char* why;
    json changes;
  } cases[] = {
      {"revision above the range", {{"revision", 2147483648LL}}},
      {"negative revision", {{"revision", -1}}},
      {"revision written as a float", {{"revision", tree("3.0")}}},
      {"revision zero", {{"revision", 0}}},
      {"mode in another case", {{"mode", "Local"}}},
      {"http endpoint for byok", {{"endpoint", "http://127.0.0.1:8080"}}},
      {"endpoint with a query", {{"endpoint", "https://api.example.com/v1?x=1"}}},
      {"name with a space", {{"name", "studio copywriter"}}},
      {"model id of 101 characters", {{"model_id", std::string(101, 'm')}}},
      {"model id with a slash", {{"model_id", "openai/gpt-4o"}}},
      {"id \"..\"", {{"id", ".."}}},
      {"capabilities not an object", {{"capabilities", json::array()}}},
      {"no capabilities", {{"capabilities", nullptr}}},
      {"endpoint not a string", {{"endpoint", 5}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_model_connection(connection(c.changes))) << c.why;

  auto local = read_model_connection(connection({{"mode", "local"}, {"endpoint", "http://127.0.0.1:8080"}}));
  EXPECT_TRUE(local) << "http passes for a local connection";
}

TEST(ModelConnection, ListKeepsTheItemsThatRead) {
  json items = json::array({connection({{"id", "a"}}), 7, connection({{"mode", "x"}}), connection({{"id", "b"}})});
  auto kept = filter_valid_connections(items.get_ref<const json::array_t&>());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "a");
  EXPECT_EQ(kept[1].id, "b");
}

TEST(ConnectionRequest, Check) {
  const ConnectionRequest good{"studio.copywriter", "https://api.example.com/v1", "gpt-4.1", "copywriter", "sk-123"};
  EXPECT_TRUE(is_valid_connection_request(good));
  auto with = [&](auto change) {
    ConnectionRequest r = good;
    change(r);
    return is_valid_connection_request(r);
  };
  EXPECT_FALSE(with([](auto& r) { r.secret = "sk-1\n23"; }));
  EXPECT_FALSE(with([](auto& r) { r.secret = ""; }));
  EXPECT_FALSE(with([](auto& r) { r.secret = std::string(8193, 'k'); }));
  EXPECT_TRUE(with([](auto& r) { r.secret = std::string(8192, 'k'); }));
  EXPECT_FALSE(with([](auto& r) { r.name = "studio copywriter"; }));
  EXPECT_FALSE(with([](auto& r) { r.role = "writer"; }));
  EXPECT_FALSE(with([](auto& r) { r.endpoint = "http://api.example.com"; }));
}

Registry one_provider() {
  Registry r;
  r.providers.push_back({"OpenAI", "https://api.openai.example/v1", "studio"});
  RegistryModel m;
  m.endpoint = "https://api.openai.example/v1";
  m.id = "gpt-4.1";
  m.mode = "chat";
  r.models.push_back(m);
  r.choices["write"] = {"https://api.openai.example/v1", "gpt-4.1"};
  return r;
}

TEST(Registry, Validity) {
  EXPECT_TRUE(is_valid_registry(one_provider()));
  EXPECT_TRUE(is_valid_registry(Registry{})) << "no providers, no models, no choices";
  auto broken = [](auto change) {
    Registry r = one_provider();
    change(r);
    return is_valid_registry(r);
  };
  EXPECT_FALSE(broken([](Registry& r) { r.version = 2; }));
  EXPECT_FALSE(broken([](Registry& r) { r.providers[0].endpoint = "http://api.openai.example/v1"; }));
  EXPECT_FALSE(broken([](Registry& r) { r.models[0].endpoint = "https://other.example"; }));
  EXPECT_FALSE(broken([](Registry& r) { r.choices["plan"] = {"https://other.example", "x"}; }));
  EXPECT_FALSE(broken([](Registry& r) { r.providers[0].name = std::string(61, 'n'); }));
  EXPECT_TRUE(broken([](Registry& r) { r.providers[0].name = std::string(60, 'n'); }));
  EXPECT_FALSE(broken([](Registry& r) { r.models[0].id = "a\x7f"; }));
  EXPECT_FALSE(broken([](Registry& r) { r.providers.resize(11, r.providers[0]); }));
  EXPECT_FALSE(broken([](Registry& r) { r.models.resize(501, r.models[0]); }));
  EXPECT_FALSE(broken([](Registry& r) { r.providers.clear(); })) << "models without providers";
}

TEST(Registry, ReadAndPushedTree) {
  auto read = pjson::from_value<Registry>(tree(R"({"version":1,"providers":[],"models":[],"choices":{},"x":1})"));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->discovered_at);
  EXPECT_FALSE(pjson::from_value<Registry>(tree(R"({"version":256,"providers":[],"models":[],"choices":{}})")));
  EXPECT_FALSE(pjson::from_value<Registry>(tree(R"({"version":1,"providers":[],"models":[],"choices":[]})")));
  auto choice = pjson::from_value<Registry>(
      tree(R"({"version":1,"providers":[],"models":[],"choices":{"write":["https://e.example","m"]}})"));
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->choices.at("write").model, "m");

  Registry r = one_provider();
  r.models[0].price_in = std::numeric_limits<double>::infinity();
  const std::string text = pjson::value_to_text(registry_to_json(r));
  EXPECT_EQ(text.find("{\"choices\""), 0u) << text;
  EXPECT_NE(text.find("\"calls\":0,\"edit\":false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"price_in\":null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"discovered_at\":null"), std::string::npos) << text;
}

}  // namespace
