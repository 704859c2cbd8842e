// The research commands against the fake cloud's research area: the overview and the account
// figures with their list bounds, and the two writes with their input checks, their bodies (members
// in key order, a fresh operation id each) and their error table.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands/web/research_commands.hpp"
#include "testing/fake_areas.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Prefix of the research paths, with its closing slash. sent() filters on it and the answers are
// registered under it.
const std::string kArea = "/api/t/t1/workspace/v1/";

class Research : public test::SignInFixture {
 protected:
  // The standard area answers have to be installed here because the two body tests register none
  // of their own and still expect the ids "ev-2" and "comp-2". Other tests replace an answer where
  // they need a special one.
  Research() {
    table.begin_module("research");
    register_research_commands(table);
    testing_support::install_area_answers(cloud);
  }

  // The requests to the research area since the last clear.
  std::vector<testing_support::CloudRequest> sent() {
    // Sign-in traffic goes to other paths and is filtered out, so a test can expect no research
    // requests right after signing in without clearing the journal first.
    std::vector<testing_support::CloudRequest> out;
    for (auto& r : cloud.journal())
      if (r.path.starts_with(kArea)) out.push_back(std::move(r));
    return out;
  }

  // One write: refused with "research.invalid" and nothing sent when `body` is none; else one POST
  // to `path` as the assistant whose body is `body` with a fresh UUIDv4 operation id, written in
  // ascending key order (nlohmann's own dump sorts, so the texts agree only then), answered with
  // `id`. The operation id sent, or "".
  std::string check_write(const std::string& name, const std::string& command, const json& args,
                          const std::string& path, const std::optional<json>& body, const std::string& id) {
    // Accepts lower-case hex with version digit 4 and a variant digit of 8, 9, a or b.
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // Cleared before the call so that the request count below belongs to this write alone.
    cloud.clear_journal();
    const auto r = call(command, args);
    const auto requests = sent();
    if (!body) {
      EXPECT_EQ(code(r), "research.invalid") << name;
      EXPECT_TRUE(requests.empty()) << name;
      return {};
    }
    EXPECT_TRUE(r.ok) << name << ": " << r.value;
    EXPECT_EQ(r.value, (json{{"id", id}})) << name;
    // Returns before requests[0] is touched, since the EXPECT checks do not stop the function.
    if (requests.size() != 1u) {
      ADD_FAILURE() << name << ": " << requests.size() << " requests";
      return {};
    }
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kArea + path);
    EXPECT_EQ(requests[0].header("X-Pelmora-Via"), "assistant");
    // A missing operation id reads as "", which then fails the pattern instead of throwing.
    const std::string op = json::parse(requests[0].body).value("operation_id", "");
    EXPECT_TRUE(std::regex_match(op, uuid)) << op;
    // The id is new for each write and cannot be known beforehand, so the one that was sent is put
    // into the expected body before the texts are compared.
    json expected = *body;
    expected["operation_id"] = op;
    EXPECT_EQ(requests[0].body, expected.dump()) << name;
    return op;
  }

  static json competitors(int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"id", "comp-" + std::to_string(i)}, {"name", "رقیب"}});
    return list;
  }
  // `n` findings; every `bad_every`-th one (from the first) has an id that is not valid.
  static json findings(int n, int bad_every = 0) {
    // With the default of 0 all ids are valid. With 10, entries 0, 10, 20 and so on are bad, which
    // is 50 out of 500.
    json list = json::array();
    for (int i = 0; i < n; ++i) {
      const bool bad = bad_every > 0 && i % bad_every == 0;
      list.push_back({{"id", bad ? std::string("../x") : "ev-" + std::to_string(i)}, {"summary", "یافته"}});
    }
    return list;
  }
  static json stats_items(int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"id", "acc-" + std::to_string(i)}, {"stats", {{"followers", i}}}});
    return list;
  }
};

