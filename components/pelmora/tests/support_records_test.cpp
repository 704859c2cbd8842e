// Tickets, files, the local checks, AI support and the help centre; notices and their settings.

#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/notice_records.hpp"
#include "pelmora/order_records.hpp"
#include "pelmora/support_records.hpp"
#include "pelmora/team_records.hpp"

namespace {

using nlohmann::json;
using namespace answer_fixture;
using pelmora::ClientErrorKind;

// The ids that name a record the desktop acts on (a charge's receipt, the ticket opened about
// it, a support grant and its brand) are read up to 100 characters; a longer one is refused, not
// cut, since its first 100 characters may be another record's id.
TEST(SupportRecords, ActedOnIdsAreRefusedPastTheirLength) {
  using Read = bool (*)(const json&);
  const struct {
    const char* what;
    Read read;
  } records[] = {
      {"work receipt id", [](const json& id) { return pjson::from_answer<pelmora::WorkReceipt>(json{{"id", id}}).has_value(); }},
      {"ticket answer id", [](const json& id) { return pjson::from_answer<pelmora::TicketRef>(json{{"id", id}}).has_value(); }},
      {"support grant id",
       [](const json& id) { return pjson::from_answer<pelmora::SupportGrant>(json{{"id", id}}).has_value(); }},
      {"my grant tenant_id",
       [](const json& id) {
         return pjson::from_answer<pelmora::MySupportGrant>(json{{"tenant_id", id}, {"business_id", "b"}}).has_value();
       }},
      {"my grant business_id",
       [](const json& id) {
         return pjson::from_answer<pelmora::MySupportGrant>(json{{"tenant_id", "t"}, {"business_id", id}}).has_value();
       }},
  };
  for (const auto& r : records) {
    EXPECT_TRUE(r.read(std::string(100, 'a'))) << r.what;
    EXPECT_FALSE(r.read(std::string(101, 'a'))) << r.what;
  }
}

TEST(SupportRecords, TicketAnswerKeepsFortyCharactersOfItsReference) {
  const auto ref = [](std::size_t n) {
    return pjson::from_answer<pelmora::TicketRef>(json{{"id", "t"}, {"ref", std::string(n, 'R')}}).value().reference.size();
  };
  EXPECT_EQ(ref(40), 40u);
  EXPECT_EQ(ref(41), 40u);
}

TEST(SupportRecords, Tickets) {
  struct Row {
    const char* entry;
    const char* want;
  } rows[] = {
      {R"({"id":"t-1"})",
       R"({"id":"t-1","reference":"","subject":"","category":"other","urgent":false,"status":"waiting_support","created":0.0,)"
       R"("last_activity":0.0,"tenant_id":"","business_id":"","kind":"other","rating":null})"},
      {R"({"id":"t-2","ref":"T-100","priority":"high","status":"resolved","category":"billing","kind":"feature_request",)"
       R"("rating":5,"created":1700000000,"subject":"پرداخت\nناموفق"})",
       R"({"id":"t-2","reference":"T-100","subject":"پرداختناموفق","category":"billing","urgent":true,"status":"resolved",)"
       R"("created":1700000000.0,"last_activity":0.0,"tenant_id":"","business_id":"","kind":"feature_request","rating":5})"},
      {R"({"id":"t","priority":"HIGH","status":"Closed","category":"feature","kind":"Bug","rating":4.0})",
       R"({"id":"t","reference":"","subject":"","category":"other","urgent":false,"status":"waiting_support","created":0.0,)"
       R"("last_activity":0.0,"tenant_id":"","business_id":"","kind":"other","rating":null})"},
      {R"({"ref":"x"})", "refused"},
      {R"({"id":7})", "refused"},
      {R"({"id":"a/b"})", "refused"},
  };
  for (const auto& r : rows) EXPECT_EQ(as_text<pelmora::Ticket>(r.entry), r.want) << r.entry;
  for (const char* rating : {"0", "6", "4.0", "-1", "\"5\""})
    EXPECT_FALSE(pelmora::read_ticket(tree(std::string(R"({"id":"t","rating":)") + rating + "}"))->rating) << rating;
  // Ids longer than their bound are refused, never cut to another id.
  EXPECT_FALSE(pelmora::read_ticket(json{{"id", std::string(101, 'a')}}));
  EXPECT_FALSE(pelmora::read_support_file(json{{"id", std::string(101, 'a')}, {"kind", "pdf"}}));
  EXPECT_TRUE(pelmora::read_support_file(json{{"id", std::string(100, 'a')}, {"kind", "pdf"}}));
  EXPECT_FALSE(pelmora::read_support_session(json{{"session", json{{"id", std::string(101, 's')}}}}));
  EXPECT_EQ(pelmora::read_support_session(json{{"session", json{{"id", "s"}, {"ticket_id", std::string(101, 't')}}}})->ticket_id, "");

  json items = json::array({"x"});
  for (int i = 0; i < 150; ++i) items.push_back(json{{"id", "t" + std::to_string(i)}});
  auto page = pelmora::read_ticket_page(json{{"items", items}, {"next", 1.5}, {"waiting_for_me", -3}});
  EXPECT_EQ(page->items.size(), 100u);
  EXPECT_EQ(page->items.back().id, "t99");
  EXPECT_FALSE(page->next);
  EXPECT_EQ(page->waiting_for_me, 0);
  EXPECT_EQ(pelmora::read_ticket_page(tree(R"({"next":-1,"waiting_for_me":2.5})"))->next, -1);
  EXPECT_EQ(pelmora::read_ticket_page(json::array()).error(), ClientErrorKind::InvalidResponse);

  // Messages: only the two sides, compared exactly; every object uses its place among 100.
  EXPECT_EQ(pjson::to_text(*pelmora::read_ticket_thread(tree(
                R"({"ticket":{"id":"t"},"messages":[{"side":"system"},{"side":"customer","id":"m1","mine":true,)"
                R"("files":[{"id":"f1","kind":"pdf","size":12.9,"name":"r.pdf"},{"id":"f2","kind":"video"},{"id":"f3","kind":"PDF"}]},)"
                R"({"side":"Customer"},"x",{"side":"support","body":"سلام"}]})"))),
            R"({"ticket":{"id":"t","reference":"","subject":"","category":"other","urgent":false,"status":"waiting_support",)"
            R"("created":0.0,"last_activity":0.0,"tenant_id":"","business_id":"","kind":"other","rating":null},)"
            R"("messages":[{"id":"m1","side":"customer","body":"","created":0.0,"mine":true,"files":[{"id":"f1","name":"r.pdf","kind":"pdf","size":12}]},)"
            R"({"id":"","side":"support","body":"سلام","created":0.0,"mine":false,"files":[]}]})");
  json messages = json::array();
  for (int i = 0; i < 60; ++i) messages.push_back(json{{"side", "system"}});
  for (int i = 0; i < 60; ++i) messages.push_back(json{{"side", "customer"}});
  EXPECT_EQ(pelmora::read_ticket_thread(json{{"ticket", json{{"id", "t"}}}, {"messages", messages}})->messages.size(), 40u);
  EXPECT_EQ(pelmora::read_ticket_thread(json{{"ticket", json{{"ref", "x"}}}, {"messages", messages}}).error(),
            ClientErrorKind::InvalidResponse);
  EXPECT_FALSE(pelmora::read_ticket_thread(json{{"messages", json::array()}}));

  json files = json::array();
  for (int i = 0; i < 30; ++i) files.push_back(json{{"id", "f" + std::to_string(i)}, {"kind", "image"}});
  auto thread = pelmora::read_ticket_thread(
      json{{"ticket", json{{"id", "t"}}}, {"messages", json::array({json{{"side", "customer"}, {"files", files}}})}});
  EXPECT_EQ(thread->messages[0].files.size(), 20u);

  struct Size {
    const char* size;
    std::uint64_t want;
  } sizes[] = {{"-10", 0}, {"12.9", 12}, {"1e30", UINT64_MAX}, {"18446744073709551615", UINT64_MAX}, {"\"5\"", 0}, {"-0.5", 0}};
  for (const auto& s : sizes)
    EXPECT_EQ(pelmora::read_support_file(tree(std::string(R"({"id":"f","kind":"text","size":)") + s.size + "}"))->size, s.want)
        << s.size;
}

TEST(SupportRecords, Checks) {
  struct Text {
    std::string subject;
    std::string body;
    std::optional<std::string> want;
  } texts[] = {
      {"  ", "body text", "subject"},
      {"subject", "ab", "body"},
      {"subject", " ab  ", "body"},
      {"subject", std::string(5000, 'b'), std::nullopt},
      {"subject", std::string(5001, 'b'), "long_body"},
      {[] {
         std::string s;
         for (int i = 0; i < 150; ++i) s += "ش";
         return s;
       }(),
       "abc", std::nullopt},
      {std::string(151, 's'), "abc", "long_subject"},
  };
  for (const auto& t : texts) EXPECT_EQ(pelmora::check_ticket_text(t.subject, t.body), t.want) << t.subject.size();

  struct Attach {
    const char* name;
    std::uint64_t size;
    std::optional<std::string> want;
  } attach[] = {
      {"report.PDF", 15728640, std::nullopt}, {"report.PDF", 15728641, "big"}, {"archive.zip", 10, "type"},
      {"name.", 10, "type"},                  {"noext", 10, "type"},           {"a.png", 0, "empty"},
      {"a.txt", 1048577, "big"},              {"a.tar.json", 5, std::nullopt}, {"photo.JpEg", 8388608, std::nullopt},
  };
  for (const auto& a : attach) EXPECT_EQ(pelmora::check_support_attachment(a.name, a.size), a.want) << a.name << " " << a.size;

  std::string pdf(2000, 'x');
  std::string at1019 = pdf;
  at1019.replace(1019, 5, "%PDF-");
  std::string at1020 = pdf;
  at1020.replace(1020, 5, "%PDF-");
  struct Content {
    const char* ext;
    std::string bytes;
    bool want;
  } contents[] = {
      {"png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", true},
      {"png", "\xFF\xD8\xFFrest", false},
      {"JPG", "\xFF\xD8\xFF", true},
      {"webp", "RIFF\x01\x02\x03\x04WEBPVP8", true},
      {"webp", "RIFF1234WEBX", false},
      {"pdf", at1019, true},
      {"pdf", at1020, false},
      {"pdf", "%PDF", false},
      {"txt", std::string("a\0b", 3), false},
      {"txt", "", true},
      {"csv", "\xC3\x28", false},
      {"md", "سلام", true},
      {"zip", "PK", false},
  };
  for (const auto& c : contents) EXPECT_EQ(pelmora::attachment_content_matches(c.ext, c.bytes), c.want) << c.ext;

  EXPECT_EQ(pelmora::ticket_kind_name("feature_request"), "feature_request");
  EXPECT_EQ(pelmora::ticket_kind_name("Bug"), "other");
  EXPECT_EQ(pelmora::ticket_kind_name(" bug"), "other");
  const std::string_view allowed[] = {"a", "b"};
  EXPECT_EQ(pelmora::listed_or_fallback("b", allowed, "z"), "b");
  EXPECT_EQ(pelmora::listed_or_fallback("B", allowed, "z"), "z");

  const std::string q = pelmora::support_question_text("  abcd  ", std::string(5000, 'b'));
  EXPECT_EQ(q, "abcd\n\n" + std::string(3994, 'b'));
}

TEST(SupportRecords, AiSupportAndHelp) {
  EXPECT_EQ(as_text<pelmora::SupportAiState>(R"({"on":1,"turns":2.0,"per_day":5,"reason":"off\u0001_hours"})"),
            R"({"on":false,"reason":"off_hours","turns":0,"per_day":5,"used_today":0})");

  auto session = pelmora::read_support_session(tree(
      R"({"session":{"id":"s-1","status":"closed","turns":3,"can_continue":true,"ticket_id":"t/1"},)"
      R"("messages":[{"side":"ai","body":"پاسخ","needs_human":"yes","cited":[{"id":"h1","title":"راهنما"},{"id":"bad id"}]},{"side":"staff"}]})"));
  ASSERT_TRUE(session);
  EXPECT_EQ(pjson::to_text(*session),
            R"({"id":"s-1","status":"expired","turns":3,"max_turns":0,"can_continue":true,"ticket_id":"",)"
            R"("messages":[{"id":"","side":"ai","body":"پاسخ","cited":[{"id":"h1","title":"راهنما","kind":""}],"needs_human":false,"files":[]}]})");
  EXPECT_FALSE(pelmora::read_support_session(tree(R"({"session":{"id":".."}})")));
  EXPECT_FALSE(pelmora::read_support_session(tree(R"({"id":"s-1"})")));
  json cited = json::array();
  for (int i = 0; i < 12; ++i) cited.push_back(json{{"id", "h" + std::to_string(i)}});
  json turns = json::array();
  for (int i = 0; i < 150; ++i) turns.push_back(json{{"side", "user"}, {"cited", cited}});
  auto many = pelmora::read_support_session(json{{"session", json{{"id", "s"}, {"status", "open"}}}, {"messages", turns}});
  EXPECT_EQ(many->messages.size(), 100u);
  EXPECT_EQ(many->messages[0].cited.size(), 8u);
  EXPECT_EQ(many->status, "open");
  // A cited item's id only points at what the turn shows: it is cut to 80 characters, then checked.
  const json long_cites = json::array({json{{"id", std::string(90, 'b')}}, json{{"id", std::string(79, 'c') + " d"}}});
  auto cut = pelmora::read_support_session(
      json{{"session", json{{"id", "s"}}}, {"messages", json::array({json{{"side", "ai"}, {"cited", long_cites}}})}});
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->messages.size(), 1u);
  ASSERT_EQ(cut->messages[0].cited.size(), 1u);
  EXPECT_EQ(cut->messages[0].cited[0].id, std::string(80, 'b'));

