// The brand book and fix memory syncs against the fake cloud's documents: pulls, pushes, three-way
// merges, conflicts, revision and size limits, pull-only runs, and the notices and events.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/brand_fixture.hpp"
#include "brand/validate.hpp"
#include "workspace/brand_book.hpp"
#include "workspace/fix_memory.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using nlohmann::json;
using testing_support::BrandDoc;
using test::BrandFixture;

// Each test sets up two sides, a local row through save_local and a cloud document with a chosen
// revision through docs.set, then runs one sync and compares the stored state, the row and the
// cloud copy. Both sides belong to tenant t1 and business b1, the brand used after sign_in.
class BrandSyncTest : public BrandFixture {
 protected:
  // Starts from the default book, so two results differ only in persona and audience. These sit in
  // different sections, which lets the merge tests change one on each side without a clash.
  json book_with(const std::string& persona, const std::string& audience = "") {
    brand::BrandBook book = brand::default_brand_book();
    book.voice.persona = persona;
    book.audience.summary = audience;
    return pjson::to_value(book);
  }
  // Passes the revision of the stored row, or 0 when there is none, so the same helper serves a
  // first save and a later edit. A failed assertion here leaves only the helper, and the calling
  // test goes on.
  void save_local(const json& book) {
    const auto row = workspace::read_brand_book(*ws, scope()).value();
    ASSERT_TRUE(workspace::save_brand_book(*ws, scope(), pjson::to_text(book), row ? row->revision : 0).value());
  }
  brand::BrandBook local_book() { return brand_book_or_default(*ws, scope()); }
  BookSync state() { return read_brand_book_sync_state(*ws, scope()).value(); }
  // The returned text is the notice for the user and is empty when there is nothing to tell.
  // Failures do not show up here; they are read from state().
  std::optional<std::string> sync() { return sync_brand_book(*ws, Secrets(store), *host); }
  json cloud_book() { return docs.get(BrandDoc::Book, "t1", "b1").second; }
  // Counts PUT requests for all documents since the journal began, so later checks in a test
  // compare against a running total.
  std::size_t puts_sent() {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.method == "PUT";
    return n;
  }
};

TEST_F(BrandSyncTest, NothingOnEitherSideStoresAnEmptyState) {
  EXPECT_FALSE(sync().has_value());  // no brand: nothing stored
  sign_in();
  EXPECT_FALSE(sync().has_value());
  const BookSync s = state();
  // A run that finds nothing still records its time, which tells it apart from the run before
  // sign-in.
  EXPECT_TRUE(s.at.has_value());
  EXPECT_FALSE(s.unavailable || s.pulled || s.pushed || s.error.has_value());
  EXPECT_FALSE(workspace::read_brand_book(*ws, scope()).value().has_value());
}

TEST_F(BrandSyncTest, AFirstPullNoticesOnlyANonDefaultBook) {
  sign_in();
  // A default book is stored like any other, but it brings the user nothing new, so no notice is
  // returned.
  docs.set(BrandDoc::Book, "t1", "b1", 4, pjson::to_value(brand::default_brand_book()));
  EXPECT_FALSE(sync().has_value());
  EXPECT_TRUE(state().pulled);
  // This is the local save counter, starting at 1; the cloud's revision 4 is tracked separately as
  // server_revision.
  EXPECT_EQ(workspace::read_brand_book(*ws, scope()).value()->revision, 1);

  docs.set(BrandDoc::Book, "t1", "b1", 5, book_with("از ابر"));
  EXPECT_EQ(sync(), "دفتر برند از پلمورا یا رایانهٔ دیگر برند به\u200cروز شد.");
  EXPECT_EQ(local_book().voice.persona, "از ابر");
  const auto row = workspace::read_brand_book(*ws, scope()).value();
  EXPECT_EQ(row->server_revision, 5);
  // The row holds exactly what was pulled, so it is clean and is not sent back as a push.
  EXPECT_FALSE(row->dirty);
  EXPECT_EQ(puts_sent(), 0u);
}