TEST_F(Research, OverviewReadsTheAreaAsTheAssistant) {
  sign_in_and_select();
  // The answer mixes usable and broken entries. The competitor with id "a b" is dropped whole,
  // while a bad member loses just its value: the http website becomes "", and "yes" is not a
  // boolean, so assumption becomes false. A missing revision becomes 1, and the time 1742000000.9
  // is cut to 1742000000. The https website comes back with its host in lower case and a closing
  // slash.
  cloud.answer("GET", kArea + "research", 200,
               json{{"competitors",
                     {{{"id", "comp-1"}, {"name", " کافه روبه‌رو "}, {"website", "http://rival.example/"}},
                      {{"id", "a b"}, {"name", "بدون شناسهٔ درست"}},
                      {{"id", "comp-2"}, {"website", "https://Rival.EXAMPLE"}, {"revision", 3}}}},
                    {"evidence",
                     {{{"id", "ev-1"},
                       {"summary", "ارزان‌تر است"},
                       {"subject", {{"type", "text"}, {"text", "قیمت قهوه"}}},
                       {"observed_at", 1742000000.9},
                       {"assumption", "yes"}}}}}
                   .dump());
  cloud.clear_journal();
  const auto r = call("research_overview");
  ASSERT_TRUE(r.ok) << r.value;
  // Text members missing from the answer are filled with "", so the caller finds the same members
  // in each entry.
  EXPECT_EQ(r.value,
            json::parse(R"({"competitors":[{"id":"comp-1","name":"کافه روبه‌رو","website":"","notes":"","origin":"","revision":1},)"
            R"({"id":"comp-2","name":"","website":"https://rival.example/","notes":"","origin":"","revision":3}],)"
            R"("findings":[{"id":"ev-1","summary":"ارزان‌تر است","source_url":"","assumption":false,)"
            R"("subject_type":"text","subject":"قیمت قهوه","observed_at":1742000000,"collected_by":""}]})"));
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kArea + "research");
  EXPECT_EQ(requests[0].header("X-Pelmora-Via"), "assistant");
}

TEST_F(Research, ListBounds) {
  sign_in_and_select();
  // The expected sizes default to 0 and are not looked at for refused answers, so those rows leave
  // them out.
  struct Case {
    std::string name;
    std::string command;
    std::string path;
    json answer;
    std::string code;
    // The two kinds of limit differ. More than 45 competitors, 500 findings or 60 accounts makes
    // the whole answer invalid, while 401 to 500 findings are accepted and cut to 400.
    std::size_t competitors = 0, findings = 0, items = 0;
  } cases[] = {
      {"45 competitors", "research_overview", "research", {{"competitors", competitors(45)}, {"evidence", findings(2)}}, "ok", 45, 2},
      {"46 competitors", "research_overview", "research", {{"competitors", competitors(46)}, {"evidence", findings(2)}},
       "server.invalid_response"},
      {"500 evidence", "research_overview", "research", {{"competitors", competitors(0)}, {"evidence", findings(500)}}, "ok", 0, 400},
      {"501 evidence", "research_overview", "research", {{"competitors", competitors(0)}, {"evidence", findings(501)}},
       "server.invalid_response"},
      {"450 valid of 500", "research_overview", "research", {{"competitors", competitors(0)}, {"evidence", findings(500, 10)}},
       "ok", 0, 400},
      {"evidence not a list", "research_overview", "research", {{"competitors", competitors(1)}, {"evidence", json::object()}},
       "server.invalid_response"},
      {"60 accounts", "research_account_insights", "account-stats", {{"items", stats_items(60)}}, "ok", 0, 0, 60},
      {"61 accounts", "research_account_insights", "account-stats", {{"items", stats_items(61)}}, "server.invalid_response"},
      {"no items", "research_account_insights", "account-stats", json::object(), "server.invalid_response"},
  };
  for (const Case& c : cases) {
    // Registering the answer again for the same path replaces the previous row's.
    cloud.answer("GET", kArea + c.path, 200, c.answer.dump());
    const auto r = call(c.command);
    // ASSERT, because the size checks below make no sense once the outcome is the wrong one.
    ASSERT_EQ(code(r), c.code) << c.name;
    if (!r.ok) continue;
    if (c.command == "research_overview") {
      EXPECT_EQ(r.value["competitors"].size(), c.competitors) << c.name;
      EXPECT_EQ(r.value["findings"].size(), c.findings) << c.name;
      // 450 of the 500 are valid: the first 400 of those are the ones kept.
      if (c.name == "450 valid of 500") {
        // Each block of ten ids has nine valid ones. The first 44 blocks give 396, so index 396 is
        // "ev-441" and index 399 is "ev-444". Cutting to 400 before dropping the bad ids would
        // leave 360 findings instead.
        EXPECT_EQ(r.value["findings"][399]["id"], "ev-444") << c.name;
      }
    } else {
      EXPECT_EQ(r.value.size(), c.items) << c.name;
    }
  }
}

