// The brain's answers: status, the four pages, playbooks with their evidence, the contact policy,
// and the knowledge summary, items and search.

#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/brain_records.hpp"
#include "pelmora/knowledge_records.hpp"

namespace {

using nlohmann::json;
using namespace answer_fixture;
using pelmora::ClientErrorKind;

json notes_of(int n, const json& note = json{{"id", "n-1"}, {"created", 1}}) {
  json a = json::array();
  for (int i = 0; i < n; ++i) a.push_back(note);
  return json{{"notes", a}, {"words", json::object()}};
}

TEST(BrainRecords, Status) {
  auto s = pelmora::read_brain_status(tree(R"({"mode":null,"words":1})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, pelmora::BrainStatus{});
  EXPECT_FALSE(pelmora::read_brain_status(tree(R"({"words":{}})")));
  EXPECT_FALSE(pelmora::read_brain_status(tree(R"({"mode":"suggest"})")));

  struct Row {
    const char* members;
    const char* mode;
    const char* effective;
    std::uint32_t notes_open;
  } rows[] = {
      {R"("mode":"auto","effective":"auto","notes_open":5000000)", "off", "auto", 1000000},
      {R"("mode":"suggest","effective":"Auto","notes_open":-3)", "suggest", "off", 0},
      {R"("mode":"Suggest","effective":"ask","notes_open":2.5)", "off", "ask", 0},
      {R"("mode":1,"notes_open":1e3)", "off", "off", 0},
      {R"("mode":1,"notes_open":"12")", "off", "off", 0},
      {R"("mode":1,"notes_open":18446744073709551615)", "off", "off", 1000000},
      {R"("mode":1,"notes_open":184467440737095516150)", "off", "off", 0},  // beyond 64 bits
      {R"("mode":1,"notes_open":42)", "off", "off", 42},
  };
  for (const auto& r : rows) {
    auto st = pelmora::read_brain_status(tree(std::string("{") + r.members + R"(,"words":{}})"));
    ASSERT_TRUE(st) << r.members;
    EXPECT_EQ(st->mode, r.mode) << r.members;
    EXPECT_EQ(st->effective, r.effective) << r.members;
    EXPECT_EQ(st->notes_open, r.notes_open) << r.members;
  }
}

TEST(BrainRecords, LabelMaps) {
  const json words = tree(std::string(R"({"a.b":"  x ","ctl":"\u0001","num":5,"a b":"x","":"x",")") + std::string(61, 'k') +
                          R"(":"x",")" + std::string(60, 'k') + R"(":"long","z_9-Z":")" + std::string(90, 'w') + R"("})");
  const auto labels = pelmora::read_brain_labels(&words);
  const pelmora::BrainLabels want = {{"a.b", "  x "}, {std::string(60, 'k'), "long"}, {"z_9-Z", std::string(80, 'w')}};
  EXPECT_EQ(labels, want);
  const json not_object = json::array({"x"});
  EXPECT_TRUE(pelmora::read_brain_labels(&not_object).empty());
  EXPECT_TRUE(pelmora::read_brain_labels(nullptr).empty());

  // Brain maps keep every valid member; the knowledge maps keep the 80 smallest names.
  json big = json::object();
  for (int i = 0; i < 100; ++i) big["k" + std::to_string(1000 + i)] = "label";
  const json brain_words = json{{"signals", big}};
  auto status = pelmora::read_brain_status(json{{"mode", "off"}, {"words", brain_words}});
  EXPECT_EQ(status->signals.size(), 100u);
  auto summary = pelmora::read_knowledge_summary(json{{"counts", json::object()}, {"words", json{{"states", big}}}});
  ASSERT_EQ(summary->states.size(), 80u);
  EXPECT_EQ(summary->states.rbegin()->first, "k1079");
}

TEST(BrainRecords, Pages) {
  // One bad entry, or a page of 101, fails the whole page.
  struct Row {
    json answer;
    bool reads;
  } rows[] = {
      {notes_of(100), true},
      {notes_of(101), false},
      {[] {
         json a = notes_of(99);
         a["notes"].push_back(json{{"id", ".."}, {"created", 1}});
         return a;
       }(),
       false},
      {notes_of(1, json{{"id", "n"}, {"created", "1"}}), false},
      {notes_of(1, json{{"id", "n"}}), false},
      {notes_of(1, json{{"id", "a b"}, {"created", 1}}), false},
      {json{{"notes", json::array()}}, false},
      {json{{"notes", json::array()}, {"words", json::array()}}, false},
      {json{{"notes", json::object()}, {"words", json::object()}}, false},
      {json::array(), false},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_brain_notes(r.answer).has_value(), r.reads) << r.answer.dump();

  auto notes = pelmora::read_brain_notes(tree(
      R"({"notes":[{"id":"n:1","kind":"a b","severity":")" + std::string(60, 's') + R"(","reason":")" +
      std::string(61, 'r') + R"(","state":"","created":5,"done":null},{"id":"n2","created":-1.5,"done":0}],)"
      R"("counts":{"open":3,"done":2000000},"can_act":1,"words":{"kinds":{"call":"تماس"}}})"));
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->notes[0].kind, "");
  EXPECT_EQ(notes->notes[0].severity, std::string(60, 's'));
  EXPECT_EQ(notes->notes[0].reason, "");
  EXPECT_FALSE(notes->notes[0].done);
  EXPECT_EQ(notes->notes[1].done, 0.0);
  EXPECT_EQ(notes->notes[1].created, -1.5);
  EXPECT_EQ(notes->open, 3u);
  EXPECT_EQ(notes->done, 1000000u);
  EXPECT_FALSE(notes->can_act);
  EXPECT_EQ(notes->kinds.at("call"), "تماس");

  EXPECT_FALSE(pelmora::read_brain_approvals(tree(R"({"approvals":[]})")));  // no words
  auto approvals = pelmora::read_brain_approvals(
      tree(R"({"approvals":[{"id":"a1","created":1,"revision":7,"expires":9,"title":"t\u0007x"}],"words":{},"can_decide":true})"));
  ASSERT_TRUE(approvals);
  EXPECT_EQ(approvals->approvals[0].revision, 7u);
  EXPECT_EQ(approvals->approvals[0].title, "tx");
  EXPECT_EQ(approvals->approvals[0].expires, 9.0);
  EXPECT_FALSE(approvals->approvals[0].decided);

  struct Cursor {
    const char* next;
    std::optional<std::string> want;
  } cursors[] = {{R"("")", ""},
                 {R"("ab:12-x.y_z")", "ab:12-x.y_z"},
                 {R"("a/b")", std::nullopt},
                 {R"(5)", std::nullopt},
                 {nullptr, std::nullopt}};
  for (const auto& c : cursors) {
    const std::string text = std::string(R"({"decisions":[])") + (c.next ? std::string(R"(,"next":)") + c.next : "") + "}";
    EXPECT_EQ(pelmora::read_brain_decisions(tree(text))->next, c.want) << text;
  }
  EXPECT_FALSE(pelmora::read_brain_decisions(json{{"decisions", json::array()}, {"next", std::string(121, 'a')}})->next);
  EXPECT_EQ(pelmora::read_brain_decisions(json{{"decisions", json::array()}, {"next", std::string(120, 'a')}})->next->size(),
            120u);

  auto decisions = pelmora::read_brain_decisions(
      json{{"decisions", json::array({json{{"id", "d"}, {"created", 1}, {"level", "ASK"}, {"merged", 20000},
                                           {"why", json::array({"", "x", 5, "y", "z", "w", "v"})}}})}});
  ASSERT_TRUE(decisions);
  EXPECT_EQ(decisions->decisions[0].why, (std::vector<std::string>{"x", "y", "z", "w"}));
  EXPECT_EQ(decisions->decisions[0].merged, 10000u);
  EXPECT_EQ(decisions->decisions[0].level, "off");
  auto long_why = pelmora::read_brain_decisions(
      json{{"decisions", json::array({json{{"id", "d"}, {"created", 1}, {"why", json::array({"\t" + std::string(300, 'q')})}}})}});
  EXPECT_EQ(long_why->decisions[0].why[0], std::string(200, 'q'));

  auto actions = pelmora::read_brain_actions(tree(
      R"({"actions":[{"id":"x","created":2,"updated":"3","responsible":"سارا","way":"auto"}],"words":{"actions":{"call":"c"},"ways":{"auto":"خودکار"}}})"));
  ASSERT_TRUE(actions);
  EXPECT_FALSE(actions->actions[0].updated);
  EXPECT_EQ(actions->actions[0].responsible, "سارا");
  EXPECT_EQ(actions->actions_labels.at("call"), "c");
  EXPECT_EQ(actions->ways.at("auto"), "خودکار");
  EXPECT_FALSE(pelmora::read_brain_actions(tree(R"({"actions":[],"words":null})")));
}

