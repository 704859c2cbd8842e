// The brand's inbox and linked accounts as the service answers them: which entries are dropped,
// how each member is cleaned, and the form the page receives.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/inbox_calls.hpp"

namespace {

using answer_fixture::as_text;
using answer_fixture::repeat;
using answer_fixture::tree;
using nlohmann::json;
using pelmora::InboxMessage;
using pelmora::SocialConnection;

TEST(InboxMessages, AnEntryWithoutAUsableIdIsDropped) {
  struct Row {
    json id;
    bool kept;
  } rows[] = {
      {"m-1:a_b.c", true},
      {"..", false},
      {".", false},
      {"", false},
      {"a b", false},
      {"m\n1", false},      // a line feed survives the cleaning and fails the id rule
      {"m\u00071", true},   // other control characters are dropped first
      {repeat("m", 100), true},
      // A longer id is refused, not cut: its first 100 characters may name another message.
      {repeat("m", 150), false},
      {7, false},
  };
  for (const Row& r : rows) {
    const auto read = pjson::from_answer<InboxMessage>(json{{"id", r.id}});
    EXPECT_EQ(read.has_value(), r.kept) << r.id.dump();
  }
  EXPECT_EQ(pjson::from_answer<InboxMessage>(json{{"id", "m\u00071"}})->id, "m1");
}

TEST(InboxMessages, MembersAreCleanedAndWrittenInOrder) {
  EXPECT_EQ(as_text<InboxMessage>(R"({"id":"m1","platform":"in sta!","kind":"اینستا dm","received":"5","important":1})"),
            R"({"id":"m1","account_id":"","account_label":"","platform":"insta","kind":"dm","author":"","text":"",)"
            R"("received":0.0,"status":"","sentiment":"","intent":"","important":true})");

  struct Flag {
    const char* value;
    bool important;
  } flags[] = {{"1", true},  {"-1", true},          {"2", true},         {"true", true},
               {"0", false}, {"1.0", false},        {"\"true\"", false}, {"false", false},
               {"null", false}, {"18446744073709551615", false}};
  for (const Flag& f : flags)
    EXPECT_EQ(pjson::from_answer<InboxMessage>(tree(std::string(R"({"id":"m","important":)") + f.value + "}"))->important,
              f.important)
        << f.value;
  EXPECT_FALSE(pjson::from_answer<InboxMessage>(json{{"id", "m"}})->important);

  const auto m = pjson::from_answer<InboxMessage>(json{{"id", "m"},
                                                       {"account_id", "a\n" + repeat("a", 120)},
                                                       {"account_label", "ل\n" + repeat("ل", 250)},
                                                       {"author", "ن\n" + repeat("ن", 250)},
                                                       {"text", "سلام\r\nخوبی؟\u0085" + repeat("م", 2100)},
                                                       {"received", -3.5},
                                                       {"platform", repeat("p", 40)},
                                                       {"kind", repeat("k", 40)},
                                                       {"status", repeat("s", 40)},
                                                       {"sentiment", repeat("e", 40)},
                                                       {"intent", repeat("i", 50)}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->account_id, "a\n" + repeat("a", 98));
  EXPECT_EQ(m->account_label, "ل\n" + repeat("ل", 198));
  EXPECT_EQ(m->author, "ن\n" + repeat("ن", 198));
  EXPECT_EQ(m->text, "سلام\nخوبی؟" + repeat("م", 2000 - 10)) << "line feeds kept and counted, other controls dropped";
  EXPECT_EQ(m->received, -3.5) << "any number, as the service gives it";
  EXPECT_EQ(m->platform, repeat("p", 30));
  EXPECT_EQ(m->kind, repeat("k", 30));
  EXPECT_EQ(m->status, repeat("s", 30));
  EXPECT_EQ(m->sentiment, repeat("e", 30));
  EXPECT_EQ(m->intent, repeat("i", 40));
}

TEST(InboxConnections, BrokerCapabilitiesAndTheWrittenForm) {
  EXPECT_EQ(as_text<SocialConnection>(R"({"id":"c1","platform":"x","label":"ما","status":"ready",)"
                                      R"("broker":"composio","capabilities":{"post":true,"reply":false,"dm":"verified"}})"),
            R"({"id":"c1","platform":"x","label":"ما","status":"ready","broker":"composio","capabilities":["dm","post"]})");
  EXPECT_EQ(as_text<SocialConnection>(R"({"id":".."})"), "refused");
  EXPECT_EQ(as_text<SocialConnection>(R"({"id":"c1","capabilities":["post"]})"),
            R"({"id":"c1","platform":"","label":"","status":"","broker":null,"capabilities":[]})");

  struct Broker {
    json value;
    std::optional<std::string> broker;
  } brokers[] = {
      {"", std::nullopt},
      {42, std::nullopt},
      {"!!", std::nullopt},  // nothing left once cleaned
      {"com po!sio", "composio"},
      {repeat("b", 25), repeat("b", 20)},
  };
  for (const Broker& b : brokers)
    EXPECT_EQ(pjson::from_answer<SocialConnection>(json{{"id", "c"}, {"broker", b.value}})->broker, b.broker)
        << b.value.dump();

  const json caps = {{repeat("c", 31), true}, {repeat("d", 30), true}, {"verified", "yes"}, {"one", 1}};
  EXPECT_EQ(pjson::from_answer<SocialConnection>(json{{"id", "c"}, {"capabilities", caps}})->capabilities,
            std::vector<std::string>{repeat("d", 30)})
      << "names of at most 30 bytes whose value is true or \"verified\"";
  const auto long_status = pjson::from_answer<SocialConnection>(json{{"id", "c"}, {"status", repeat("s", 45)}});
  EXPECT_EQ(long_status->status, repeat("s", 40));
}

}  // namespace