TEST_F(Research, AccountFigures) {
  sign_in_and_select();
  // A figure has to be a whole number that fits a signed 64-bit value: -3 is kept, while 1.5 and
  // 18446744073709551615 become null. The entry with id "../acc" is dropped. For "acc-2" the text
  // in place of a time and the text in place of the stats object give null figures, but the
  // account stays.
  cloud.answer("GET", kArea + "account-stats", 200,
               json{{"items",
                     {{{"id", "acc-1"},
                       {"platform", "instagram"},
                       {"label", "@naranj"},
                       {"observed", 1742500000.5},
                       {"stats", {{"followers", -3}, {"posts", 1.5}}},
                       {"change", {{"followers", 18446744073709551615u}}}},
                      {{"id", "../acc"}, {"stats", {{"followers", 1}}}},
                      {{"id", "acc-2"}, {"observed", "yesterday"}, {"stats", "none"}}}}}
                   .dump());
  const auto r = call("research_account_insights");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value,
            json::parse(R"([{"id":"acc-1","platform":"instagram","label":"@naranj","observed":1742500000,"followers":-3,)"
            R"("posts":null,"views":null,"followers_change":null},)"
            R"({"id":"acc-2","platform":"","label":"","observed":null,"followers":null,"posts":null,"views":null,)"
            R"("followers_change":null}])"));
}

