// The occasion commands on a temporary workspace with a fixed today: the horizon's bounds and
// default, the brand's own occasions, the stale flag, the catalogue's rows and choices, and the
// built-in occasions as the template classification receives them. The sales facts of a product
// through its command: absent and null members keep what is stored, a refused change writes nothing.
#include <gtest/gtest.h>

#include "commands/production/scenarios_commands.hpp"
#include "context/brand/brand_book.hpp"
#include "context/production/brand_occasions.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"

namespace studio {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Every test calls the commands through the table by name with JSON arguments, against a workspace
// that the base fixture supplies. Today is set through a free function rather than passed to a
// command, so it is shared state: the constructor fixes it, some tests move it on, and the
// destructor gives it back. Tests that need a brand sign in first; the catalogue tests run without
// one.
class OccasionCommands : public test::SignInFixture {
 protected:
  OccasionCommands() {
    table.begin_module("scenarios");
    register_scenarios_commands(table);
    // Every distance in these tests counts from this day. Sixty days on is 2026-07-31: 29 days to
    // the end of June and 31 of July. Moving the date means working out the expected lists again.
    set_local_today(year(2026) / June / 1);
  }
  // The override lives outside the fixture object, so without this reset the next test in the
  // process would still see 2026.
  ~OccasionCommands() override { set_local_today(std::nullopt); }

  // The scope must name the tenant and brand that signing in selects, or the command would read
  // another book. ASSERT_TRUE needs a function returning void, and a failure leaves this helper
  // alone: the calling test goes on.
  void save_book(const brand::BrandBook& book) {
    const auto scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
    ASSERT_TRUE(commit_brand_book(*ws, scope, book, 0).has_value());
  }
  // Keeps the reply's order, so comparing with a literal list checks the sorting as well as the
  // membership.
  static std::vector<std::string> ids(const json& items, bool custom) {
    std::vector<std::string> out;
    for (const json& i : items)
      if (i["custom"] == custom) out.push_back(i["id"]);
    return out;
  }
};

TEST_F(OccasionCommands, UpcomingBoundsTheHorizonAndListsTheBrandsOwnOccasions) {
  sign_in_and_select();
  brand::BrandBook book = brand::default_brand_book();
  // Each id carries its distance in days from today, so the expected lists can be read off
  // directly. Yesterday's occasion and the one on 30 February, which is no calendar day, appear in
  // no case; the latter must not make the whole call fail either.
  book.occasions.custom = {
      {"c_past", "دیروز", "2026-05-31", 0},   {"c0", "امروز", "2026-06-01", 3},      {"c1", "فردا", "2026-06-02", 0},
      {"c2", "پس‌فردا", "2026-06-03", 0},     {"c60", "شصت", "2026-07-31", 0},       {"c61", "شصت‌ویک", "2026-08-01", 0},
      {"c365", "سال", "2027-06-01", 0},        {"c366", "سال و یک", "2027-06-02", 0}, {"c_bad", "ناروز", "2026-02-30", 0},
  };
  save_book(book);

  // The horizon's last day is included: c60 falls exactly on it and c61 one day after. An absent
  // horizon and a null one must both give this list.
  const std::vector<std::string> sixty = {"c0", "c1", "c2", "c60"};
  // The cases pin the range 1 to 365. Zero and -5 both act as one day, giving today and tomorrow
  // but not c2. A horizon of 1000 is cut to 365, so c365 on 2027-06-01 is in and c366 a day later
  // is out. Values beyond the range are corrected, not refused.
  const struct {
    json args;
    std::vector<std::string> custom;
  } cases[] = {
      {json::object(), sixty},
      {{{"horizonDays", nullptr}}, sixty},
      {{{"horizonDays", 0}}, {"c0", "c1"}},
      {{{"horizonDays", -5}}, {"c0", "c1"}},
      {{{"horizonDays", 61}}, {"c0", "c1", "c2", "c60", "c61"}},
      {{{"horizonDays", 1000}}, {"c0", "c1", "c2", "c60", "c61", "c365"}},
  };
  for (const auto& c : cases) {
    const auto r = call("occasion_upcoming", c.args);
    ASSERT_TRUE(r.ok) << c.args << r.text;
    EXPECT_EQ(ids(r.value["items"], true), c.custom) << c.args;
  }

  const auto r = call("occasion_upcoming");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["stale"], false);
  EXPECT_EQ(r.value["covered_until"], 2031);
  // Members in the record's order; an own occasion dated today is due and in its lead time.
  const json& today = r.value["items"][0];
  // nlohmann::json keeps object keys sorted, so both dumps come out alphabetically. This compares
  // the values and catches a missing or extra member, but the order of members can be seen in the
  // raw text alone, which the next two checks read.
  EXPECT_EQ(today.dump(), json::parse(R"({"id":"c0","title_fa":"امروز","kind":"event","date":"2026-06-01",)"
                                       R"("days_left":0,"lead_days":3,"in_lead":true,"approx":false,"custom":true})")
                              .dump());
  EXPECT_TRUE(r.text.starts_with(R"({"items":[{"id":"c0","title_fa":)")) << r.text;
  EXPECT_TRUE(r.text.ends_with(R"(],"stale":false,"covered_until":2031})")) << r.text;
  // The built-in ones the default book sees, by date: Ghadir in three days (five of lead), summer.
  const auto builtin = ids(r.value["items"], false);
  // Spring is still running on this day and the catalogue gives its start as the next date, yet it
  // is not listed here: upcoming holds occasions that begin today or later.
  ASSERT_EQ(builtin, (std::vector<std::string>{"ghadir", "summer"}));
  for (const json& i : r.value["items"]) {
    if (i["id"] == "ghadir") {
      EXPECT_EQ(i["date"], "2026-06-04");
      EXPECT_EQ(i["days_left"], 3);
      EXPECT_EQ(i["in_lead"], true);
      EXPECT_EQ(i["approx"], true);
    }
  }
  // Dates ascending over built-in and own occasions together.
  std::vector<std::string> dates;
  // The dates are zero-padded year-month-day texts, so sorting them as strings is the same as
  // sorting them by day.
  for (const json& i : r.value["items"]) dates.push_back(i["date"]);
  EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
}

