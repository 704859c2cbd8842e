// For the same input, the text reader and the value reader over parse_value agree, except where
// the sources are meant to differ (key order, repeated keys, surplus array elements, a plain enum
// of the wrong kind, nesting). Each document below is mutated at every value position.

#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"

namespace {

using json = nlohmann::json;

// Every copy of `doc` with one value (at any depth) replaced by one of `replacements`.
void mutate(const json& doc, const std::vector<json>& replacements, std::vector<json>& out) {
  std::function<void(json&, const json::json_pointer&)> walk = [&](json& node, const json::json_pointer& at) {
    for (const auto& r : replacements) {
      json copy = doc;
      copy[at] = r;
      out.push_back(std::move(copy));
    }
    if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) walk(node[i], at / i);
    } else if (node.is_object()) {
      for (auto& [k, v] : node.items()) walk(v, at / k);
    }
  };
  json root = doc;
  walk(root, json::json_pointer());
}

template <class T>
void agree(const json& doc, const std::function<bool(const std::string& text_msg, const std::string& value_msg)>& allowed) {
  const std::vector<json> replacements = {nullptr, true, 7, -7, 300, 1.5, -0.0, "s", "auto", json::array(),
                                          json::object(), json::array({1, "x"}), json::object({{"id", 1}})};
  std::vector<json> cases;
  mutate(doc, replacements, cases);
  int compared = 0;
  for (const auto& c : cases) {
    // Written with sorted keys, so the written order and the key order are the same.
    const std::string text = pjson::value_to_text(c);
    auto tree = pjson::parse_value(text);
    ASSERT_TRUE(tree) << text;
    auto t = pjson::from_text<T>(text);
    auto v = pjson::from_value<T>(*tree);
    ASSERT_EQ(t.has_value(), v.has_value()) << text << "\n text: " << (t ? "ok" : t.error().text())
                                            << "\n value: " << (v ? "ok" : v.error().text());
    if (t) {
      EXPECT_EQ(pjson::to_text(*t), pjson::to_text(*v)) << text;
      continue;
    }
    EXPECT_TRUE(t.error().has_position()) << text;
    EXPECT_FALSE(v.error().has_position()) << text;
    if (t.error().message() != v.error().message()) {
      EXPECT_TRUE(allowed(t.error().message(), v.error().message()))
          << text << "\n text: " << t.error().text() << "\n value: " << v.error().text();
    } else {
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

bool no_difference(const std::string&, const std::string&) { return false; }

// A plain enum given something other than a string or a one-member object.
bool enum_kind(const std::string& text_msg, const std::string& value_msg) {
  return text_msg == "expected value" && (value_msg.find(", expected string or map") != std::string::npos ||
                                          value_msg == "invalid value: map, expected map with a single key");
}

TEST(CrossSource, NestedRecordsListsMapsAndAny) {
  const json doc = json::parse(
      R"({"address":"formal","extra":{"k":[1,2]},"grades":{"a":{"brightness":1,"contrast":2,"saturation":3,"warmth":4},"b":[1,2]},)"
      R"("grid":[[1,-2],[]],"name":"n","pairs":[{"a":"x","b":"y"},["p","q"]]})");
  agree<fx::Nest>(doc, enum_kind);
}

TEST(CrossSource, RecordsInArrayForm) {
  agree<fx::Account>(json::array({"a", "p", "l", true}), no_difference);
  agree<fx::Trio>(json::array({"a", 1}), no_difference);
  agree<fx::Numbers>(json::object({{"f32", 1}, {"f64", 2.5}, {"i32", -3}, {"i8", 4}, {"u16", 5}, {"u64", 6}, {"u8", 7}}),
                     no_difference);
}

TEST(CrossSource, EnumsAndOptionals) {
  agree<fx::Placement>(json::object({{"corner", "auto"}, {"margin_pct", 1}, {"width_pct", 2}}), enum_kind);
  agree<fx::Placement>(json::array({json::object({{"top_left", nullptr}}), 1, 2}), enum_kind);
  agree<fx::Opt>(json::object({{"x", 3}, {"y", 4}}), no_difference);
}

}  // namespace