TEST_F(Research, FindingChecksAndBody) {
  sign_in_and_select();
  // 2004 characters as typed and 2000 after trimming. It is accepted, so the summary's limit
  // applies to the trimmed text.
  const std::string s2000 = "  " + std::string(2000, 's') + "  ";
  // The subject is chosen in a fixed order: a competitor id that is not blank, then "about", then
  // the brand itself. "   " as competitor id with " کافهٔ کناری " as "about" gives subject_type
  // "text" with the trimmed words. An invalid id such as "../c" is refused and does not fall
  // through to the next choice.
  struct Case {
    std::string name;
    json finding;
    std::optional<json> body;  // none: refused with "research.invalid", nothing sent
  } cases[] = {
      {"competitor wins over about",
       {{"summary", " ارزان‌تر "}, {"source_url", " https://rival.example/menu "}, {"competitor_id", " comp-1 "}, {"about", "کافه"}},
       json{{"assumption", false}, {"source_url", "https://rival.example/menu"}, {"subject_id", "comp-1"},
            {"subject_text", ""}, {"subject_type", "competitor"}, {"summary", "ارزان‌تر"}}},
      {"white-space competitor falls to about",
       {{"summary", "x"}, {"source_url", "https://a.example/"}, {"competitor_id", "   "}, {"about", " کافهٔ کناری "}},
       json{{"assumption", false}, {"source_url", "https://a.example/"}, {"subject_id", nullptr},
            {"subject_text", "کافهٔ کناری"}, {"subject_type", "text"}, {"summary", "x"}}},
      {"assumption without a source", {{"summary", "حدس"}, {"assumption", true}},
       json{{"assumption", true}, {"source_url", ""}, {"subject_id", nullptr}, {"subject_text", ""},
            {"subject_type", "brand"}, {"summary", "حدس"}}},
      {"2000 characters after trimming", {{"summary", s2000}, {"assumption", true}},
       json{{"assumption", true}, {"source_url", ""}, {"subject_id", nullptr}, {"subject_text", ""},
            {"subject_type", "brand"}, {"summary", std::string(2000, 's')}}},
      {"source kept as typed, not normalised", {{"summary", "x"}, {"source_url", "https://A.example"}},
       json{{"assumption", false}, {"source_url", "https://A.example"}, {"subject_id", nullptr}, {"subject_text", ""},
            {"subject_type", "brand"}, {"summary", "x"}}},
      {"no source, no assumption", {{"summary", "x"}}, std::nullopt},
      {"http source with assumption", {{"summary", "x"}, {"source_url", "http://a.example/"}, {"assumption", true}}, std::nullopt},
      {"source with a user name", {{"summary", "x"}, {"source_url", "https://u@a.example/"}}, std::nullopt},
      {"2001 characters", {{"summary", std::string(2001, 's')}, {"assumption", true}}, std::nullopt},
      {"blank summary", {{"summary", "   "}, {"assumption", true}}, std::nullopt},
      {"about of 201 characters", {{"summary", "x"}, {"assumption", true}, {"about", std::string(201, 'a')}}, std::nullopt},
      {"about of 200 characters", {{"summary", "x"}, {"assumption", true}, {"about", std::string(200, 'a')}},
       json{{"assumption", true}, {"source_url", ""}, {"subject_id", nullptr}, {"subject_text", std::string(200, 'a')},
            {"subject_type", "text"}, {"summary", "x"}}},
      {"competitor id not valid", {{"summary", "x"}, {"assumption", true}, {"competitor_id", "../c"}}, std::nullopt},
  };
  // Collects the ids of the accepted writes. A set drops repeats, so an id used twice would make
  // the final count too small.
  std::set<std::string> operation_ids;
  for (const Case& c : cases) {
    const std::string op =
        check_write(c.name, "research_add_finding", {{"finding", c.finding}}, "research/evidence", c.body, "ev-2");
    // Refused rows return "", which must not be counted as an id.
    if (!op.empty()) operation_ids.insert(op);
  }
  // Six rows have a body, and each needs an id of its own.
  EXPECT_EQ(operation_ids.size(), 6u);
}

TEST_F(Research, CompetitorChecksAndBody) {
  sign_in_and_select();
  struct Case {
    std::string name;
    json competitor;
    std::optional<json> body;  // none: refused
  } cases[] = {
      {"white-space website sent empty", {{"name", " رقیب "}, {"website", "   "}, {"notes", " یادداشت "}},
       json{{"accounts", json::object()}, {"name", "رقیب"}, {"notes", "یادداشت"}, {"origin", "customer"}, {"website", ""}}},
      {"website kept as typed", {{"name", "r"}, {"website", " https://Rival.example "}},
       json{{"accounts", json::object()}, {"name", "r"}, {"notes", ""}, {"origin", "customer"}, {"website", "https://Rival.example"}}},
      {"notes of 500", {{"name", "r"}, {"notes", std::string(500, 'n')}},
       json{{"accounts", json::object()}, {"name", "r"}, {"notes", std::string(500, 'n')}, {"origin", "customer"}, {"website", ""}}},
      {"notes of 501 with spaces at the ends", {{"name", "r"}, {"notes", " " + std::string(499, 'n') + " "}}, std::nullopt},
      {"website with a user name", {{"name", "r"}, {"website", "https://me@rival.example/"}}, std::nullopt},
      {"http website", {{"name", "r"}, {"website", "http://rival.example/"}}, std::nullopt},
      {"blank name", {{"name", "  "}}, std::nullopt},
      {"name of 121", {{"name", std::string(121, 'r')}}, std::nullopt},
  };
  // The returned operation id is not needed here. check_write has already checked its form.
  for (const Case& c : cases)
    check_write(c.name, "research_add_competitor", {{"competitor", c.competitor}}, "research/competitors", c.body,
                "comp-2");
}

