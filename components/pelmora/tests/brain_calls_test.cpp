// The brain, knowledge and research calls against the fake cloud: refusals, queries, the three
// knowledge requests, and the research lists with their entry builders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "call_fixture.hpp"
#include "pelmora/brain_calls.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;

constexpr const char* kBrain = "/api/t/t1/businesses/b1/brain";
constexpr const char* kKnowledge = "/api/t/t1/businesses/b1/knowledge";

class Brain : public pelmora_test::CallTest {
 protected:
  Brain() {
    const std::string b = kBrain;
    cloud.answer("GET", b, 200, R"({"mode":"suggest","words":{}})");
    cloud.answer("GET", b + "/notes", 200, R"({"notes":[{"id":"n1","created":1}],"words":{}})");
    cloud.answer("GET", b + "/approvals", 200, R"({"approvals":[],"words":{}})");
    cloud.answer("GET", b + "/decisions", 200, R"({"decisions":[],"words":{}})");
    cloud.answer("GET", b + "/actions", 200, R"({"actions":[],"words":{}})");
    cloud.answer("GET", b + "/playbooks", 200, R"({"playbooks":[],"library":[],"words":{}})");
    cloud.answer("GET", "/api/t/t1/businesses/b1/contact-policy", 200, R"({"effective":{},"words":{}})");
    const std::string k = kKnowledge;
    cloud.answer("GET", k, 200, R"({"counts":{"approved":3},"words":{}})");
    cloud.answer("GET", k + "/items", 200, R"({"items":[]})");
    cloud.answer("GET", k + "/search", 200, R"({"verdict":"found","items":[]})");
  }
};

TEST_F(Brain, QueriesAndPaths) {
  struct Case {
    std::function<bool()> call;
    std::string path, query;
  } cases[] = {
      {[this] { return pelmora::fetch_brain_status(client).has_value(); }, kBrain, ""},
      {[this] { return pelmora::fetch_contact_policy(client).has_value(); }, "/api/t/t1/businesses/b1/contact-policy", ""},
      {[this] { return pelmora::fetch_brain_notes(client, 0, false).has_value(); }, std::string(kBrain) + "/notes", "limit=1"},
      {[this] { return pelmora::fetch_brain_notes(client, 500, true).has_value(); }, std::string(kBrain) + "/notes", "limit=50&state=all"},
      {[this] { return pelmora::fetch_brain_approvals(client, 7, true).has_value(); }, std::string(kBrain) + "/approvals", "limit=7&state=all"},
      {[this] { return pelmora::fetch_brain_approvals(client, 50, false).has_value(); }, std::string(kBrain) + "/approvals", "limit=50"},
      {[this] { return pelmora::fetch_brain_decisions(client, 3, true).has_value(); }, std::string(kBrain) + "/decisions", "limit=3&include=actions"},
      {[this] { return pelmora::fetch_brain_decisions(client, 51, false).has_value(); }, std::string(kBrain) + "/decisions", "limit=50"},
      {[this] { return pelmora::fetch_brain_actions(client, "all", 10).has_value(); }, std::string(kBrain) + "/actions", "limit=10&state=all"},
      {[this] { return pelmora::fetch_brain_actions(client, "dispatching", 1).has_value(); }, std::string(kBrain) + "/actions", "limit=1&state=dispatching"},
      {[this] { return pelmora::fetch_brain_playbooks(client).has_value(); }, std::string(kBrain) + "/playbooks", ""},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call()) << c.path << "?" << c.query;
    EXPECT_EQ(last().path, c.path);
    EXPECT_EQ(last().query, c.query);
    EXPECT_EQ(last().method, "GET");
  }
  // A failed answer is the reader's or the status's kind.
  cloud.answer("GET", std::string(kBrain) + "/notes", 200, R"({"notes":[]})");
  EXPECT_EQ(pelmora::fetch_brain_notes(client, 1, false).error(), ClientErrorKind::InvalidResponse);
  cloud.answer("GET", kBrain, 403, R"({"code":"work_blocked"})");
  EXPECT_EQ(pelmora::fetch_brain_status(client).error(), ClientErrorKind::WorkBlocked);
}