  EXPECT_EQ(as_text<pelmora::EscalationPlan>(R"({"subject":"s","kind":"Bug","truncated":true,"files":[{"id":"f","kind":"image","size":3}]})"),
            R"({"subject":"s","body":"","truncated":true,"kind":"other","files":[{"id":"f","name":"","kind":"image","size":3}],"transcript":false,"ai_consent":false})");

  struct Item {
    json entry;
    const char* want;
  } items[] = {
      {json{{"id", "h1"}, {"title", "T"}}, R"({"id":"h1","kind":"","feature":"general","title":"T","summary":""})"},
      {json{{"id", "h1"}, {"title", ""}}, "refused"},
      {json{{"id", "h/1"}, {"title", "T"}}, "refused"},
      {json{{"id", std::string(80, 'a')}, {"title", "T"}, {"feature", "billing"}},
       R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","kind":"","feature":"billing","title":"T","summary":""})"},
      // A longer id is cut to 80 and must then still be a safe id.
      {json{{"id", std::string(90, 'a')}, {"title", "T"}},
       R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","kind":"","feature":"general","title":"T","summary":""})"},
      {json{{"id", std::string(79, 'a') + " b"}, {"title", "T"}}, "refused"},
  };
  for (const auto& i : items) {
    auto item = pelmora::read_help_item(i.entry);
    EXPECT_EQ(item ? pjson::to_text(*item) : "refused", i.want) << i.entry;
  }