TEST_F(Research, MissingArgumentsAndSignedOut) {
  // Signed out: the sign-in error comes first, even for a finding that would be refused.
  const std::string signed_out = code(call("research_overview"));
  // The checks below compare against this code, so it first has to be a real error. If it were
  // "ok", they would prove nothing about being signed out.
  EXPECT_NE(signed_out, "ok");
  // This finding has neither a source nor the assumption mark, so once signed in it would get
  // "research.invalid". Getting the sign-in code shows which check runs first.
  EXPECT_EQ(code(call("research_add_finding", {{"finding", {{"summary", "x"}}}})), signed_out);
  // The empty name works the same way: it too would be refused by the input check.
  EXPECT_EQ(code(call("research_add_competitor", {{"competitor", {{"name", ""}}}})), signed_out);
  EXPECT_EQ(code(call("research_account_insights")), signed_out);
  EXPECT_TRUE(sent().empty());

  sign_in_and_select();
  // A missing summary or name is the shell's invalid-arguments answer (a plain text).
  const auto invalid_arguments = [](const test::Answer& r) { return !r.ok && r.value.is_string(); };
  // The source is valid, so the missing summary is the one thing wrong. A blank summary is
  // different: it reaches the command's own check and gets "research.invalid".
  EXPECT_TRUE(invalid_arguments(call("research_add_finding", {{"finding", {{"source_url", "https://a.example/"}}}})));
  EXPECT_TRUE(invalid_arguments(call("research_add_competitor", {{"competitor", {{"website", "https://a.example/"}}}})));
  // Neither incomplete call reached the service.
  EXPECT_TRUE(sent().empty());
}

TEST_F(Research, ServiceFailuresAndAnswerShapes) {
  sign_in_and_select();
  // Both inputs pass the checks on their own, so the errors in the table come from the service's
  // answer.
  const json finding = {{"summary", "x"}, {"assumption", true}};
  const json competitor = {{"name", "r"}};
  // The first three rows map the service's refusals to the program's own codes. The others answer
  // 201 with an unusable body: without a valid id inside the "evidence" or competitor object the
  // write is reported as "server.invalid_response", even though the status says it succeeded. An
  // id at the top level, as in the last row, does not count.
  struct Case {
    std::string name;
    std::string command;
    json args;
    std::string path;
    int status;
    std::string answer;
    std::string code;
  } cases[] = {
      {"refused finding", "research_add_finding", {{"finding", finding}}, "research/evidence", 403, R"({"code":"forbidden"})",
       "server.forbidden"},
      {"busy", "research_add_competitor", {{"competitor", competitor}}, "research/competitors", 429, R"({"code":"rate_limited"})",
       "server.rate_limited"},
      {"expired", "research_overview", json::object(), "research", 401, R"({"code":"unauthorized"})", "auth.expired"},
      {"finding without id", "research_add_finding", {{"finding", finding}}, "research/evidence", 201, R"({"evidence":{}})",
       "server.invalid_response"},
      {"finding id not valid", "research_add_finding", {{"finding", finding}}, "research/evidence", 201,
       R"({"evidence":{"id":"a b"}})", "server.invalid_response"},
      {"competitor without object", "research_add_competitor", {{"competitor", competitor}}, "research/competitors", 201,
       R"({"id":"comp-3"})", "server.invalid_response"},
  };
  for (const Case& c : cases) {
    // The overview is the one read in the table, so the other commands need their answer
    // registered for POST.
    cloud.answer(c.command == "research_overview" ? "GET" : "POST", kArea + c.path, c.status, c.answer);
    EXPECT_EQ(code(call(c.command, c.args)), c.code) << c.name;
  }
}

}  // namespace
}  // namespace studio