TEST_F(BrandSyncTest, LocalEditsArePushedAndBothSidesAreMerged) {
  sign_in();
  save_local(book_with("محلی"));
  // The local book itself does not change in a plain push, so there is no notice.
  EXPECT_FALSE(sync().has_value());
  EXPECT_TRUE(state().pushed);
  EXPECT_EQ(cloud_book()["voice"]["persona"], "محلی");
  auto row = workspace::read_brand_book(*ws, scope()).value();
  EXPECT_EQ(row->server_revision, 1);
  EXPECT_FALSE(row->dirty);

  // Both sides change different sections: the merge keeps both and goes both ways.
  save_local(book_with("محلی ۲"));
  // The base is the book pushed above. Persona differs from it only locally and audience only in
  // the cloud, so each side's change is taken. The cloud revision is still 1, the one already
  // recorded, so the difference has to be found in the content and not in a higher number.
  docs.set(BrandDoc::Book, "t1", "b1", 1, book_with("محلی", "ابری"));
  EXPECT_TRUE(sync().has_value());
  const BookSync s = state();
  EXPECT_TRUE(s.pulled && s.pushed) << pjson::to_text(s);
  EXPECT_EQ(local_book().voice.persona, "محلی ۲");
  EXPECT_EQ(local_book().audience.summary, "ابری");
  EXPECT_EQ(cloud_book()["voice"]["persona"], "محلی ۲");
  EXPECT_EQ(cloud_book()["audience"]["summary"], "ابری");
}

TEST_F(BrandSyncTest, ConflictsAreRetriedOnce) {
  sign_in();
  save_local(book_with("a"));
  // One forced conflict refuses the first PUT and lets the second through, giving the two counted
  // below.
  docs.force_conflicts(BrandDoc::Book, 1);
  (void)sync();
  EXPECT_TRUE(state().pushed);
  EXPECT_EQ(docs.puts(BrandDoc::Book), 2);

  save_local(book_with("b"));
  // Two conflicts use up both attempts. The run then ends without a push but also without an
  // error, and the total goes from 2 to 4 because refused attempts count too.
  docs.force_conflicts(BrandDoc::Book, 2);
  (void)sync();
  const BookSync s = state();
  EXPECT_FALSE(s.pushed);
  EXPECT_FALSE(s.error.has_value());
  EXPECT_EQ(docs.puts(BrandDoc::Book), 4);
  EXPECT_EQ(cloud_book()["voice"]["persona"], "a");
}

TEST_F(BrandSyncTest, RevisionsOutsideTheRangeAreInvalidAnswers) {
  sign_in();
  // The revision is taken as JSON so that a negative number, an oversized one and a string can all
  // be put in its place.
  const auto get_answer = [](json revision) {
    return json{{"revision", revision}, {"book", nullptr}, {"tenant_id", "t1"}, {"business_id", "b1"}};
  };
  // The limit is the largest signed 32-bit value: 2147483647 passes and one more fails. A null
  // book is a valid answer, while a missing book key, a book of the wrong type or another
  // business's id makes the whole answer invalid.
  const struct {
    json answer;
    bool valid;
  } gets[] = {
      {get_answer(2147483647), true},
      {get_answer(2147483648ULL), false},
      {get_answer(-1), false},
      {get_answer("3"), false},
      {json{{"revision", 1}, {"book", nullptr}, {"tenant_id", "t1"}, {"business_id", "b2"}}, false},
      {json{{"revision", 1}, {"book", 5}, {"tenant_id", "t1"}, {"business_id", "b1"}}, false},
      {json{{"revision", 1}, {"tenant_id", "t1"}, {"business_id", "b1"}}, false},
  };
  for (const auto& g : gets) {
    docs.set_get_answer(BrandDoc::Book, g.answer);
    (void)sync();
    EXPECT_EQ(state().error.has_value(), !g.valid) << g.answer;
    if (!g.valid) {
      EXPECT_EQ(state().error, "server.invalid_response");
    }
  }

  save_local(book_with("x"));
  // The answer to a push is checked as well: revision 0 is refused, and the push is not reported
  // as done.
  docs.set_put_answer(BrandDoc::Book, json{{"revision", 0}, {"tenant_id", "t1"}, {"business_id", "b1"}});
  (void)sync();
  EXPECT_EQ(state().error, "server.invalid_response");
  EXPECT_FALSE(state().pushed);
  // The upper bound holds for push answers too, and this accepted value ends up in the local row
  // as server_revision.
  docs.set_put_answer(BrandDoc::Book, json{{"revision", 2147483647}, {"tenant_id", "t1"}, {"business_id", "b1"}});
  save_local(book_with("y"));
  (void)sync();
  EXPECT_TRUE(state().pushed);
  EXPECT_EQ(workspace::read_brand_book(*ws, scope()).value()->server_revision, 2147483647);
}