  auto search = pelmora::read_help_search(tree(
      R"({"items":[{"id":"h1","title":"T","summary":"خلاصه","snippet":""},{"id":"h2","title":"U","snippet":"تکه","feature":"x"},{"id":"h3"}],"confident":true})"));
  EXPECT_EQ(pjson::to_text(*search),
            R"({"hits":[{"id":"h1","kind":"","title":"T","snippet":"خلاصه"},{"id":"h2","kind":"","title":"U","snippet":"تکه"}],"confident":true})");

  auto index = pelmora::read_help_index(tree(R"({"items":[{"id":"h1","title":"T"}],"features":{"b":"B","a":"A","x y":"X","n":5,"e":""}})"));
  EXPECT_EQ(pjson::to_text(*index),
            R"({"items":[{"id":"h1","kind":"","feature":"general","title":"T","summary":""}],"features":{"a":"A","b":"B"}})");

  json questions = json::array({"", "  ", "How do I…?", 7});
  for (int i = 0; i < 20; ++i) questions.push_back("q" + std::to_string(i));
  auto article = pelmora::read_help_article(json{{"id", "h1"}, {"title", "T"}, {"body", "متن"}, {"questions", questions}});
  ASSERT_TRUE(article);
  EXPECT_EQ(article->questions.size(), 12u);
  EXPECT_EQ(article->questions[0], "  ");
  EXPECT_EQ(article->questions[1], "How do I…?");
  EXPECT_EQ(pjson::to_text(pelmora::HelpArticle{article->item, "b", {}}),
            R"({"item":{"id":"h1","kind":"","feature":"general","title":"T","summary":""},"body":"b","questions":[]})");
  EXPECT_EQ(pelmora::read_help_article(json{{"id", "h1"}}).error(), ClientErrorKind::InvalidResponse);
}