TEST_F(Brain, StatesAndQueriesRefusedWithKind7) {
  std::string long_query;
  for (int i = 0; i < 301; ++i) long_query += "ب";
  EXPECT_EQ(pelmora::fetch_brain_actions(client, "open", 5).error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(pelmora::fetch_brain_actions(client, "All", 5).error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(pelmora::fetch_knowledge(client, "fresh", "", 5).error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(pelmora::fetch_knowledge(client, "all", long_query, 5).error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(cloud.journal_size(), 0u);
  // Control characters and surrounding blanks do not count.
  EXPECT_TRUE(pelmora::fetch_knowledge(client, "all", "\u0001 " + long_query.substr(2) + " \u0007", 5));
}

TEST_F(Brain, KnowledgeRequests) {
  auto view = pelmora::fetch_knowledge(client, "all", " \t\u0001 ", 5);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->search);
  EXPECT_EQ(view->counts.at("approved"), 3u);
  auto j = cloud.journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0].path, kKnowledge);
  EXPECT_EQ(j[1].path, std::string(kKnowledge) + "/items");
  EXPECT_EQ(j[1].query, "limit=5");

  cloud.clear_journal();
  view = pelmora::fetch_knowledge(client, "stale", "  کیک\u0001 نان ", 0);
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->search);
  EXPECT_EQ(view->search->q, "کیک نان");
  j = cloud.journal();
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[1].query, "limit=1&state=stale");
  EXPECT_EQ(j[2].path, std::string(kKnowledge) + "/search");
  EXPECT_EQ(j[2].query, "q=%DA%A9%DB%8C%DA%A9+%D9%86%D8%A7%D9%86&limit=1");

  // Any failing request ends the call with its kind, and nothing is returned.
  cloud.answer("GET", std::string(kKnowledge) + "/items", 500, "");
  EXPECT_EQ(pelmora::fetch_knowledge(client, "all", "x", 5).error(), ClientErrorKind::UnexpectedStatus);
  cloud.answer("GET", std::string(kKnowledge) + "/items", 200, R"({"items":[]})");
  cloud.answer("GET", std::string(kKnowledge) + "/search", 200, R"({"items":[]})");
  EXPECT_EQ(pelmora::fetch_knowledge(client, "all", "x", 5).error(), ClientErrorKind::InvalidResponse);
  cloud.answer("GET", kKnowledge, 429, R"({"code":"quota_exceeded"})");
  cloud.clear_journal();
  EXPECT_EQ(pelmora::fetch_knowledge(client, "all", "x", 5).error(), ClientErrorKind::QuotaFull);
  EXPECT_EQ(cloud.journal_size(), 1u);
}

class Research : public pelmora_test::CallTest {};

json competitors(int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) list.push_back({{"id", "c" + std::to_string(i)}, {"name", "رقیب"}});
  return list;
}

json findings(int n, int bad_every = 0) {
  json list = json::array();
  for (int i = 0; i < n; ++i)
    list.push_back({{"id", bad_every && i % bad_every == 0 ? "a b" : "f" + std::to_string(i)}, {"summary", "s"}});
  return list;
}