// A book whose compact JSON text is exactly `bytes` long.
json book_of_size(std::size_t bytes) {
  json v = pjson::to_value(brand::default_brand_book());
  const std::pair<const char*, const char*> lists[] = {
      {"voice", "do"}, {"voice", "dont"}, {"voice", "cta_phrases"}, {"commerce", "legal_lines"}};
  std::size_t size = pjson::to_text(v).size();
  // Each string costs 580 letters, two quotes and a comma, 583 bytes at most, so adding one only
  // while more than 600 bytes are free cannot overshoot the target. Each list takes at most 60
  // strings before the next one is used.
  for (const auto& [section, key] : lists)
    for (int i = 0; i < 60 && size + 600 < bytes; ++i) {
      v[section][key].push_back(std::string(580, 'a'));
      size = pjson::to_text(v).size();
    }
  // The empty string goes in first so that its quotes are part of the measured size. The gap left
  // is then the number of letters needed: a text 40 bytes short gets 40 letters. The target must
  // not be smaller than the text at this point, since the subtraction is unsigned.
  v["commerce"]["discount_rules"].push_back("");
  v["commerce"]["discount_rules"][0] = std::string(bytes - pjson::to_text(v).size(), 'a');
  return v;
}

TEST_F(BrandSyncTest, TheLargestBookIsSentAndALargerOneIsNot) {
  sign_in();
  const json largest = book_of_size(kMaxBookPushBytes);
  // Without the exact size, the two cases below would not test the boundary, so the helper's
  // result is checked first.
  ASSERT_EQ(pjson::to_text(largest).size(), kMaxBookPushBytes);
  save_local(largest);
  (void)sync();
  EXPECT_TRUE(state().pushed) << pjson::to_text(state());
  EXPECT_EQ(puts_sent(), 1u);

  // One byte more is past the book's own limit: refused before anything is sent.
  save_local(book_of_size(kMaxBookPushBytes + 1));
  (void)sync();
  EXPECT_EQ(state().error, "brand_book.invalid");
  // The total is still the one PUT from the largest book.
  EXPECT_EQ(puts_sent(), 1u);
}

TEST_F(BrandSyncTest, PullOnlyAndViewerRunsNeverWriteButMarkAgreed) {
  // Signs in without the right to write. The first run gives both sides a common base, so the two
  // edits that follow can be merged.
  sign_in(false);
  docs.set(BrandDoc::Book, "t1", "b1", 3, book_with("ابری"));
  (void)sync();
  save_local(book_with("محلی"));
  docs.set(BrandDoc::Book, "t1", "b1", 4, book_with("ابری", "مخاطب"));
  (void)sync();
  EXPECT_EQ(puts_sent(), 0u);
  auto row = workspace::read_brand_book(*ws, scope()).value();
  // The viewer's merge is recorded against cloud revision 4 and marked clean, although the local
  // persona was not sent.
  EXPECT_EQ(row->server_revision, 4);
  EXPECT_FALSE(row->dirty);
  EXPECT_EQ(local_book().voice.persona, "محلی");
  EXPECT_EQ(local_book().audience.summary, "مخاطب");

  // With write access granted, the pull-only switch is now the only thing holding back the push.
  grant(true);
  ::setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
  ::setenv("PELMORA_STUDIO_SYNC_PULL_ONLY", "1", 1);
  // The environment variables apply to the whole process, so they are removed right after the run
  // and before any check.
  save_local(book_with("دوباره"));
  (void)sync();
  ::unsetenv("PELMORA_STUDIO_DEVELOPER");
  ::unsetenv("PELMORA_STUDIO_SYNC_PULL_ONLY");
  EXPECT_EQ(puts_sent(), 0u);
  // The row is clean although its text is missing from the cloud. The next run pushes it without a
  // new edit, so the dirty flag cannot be what decides a push.
  EXPECT_FALSE(workspace::read_brand_book(*ws, scope()).value()->dirty);
  (void)sync();
  EXPECT_EQ(puts_sent(), 1u);  // the local change is still there to push once the switch is off
  EXPECT_EQ(cloud_book()["voice"]["persona"], "دوباره");
}