TEST(NoticeRecords, Notices) {
  struct Row {
    const char* entry;
    const char* want;
  } rows[] = {
      {R"({"id":"n1","title":"T"})",
       R"({"id":"n1","category":"system","severity":"info","title":"T","body":"","link":"","sticky":false,"created":0.0,"read":false,"from_announcement":false})"},
      {R"({"id":"n","title":"T","severity":"Critical","category":"care","source":"announcement","link":"/billing"})",
       R"({"id":"n","category":"system","severity":"info","title":"T","body":"","link":"/billing","sticky":false,"created":0.0,"read":false,"from_announcement":true})"},
      {R"({"id":"","title":"T"})", "refused"},
      {R"({"id":"n","title":"\u0001"})", "refused"},
  };
  for (const auto& r : rows) EXPECT_EQ(as_text<pelmora::Notice>(r.entry), r.want) << r.entry;

  struct Flag {
    const char* member;
    const char* value;
    bool want;
  } flags[] = {
      {"link", R"("/")", true},   {"link", R"("//x")", false}, {"link", R"("/a:b")", false}, {"link", R"("billing")", false},
      {"read", R"(null)", false}, {"read", R"(0)", false},     {"read", R"(false)", false},  {"read", R"(3)", true},
      {"read", R"(true)", true},  {"read", R"(0.0)", true},    {"read", R"("0")", true},     {"sticky", R"(1)", true},
      {"sticky", R"(-1)", true},  {"sticky", R"(true)", true}, {"sticky", R"(0)", false},    {"sticky", R"(0.5)", false},
      {"sticky", R"("1")", false},
  };
  for (const auto& f : flags) {
    auto n = pelmora::read_notice(tree(std::string(R"({"id":"n","title":"T",")") + f.member + "\":" + f.value + "}"));
    ASSERT_TRUE(n);
    const bool got = std::string_view(f.member) == "link" ? !n->link.empty() : std::string_view(f.member) == "read" ? n->read : n->sticky;
    EXPECT_EQ(got, f.want) << f.member << " " << f.value;
  }
  EXPECT_FALSE(pelmora::read_notice(tree(R"({"id":"n","title":"T"})"))->read);

  json items = json::array();
  for (int i = 0; i < 120; ++i) items.push_back(json{{"id", "n" + std::to_string(i)}, {"title", i % 2 ? "T" : ""}});
  auto page = pelmora::read_notice_page(json{{"items", items}, {"unread", 4}, {"next", 9}});
  EXPECT_EQ(page->items.size(), 50u);
  EXPECT_EQ(page->unread, 4);

  auto banner = pelmora::read_notice_banner(tree(
      R"({"items":[{"id":"a","title":"T","severity":"warn","created":5},{"id":"b","title":"T","severity":"info","created":9},)"
      R"({"id":"c","title":"T","severity":"critical","created":1},{"id":"d","title":"T","severity":"warn","created":7},)"
      R"({"id":"e","title":"T","severity":"warn","created":7}]})"));
  std::string order;
  for (const auto& n : *banner) order += n.id;
  EXPECT_EQ(order, "cdeab");
  EXPECT_EQ(pelmora::read_notice_banner(json(1)).error(), ClientErrorKind::InvalidResponse);
}

TEST(NoticeRecords, SettingsContactsSms) {
  EXPECT_EQ(pjson::to_text(*pelmora::read_notice_settings(json::object())),
            R"({"prefs":[{"category":"billing","email":true,"sms":true,"locked":false},)"
            R"({"category":"subscription","email":true,"sms":true,"locked":false},{"category":"support","email":true,"sms":true,"locked":false},)"
            R"({"category":"announcement","email":true,"sms":true,"locked":false},{"category":"system","email":true,"sms":true,"locked":false},)"
            R"({"category":"work","email":true,"sms":true,"locked":false},{"category":"care","email":true,"sms":false,"locked":false},)"
            R"({"category":"offers","email":false,"sms":false,"locked":false}],)"
            R"("contact":{"email":"","phone":"","email_set":false,"phone_set":false,"email_verified":false,"phone_verified":false,"connected":[]}})");
  auto s = pelmora::read_notice_settings(tree(
      R"({"prefs":{"offers":{"email":true,"sms":1,"locked":true},"billing":{"email":false},"work":[1]},)"
      R"("contact":{"email":"a@b.co","email_set":true,"channels_connected":["sms","SMS","push","email"]}})"));
  EXPECT_EQ(s->prefs[7], (pelmora::NoticePref{"offers", true, false, true}));
  EXPECT_EQ(s->prefs[0], (pelmora::NoticePref{"billing", false, true, false}));
  EXPECT_EQ(s->prefs[5], (pelmora::NoticePref{"work", true, true, false}));
  EXPECT_EQ(s->contact.connected, (std::vector<std::string>{"sms", "email"}));
  EXPECT_TRUE(s->contact.email_set);

  EXPECT_EQ(pjson::to_text(*pelmora::read_sms_notices(tree(R"({"linked":true,"enabled":"no"})"))),
            R"({"enabled":true,"linked":true,"available":false})");
  EXPECT_EQ(pelmora::read_sms_notices(json::array()).error(), ClientErrorKind::InvalidResponse);

  for (const char* url : {"http://status.x", "https://u@status.x", "https://status .x"})
    EXPECT_EQ(pelmora::read_support_contact(json{{"status_url", url}})->status_url, "") << url;
  EXPECT_EQ(pelmora::read_support_contact(json{{"status_url", "https://status.x/p"}})->status_url, "https://status.x/p");

  struct Contact {
    std::string email;
    std::string phone;
    std::optional<std::string> want;
  } contacts[] = {
      {"a@b.co", "", std::nullopt},
      {"a@b.c", "", "email"},
      {"a@bco", "", "email"},
      {"a@b@c.co", "", "email"},
      {"a b@c.co", "", "email"},
      {std::string(65, 'a') + "@b.co", "", "email"},
      {std::string(64, 'a') + "@b.co", "", std::nullopt},
      {"a@" + repeat("\u0628", 190) + ".co", "", std::nullopt},  // lengths count characters, not bytes
      {"a@" + std::string(191, 'b') + ".co", "", "email"},
      {"a@b." + std::string(24, 'c'), "", std::nullopt},
      {"a@b." + std::string(25, 'c'), "", "email"},
      {"  a@b.co\t", "", std::nullopt},
      {"", "+98 912-345-6789", std::nullopt},
      {"", "+98 9123456789", std::nullopt},
      {"", "1234567", "phone"},
      {"", "12345678a", "phone"},
      {"", " - ", std::nullopt},
      {"", "+1234567890123456", "phone"},
      {"", "++98 912 345 6789", "phone"},  // one leading "+" at most
      {"", "+", "phone"},
      {"bad", "bad", "email"},
  };
  for (const auto& c : contacts) EXPECT_EQ(pelmora::check_notice_contact(c.email, c.phone), c.want) << c.email << "|" << c.phone;
}

TEST(NoticeRecords, EmailCodeOutcome) {
  using namespace pelmora::email_code;
  EXPECT_EQ(pjson::to_text(pelmora::EmailCodeOutcome{Sent{}}), R"({"kind":"sent"})");
  EXPECT_EQ(pjson::to_text(pelmora::EmailCodeOutcome{MailUnreachable{}}), R"({"kind":"mail_unreachable"})");
  EXPECT_EQ(pjson::to_text(pelmora::EmailCodeOutcome{Confirmed{}}),
            R"({"kind":"confirmed","settings":{"prefs":[],"contact":{"email":"","phone":"","email_set":false,"phone_set":false,)"
            R"("email_verified":false,"phone_verified":false,"connected":[]}}})");
}

}  // namespace