TEST_F(Research, ListBounds) {
  const std::string path = "/api/t/t1/workspace/v1/research";
  struct Case {
    std::string name;
    json answer;
    std::optional<std::pair<std::size_t, std::size_t>> sizes;
  } cases[] = {
      {"45 competitors", {{"competitors", competitors(45)}, {"evidence", findings(3)}}, std::make_pair(45, 3)},
      {"46 competitors", {{"competitors", competitors(46)}, {"evidence", findings(3)}}, std::nullopt},
      {"500 findings", {{"competitors", competitors(0)}, {"evidence", findings(500)}}, std::make_pair(0, 400)},
      {"501 findings", {{"competitors", competitors(0)}, {"evidence", findings(501)}}, std::nullopt},
      {"450 readable of 500", {{"competitors", competitors(0)}, {"evidence", findings(500, 10)}}, std::make_pair(0, 400)},
      {"50 readable of 500", {{"competitors", competitors(0)}, {"evidence", findings(500, 1)}}, std::make_pair(0, 0)},
      {"no competitors", {{"evidence", findings(1)}}, std::nullopt},
      {"no evidence", {{"competitors", competitors(1)}}, std::nullopt},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", path, 200, c.answer.dump());
    auto view = pelmora::fetch_research(client);
    if (!c.sizes) {
      EXPECT_EQ(view.error(), ClientErrorKind::InvalidResponse) << c.name;
      continue;
    }
    ASSERT_TRUE(view) << c.name;
    EXPECT_EQ(view->competitors.size(), c.sizes->first) << c.name;
    EXPECT_EQ(view->evidence.size(), c.sizes->second) << c.name;
  }
  EXPECT_EQ(last().path, path);
}

TEST(ResearchEntries, Competitors) {
  struct Case {
    json entry;
    std::optional<std::string> written;  // none: skipped
  } cases[] = {
      {{{"id", "comp-1:v2_x.y"}, {"name", " نام \n"}, {"website", "  https://Shop.EXAMPLE.com "}, {"revision", -4}},
       R"({"id":"comp-1:v2_x.y","name":"نام","website":"https://shop.example.com/","notes":"","origin":"","revision":-4})"},
      {{{"id", std::string(81, 'c')}, {"website", "http://shop.example.com/"}, {"revision", 2.0}},
       R"({"id":")" + std::string(80, 'c') + R"(","name":"","website":"","notes":"","origin":"","revision":1})"},
      {{{"id", "c\u00011"}, {"website", "https://u:p@shop.example.com/"}, {"revision", "3"}},
       R"({"id":"c1","name":"","website":"","notes":"","origin":"","revision":1})"},
      {{{"id", "../x"}}, std::nullopt},
      {{{"id", "a b"}}, std::nullopt},
      {{{"id", "."}}, std::nullopt},
      {{{"id", ".."}}, std::nullopt},
      {{{"name", "x"}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = pelmora::read_research_competitor(c.entry);
    ASSERT_EQ(got.has_value(), c.written.has_value()) << c.entry.dump();
    if (got) {
      EXPECT_EQ(pjson::to_text(*got), *c.written);
    }
  }
}

TEST(ResearchEntries, Findings) {
  auto full = pelmora::read_research_evidence(json{{"id", "f1"},
                                                   {"summary", std::string(2500, 's')},
                                                   {"source_url", "https://a.example/x?y=1"},
                                                   {"assumption", true},
                                                   {"subject", {{"type", "price"}, {"text", " قیمت "}}},
                                                   {"observed_at", 1700000000.9},
                                                   {"collected_by", "assistant"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->summary.size(), 2000u);
  EXPECT_EQ(pjson::to_text(pelmora::ResearchFinding{"f", "s", "u", true, "t", "x", 5, "c"}),
            R"({"id":"f","summary":"s","source_url":"u","assumption":true,"subject_type":"t","subject":"x","observed_at":5,"collected_by":"c"})");
  EXPECT_EQ(full->subject_type, "price");
  EXPECT_EQ(full->subject, "قیمت");
  EXPECT_EQ(full->observed_at, 1700000000);
  EXPECT_EQ(full->source_url, "https://a.example/x?y=1");
  auto bare = pelmora::read_research_evidence(json{{"id", "f2"}, {"assumption", 1}, {"observed_at", "yesterday"}, {"subject", "x"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (pelmora::ResearchFinding{"f2", "", "", false, "", "", 0, ""}));
  EXPECT_EQ(pelmora::read_research_evidence(json{{"id", "f3"}, {"observed_at", -1e30}})->observed_at,
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(pelmora::read_research_evidence(json{{"id", "f3"}, {"observed_at", -2.7}})->observed_at, -2);
}

}  // namespace
