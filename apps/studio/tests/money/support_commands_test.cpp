// The support and notice commands against the fake cloud's care side: attachments read from a
// temporary tree, tickets from opening to rating, the AI assistant and its hand-over, help, notices
// and the notice settings with the e-mail code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "context/money/support_attachment.hpp"
#include "tests/support/money_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Call {
  std::string name;
  json args;
};

class SupportCommands : public test::MoneyFixture {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / "files" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string png(std::size_t size) {
    std::string b("\x89PNG\r\n\x1a\n", 8);
    b.resize(size, 'p');
    return b;
  }
};

TEST_F(SupportCommands, AttachmentsAreCheckedBeforeAnythingIsSent) {
  const std::string pdf_late = std::string(1020, ' ') + "%PDF-1.7";
  const fs::path good = write("good.png", png(100));
  fs::create_symlink(good, dir / "files" / "link.png");
  ASSERT_EQ(::mkfifo((dir / "files" / "pipe.txt").c_str(), 0600), 0);
  fs::create_directories(dir / "files" / "folder.png");
  struct Row {
    std::string path;
    std::string code;  // "ok" or the refusal
  } rows[] = {
      {"files/good.png", "support.file_unreadable"},  // relative
      {(dir / "files" / "link.png").string(), "support.file_unreadable"},
      {(dir / "files" / "pipe.txt").string(), "support.file_unreadable"},
      {(dir / "files" / "folder.png").string(), "support.file_unreadable"},
      {write("empty.txt", "").string(), "support.file_size"},
      {write("max.png", png(8u << 20)).string(), "ok"},
      {write("over.png", png((8u << 20) + 1)).string(), "support.file_size"},
      {write("photo.png", "\xFF\xD8\xFF\xE0 jpeg").string(), "support.file_unreadable"},
      {write("notes.txt", std::string("a\0b", 3)).string(), "support.file_unreadable"},
      {write("bad.txt", "\xC3\x28").string(), "support.file_unreadable"},
      {write("early.pdf", std::string(1019, ' ') + "%PDF-").string(), "ok"},
      {write("late.pdf", pdf_late).string(), "support.file_unreadable"},
      {write("tool.exe", "MZ").string(), "support.file_type"},
      {write(std::string(130, 'n') + ".png", png(20)).string(), "support.file_type"},  // cut to 120: no extension left
      {write("UPPER.PNG", png(20)).string(), "ok"},
  };
  // Refusals need no session: the file is read before it is opened.
  for (const Row& r : rows) {
    if (r.code == "ok") continue;
    EXPECT_EQ(code(call("support_stage_file", {{"path", r.path}})), r.code) << r.path;
  }
  sign_in_and_select();
  cloud.clear_journal();
  for (const Row& r : rows) {
    const auto staged = call("support_stage_file", {{"path", r.path}});
    EXPECT_EQ(code(staged), r.code) << r.path;
  }
  const auto uploads = sent();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].query, "name=max.png");
  EXPECT_EQ(uploads[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(uploads[0].body.size(), 8u << 20);
  EXPECT_EQ(care.staged_count(), 3u);
}

TEST_F(SupportCommands, TheNameIsCleanedAndTheFileReadOnce) {
  const auto file = read_support_attachment(write("a\tb.Json", "{}").string());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, "ab.Json");
  EXPECT_EQ(file->extension, "json");
  EXPECT_EQ(file->bytes, "{}");
  EXPECT_FALSE(read_support_attachment(write(".png", png(20)).string()).has_value());
}

