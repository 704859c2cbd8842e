// The day scene's entries, the notice order and the team document kinds.

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "answer_fixture.hpp"
#include "pelmora/scene_records.hpp"

namespace {

using nlohmann::json;
using answer_fixture::as_text;
using answer_fixture::tree;

TEST(SceneEntries, BrandsMomentsNotices) {
  struct Row {
    std::string (*read)(std::string_view);
    std::string entry;
    std::string want;
  } rows[] = {
      {&as_text<pelmora::SceneBrand>, R"({"id":"b-1"})",
       R"({"id":"b-1","name":"","plan":"","status":"","days_left":null,"used_pct":null,"posts_next_7_days":0,"accounts":0})"},
      {&as_text<pelmora::SceneBrand>, R"({"id":"b","status":"grace_2","used_pct":250,"days_left":12,"posts_next_7_days":-4,"accounts":3.0})",
       R"({"id":"b","name":"","plan":"","status":"grace_2","days_left":12,"used_pct":100,"posts_next_7_days":0,"accounts":0})"},
      {&as_text<pelmora::SceneBrand>, R"({"id":"b","status":"a-b","used_pct":-5,"days_left":-3})",
       R"({"id":"b","name":"","plan":"","status":"","days_left":null,"used_pct":0,"posts_next_7_days":0,"accounts":0})"},
      {&as_text<pelmora::SceneBrand>, R"({"id":"b","status":"aaaaaaaaaaaaaaaaa","used_pct":42.5})",
       R"({"id":"b","name":"","plan":"","status":"","days_left":null,"used_pct":null,"posts_next_7_days":0,"accounts":0})"},
      {&as_text<pelmora::SceneBrand>, R"({"id":".."})", "refused"},
      {&as_text<pelmora::SceneBrand>, R"({"id":""})", "refused"},
      {&as_text<pelmora::SceneBrand>, R"({"id":"a b"})", "refused"},
      {&as_text<pelmora::SceneBrand>, R"({"id":7})", "refused"},
      {&as_text<pelmora::SceneBrand>, R"({"id":")" + std::string(101, 'a') + R"("})", "refused"},  // never cut
      {&as_text<pelmora::SceneMoment>, R"({"id":"m","business_id":"a b","route":"/tasks?x","created":-1})",
       R"({"id":"m","kind":"","level":"","business_id":"","title":"","body":"","route":"","priority":"","state":"","created":0.0})"},
      {&as_text<pelmora::SceneMoment>, R"({"id":"m","route":"/tasks/new","created":1700000000})",
       R"({"id":"m","kind":"","level":"","business_id":"","title":"","body":"","route":"/tasks/new","priority":"","state":"","created":1700000000.0})"},
      {&as_text<pelmora::SceneNotice>, R"({"id":"n","short":"s","severity":"warn","link":"https://x"})",
       R"({"id":"n","title":"","body":"","short":"s","severity":"warn","category":"","link":"","created":0.0})"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.read(r.entry), r.want) << r.entry;

  json moments = json::array({"x", nullptr});
  for (int i = 0; i < 40; ++i) moments.push_back(json::object());
  for (int i = 0; i < 10; ++i) moments.push_back(json{{"id", "m" + std::to_string(i)}});
  EXPECT_TRUE(pjson::from_answer_with<std::vector<pelmora::SceneMoment>>(pcr::moments, &moments)->empty());
  json notices = json::array();
  for (int i = 0; i < 12; ++i) notices.push_back(json{{"id", "n" + std::to_string(i)}});
  EXPECT_EQ(pjson::from_answer_with<std::vector<pelmora::SceneNotice>>(pcr::notices, &notices)->size(), 5u);

  // Each list looks at its first objects only (refused ones count) and keeps a few of them.
  const auto objects = [](int refused, int valid) {
    json list = json::array({1, "x"});
    for (int i = 0; i < refused; ++i) list.push_back(json{{"id", ".."}});
    for (int i = 0; i < valid; ++i) list.push_back(json{{"id", "e" + std::to_string(i)}});
    return list;
  };
  const json many = objects(0, 50), late_brands = objects(40, 1), late_notices = objects(10, 1), early = objects(39, 1);
  EXPECT_EQ(pjson::from_answer_with<std::vector<pelmora::SceneBrand>>(pcr::brand_cards, &many)->size(), 20u);
  EXPECT_EQ(pjson::from_answer_with<std::vector<pelmora::SummaryBrand>>(pcr::brand_cards, &many)->size(), 20u);
  EXPECT_EQ(pjson::from_answer_with<std::vector<pelmora::SceneMoment>>(pcr::moments, &many)->size(), 20u);
  EXPECT_TRUE(pjson::from_answer_with<std::vector<pelmora::SceneBrand>>(pcr::brand_cards, &late_brands)->empty());
  EXPECT_EQ(pjson::from_answer_with<std::vector<pelmora::SceneBrand>>(pcr::brand_cards, &early)->size(), 1u);
  EXPECT_TRUE(pjson::from_answer_with<std::vector<pelmora::SceneNotice>>(pcr::notices, &late_notices)->empty());
}

TEST(SceneEntries, NoticeOrderAndDocumentKinds) {
  std::vector<pelmora::SceneNotice> n(6);
  const std::pair<const char*, double> given[] = {{"info", 5}, {"critical", 1}, {"warn", 9}, {"critical", 3}, {"warn", 9}, {"", -0.0}};
  for (std::size_t i = 0; i < n.size(); ++i) {
    n[i].id = std::to_string(i);
    n[i].severity = given[i].first;
    n[i].created = given[i].second;
  }
  pelmora::order_notices(n);
  std::string order;
  for (const auto& x : n) order += x.id;
  EXPECT_EQ(order, "312405");  // critical 3, critical 1, warn 9 twice in answer order, info 5, then -0

  for (const char* kind : {"recipe", "product", "profile"}) EXPECT_TRUE(pelmora::is_team_document_kind(kind));
  for (const char* kind : {"Recipe", "recipes", "product ", ""}) EXPECT_FALSE(pelmora::is_team_document_kind(kind));
}

}  // namespace
