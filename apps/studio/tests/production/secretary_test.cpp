// The secretary: adding, acting on and listing the person's items with an injected clock and time
// zone, the assistant's dates, the planner's calendar counts, and its look at the brand on the
// fake cloud.
#include <gtest/gtest.h>

#include <unicode/simpletz.h>

#include "commands/production/secretary_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/secretary_list.hpp"
#include "context/production/secretary_clock.hpp"
#include "context/production/secretary_run.hpp"
#include "records/account_records.hpp"
#include "testing/fake_areas.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/secretary.hpp"

namespace studio {
namespace {

using nlohmann::json;
using production::Date;
namespace chr = std::chrono;

constexpr std::int64_t kDay = 86400;

// Unix seconds of a UTC date and time. The tests state expected instants in UTC, so they do not
// depend on the zone code being tested.
std::int64_t utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  return chr::sys_days(Date(chr::year(y), chr::month(m), chr::day(d))).time_since_epoch().count() * kDay + h * 3600 +
         min * 60;
}
// The machine's own clock, for tests whose due times have to lie around the real present because
// no clock is injected.
std::int64_t real_now() { return chr::duration_cast<chr::seconds>(chr::system_clock::now().time_since_epoch()).count(); }

// UTC in winter; an hour ahead from 21 March 08:00 (08:00 to 08:59 never happen that day) to 21
// September 09:00 (08:00 to 08:59 happen twice).
std::shared_ptr<const icu::TimeZone> shifting_zone() {
  // ICU counts months from zero, so 2 is March and 8 is September, and a weekday of 0 makes the
  // rule an exact day of the month. The times are wall-clock milliseconds: the end is given as
  // 09:00 in summer time, when the clock goes back to 08:00. The saving is ICU's default of one
  // hour.
  UErrorCode status = U_ZERO_ERROR;
  auto zone = std::make_shared<icu::SimpleTimeZone>(0, icu::UnicodeString("Test/Shift"), 2, 21, 0, 8 * 3600000, 8, 21, 0,
                                                    9 * 3600000, status);
  // An ASSERT cannot be used here, as it returns nothing from a function that must return a zone.
  EXPECT_TRUE(U_SUCCESS(status));
  return zone;
}

// Tests drive the commands through the table, then look at what the page would see: the listing,
// the events sent and the requests in the fake cloud's journal. Time comes from a clock set
// through a free function, which is state shared by all tests in the process. Items belong to the
// signed-in person's scope and products to the brand's, so helpers for both are kept here.
class Secretary : public test::SignInFixture {
 protected:
  Secretary() {
    table.begin_module("secretary");
    register_secretary_commands(table);
  }
  // An empty clock takes the injected time and zone away again, so that the next test starts from
  // the real ones.
  ~Secretary() override { set_secretary_clock({}); }

  void SetUp() override { sign_in_and_select(); }