TEST_F(BrandSyncTest, FailuresAreRecordedWithTheirCodes) {
  sign_in();
  // A 503 only marks the cloud as unavailable and leaves the error empty, while the 403 below is
  // recorded as an error code.
  cloud.add_fault("/api/t/t1/workspace/v1/studio/brand-book", status_fault(503), 1);
  (void)sync();
  EXPECT_TRUE(state().unavailable);
  EXPECT_FALSE(state().error.has_value());

  cloud.add_fault("/api/t/t1/workspace/v1/studio/brand-book", status_fault(403, R"({"code":"forbidden"})"), 1);
  (void)sync();
  EXPECT_EQ(state().error, "server.forbidden");

  // A failed local save ends the run with its workspace code.
  docs.set(BrandDoc::Book, "t1", "b1", 1, book_with("ابر"));
  ASSERT_TRUE(workspace::set_setting(*ws, "x", 1).has_value());
  // No book has been saved yet, so storing the pulled one is an insert, which the trigger aborts.
  // The sync state can still be written, which is how the failure gets recorded.
  const std::string trigger = "CREATE TRIGGER no_books BEFORE INSERT ON brand_books BEGIN SELECT RAISE(ABORT, 'no'); END";
  ASSERT_TRUE(ws->with_conn([&](workspace::Conn& c) { return c.exec_batch(trigger); }).has_value());
  (void)sync();
  EXPECT_EQ(state().error, "workspace.db");
  EXPECT_FALSE(state().pulled);

  // Only the session secret is removed. The brand is still known, so the run has somewhere to
  // record auth.required, unlike a run with no brand at all.
  store->remove(session_secret_key(cloud.origin())).value();
  (void)sync();
  EXPECT_EQ(state().error, "auth.required");
}

TEST_F(BrandSyncTest, TheCommandEmitsTheNoticeBeforeTheChange) {
  sign_in();
  docs.set(BrandDoc::Book, "t1", "b1", 2, book_with("ابر"));
  const auto reply = call("brand_book_sync_now");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.value["pulled"], true);
  // The whole list is compared, so both the order and the absence of other events are checked.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"pelmora-notice", "brand-book-changed"}));
  EXPECT_EQ(app.events_snapshot()[0].second, json::array({"دفتر برند از پلمورا یا رایانهٔ دیگر برند به\u200cروز شد."}));
  (void)call("brand_book_sync_now");
  EXPECT_EQ(event_names().back(), "brand-book-changed");
  // The second run pulls nothing new, so the notice count stays at 1.
  EXPECT_EQ(event_count("pelmora-notice"), 1u);
}

// ---- the fix memory

class FixSyncTest : public BrandSyncTest {
 protected:
  // The save takes no time, so created_at is set afterwards with SQL. The tests need fixed times
  // because entries are ordered by them.
  void add_local(const std::string& id, std::int64_t created_at, const std::string& cause = "placement") {
    workspace::FixMemoryFields f{"flux", cause, "edit", "the flaw " + id, "before", "after", "kept"};
    ASSERT_TRUE(workspace::save_fix_memory(*ws, scope(), id, f).value());
    ASSERT_TRUE(ws->with_conn([&](workspace::Conn& c) {
      return c.execute("UPDATE fix_memory SET created_at = ?1 WHERE id = ?2", created_at, id);
    }));
  }
  static json entry(const std::string& id, std::uint64_t created_at, const std::string& flaw = "cloud flaw") {
    return {{"id", id},          {"created_at", created_at}, {"model_family", "flux"}, {"cause", "placement"},
            {"action", "edit"},  {"flaw", flaw},             {"prompt_before", "b"},   {"prompt_after", "a"},
            {"outcome", "kept"}};
  }
  // The second value() requires a stored state, so this can be used only after a run that recorded
  // one.
  FixSyncState fix_state() { return workspace::get_setting<FixSyncState>(*ws, fix_sync_state_key(scope())).value().value(); }
  std::optional<std::string> fix_sync() { return run_fix_memory_sync(*ws, Secrets(store), *host); }
  json cloud_memory() { return docs.get(BrandDoc::FixMemory, "t1", "b1").second; }
};