TEST(BrainRecords, Playbooks) {
  const auto with = [](const std::string& playbook, const std::string& rest = "") {
    return tree(R"({"playbooks":[)" + playbook + R"(],"words":{})" + rest + "}");
  };
  struct Row {
    std::string playbook;
    std::string rest;
    bool reads;
  } rows[] = {
      {R"({"key":"p","revision":4294967295})", "", true},
      {R"({"key":"p","revision":0})", "", false},
      {R"({"key":"p","revision":4294967296})", "", false},
      {R"({"key":"p","revision":3.0})", "", false},
      {R"({"key":"p","revision":"7"})", "", false},
      {R"({"key":"a b","revision":1})", "", false},
      {R"({"revision":1})", "", false},
      {R"({"key":"p","revision":1})", R"(,"library":null)", true},
      {R"({"key":"p","revision":1})", R"(,"library":{})", false},
      {R"({"key":"p","revision":1})", R"(,"library":[{"title":"x"}])", false},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_brain_playbooks(with(r.playbook, r.rest)).has_value(), r.reads) << r.playbook << r.rest;
  EXPECT_FALSE(pelmora::read_brain_playbooks(tree(R"({"playbooks":[],"words":[]})")));
  EXPECT_FALSE(pelmora::read_brain_playbooks(tree(R"({"words":{}})")));
  json hundred_one = json{{"playbooks", json::array()}, {"words", json::object()}, {"library", json::array()}};
  for (int i = 0; i < 101; ++i) hundred_one["library"].push_back(json{{"key", "k"}});
  EXPECT_FALSE(pelmora::read_brain_playbooks(hundred_one));

  auto p = pelmora::read_brain_playbooks(with(
      R"({"key":"greet","revision":2,"level":"ask","goal":"sales","body":{"when":{"signals":["s1","s 2","s3","s4","s5","s6","s7","s8","s9","s10"]},)"
      R"("then":{"action":"reply","kind":"service"}},"evidence":{}},{"key":"k2","revision":1,"level":"ASK","evidence":[1]})",
      R"(,"library":[{"key":"lib","marketing":1,"installed":true}])"));
  ASSERT_TRUE(p);
  const auto& pb = p->playbooks[0];
  EXPECT_EQ(pb.level, "ask");
  EXPECT_EQ(pb.signals, (std::vector<std::string>{"s1", "s3", "s4", "s5", "s6", "s7", "s8", "s9"}));
  EXPECT_EQ(pb.action, "reply");
  EXPECT_EQ(pb.kind, "service");
  ASSERT_TRUE(pb.evidence);
  EXPECT_EQ(*pb.evidence, pelmora::PlaybookEvidence{});
  EXPECT_EQ(p->playbooks[1].level, "off");
  EXPECT_FALSE(p->playbooks[1].evidence);
  EXPECT_TRUE(p->library.empty() == false && !p->library[0].marketing && p->library[0].installed);

  // Cooling hours and the two roundings.
  struct Evidence {
    const char* evidence;
    std::uint32_t cooling, agreement, needs_agreement;
    std::optional<std::string> target;
  } evidence[] = {
      {R"({"cooling_left":1})", 1, 0, 0, std::nullopt},
      {R"({"cooling_left":3600})", 1, 0, 0, std::nullopt},
      {R"({"cooling_left":3601})", 2, 0, 0, std::nullopt},
      {R"({"cooling_left":0})", 0, 0, 0, std::nullopt},
      {R"({"cooling_left":-5})", 0, 0, 0, std::nullopt},
      {R"({"cooling_left":100000000})", 8784, 0, 0, std::nullopt},
      {R"({"cooling_left":0.5,"target":"off"})", 1, 0, 0, std::nullopt},
      {R"({"agreement_bp":150,"needs":{"agreement_bp":150},"target":"auto"})", 0, 1, 2, "auto"},
      {R"({"agreement_bp":9999,"needs":{"agreement_bp":9901}})", 0, 99, 100, std::nullopt},
      {R"({"agreement_bp":20000,"needs":{"agreement_bp":20000}})", 0, 100, 100, std::nullopt},
      {R"({"agreement_bp":-1,"needs":[{"agreement_bp":150}]})", 0, 0, 0, std::nullopt},
  };
  for (const auto& e : evidence) {
    auto got = pelmora::read_brain_playbooks(with(std::string(R"({"key":"p","revision":1,"evidence":)") + e.evidence + "}"));
    ASSERT_TRUE(got && got->playbooks[0].evidence) << e.evidence;
    const auto& ev = *got->playbooks[0].evidence;
    EXPECT_EQ(ev.cooling_hours_left, e.cooling) << e.evidence;
    EXPECT_EQ(ev.agreement_percent, e.agreement) << e.evidence;
    EXPECT_EQ(ev.needs_agreement_percent, e.needs_agreement) << e.evidence;
    EXPECT_EQ(ev.target, e.target) << e.evidence;
  }
}