// The flag depends on today's year and not on where the horizon ends. From 2030-12-31 a horizon of
// 30 days reaches 2031-01-30 and is still not stale; one day later it is, although 2031 itself is
// covered.
TEST_F(OccasionCommands, UpcomingIsStaleFromTheFirstDayOfTheLastListedYear) {
  sign_in_and_select();
  for (const auto& [day, stale] : std::vector<std::pair<year_month_day, bool>>{
           {year(2030) / December / 31, false}, {year(2031) / January / 1, true}, {year(2040) / May / 5, true}}) {
    // Replaces the day set by the constructor. The command reads today at each call, so nothing
    // has to be registered again.
    set_local_today(day);
    const auto r = call("occasion_upcoming", {{"horizonDays", 30}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value["stale"], stale) << production::format_date(day);
    EXPECT_EQ(r.value["covered_until"], 2031);
  }
  // Past the listed dates only the brand's own occasions could show.
  EXPECT_EQ(call("occasion_upcoming").value["items"], json::array());
}

// The first call comes before signing in, so the error is about the brand and not about an
// argument.
TEST_F(OccasionCommands, UpcomingNeedsASelectedBrandAndASignedNumber) {
  EXPECT_EQ(code(call("occasion_upcoming")), "auth.brand_unavailable");
  sign_in_and_select();
  // A numeric text, a fraction and a list are refused rather than converted, unlike the
  // out-of-range integers above, and the message must name the argument at fault.
  for (const json& bad : {json("60"), json(1.5), json::array()}) {
    const auto r = call("occasion_upcoming", {{"horizonDays", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_NE(r.text.find("horizonDays"), std::string::npos) << r.text;
  }
}

TEST_F(OccasionCommands, CatalogListsEveryOccasionInFileOrderWithTheBrandsChoices) {
  // No sign-in: the catalogue takes the region and the choices as arguments only.
  const auto& builtin = production::builtin_occasions();
  // An empty region with no choices hides nothing, so this reply can be matched row by row with
  // the built-in list.
  const auto all = call("occasion_catalog", {{"region", ""}, {"enabled", json::array()}, {"disabled", json::array()}});
  ASSERT_TRUE(all.ok) << all.text;
  // Equal sizes have to be certain before the loop indexes both lists.
  ASSERT_EQ(all.value.size(), builtin.size());
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    EXPECT_EQ(all.value[i]["id"], builtin[i].id);
    EXPECT_EQ(all.value[i]["shown"], true) << builtin[i].id;
  }
  // Nowruz of 2026 has passed on 1 June, so its next date is in 2027. The raw text also fixes the
  // order of the members, which the parsed value loses.
  EXPECT_TRUE(all.text.starts_with(R"([{"id":"nowruz","title_fa":"نوروز","kind":"event","approx":false,)"
                                   R"("next_date":"2027-03-21","shown":true},)"))
      << all.text;

  // Turns the rows into a lookup by id, so that a case names just the occasions it is about.
  const auto shown = [](const json& rows) {
    std::map<std::string, bool> out;
    for (const json& r : rows) out[r["id"]] = r["shown"];
    return out;
  };
  const struct {
    std::string region;
    // A braced list of plain strings becomes a JSON array, but empty braces would become null;
    // that is why the empty lists are spelled json::array().
    json enabled, disabled;
    std::map<std::string, bool> expect;
  } cases[] = {
      // An id in both lists stays hidden.
      {"", {"yalda"}, {"yalda", "nowruz"}, {{"yalda", false}, {"nowruz", false}, {"christmas", true}}},
      // Afghanistan: Nowruz and Yalda, not Chaharshanbe Suri unless enabled; global ones always.
      {"af", json::array(), json::array(), {{"nowruz", true}, {"chaharshanbe_suri", false}, {"valentine", true}}},
      {"af", {"chaharshanbe_suri"}, json::array(), {{"chaharshanbe_suri", true}, {"teachers_day", false}}},
  };
  for (const auto& c : cases) {
    const auto r = call("occasion_catalog", {{"region", c.region}, {"enabled", c.enabled}, {"disabled", c.disabled}});
    ASSERT_TRUE(r.ok) << r.text;
    const auto got = shown(r.value);
    // at() throws for an id without a row, so an occasion dropped from the catalogue fails the
    // test instead of passing as hidden.
    for (const auto& [id, expected] : c.expect) EXPECT_EQ(got.at(id), expected) << c.region << " " << id;
  }
}

TEST_F(OccasionCommands, CatalogNextDatesFollowTodayAndRunOutAfterTheLastYear) {
  // The text "missing" keeps an absent row apart from a row whose next date is null.
  const auto next = [&](const std::string& id) {
    const auto r = call("occasion_catalog", {{"region", "ir"}, {"enabled", json::array()}, {"disabled", json::array()}});
    for (const json& row : r.value)
      if (row["id"] == id) return row["next_date"];
    return json("missing");
  };
  // 2026-06-01: Ghadir is ahead, Eid al-Adha passed (next year's), spring still runs.
  EXPECT_EQ(next("ghadir"), "2026-06-04");
  EXPECT_EQ(next("eid_adha"), "2027-05-16");
  // A season is dated by its first day for as long as it runs. Spring begins on 21 March and lasts
  // 92 days, so 20 June is its last day and the date given on 1 June lies in the past.
  EXPECT_EQ(next("spring"), "2026-03-21");
  // After the last listed year only the winter that began in it still runs: 90 days through
  // 2032-03-20 (February of a leap year).
  for (const auto& [day, winter] : std::vector<std::pair<year_month_day, json>>{
           {year(2032) / January / 1, "2031-12-22"}, {year(2032) / March / 20, "2031-12-22"}, {year(2032) / March / 21, nullptr}}) {
    set_local_today(day);
    const auto r = call("occasion_catalog", {{"region", ""}, {"enabled", json::array()}, {"disabled", json::array()}});
    // An occasion without further dates keeps its row and gets a null date; it does not leave the
    // catalogue.
    ASSERT_EQ(r.value.size(), production::builtin_occasions().size());
    for (const json& row : r.value) EXPECT_EQ(row["next_date"], row["id"] == "winter" ? winter : json(nullptr)) << row;
  }
  // Every argument is required.
  EXPECT_FALSE(call("occasion_catalog", {{"region", ""}, {"enabled", json::array()}}).ok);
  EXPECT_FALSE(call("occasion_catalog", {{"region", 1}, {"enabled", json::array()}, {"disabled", json::array()}}).ok);
}

TEST_F(OccasionCommands, SalesFactsChangeOnlyTheGivenMembersOfTheSelectedBrandsProduct) {
  EXPECT_EQ(code(call("catalog_set_sales", {{"id", "p"}, {"facts", {{"price", "1"}}}})), "auth.brand_unavailable");
  sign_in_and_select();
  const auto scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
  // The command changes existing products only, so one is stored first and its new id taken from
  // the returned list.
  const std::string id =
      workspace::replace_folder_products(*ws, scope, "/photos",
                                         {{"مانتو کتان", "مانتو", {"بژ"}, "", "/photos", {{"a.jpg", "بژ", 0}}, ""}})
          .value()
          .front();
  // Reads the workspace afresh each time, so the checks rest on what was written and not on what
  // the command replied.
  const auto stored = [&] { return workspace::get_product(*ws, scope, id).value().value(); };

  struct Row {
    std::string what;
    json facts;
    std::string code;  // "ok" or the error
    std::string price, old_price, note;
    std::optional<bool> in_stock;
  };
  // The rows run in order on one product, and each expects what the rows before it left. The
  // cleared price therefore stays empty to the end. In the row of dashes the valid in_stock of
  // true must not be stored either: one bad member refuses the whole change. Outer spaces are
  // trimmed, which is how a price of spaces turns into an empty one.
  const Row rows[] = {
      {"all four", {{"price", " ۱۲۰ هزار تومان "}, {"old_price", "150,000"}, {"price_note", "تا جمعه"}, {"in_stock", true}},
       "ok", "۱۲۰ هزار تومان", "150,000", "تا جمعه", true},
      {"stock only", {{"in_stock", false}}, "ok", "۱۲۰ هزار تومان", "150,000", "تا جمعه", false},
      {"nulls keep the stored values", {{"price", nullptr}, {"old_price", nullptr}, {"price_note", nullptr}, {"in_stock", nullptr}},
       "ok", "۱۲۰ هزار تومان", "150,000", "تا جمعه", false},
      {"a price of spaces clears it", {{"price", "   "}}, "ok", "", "150,000", "تا جمعه", false},
      {"only dashes", {{"price", "--"}, {"in_stock", true}}, "catalog.price_invalid", "", "150,000", "تا جمعه", false},
      {"a line break", {{"old_price", "1\n2"}}, "catalog.price_invalid", "", "150,000", "تا جمعه", false},
      {"a note of 61", {{"price_note", std::string(61, 'x')}}, "catalog.price_invalid", "", "150,000", "تا جمعه", false},
  };
  for (const Row& r : rows) {
    const auto answer = call("catalog_set_sales", {{"id", id}, {"facts", r.facts}});
    EXPECT_EQ(code(answer), r.code) << r.what << " " << answer.text;
    // Read after refusals too, since a refused change must leave the stored product as it was.
    const workspace::Product p = stored();
    EXPECT_EQ(p.price, r.price) << r.what;
    EXPECT_EQ(p.old_price, r.old_price) << r.what;
    EXPECT_EQ(p.price_note, r.note) << r.what;
    EXPECT_EQ(p.in_stock, r.in_stock) << r.what;
    if (answer.ok) {
      EXPECT_EQ(answer.value["price"], r.price) << "the reply is the product as stored";
    }
  }
  // The reply is the whole product record, in its order.
  const auto reply = call("catalog_set_sales", {{"id", id}, {"facts", json::object()}});
  ASSERT_TRUE(reply.ok) << reply.text;
  std::size_t at = 0;
  // Each search starts where the last key was found, so a key out of order is not found. The
  // opening quote and the colon keep "price" from matching inside "old_price" and "note" from
  // matching inside "price_note".
  for (const char* key : {"id", "name", "category", "colors", "details", "folder", "photos", "note", "created_at",
                          "updated_at", "price", "old_price", "price_note", "in_stock", "last_posted_at"}) {
    const std::size_t next = reply.text.find("\"" + std::string(key) + "\":", at);
    ASSERT_NE(next, std::string::npos) << key << " after byte " << at << ": " << reply.text;
    at = next;
  }
  EXPECT_EQ(reply.value["name"], "مانتو کتان");

  EXPECT_EQ(code(call("catalog_set_sales", {{"id", "nope"}, {"facts", {{"in_stock", true}}}})), "catalog.not_found");
  // Empty facts were accepted above as a change of nothing, but leaving the argument out is an
  // error.
  const auto no_facts = call("catalog_set_sales", {{"id", id}});
  EXPECT_FALSE(no_facts.ok);
  EXPECT_NE(no_facts.text.find("facts"), std::string::npos) << no_facts.text;
  EXPECT_FALSE(call("catalog_set_sales", {{"id", id}, {"facts", {{"price", 120}}}}).ok) << "a price is a text";
  // Another brand of the tenant has its own catalogue.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  // The product still exists under the first brand. The command looks in the brand selected at the
  // time of the call, so the same id is now unknown.
  EXPECT_EQ(code(call("catalog_set_sales", {{"id", id}, {"facts", {{"in_stock", true}}}})), "catalog.not_found");
}

TEST(BuiltinTemplateOccasions, WindowsRunFromTheLeadTimeToTheEndOfTheOccasion) {
  const auto occasions = builtin_template_occasions();
  ASSERT_EQ(occasions.size(), production::builtin_occasions().size());
  // The return type is spelled out because a plain lambda would return a copy. The reference
  // points into the list above, which lives to the end of the test.
  const auto find = [&](std::string_view id) -> const TemplateOccasion& {
    for (const auto& o : occasions)
      if (o.id == id) return o;
    throw std::runtime_error("no occasion");
  };
  const auto on = [](int y, unsigned m, unsigned d) { return sys_days(year(y) / month(m) / day(d)); };
  // A window opens the lead time before the occasion and ends on the day after its last one. Yalda
  // on 21 December gives 7 to 22 December; spring from 21 March gives 14 March to 21 June. The
  // window of fathers_day opens in the year before it ends, so lead time has to cross New Year.
  const struct {
    std::string_view id;
    sys_days from, to;
  } cases[] = {
      {"yalda", on(2026, 12, 7), on(2026, 12, 22)},    // 14 days of lead, one day
      {"spring", on(2026, 3, 14), on(2026, 6, 21)},    // 7 of lead, a season of 92 days
      {"fathers_day", on(2025, 12, 19), on(2026, 1, 3)},
  };
  for (const auto& c : cases) {
    const auto& o = find(c.id);
    ASSERT_FALSE(o.windows.empty());
    EXPECT_EQ(o.windows.front().first, c.from) << c.id;
    EXPECT_EQ(o.windows.front().second, c.to) << c.id;
  }
  // Six is one window for each year from 2026 through 2031, the last year covered.
  EXPECT_EQ(find("yalda").windows.size(), 6u);
  EXPECT_EQ(find("nowruz").keywords, production::builtin_occasions().front().keywords);
  // Handed over, they tag and title templates.
  EXPECT_EQ(template_tags("story_food_yalda_01", occasions), (std::vector<std::string>{"food", "yalda"}));
  EXPECT_EQ(template_tags("یلدا", occasions), (std::vector<std::string>{"yalda"}));
  // Without the occasions the name still yields one tag, so "food" does not come from their
  // keywords and "yalda" does.
  EXPECT_TRUE(template_tags("story_food_yalda_01", {}).size() == 1u);
}

}  // namespace
}  // namespace studio
