// The day scene, the scene choice, the desk companion and the secretary's summary.

#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/home_records.hpp"

namespace {

using nlohmann::json;
using namespace answer_fixture;
using pelmora::ClientErrorKind;

TEST(HomeRecords, TodayScene) {
  EXPECT_EQ(pjson::to_text(*pelmora::read_today_scene(tree(R"({"waiting_customer":4})"))),
            R"({"greeting":{"part":"day","first":false,"gone_days":null},"scene":"daily","moments":[],"unread":0,)"
            R"("notices":[],"waiting_customer":0,"brands":[]})");
  EXPECT_EQ(pelmora::read_today_scene(json::array()).error(), ClientErrorKind::InvalidResponse);

  struct Row {
    const char* greeting;
    const char* want;
  } greetings[] = {
      {R"({"part":"morning","first":true,"gone_days":0})", R"({"part":"morning","first":true,"gone_days":0})"},
      {R"({"part":"afternoon","gone_days":-1})", R"({"part":"day","first":false,"gone_days":null})"},
      {R"({"part":"Night","gone_days":2.5,"first":1})", R"({"part":"day","first":false,"gone_days":null})"},
      {R"({"part":"night\u0000","gone_days":12})", R"({"part":"night","first":false,"gone_days":12})"},
  };
  for (const auto& g : greetings)
    EXPECT_EQ(pjson::to_text(pelmora::read_today_scene(tree(std::string(R"({"greeting":)") + g.greeting + "}"))->greeting),
              g.want)
        << g.greeting;

  json notices = objects(6, json{{"title", "no id"}});
  for (int i = 0; i < 4; ++i) notices.push_back(json{{"id", "n" + std::to_string(i)}});
  auto scene = pelmora::read_today_scene(json{{"scene", "Important"},
                                              {"moments", objects(50, json{{"id", "m"}})},
                                              {"notices", notices},
                                              {"tickets", json{{"waiting_customer", 3}}},
                                              {"unread", 7}});
  EXPECT_EQ(scene->scene, "daily");
  EXPECT_EQ(scene->moments.size(), 20u);
  ASSERT_EQ(scene->notices.size(), 4u);
  EXPECT_EQ(scene->notices[0].id, "n0");
  EXPECT_EQ(scene->waiting_customer, 3);
  EXPECT_EQ(scene->unread, 7);
  EXPECT_EQ(pelmora::read_today_scene(json{{"scene", "important"}})->scene, "important");
}

TEST(HomeRecords, ChoiceAndCompanion) {
  EXPECT_EQ(pjson::to_text(*pelmora::read_scene_choice(tree(R"({"scene":"never","choices":["daily","weekly",3,"never","daily"]})"))),
            R"({"scene":"never","choices":["daily","never","daily"]})");

  EXPECT_EQ(pjson::to_text(*pelmora::read_pet_settings(json::object())),
            R"({"on":true,"look":"fox","name":"","corner":"bottom-start","collapsed":false,"looks":[],"corners":[]})");
  auto pet = pelmora::read_pet_settings(tree(
      R"({"on":false,"look":"cat","corner":"middle","looks":["fox","Fox","cat"],"corners":["top-end","top-end","left"],)"
      R"("name":"\t  \u200fروباه کوچک\u00a0 من   ","collapsed":true})"));
  EXPECT_EQ(pjson::to_text(*pet),
            R"({"on":false,"look":"fox","name":"روباه کوچک من","corner":"bottom-start","collapsed":true,"looks":["fox"],)"
            R"("corners":["top-end","top-end"]})");
  EXPECT_EQ(pelmora::read_pet_settings(json{{"name", std::string(30, 'a')}})->name, std::string(24, 'a'));
  EXPECT_EQ(pelmora::read_pet_settings(json{{"on", 0}, {"corner", "top-start"}})->corner, "top-start");
  EXPECT_TRUE(pelmora::read_pet_settings(json{{"on", 0}})->on);

  EXPECT_EQ(pelmora::clean_display_name("\t  \u200Fabc   "), "abc");
  EXPECT_EQ(pelmora::clean_display_name(" a\u2066b \u00a0 c\u0085d "), "ab c d");
  EXPECT_EQ(pelmora::normalise_display_chars("a\tb\u0001c\u202Ed"), "a bcd");

  const json important = "important";
  const json capital = "Important";
  EXPECT_EQ(pelmora::scene_value(&important), "important");
  EXPECT_EQ(pelmora::scene_value(&capital), "daily");
  EXPECT_EQ(pelmora::scene_value(nullptr), "daily");
  const std::string_view corners[] = {"a", "b"};
  const json b = "b\u0001";
  EXPECT_EQ(pelmora::json_choice_or(&b, corners, "z"), "b");
  EXPECT_EQ(pelmora::json_choice_or(nullptr, corners, "z"), "z");
}

TEST(HomeRecords, SecretarySummary) {
  auto s = pelmora::read_secretary_summary(tree(
      R"({"unread":2,"waiting_customer":5,"tickets":{"waiting_customer":9},)"
      R"("moments":[{"kind":"task-due","level":"aaaaaaaaaaaaaa","priority":"high","state":"new","title":"کار امروز"},"x"],)"
      R"("notices":[{"title":"T","severity":"warn","category":"billing"}],)"
      R"("brands":[{"id":"b-1","name":"برند","status":"grace","days_left":2,"used_pct":90},{"name":"no id"}]})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(pjson::to_text(*s),
            R"({"unread":2,"waiting_customer":5,"moments":[{"kind":"","level":"","priority":"high","state":"new","title":"کار امروز"}],)"
            R"("notices":[{"title":"T","severity":"warn","category":"billing"}],)"
            R"("brands":[{"id":"b-1","name":"برند","plan":"","status":"grace","days_left":2,"posts_next_7_days":0}]})");

  auto many = pelmora::read_secretary_summary(
      json{{"moments", objects(30, json::object())}, {"notices", objects(8, json::object())}});
  EXPECT_EQ(many->moments.size(), 20u);
  EXPECT_EQ(many->notices.size(), 5u);
  EXPECT_EQ(pjson::to_text(pelmora::DaySummary{}), R"({"unread":0,"waiting_customer":0,"moments":[],"notices":[],"brands":[]})");
}

}  // namespace