TEST_F(SupportCommands, ATicketFromOpeningToRating) {
  sign_in_and_select();
  const auto staged = call("support_stage_file", {{"path", write("shot.png", png(64)).string()}});
  ASSERT_TRUE(staged.ok) << staged.text;
  const std::string file = staged.value["id"];
  cloud.clear_journal();
  const auto opened_ticket = call("ticket_open", {{"subject", "  پرداخت  "}, {"body", " کیف پول شارژ نشد "},
                                                  {"category", "billing"}, {"urgent", true}, {"brand", {"t1", "b1"}},
                                                  {"kind", "Billing"}, {"fileIds", {file}}});
  ASSERT_TRUE(opened_ticket.ok) << opened_ticket.text;
  EXPECT_EQ(sent().back().body,
            R"({"subject":"پرداخت","body":"کیف پول شارژ نشد","category":"billing","priority":"high","kind":"other",)"
            R"("file_ids":[")" + file + R"("],"ai_ok":false,"tenant_id":"t1","business_id":"b1"})");
  const std::string id = opened_ticket.value["id"];
  EXPECT_EQ(event_count("care-changed"), 1u);

  ASSERT_TRUE(call("ticket_reply", {{"id", id}, {"body", "  هنوز نه  "}}).ok);
  const auto thread = call("ticket_view", {{"id", id}});
  ASSERT_TRUE(thread.ok) << thread.text;
  EXPECT_EQ(thread.value["messages"].size(), 3u);
  EXPECT_EQ(call("tickets_list").value["items"][0]["id"], id);
  ASSERT_TRUE(call("ticket_close", {{"id", id}}).ok);
  ASSERT_TRUE(call("ticket_rate", {{"id", id}, {"stars", 5}, {"note", " ممنون\u0007 "}}).ok);
  EXPECT_EQ(care.ticket(id)["rating"], json({{"stars", 5}, {"note", "ممنون"}}));
  EXPECT_EQ(event_count("care-changed"), 4u);

  cloud.clear_journal();
  const std::vector<Call> refused = {
      {"ticket_open", {{"subject", ""}, {"body", "abc"}, {"category", "billing"}, {"urgent", false}}},
      {"ticket_open", {{"subject", std::string(151, 's')}, {"body", "abc"}, {"category", "billing"}, {"urgent", false}}},
      {"ticket_open", {{"subject", "s"}, {"body", " ab "}, {"category", "billing"}, {"urgent", false}}},
      {"ticket_open", {{"subject", "s"}, {"body", "abc"}, {"category", "Billing"}, {"urgent", false}}},
      {"ticket_open", {{"subject", "s"}, {"body", "abc"}, {"category", "other"}, {"urgent", false}, {"brand", {"t1", ".."}}}},
      {"ticket_open",
       {{"subject", "s"}, {"body", "abc"}, {"category", "other"}, {"urgent", false}, {"fileIds", {"a", "b", "c", "d", "e", "f"}}}},
      {"ticket_reply", {{"id", id}, {"body", std::string(5001, 'b')}}},
      {"ticket_rate", {{"id", id}, {"stars", 0}, {"note", ""}}},
      {"ticket_rate", {{"id", id}, {"stars", 6}, {"note", ""}}},
      {"ticket_view", {{"id", "a b"}}},
  };
  for (const Call& c : refused) EXPECT_EQ(code(call(c.name, c.args)), "server.invalid_origin") << c.args;
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(call("ticket_open", {{"subject", std::string(150, 's')}, {"body", std::string(5000, 'b')}, {"category", "other"},
                                 {"urgent", false}}).ok,
            true);
}

TEST_F(SupportCommands, TheAssistantHandsOverToATicket) {
  sign_in_and_select();
  EXPECT_EQ(call("support_ai_state").value["on"], true);
  const auto talk = call("support_talk_start", {{"subject", " کیف پول "}, {"body", " شارژ نشد "}, {"consent", true},
                                                {"fileIds", json::array()}, {"brand", nullptr}});
  ASSERT_TRUE(talk.ok) << talk.text;
  EXPECT_EQ(sent().back().body, R"({"question":"کیف پول\n\nشارژ نشد","feature":"","consent":true,"file_ids":[]})");
  const std::string id = talk.value["id"];
  EXPECT_EQ(code(call("support_talk_turn", {{"id", id}, {"body", " a "}})), "server.invalid_origin");
  EXPECT_EQ(call("support_talk_turn", {{"id", id}, {"body", "هنوز"}}).value["turns"], 2);
  const auto plan = call("support_talk_plan", {{"id", id}, {"kind", "how_to"}, {"subject", "  " + std::string(160, 's')},
                                               {"transcript", true}});
  ASSERT_TRUE(plan.ok) << plan.text;
  EXPECT_EQ(sent().back().query, "kind=how_to&send_transcript=true&subject=" + std::string(150, 's'));
  const auto ticket = call("support_talk_send", {{"id", id}, {"kind", "weird"}, {"subject", nullptr}, {"transcript", false}});
  ASSERT_TRUE(ticket.ok) << ticket.text;
  EXPECT_EQ(sent().back().body, R"({"kind":"other","send_transcript":false})");
  EXPECT_EQ(event_count("care-changed"), 1u);
  EXPECT_FALSE(care.ticket(ticket.value["id"]).is_null());
  EXPECT_TRUE(call("support_talk_solved", {{"id", id}}).ok);
  const auto staged = call("support_stage_file", {{"path", write("log.txt", "line").string()}});
  EXPECT_TRUE(call("support_discard_file", {{"id", staged.value["id"]}}).ok);
  EXPECT_EQ(care.staged_count(), 0u);
}