TEST_F(FixSyncTest, TheSwitchAndAnEmptyCloud) {
  sign_in();
  ASSERT_TRUE(workspace::set_setting_text(*ws, "fix_memory_sync", R"({"on":false})").has_value());
  EXPECT_FALSE(fix_sync().has_value());
  // With the switch off the run ends before storing any state, which is why the view below shows
  // null.
  EXPECT_FALSE(workspace::get_setting_text(*ws, fix_sync_state_key(scope())).value().has_value());
  const auto off = call("fix_memory_sync_view");
  EXPECT_EQ(off.value, json({{"on", false}, {"state", nullptr}, {"own", 0}, {"synced", 0}}));

  // Turning the switch on also runs a sync, so the reply already holds a state.
  const auto on = call("fix_memory_sync_set", {{"on", true}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.value["on"], true);
  // The time cannot be known in advance and is copied from the reply; all other fields must match
  // exactly.
  EXPECT_EQ(on.value["state"], json({{"at", on.value["state"]["at"]}, {"revision", 0}, {"unavailable", false},
                                     {"pulled", 0}, {"pushed", false}, {"error", nullptr}}));
  EXPECT_EQ(puts_sent(), 0u);
}

TEST_F(FixSyncTest, PulledRowsAreSyncedAndNeverOverwriteLocalOnes) {
  sign_in();
  // The id also exists in the cloud with another text and time, so the pull has to choose between
  // the two.
  add_local("same", 100);
  docs.set(BrandDoc::FixMemory, "t1", "b1", 7,
           {{"version", 1}, {"entries", {entry("c1", 300), entry("same", 200, "cloud text"), entry("c2", 250)}}});
  // Three entries arrive but only c1 and c2 are new, so the notice says two.
  EXPECT_EQ(fix_sync(), "2 اصلاح تازه از رایانه\u200cهای دیگر برند به حافظهٔ اصلاح\u200cهای این رایانه اضافه شد.");
  const FixSyncState s = fix_state();
  EXPECT_EQ(s.pulled, 2u);
  EXPECT_TRUE(s.pushed);
  // The local text of the shared id differs from the cloud's, so a push follows the pull and moves
  // the revision from 7 to 8.
  EXPECT_EQ(s.revision, 8u);
  const json pushed = cloud_memory()["entries"];
  ASSERT_EQ(pushed.size(), 3u);
  // Entries are sent newest first: c1 at 300, c2 at 250, then the local entry at 100 with its own
  // text in place of the cloud's.
  EXPECT_EQ(pushed[0]["id"], "c1");
  EXPECT_EQ(pushed[2]["id"], "same");
  EXPECT_EQ(pushed[2]["flaw"], "the flaw same");
  const auto view = call("fix_memory_sync_view");
  EXPECT_EQ(view.value["own"], 1);
  EXPECT_EQ(view.value["synced"], 2);

  // Nothing new: no notice, no write.
  EXPECT_FALSE(fix_sync().has_value());
  EXPECT_EQ(docs.puts(BrandDoc::FixMemory), 1);
}

TEST_F(FixSyncTest, TheNewestFiveHundredAreSentTrimmedToTheByteLimit) {
  std::vector<workspace::FixMemoryEntry> rows;
  for (int i = 0; i < 600; ++i) {
    workspace::FixMemoryEntry row;
    // Starting at 1000 keeps each id at four digits, so text order and number order agree.
    row.id = "e" + std::to_string(1000 + i);
    // Rows 598 and 599 both get time 299, which makes the id decide between them.
    row.created_at = i / 2;  // pairs of equal times
    row.model_family = std::string(70, 'm');
    row.cause = "placement";
    row.action = "edit";
    row.flaw = "f";
    row.outcome = "kept";
    row.origin = "local";
    rows.push_back(row);
  }
  // The input now begins with e1599, so finding e1598 first proves that the builder sorts and does
  // not rely on the order given.
  std::reverse(rows.begin(), rows.end());
  pelmora::FixMemoryDoc doc = build_fix_push_doc(std::nullopt, rows);
  ASSERT_EQ(doc.entries.size(), 500u);
  EXPECT_EQ(doc.entries[0].id, "e1598");  // time 299: the smaller id first
  EXPECT_EQ(doc.entries[1].id, "e1599");
  EXPECT_EQ(doc.entries[0].model_family.size(), 60u);

  // Long flaws make the byte limit, not the count of 500, decide how many entries fit.
  for (auto& row : rows) row.flaw = std::string(1200, 'f');
  doc = build_fix_push_doc(std::nullopt, rows);
  EXPECT_LE(pjson::to_text(doc).size(), pelmora::kFixMemoryMaxBytes);
  pelmora::FixMemoryDoc one_more = doc;
  // This entry is smaller than the real rows, with a one-letter id and empty texts. If even it
  // does not fit, the builder has not dropped more rows than it had to.
  one_more.entries.push_back(pelmora::FixEntry{"x", 0, "", "placement", "edit", std::string(1200, 'f'), "", "", "kept"});
  EXPECT_GT(pjson::to_text(one_more).size(), pelmora::kFixMemoryMaxBytes);
}

TEST_F(FixSyncTest, ABadLocalCauseBlocksPushesWhilePullsGoOn) {
  sign_in();
  // The local store accepts this cause, but it is refused when a push is prepared.
  add_local("bad", 100, "weather");
  docs.set(BrandDoc::FixMemory, "t1", "b1", 1, {{"version", 1}, {"entries", {entry("c1", 50)}}});
  EXPECT_TRUE(fix_sync().has_value());
  EXPECT_EQ(fix_state().error, "server.invalid_origin");
  // The pull is kept and noticed even though the same run ends with an error.
  EXPECT_EQ(fix_state().pulled, 1u);
  EXPECT_EQ(puts_sent(), 0u);
}

TEST_F(FixSyncTest, ConflictsAndInvalidDocuments) {
  sign_in();
  add_local("l1", 100);
  // As with the book, two conflicts use up both attempts and leave no error.
  docs.force_conflicts(BrandDoc::FixMemory, 2);
  (void)fix_sync();
  EXPECT_FALSE(fix_state().pushed);
  EXPECT_FALSE(fix_state().error.has_value());
  EXPECT_EQ(docs.puts(BrandDoc::FixMemory), 2);

  // A space in a single entry's id is enough to make the whole document invalid.
  docs.set_get_answer(BrandDoc::FixMemory, json{{"revision", 1},
                                                {"memory", {{"version", 1}, {"entries", {entry("a b", 1)}}}},
                                                {"tenant_id", "t1"},
                                                {"business_id", "b1"}});
  (void)fix_sync();
  EXPECT_EQ(fix_state().error, "server.invalid_response");
}

TEST_F(FixSyncTest, BackgroundRunsEmitTheEngineEventAfterTheNotice) {
  sign_in();
  run_background_syncs();
  docs.set(BrandDoc::FixMemory, "t1", "b1", 1, {{"version", 1}, {"entries", {entry("c1", 50)}}});
  schedule_fix_memory_sync(app);
  // The scheduled sync runs in the background, so the events can be compared only after waiting
  // for the last of them.
  ASSERT_TRUE(wait_events("image-engine", 1));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"pelmora-notice", "image-engine"}));
  (void)call("fix_memory_sync_now");
  // Running the sync by command does not emit the engine event, so the count stays at 1.
  EXPECT_EQ(event_count("image-engine"), 1u);
}

}  // namespace
}  // namespace studio