TEST(BrainRecords, ContactPolicy) {
  auto empty = pelmora::read_contact_policy(tree(R"({"effective":null,"words":null})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, pelmora::ContactPolicy{});
  EXPECT_FALSE(pelmora::read_contact_policy(tree(R"({"effective":{}})")));
  EXPECT_FALSE(pelmora::read_contact_policy(tree(R"([])")));

  const auto rules_of = [](const std::string& effective) {
    return pelmora::read_contact_policy(tree(R"({"words":{},"effective":)" + effective + "}"))->effective;
  };
  EXPECT_EQ(rules_of(R"({"closed_weekdays":[5,1,5,7,-1,2.0,"3",6,0]})").closed_weekdays, (std::vector<std::uint8_t>{0, 1, 5, 6}));

  using Hours = std::optional<std::pair<std::uint8_t, std::uint8_t>>;
  struct HourRow {
    const char* hours;
    Hours want;
  } hours[] = {
      {R"({"sms":[22,8],"default":[8,22]})", std::pair<std::uint8_t, std::uint8_t>{8, 22}},
      {R"({"sms":[0,24],"default":[8,22]})", std::pair<std::uint8_t, std::uint8_t>{0, 24}},
      {R"({"sms":[0,25],"default":[8,22]})", std::pair<std::uint8_t, std::uint8_t>{8, 22}},
      {R"({"sms":[1,2,3]})", std::nullopt},
      {R"({"sms":[9,9]})", std::pair<std::uint8_t, std::uint8_t>{9, 9}},
      {R"({"sms":[-1,5],"default":[1.0,2]})", std::nullopt},
      {R"([[1,2]])", std::nullopt},
  };
  for (const auto& h : hours) EXPECT_EQ(rules_of(std::string(R"({"hours":)") + h.hours + "}").sms_hours, h.want) << h.hours;

  json holidays = json::array();
  for (int i = 0; i < 500; ++i) holidays.push_back("2024-01-01");
  EXPECT_EQ(pelmora::read_contact_policy(json{{"words", 1}, {"effective", json{{"holidays", holidays}}}})->effective.holidays, 400u);
  EXPECT_EQ(rules_of(R"({"holidays":["2024-01-01","abcdefghij","2024-1-1",10,"ششششش"]})").holidays, 3u);

  const auto r = rules_of(R"({"daily_cap":0,"weekly_cap":4294967296,"min_gap_seconds":-1,)"
                          R"("allowed_channels":[],"allowed_purposes":{}})");
  EXPECT_EQ(r.daily_cap, 0u);
  EXPECT_FALSE(r.weekly_cap);
  EXPECT_EQ(r.min_gap_seconds, 0u);
  ASSERT_TRUE(r.allowed_channels);
  EXPECT_TRUE(r.allowed_channels->empty());
  EXPECT_FALSE(r.allowed_purposes);
  EXPECT_FALSE(rules_of(R"({"daily_cap":-1})").daily_cap);
  EXPECT_EQ(rules_of(R"({"allowed_channels":["sms","a b",5]})").allowed_channels, (std::vector<std::string>{"sms"}));

  EXPECT_EQ(pelmora::read_contact_policy(tree(R"({"version":4294967296,"effective":1,"words":{}})"))->version, 0u);
  EXPECT_EQ(pelmora::read_contact_policy(tree(R"({"version":4294967295,"effective":1,"words":{}})"))->version, 4294967295u);
}

TEST(KnowledgeRecords, SummaryItemsSearch) {
  EXPECT_FALSE(pelmora::read_knowledge_summary(tree(R"({"counts":{}})")));
  EXPECT_FALSE(pelmora::read_knowledge_summary(tree(R"({"counts":[],"words":{}})")));
  auto s = pelmora::read_knowledge_summary(tree(
      R"({"counts":{"open":"many","a b":3,"catalog":200000000,"brand":3},"words":{"kinds":{"fact":"واقعیت"}},)"
      R"("review_open":250000000,"enabled":true,"items":[{"id":"x"}]})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->counts, (std::map<std::string, std::uint32_t>{{"brand", 3}, {"catalog", 100000000}, {"open", 0}}));
  EXPECT_EQ(s->review_open, 100000000u);
  EXPECT_TRUE(s->enabled);
  EXPECT_TRUE(s->items.empty());  // filled by the knowledge call, not from this answer
  EXPECT_EQ(s->kinds.at("fact"), "واقعیت");
  EXPECT_EQ(pelmora::read_knowledge_summary(tree(R"({"counts":{},"words":{},"review_open":-1})"))->review_open, 0u);

  auto items = pelmora::read_knowledge_items(tree(
      R"({"items":[{"id":"k1","kind":"answer","question":"چرا؟","answer":"زیرا\n","value":"v"},)"
      R"({"id":"k2","kind":"fact","question":"q","answer":"a","value":"v","updated":3,"audience":"public"}]})"));
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].question, "چرا؟");
  EXPECT_EQ((*items)[0].text, "زیرا");
  EXPECT_EQ((*items)[1].question, "");
  EXPECT_EQ((*items)[1].text, "v");
  EXPECT_EQ((*items)[1].updated, 3.0);
  EXPECT_EQ((*items)[1].audience, "public");
  EXPECT_FALSE(pelmora::read_knowledge_items(tree(R"({"items":[{"id":"k1"},{"id":".."}]})")));
  json many = json{{"items", json::array()}};
  for (int i = 0; i < 101; ++i) many["items"].push_back(json{{"id", "k"}});
  EXPECT_EQ(pelmora::read_knowledge_items(many).error(), ClientErrorKind::InvalidResponse);

  auto search = pelmora::read_knowledge_search("قیمت", tree(R"({"verdict":"clear","items":[{"id":"k"}]})"));
  ASSERT_TRUE(search);
  EXPECT_EQ(search->q, "قیمت");
  EXPECT_EQ(search->items.size(), 1u);
  EXPECT_FALSE(pelmora::read_knowledge_search("q", tree(R"({"verdict":"not clear","items":[]})")));
  EXPECT_FALSE(pelmora::read_knowledge_search("q", tree(R"({"verdict":"clear"})")));
}

// Each label map and switch comes from its own member; the counts keep the 80 smallest names.
TEST(KnowledgeRecords, EveryMapAndSwitchFromItsOwnMember) {
  const char* names[] = {"states", "kinds", "audiences", "origins", "verdicts", "entities", "attributes"};
  json words = json::object();
  for (const char* n : names) words[n] = json{{n, std::string("label of ") + n}};
  json counts = json::object();
  for (int i = 0; i < 100; ++i) counts["c" + std::to_string(1000 + i)] = i;
  const char* switches[] = {"platform_enabled", "enabled", "active", "can_propose", "can_approve"};
  for (const char* on : switches) {
    json answer = {{"counts", counts}, {"words", words}, {on, true}};
    auto s = pelmora::read_knowledge_summary(answer);
    ASSERT_TRUE(s) << on;
    const pelmora::LabelMap* maps[] = {&s->states,  &s->kinds,    &s->audiences, &s->origins,
                                       &s->verdicts, &s->entities, &s->attributes};
    for (std::size_t i = 0; i < std::size(names); ++i)
      EXPECT_EQ(*maps[i], (pelmora::LabelMap{{names[i], std::string("label of ") + names[i]}})) << names[i];
    const bool flags[] = {s->platform_enabled, s->enabled, s->active, s->can_propose, s->can_approve};
    for (std::size_t i = 0; i < std::size(switches); ++i)
      EXPECT_EQ(flags[i], std::string_view(switches[i]) == on) << on << " read as " << switches[i];
    ASSERT_EQ(s->counts.size(), 80u);
    EXPECT_EQ(s->counts.rbegin()->first, "c1079");
  }
}

}  // namespace