TEST_F(SupportCommands, HelpSearchText) {
  sign_in_and_select();
  struct Row {
    std::string query;
    std::string sent;  // "" when refused
  } rows[] = {
      {"  شارژ   کیف\tپول ", "شارژ کیف پول"},
      {" a ", ""},
      {"ab", "ab"},
      {std::string(310, 'q'), std::string(300, 'q')},
  };
  for (const Row& r : rows) {
    cloud.clear_journal();
    const auto found = call("support_help_search", {{"query", r.query}});
    if (r.sent.empty()) {
      EXPECT_EQ(code(found), "server.invalid_origin") << r.query;
      continue;
    }
    ASSERT_TRUE(found.ok) << found.text;
    EXPECT_EQ(sent().back().path, "/api/me/kb/search");
    EXPECT_NE(sent().back().query.find("limit=6"), std::string::npos);
  }
  auto hits = call("support_help_search", {{"query", "شارژ"}});
  ASSERT_TRUE(hits.ok) << hits.text;
  ASSERT_EQ(hits.value["hits"].size(), 1u) << hits.text << " " << sent().back().query;
  EXPECT_EQ(hits.value["hits"][0]["id"], "kb-topup");
  auto article = call("support_help_article", {{"id", "kb-topup"}});
  EXPECT_EQ(article.value["item"]["title"], "شارژ کیف پول") << article.text;
  EXPECT_TRUE(call("support_help_vote", {{"id", "kb-topup"}, {"helpful", true}}).ok);
  EXPECT_EQ(care.votes()["kb-topup"], 1);
  EXPECT_EQ(call("support_help_index").value["items"].size(), 2u);
}

TEST_F(SupportCommands, NoticesPagesBannerAndReadMarks) {
  sign_in_and_select();
  care.add_notice({{"id", "n1"}, {"category", "work"}, {"severity", "info"}, {"title", "آماده شد"}, {"created", 10}});
  care.add_notice({{"id", "n2"}, {"category", "billing"}, {"severity", "warn"}, {"title", "اعتبار کم است"}, {"created", 20}});
  care.add_notice({{"id", "n3"}, {"category", "billing"}, {"severity", "critical"}, {"title", "اعتبار تمام شد"},
                   {"created", 15}, {"link", "/wallet"}});
  struct Row {
    json args;
    std::string query;
  } rows[] = {{{{"unreadOnly", false}}, "limit=30"},
              {{{"unreadOnly", true}}, "limit=30&unread=true"},
              {{{"unreadOnly", true}, {"before", 99}}, "limit=30&unread=true&before=99"}};
  for (const Row& r : rows) {
    cloud.clear_journal();
    ASSERT_TRUE(call("notices_list", r.args).ok);
    EXPECT_EQ(sent().back().query, r.query);
  }
  const auto banner = call("notices_banner");
  ASSERT_EQ(banner.value.size(), 2u);
  EXPECT_EQ(banner.value[0]["id"], "n3");  // critical first, then warn
  EXPECT_EQ(banner.value[0]["link"], "/wallet");
  ASSERT_TRUE(call("notices_read", {{"ids", {"n3"}}}).ok);
  EXPECT_TRUE(care.notice_read("n3"));
  EXPECT_FALSE(care.notice_read("n2"));
  EXPECT_EQ(sent().back().body, R"({"ids":["n3"]})");
  ASSERT_TRUE(call("notices_read", {{"ids", json::array()}}).ok);
  EXPECT_EQ(sent().back().body, "{}");
  EXPECT_EQ(event_count("care-changed"), 2u);
  json many = json::array();
  for (int i = 0; i < 101; ++i) many.push_back("n" + std::to_string(i));
  EXPECT_EQ(code(call("notices_read", {{"ids", many}})), "server.invalid_origin");
  EXPECT_EQ(call("notices_list", {{"unreadOnly", false}}).value["unread"], 0);
}

