// The shared member rules of cloud answers: ids, routes, slugs, safe ids, the bounded lists and maps.

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "pelmora/cloud_rules.hpp"

namespace {

using nlohmann::json;
namespace rules = pelmora::rules;

// The member read by `rule` into M, written as JSON, or "fail".
template <class M>
std::string read(const pjson::AnswerRule& rule, std::string_view input) {
  const json v = *pjson::parse_value(input);
  auto r = pjson::from_answer_with<M>(rule, &v);
  if (!r) return "fail";
  if constexpr (std::is_same_v<M, std::string>) return *r;
  else return pjson::to_text(*r);
}

TEST(CloudRules, Texts) {
  using S = std::string;
  struct Row {
    const pjson::AnswerRule* rule;
    const char* input;
    const char* want;
  } rows[] = {
      {&rules::cloud_id, R"("ab-1")", "ab-1"},
      {&rules::cloud_id, R"("..")", "fail"},
      {&rules::cloud_id, "12", "fail"},
      {&rules::cloud_id, R"("a/b")", "fail"},
      {&rules::route, R"("/")", "/"},
      {&rules::route, R"("/tasks/new_1")", "/tasks/new_1"},
      {&rules::route, R"("//x")", "fail"},
      {&rules::route, R"("/a b")", "fail"},
      {&rules::route, R"("/a?b")", "fail"},
      {&rules::route, R"("tasks")", "fail"},
      {&rules::route, R"("")", "fail"},
      {&rules::slug, R"("cfo.level-2_x")", "cfo.level-2_x"},
      {&rules::slug, R"("Cfo")", "fail"},
      {&rules::slug, R"("2x")", "fail"},
      {&rules::identifier<12>, R"("warn_1")", "warn_1"},
      {&rules::identifier<4>, R"("level")", "fail"},   // 5 bytes: over the bound
      {&rules::identifier<12>, R"("a-b")", "fail"},
      {&rules::safe_id<30>, R"("ab c/d:e")", "abcd:e"},
      {&rules::safe_id<5>, R"("سلامتیabc")", ""},         // the bound is spent before the filter
      {&rules::safe_id<5>, "\"a\\tbc\\nd\"", "abcd"},         // a tab does not count, a line feed does
      {&rules::code_token, R"("e-mail.x_1")", "e-mail.x_1"},
      {&rules::code_token, R"("ai:x")", "fail"},
      {&rules::first<3>, R"("a\tbcd")", "a\tb"},
  };
  for (const auto& r : rows) EXPECT_EQ(read<S>(*r.rule, r.input), r.want) << r.input;
  EXPECT_EQ(read<std::string>(rules::cloud_id, '"' + std::string(100, 'a') + '"').size(), 100u);
  EXPECT_EQ(read<std::string>(rules::cloud_id, '"' + std::string(101, 'a') + '"'), "fail");
  EXPECT_EQ(read<std::string>(rules::route, "\"/" + std::string(120, 'a') + '"'), "fail");
  EXPECT_EQ(pelmora::safe_characters("سلام a b"), "ab");
  const json twelve = 12;
  EXPECT_EQ(pelmora::json_safe_id(&twelve, 30), "");
  EXPECT_EQ(pelmora::json_safe_id(nullptr, 30), "");
  const json mixed = "ab c/d:e";
  EXPECT_EQ(pelmora::json_safe_id(&mixed, 30), "abcd:e");
}

TEST(CloudRules, Numbers) {
  struct Row {
    const pjson::AnswerRule* rule;
    const char* input;
    const char* want;
  } rows[] = {
      {&rules::count, "7", "7"},      {&rules::count, "7.5", "fail"}, {&rules::count, "-7", "fail"},
      {&rules::count, R"("7")", "fail"}, {&rules::count, "18446744073709551615", "fail"},
      {&rules::signed_int, "-4", "-4"}, {&rules::signed_int, "1.5", "fail"},
      {&rules::count_up_to<6>, "9", "6"},
  };
  for (const auto& r : rows) EXPECT_EQ(read<std::int64_t>(*r.rule, r.input), r.want) << r.input;
  EXPECT_EQ(read<std::optional<double>>(rules::time, "0"), "fail");
  EXPECT_EQ(read<bool>(rules::truthy, "-1"), "true");
}

TEST(CloudRules, Lists) {
  using L = std::vector<std::string>;
  struct Row {
    const pjson::AnswerRule* rule;
    const char* input;
    const char* want;
  } rows[] = {
      {&rules::id_list<16>,
       R"(["brain.read","ai:voice_secretary","a b",7,"","aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","knowledge.read"])",
       R"(["brain.read","ai:voice_secretary","knowledge.read"])"},
      {&rules::id_list<2>, R"(["sms","a b","email","calendar_planner"])", R"(["sms","email"])"},
      {&rules::key_list<2>, R"(["sms","a b","email","calendar_planner"])", R"(["sms","email"])"},
      {&rules::key_list<8>, R"(["ai:voice_secretary","sms","e-mail","four_eyes_above"])", R"(["sms","e-mail","four_eyes_above"])"},
      {&rules::text_list<4>, "[\"a\\t\",\"\",\"é\"]", "[\"a\\t\",\"é\"]"},
      {&rules::clean_text_list<4>, R"([" a\u0007b ","\u0001\u0002","x"])", R"([" ab ","x"])"},
      {&rules::clean_text_head<3, 120>, R"(["sms",5,"","email"])", R"(["sms"])"},
      {&rules::clean_text_head<20, 120>, "[\"sms\",5,\"\",\"email\\n\"]", R"(["sms","email"])"},
      {&rules::dotted_key_list<4>, R"(["a.b","a-b","x_1"])", R"(["a.b","x_1"])"},
      {&rules::id_list<4>, "{}", "fail"},
  };
  for (const auto& r : rows) EXPECT_EQ(read<L>(*r.rule, r.input), r.want) << r.input;
}

TEST(CloudRules, Maps) {
  EXPECT_EQ((read<std::map<std::string, std::uint32_t>>(
                rules::count_map<80>,
                R"({"catalog":200000000,"brand":3,"ai:voice_secretary":1,"analyst":-1,"copywriter":2.5,"email":"7"})")),
            R"({"analyst":0,"brand":3,"catalog":100000000,"copywriter":0,"email":0})");
  EXPECT_EQ((read<std::map<std::string, std::uint64_t>>(
                rules::integer_map<64>, R"({"Up":1,"a.b":1,"a-b":1,"m":-1,"n":2.5,"o":"5","p":null,"zero":0})")),
            R"({"zero":0})");
  json many = json::object();
  for (int i = 0; i < 81; ++i) many["k" + std::to_string(100 + i)] = i;
  auto kept = pjson::from_answer_with<std::map<std::string, std::uint32_t>>(rules::count_map<80>, &many);
  EXPECT_EQ(kept->size(), 80u);
  EXPECT_FALSE(kept->contains("k180"));
  EXPECT_EQ(read<std::vector<std::string>>(
                rules::capability_names,
                R"({"copywriter":true,"strategist":true,"analyst":"true","reviewer":1,"other":true})"),
            R"(["strategist","copywriter"])");
}

}  // namespace