  // Each call replaces the whole clock. An argument left out returns to the default and does not
  // keep the earlier value, so a test that needs a zone must pass it again with every new time.
  // The lambda holds its own copy of the instant, since it outlives this call.
  void at(std::optional<std::int64_t> now, std::shared_ptr<const icu::TimeZone> zone = nullptr) {
    LocalClock clock;
    if (now) clock.now = [t = *now] { return t; };
    clock.zone = std::move(zone);
    set_secretary_clock(std::move(clock));
  }
  std::string scope() { return personal_scope_key(*ws).value(); }
  // The error's code, or "refused" for the shell's own text.
  static std::string code(const test::Answer& r) {
    if (r.ok) return "ok";
    return r.value.is_object() ? r.value.value("code", std::string("?")) : std::string("refused");
  }
  std::string brand_scope() const { return workspace::brand_scope_key(cloud.origin(), "t1", "b1"); }
  std::string add(json task) {
    auto r = call("secretary_add", {{"task", std::move(task)}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value.get<std::string>();
  }
  // Writes to the workspace directly because the add command refuses the kind "suggestion". The
  // key is what ties a later finding to the item already stored, so a test that repeats a key
  // means the same finding.
  std::string suggest(const std::string& key, const std::string& priority = "normal") {
    workspace::NewSecretaryItem item{"suggestion", "send", "پیشنهاد " + key, "", priority, std::nullopt, "detector", "/queue", key};
    return workspace::upsert_secretary_item(*ws, scope(), item).value().value();
  }
  json view() {
    auto r = call("secretary_view");
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  static std::vector<std::string> ids(const json& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i["id"]);
    return out;
  }
  // Counts every such event since the test began. Tests therefore compare with an earlier count,
  // or ask for at least one.
  std::size_t changed_events() {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.events_snapshot()) n += event == "secretary-changed";
    return n;
  }
  // Stores the access entry directly, under the key made of cloud, tenant and person, so no
  // request is needed to set permissions. The list replaces the former one: a second grant must
  // repeat what should stay.
  void grant(std::vector<std::string> permissions) {
    Access access;
    access.level = 2;
    access.permissions = std::move(permissions);
    const std::string key = "access:" + workspace::access_key(cloud.origin(), "t1", "mina");
    ASSERT_TRUE(workspace::set_setting(*ws, key, AccessEntry{TenantAccess{access, {}}, core::unix_now()}).has_value());
  }
  // Matches any part of the path, so a short fragment also counts the requests below it.
  std::size_t asked(const std::string& path_part) {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.path.find(path_part) != std::string::npos;
    return n;
  }
  // Returns the first match since the journal was last cleared, so clear it before a second look.
  // The fallback text differs from any query the tests expect and explains a failure by itself.
  std::string query_of(const std::string& path_part) {
    for (const auto& r : cloud.journal())
      if (r.path.find(path_part) != std::string::npos) return r.query;
    return "(not asked)";
  }
};

TEST_F(Secretary, AddChecksTheTaskAndTellsThePageOnlyOfStoredOnes) {
  std::string two_hundred;
  // This letter takes two bytes in UTF-8. The title of 200 letters, 400 bytes long, is accepted
  // and one letter more is refused, so the limit counts characters and not bytes.
  for (int i = 0; i < 200; ++i) two_hundred += "ک";
  const struct {
    json task;
    std::string code;
  } cases[] = {
      {{{"kind", "suggestion"}, {"title", "x"}}, "secretary.invalid"},
      {{{"kind", "note"}, {"title", "x"}}, "secretary.invalid"},
      {{{"kind", "task"}, {"title", "   "}}, "secretary.invalid"},
      {{{"kind", "task"}, {"title", two_hundred + "ک"}}, "secretary.invalid"},
      {{{"kind", "task"}, {"title", "x"}, {"detail", std::string(601, 'd')}}, "secretary.invalid"},
      {{{"kind", "task"}, {"title", "x"}, {"priority", "urgent"}}, "secretary.invalid"},
      {{{"kind", "task"}, {"title", two_hundred}}, "ok"},
      {{{"kind", "reminder"}, {"title", "x"}, {"priority", "high"}, {"due_at", 100}}, "ok"},
  };
  for (const auto& c : cases) {
    const std::size_t before = changed_events();
    const auto r = call("secretary_add", {{"task", c.task}});
    EXPECT_EQ(code(r), c.code) << c.task.dump();
    // The comparison adds one for an accepted task and nothing for a refused one: the page is told
    // just when something was stored.
    EXPECT_EQ(changed_events(), before + (c.code == "ok")) << c.task.dump();
  }
  // Without a kind the task cannot even be read, so the check asks for a failure and not for the
  // secretary's own code.
  EXPECT_NE(code(call("secretary_add", {{"task", {{"title", "no kind"}}}})), "ok");

  const std::string first = add({{"kind", "task"}, {"title", "  خرید کاغذ  "}});
  const std::string second = add({{"kind", "task"}, {"title", "  خرید کاغذ  "}});
  EXPECT_NE(first, second) << "each add is its own item";
  // Neither task has a due time, which is why they are looked for under "later" and not under
  // "today".
  const json later = view()["later"];
  const auto stored = std::find_if(later.begin(), later.end(), [&](const json& i) { return i["id"] == first; });
  ASSERT_NE(stored, later.end());
  EXPECT_EQ((*stored)["title_fa"], "خرید کاغذ");
  EXPECT_EQ((*stored)["priority"], "normal");
  EXPECT_EQ((*stored)["origin"], "user");
  EXPECT_EQ((*stored)["kind"], "task");
  EXPECT_EQ(first.size(), 37u);
  EXPECT_TRUE((*stored)["dedupe_key"].get<std::string>().starts_with("user:"));
  // The rest of the id, after its first character, must not occur in the key. The two are made
  // independently, which lets equal titles be stored twice.
  EXPECT_EQ((*stored)["dedupe_key"].get<std::string>().find(first.substr(1)), std::string::npos);
}

TEST_F(Secretary, ActsMoveAnyItemOfTheScopeAndUnknownIdsChangeNothing) {
  const std::string id = suggest("send:failed");
  // With no keys passed as still current, the one open finding is closed as gone. This is a
  // different end from a dismissal, and reopening must work from it.
  ASSERT_EQ(workspace::resolve_stale_detector_items(*ws, scope(), {}).value(), 1u);
  EXPECT_TRUE(view()["suggestions"].empty());
  EXPECT_TRUE(call("secretary_act", {{"id", id}, {"act", "reopen"}}).ok);
  EXPECT_EQ(ids(view()["suggestions"]), std::vector<std::string>{id});

  const std::size_t before = changed_events();
  // An id that matches nothing is an error and sends no event, so the page does not reload for it.
  EXPECT_EQ(code(call("secretary_act", {{"id", "i-unknown"}, {"act", "done"}})), "secretary.unknown");
  EXPECT_EQ(changed_events(), before);
  EXPECT_NE(code(call("secretary_act", {{"id", id}, {"act", "later"}})), "ok") << "an unknown act does not read";

  EXPECT_TRUE(call("secretary_act", {{"id", id}, {"act", "dismiss"}}).ok);
  EXPECT_EQ(changed_events(), before + 1);
  EXPECT_TRUE(view()["suggestions"].empty());
  // A finding of the same key leaves the dismissed item closed.
  suggest("send:failed");
  EXPECT_TRUE(view()["suggestions"].empty());
}

// Each case sets the clock, reopens the same item and snoozes it. In this zone local time is one
// hour ahead of UTC in May, so 08:00 in the morning is 07:00 UTC. Tomorrow means the next local
// date, while an hour and a week are added to the instant itself.
TEST_F(Secretary, SnoozesWakeAtTheNextLocalMorningWhateverTheClocksDo) {
  const auto zone = shifting_zone();
  const std::string id = add({{"kind", "task"}, {"title", "بیدار شو"}});
  // A woken item keeps its snooze_until, which makes the wake time readable after the listing has
  // opened it. The item is undated, so it is found under "later".
  const auto snoozed_until = [&]() -> std::optional<std::int64_t> {
    // Every wake time here lies before the machine's today, so the next listing opens the item again.
    const json later = view()["later"];
    for (const auto& i : later)
      if (i["id"] == id && !i["snooze_until"].is_null()) return i["snooze_until"].get<std::int64_t>();
    return std::nullopt;
  };
  const struct {
    std::int64_t now;
    const char* act;
    std::optional<std::int64_t> until;  // none: refused, the item left as it was
  } cases[] = {
      {utc(2026, 5, 10, 22, 50), "snooze_tomorrow", utc(2026, 5, 11, 7)},  // 23:50 local: 08:00 the next day
      {utc(2026, 5, 10, 23, 10), "snooze_tomorrow", utc(2026, 5, 12, 7)},  // 00:10 local is already the 11th
      {utc(2026, 9, 20, 9), "snooze_tomorrow", utc(2026, 9, 21, 7)},       // 08:00 twice: the earlier
      {utc(2026, 3, 20, 23, 50), "snooze_tomorrow", std::nullopt},         // 08:00 never happens on the 21st
      {utc(2026, 5, 10, 10, 15), "snooze_hour", utc(2026, 5, 10, 11, 15)},
      {utc(2026, 5, 10, 10, 15), "snooze_week", utc(2026, 5, 17, 10, 15)},
  };
  for (const auto& c : cases) {
    at(c.now, zone);
    // Reopening must also clear the earlier wake time. The refused case follows three successful
    // snoozes and still expects none, so a time left over would fail it.
    ASSERT_TRUE(call("secretary_act", {{"id", id}, {"act", "reopen"}}).ok);
    const auto r = call("secretary_act", {{"id", id}, {"act", c.act}});
    if (!c.until) {
      // A morning that the clock skips is reported with the same code as an unknown id.
      EXPECT_EQ(code(r), "secretary.unknown");
      EXPECT_EQ(snoozed_until(), std::nullopt) << "still open, never snoozed";
      continue;
    }
    ASSERT_TRUE(r.ok) << c.act;
    EXPECT_EQ(snoozed_until(), c.until) << c.act << " at " << c.now;
  }
}

TEST_F(Secretary, TheViewSplitsTodayFromLaterAndAnnouncesOnce) {
  const std::int64_t now = real_now();
  // The first instant of the next local day, worked out in the machine's zone because no clock is
  // injected here.
  const std::int64_t tomorrow = local_instant(production::add_days(local_date_at(now), 1), 0, 0).value();
  const std::string due = add({{"kind", "reminder"}, {"title", "تماس"}, {"due_at", now - 60}});
  // Due exactly at midnight belongs to the next day: "today" ends before that instant.
  const std::string at_midnight = add({{"kind", "task"}, {"title", "فردا"}, {"due_at", tomorrow}});
  const std::string undated = add({{"kind", "task"}, {"title", "هر وقت"}});
  const std::string high = suggest("drafts:waiting", "high");

  json v = view();
  EXPECT_EQ(ids(v["today"]), std::vector<std::string>{due});
  EXPECT_EQ(ids(v["later"]), (std::vector<std::string>{at_midnight, undated}));
  EXPECT_EQ(ids(v["suggestions"]), std::vector<std::string>{high});
  // One notice is given at a time, and the overdue reminder comes before the suggestion of high
  // priority.
  EXPECT_EQ(v["notice"]["id"], due);

  ASSERT_TRUE(call("secretary_act", {{"id", due}, {"act", "announce"}}).ok);
  v = view();
  EXPECT_EQ(ids(v["today"]), std::vector<std::string>{due}) << "announced, still today's";
  // Announcing takes an item out of the notice but not out of its list, so the next candidate
  // moves up.
  EXPECT_EQ(v["notice"]["id"], high);
  ASSERT_TRUE(call("secretary_act", {{"id", high}, {"act", "announce"}}).ok);
  // The task for tomorrow and the undated one are still open, but neither is a reason for a
  // notice.
  EXPECT_TRUE(view()["notice"].is_null());
}

TEST_F(Secretary, TheBriefingComesOnceADay) {
  add({{"kind", "task"}, {"title", "کار"}, {"due_at", real_now()}});
  const json first = view()["briefing"];
  ASSERT_TRUE(first.is_object());
  EXPECT_FALSE(first["lines_fa"].empty());
  EXPECT_FALSE(call("secretary_add", {{"task", {{"kind", "task"}}}}).ok);

  // Marking the briefing as seen is a command of its own, and it hides the briefing for the
  // current local day.
  ASSERT_TRUE(call("secretary_briefing_seen").ok);
  EXPECT_TRUE(view()["briefing"].is_null());
  // Moves the injected time on by a day instead of waiting; no zone is passed, so the day is still
  // the machine's.
  at(real_now() + kDay);
  EXPECT_TRUE(view()["briefing"].is_object()) << "a new local day";
}

TEST_F(Secretary, AssistantDatesBecomeLocalDueTimes) {
  // Sets the zone alone and leaves the time real. The dates below are absolute, so the present
  // does not affect them.
  at(std::nullopt, shifting_zone());
  // A time without a date gives no due time and is no error. A date without a time means 09:00
  // local, which is 08:00 UTC in May. Of the two 08:30s on 21 September the earlier is still in
  // summer time, so it is 07:30 UTC. A skipped time, a day that does not exist, 24:00, a one-digit
  // hour and another date format are refused.
  const struct {
    std::optional<std::string> date, time;
    std::optional<std::int64_t> due;  // none with ok: no due time
    bool ok;
  } cases[] = {
      {std::nullopt, "10:00", std::nullopt, true},
      {"2026-05-01", std::nullopt, utc(2026, 5, 1, 8), true},  // 09:00 summer time
      {"2026-01-01", "23:59", utc(2026, 1, 1, 23, 59), true},
      {"2026-09-21", "08:30", utc(2026, 9, 21, 7, 30), true},  // twice: the earlier
      {"2026-03-21", "08:30", std::nullopt, false},            // never
      {"2026-02-30", std::nullopt, std::nullopt, false},
      {"2026-05-01", "24:00", std::nullopt, false},
      {"2026-05-01", "9:00", std::nullopt, false},
      {"1/5/2026", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto task = task_from_args(TaskAddArgs{"reminder", "t", "", c.date, c.time});
    ASSERT_EQ(task.has_value(), c.ok) << c.date.value_or("-") << " " << c.time.value_or("-");
    if (!task) {
      EXPECT_EQ(ipc::ipc_error_code(task.error()), "secretary.invalid");
      continue;
    }
    // The cast brings the stored due time to the signed type of the table, and the explicit
    // optional gives both branches of the choice one type.
    EXPECT_EQ(task->due_at ? std::optional<std::int64_t>(*task->due_at) : std::nullopt, c.due);
    // The assistant's arguments hold no priority, so it stays unset here rather than being filled
    // in early.
    EXPECT_FALSE(task->priority.has_value());
  }
  // The assistant stores its task through the function directly and names itself as the origin,
  // where the page's command records "user".
  const auto task = task_from_args(TaskAddArgs{"reminder", "زنگ", "", "2026-05-01", std::nullopt}).value();
  const auto id = add_secretary_task(*ws, scope(), task, "assistant").value();
  EXPECT_FALSE(id.empty());
}

TEST(SecretaryCalendar, CountsDaysOffQueuedAndEmptyDays) {
  production::SecretaryFacts facts;
  // The fourteen days run from 21 March through 3 April and hold each weekday twice. One weekly
  // day off therefore gives 2, and the other 12 are without posts.
  facts.today = Date(chr::year(2026), chr::month(3), chr::day(21));  // a Saturday
  facts.days_off = {6};
  EXPECT_EQ(plan_calendar_counts(facts, 14),
            (json{{"next_days", 14}, {"days_with_queued_posts", 0}, {"days_without_posts", 12}, {"days_off", 2}}));
  // Two dates lie in the range and 30 April lies beyond it. The queued days fall on different
  // weekdays, and one of them is the day off, which was not among the 12 empty days. So just one
  // day leaves that count and 11 remain; a day can be both queued and off.
  facts.queued_dates = {"2026-03-21", "2026-03-27", "2026-04-30"};  // the 27th is a Friday
  EXPECT_EQ(plan_calendar_counts(facts, 14),
            (json{{"next_days", 14}, {"days_with_queued_posts", 2}, {"days_without_posts", 11}, {"days_off", 2}}));
}

// Adds canned answers for the cloud's areas, so that a full look finds something everywhere. They
// are installed after signing in, and a test may then replace single answers or break single
// paths.
class SecretaryLook : public Secretary {
 protected:
  void SetUp() override {
    Secretary::SetUp();
    testing_support::install_area_answers(cloud);
  }
  // A failed run is recorded and gives empty facts, so the checks that follow still run instead of
  // throwing.
  production::SecretaryFacts look(LookDepth depth = LookDepth::Full) {
    auto facts = secretary_run(*ws, Secrets(store), depth);
    EXPECT_TRUE(facts.has_value()) << (facts ? "" : ipc::ipc_error_code(facts.error()));
    return facts.value_or(production::SecretaryFacts{});
  }
};

TEST_F(SecretaryLook, BrainAndKnowledgeAreAskedOnlyWithBothPermissions) {
  grant({"brain.read"});
  // Signing in has left requests in the journal; without this they would be counted as the look's
  // own.
  cloud.clear_journal();
  auto f = look();
  // The counts are unsigned, so a sum of zero means that each of them is zero. The brain areas are
  // left out without a request, while the person's own areas, such as tickets, are still read.
  EXPECT_EQ(asked("/brain/notes") + asked("/knowledge") + asked("/brain/readiness") + asked("/brain/approvals"), 0u);
  EXPECT_EQ(f.brain_notes, 0u);
  EXPECT_EQ(query_of("/api/me/tickets"), "limit=30");
  EXPECT_EQ(f.support_replies, 1u);
  ASSERT_EQ(f.subscriptions.size(), 1u);
  EXPECT_EQ(f.subscriptions[0].brand_name, "کافه");
  EXPECT_EQ(f.subscriptions[0].status, "none");
  EXPECT_TRUE(f.quotas.empty()) << "the one limit is ok";

  grant({"brain.read", "inbox.reply", "knowledge.read", "knowledge.approve", "brain.playbooks.manage", "brain.approve"});
  cloud.answer("GET", "/api/t/[^/]+/businesses/[^/]+/brain/readiness", 200,
               R"({"ready":false,"steps":[{"id":"scenarios","label":"سناریو","ok":false,"have":0,"want":3}]})");
  // Three approvals of which two are pending: the count below must be 2, so the state is looked at
  // and not just the length of the list.
  cloud.answer("GET", "/api/t/[^/]+/businesses/[^/]+/brain/approvals", 200,
               R"({"approvals":[{"id":"a1","state":"pending","created":1742500000},{"id":"a2","state":"done","created":1742500000},)"
               R"({"id":"a3","state":"pending","created":1742500000}],)"
               R"("can_decide":true,"words":{}})");
  // Needed again, as query_of would otherwise find the first look's requests and asked would add
  // both looks together.
  cloud.clear_journal();
  f = look();
  EXPECT_EQ(query_of("/brain/notes"), "limit=1");
  EXPECT_EQ(query_of("/brain/approvals"), "limit=50");
  EXPECT_EQ(asked("/knowledge"), 1u);
  EXPECT_EQ(f.knowledge_reviews, 0u) << "review_open without can_approve";
  EXPECT_TRUE(f.brain_unbuilt);
  EXPECT_EQ(f.brain_approvals, 2u);
}

// The depth decides whether the cloud is asked at all. With the cloud broken a full look still
// succeeds, and the areas it could not read count as nothing; in the facts this cannot be told
// from an area that is really empty.
TEST_F(SecretaryLook, AQuickLookStaysOnThisPcAndAnUnreachableCloudCountsNothing) {
  grant({"brain.read", "inbox.reply"});
  cloud.clear_journal();
  const auto quick = look(LookDepth::Quick);
  EXPECT_TRUE(cloud.journal().empty());
  EXPECT_EQ(quick.new_photos + quick.setup_open + quick.profile_open + quick.support_replies, 0u);

  // Closes the connection on these paths, so the requests fail in transport and give no error
  // answer that could be read.
  cloud.add_fault("/api/me/wallet", close_fault());
  cloud.add_fault("/api/me/tickets", close_fault());
  cloud.add_fault("/api/session", close_fault());
  const auto offline = look();
  EXPECT_TRUE(offline.subscriptions.empty());
  EXPECT_EQ(offline.support_replies + offline.brain_notes, 0u);
}

TEST_F(SecretaryLook, AProductIsStaleFromExactlyThirtyDaysAfterItsLastPost) {
  workspace::ProductInput input;
  input.name = "فنجان";
  const auto ids = workspace::replace_folder_products(*ws, brand_scope(), "/photos", {input}).value();
  ASSERT_TRUE(workspace::mark_product_posted(*ws, brand_scope(), ids[0]).has_value());
  // Posting stamps the product with the time of the call, so the stamp is read back and the clock
  // is then set relative to it.
  const std::int64_t posted = *workspace::get_product(*ws, brand_scope(), ids[0]).value()->last_posted_at;
  // 2592000 seconds are 30 days of 86400. One second short the product is not stale; at the exact
  // second it is.
  at(posted + 2592000 - 1);
  EXPECT_TRUE(look(LookDepth::Quick).stale_products.empty());
  at(posted + 2592000);
  const auto f = look(LookDepth::Quick);
  // The facts carry the product's name and not its id.
  EXPECT_EQ(f.stale_products, std::vector<std::string>{"فنجان"});
  EXPECT_TRUE(f.any_post);
}

TEST_F(SecretaryLook, KeptFindingsResolveWhenTheyGoAway) {
  production::SecretaryFacts facts = look(LookDepth::Quick);
  // Set by hand, so the finding appears and goes away without any answer from the cloud.
  facts.support_replies = 2;
  ASSERT_TRUE(keep_secretary_findings(*ws, scope(), facts).has_value());
  const auto with_reply = view()["suggestions"];
  ASSERT_FALSE(with_reply.empty());
  facts.support_replies = 0;
  ASSERT_TRUE(keep_secretary_findings(*ws, scope(), facts).has_value());
  // Just the finding about replies has to go. The quick look may have brought other suggestions
  // that still hold, so the test asks for fewer and not for none.
  EXPECT_LT(view()["suggestions"].size(), with_reply.size());

  ASSERT_TRUE(call("secretary_refresh").ok);
  EXPECT_GE(changed_events(), 1u);
  // A page without a next step is a normal answer of null and not an error.
  const auto next = call("secretary_next", {{"page", "nowhere"}});
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(next.value.is_null());
}

// The page's new task in both forms: after the kind and the title every member may be left out.
TEST(NewTaskReading, BothFormsTakeTheDefaultsOfTheLastThree) {
  // What both shortest forms must read as: an empty detail, no due time and no priority. An
  // explicit null counts the same as a member left out.
  const NewTask bare{"task", "call the printer", "", std::nullopt, std::nullopt};
  // In the array form the place decides the member: kind, title, detail, due time, priority. It
  // may stop after the second, so lengths 2 to 5 are read while 1 and 6 fail with different texts.
  // The due time must be a whole number.
  const struct {
    const char* text;
    std::optional<NewTask> want;  // none: fails with `error`
    const char* error;
  } cases[] = {
      {R"({"kind":"task","title":"call the printer"})", bare, ""},
      {R"({"kind":"task","title":"call the printer","due_at":null,"priority":null})", bare, ""},
      {R"(["task","call the printer"])", bare, ""},
      {R"(["task","call the printer","d"])", NewTask{"task", "call the printer", "d", std::nullopt, std::nullopt}, ""},
      {R"(["task","call the printer","d",7])", NewTask{"task", "call the printer", "d", 7, std::nullopt}, ""},
      {R"(["task","call the printer","d",null,"high"])", NewTask{"task", "call the printer", "d", std::nullopt, "high"},
       ""},
      {R"(["task"])", std::nullopt, "invalid length 1, expected struct NewTask with 5 elements"},
      {R"(["task","t","d",null,null,1])", std::nullopt, "invalid length 6, expected fewer elements in array"},
      {R"({"kind":"task"})", std::nullopt, "missing field `title`"},
      {R"({"kind":"task","title":"t","due_at":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // As the command table reads an argument: the parsed tree, then the record.
    const auto read = pjson::from_value<NewTask>(pjson::parse_value(c.text).value());
    if (c.want) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, *c.want);
    } else {
      ASSERT_FALSE(read.has_value());
      // The whole text is compared, so a change of wording in the reader fails here as well as a
      // change of behaviour.
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace studio