TEST_F(SupportCommands, EmailCodeStatusesOfBothCommands) {
  sign_in_and_select();
  struct Row {
    int status;
    std::string code;  // the service's code, "" for none
    std::string send;  // the outcome's kind, or the error code
    std::string confirm;
  } rows[] = {
      {202, "", "sent", "confirmed"},
      {403, "", "server.forbidden", "server.forbidden"},
      {409, "email_confirmed", "already_confirmed", "server.failed"},
      {422, "email_refused", "address_refused", "server.failed"},
      {422, "email_none", "no_address", "server.failed"},
      {422, "email_code_wrong", "server.failed", "wrong"},
      {422, "email_code_none", "server.failed", "no_code"},
      {413, "", "server.failed", "server.failed"},
      {429, "email_code_slow", "too_soon", "server.rate_limited"},
      {429, "email_code_locked", "server.rate_limited", "locked"},
      {429, "", "server.rate_limited", "server.rate_limited"},
      {502, "email_unreachable", "mail_unreachable", "server.error"},
      {503, "email_off", "channel_off", "server.error"},
      {503, "", "server.error", "server.error"},
      {503, "email_unreachable", "server.error", "server.error"},
      {404, "", "server.error", "server.error"},
  };
  const auto outcome = [](const test::Answer& a) { return a.ok ? a.value["kind"].get<std::string>() : code(a); };
  for (const Row& r : rows) {
    const std::string body = r.code.empty() ? "{}" : R"({"code":")" + r.code + R"("})";
    cloud.answer("POST", "/api/me/notice-settings/contact/verify", r.status, body);
    cloud.answer("POST", "/api/me/notice-settings/contact/verify/confirm", r.status, body);
    EXPECT_EQ(outcome(call("notice_email_code_send")), r.send) << r.status << r.code;
    EXPECT_EQ(outcome(call("notice_email_code_confirm", {{"code", "123456"}})), r.confirm) << r.status << r.code;
  }
  cloud.clear_journal();
  for (const char* bad : {"12345", "1234567", "12 456", "12345a"})
    EXPECT_EQ(code(call("notice_email_code_confirm", {{"code", bad}})), "server.invalid_origin") << bad;
  EXPECT_TRUE(sent().empty());
}

TEST_F(SupportCommands, AnEmailIsConfirmedWithTheCodeSent) {
  sign_in_and_select();
  EXPECT_EQ(call("notice_email_code_send").value["kind"], "sent");
  EXPECT_EQ(call("notice_email_code_confirm", {{"code", "000000"}}).value["kind"], "wrong");
  const auto confirmed = call("notice_email_code_confirm", {{"code", care.email_code()}});
  ASSERT_TRUE(confirmed.ok) << confirmed.text;
  EXPECT_EQ(confirmed.value["kind"], "confirmed");
  EXPECT_EQ(confirmed.value["settings"]["contact"]["email_verified"], true);
  EXPECT_EQ(call("notice_email_code_send").value["kind"], "already_confirmed");
}

TEST_F(SupportCommands, NoticeSettingsAndContactChecks) {
  sign_in_and_select();
  const auto set = call("notice_pref_set", {{"category", "care"}, {"channel", "sms"}, {"enabled", true}});
  ASSERT_TRUE(set.ok) << set.text;
  cloud.clear_journal();
  struct Row {
    json args;
    bool sent;
  } contacts[] = {
      {json::object(), false},
      {{{"email", nullptr}, {"phone", nullptr}}, false},
      {{{"email", "not an address"}}, false},
      {{{"phone", "0912 345"}}, false},
      {{{"phone", "+98 912-345-6789"}}, true},
      {{{"email", ""}}, true},
      {{{"email", " mina@example.org "}}, true},
  };
  for (const Row& r : contacts) {
    cloud.clear_journal();
    const auto answer = call("notice_contact_set", r.args);
    EXPECT_EQ(answer.ok, r.sent) << r.args << answer.text;
    EXPECT_EQ(sent().empty(), !r.sent) << r.args;
  }
  EXPECT_EQ(sent().front().body, R"({"email":"mina@example.org"})");
  for (const json& bad : {json{{"category", "Care"}, {"channel", "sms"}}, json{{"category", "technical"}, {"channel", "sms"}},
                          json{{"category", "care"}, {"channel", "SMS"}}}) {
    json args = bad;
    args["enabled"] = true;
    EXPECT_EQ(code(call("notice_pref_set", args)), "server.invalid_origin") << bad;
  }
  EXPECT_EQ(call("sms_notices_set", {{"enabled", false}}).value["enabled"], false);
  EXPECT_EQ(call("sms_notices_get").value["enabled"], false);
  EXPECT_EQ(call("support_contact").value["telegram"], "@pelmora_care");
}

}  // namespace
}  // namespace studio
