// Creating an outbox record, its digest and the revision-guarded save of a stage.
#include <gtest/gtest.h>

#include <set>

#include "outbox_fixture.hpp"

namespace {

using namespace pelmora;
using outbox_test::number;

// create_outbox takes no client, so this origin is only data copied into the record.
const Scope kScope{"https://cloud.example", "t1", "b1", "u1"};

TEST(OutboxCreate, RefusesPayloadsThatCannotBeSent) {
  // A carousel of one slide that is accepted as it stands; each case spoils one thing in a fresh
  // copy of it.
  const Payload good = outbox_test::payload_of(outbox_test::pictures(1));
  struct Case {
    const char* name;
    void (*edit)(Payload&);
    // 46 comes from the payload's own rules; the cases named "work request check" are refused with
    // number 0 instead.
    std::uint8_t error;
  } cases[] = {
      {"carousel without slides", [](Payload& p) { p.more.clear(); }, 46},
      {"post with a slide", [](Payload& p) { p.format = ContentFormat::Post; }, 46},
      {"ten slides", [](Payload& p) { p.more.assign(10, p.more[0]); }, 46},
      {"upper-case digest", [](Payload& p) { p.image_sha256 = std::string(64, 'A'); }, 46},
      {"short slide digest", [](Payload& p) { p.more[0].image_sha256.pop_back(); }, 46},
      {"zero width", [](Payload& p) { p.width = 0; }, 46},
      {"zero slide height", [](Payload& p) { p.more[0].height = 0; }, 46},
      {"asset ids already there", [](Payload& p) { p.fields.asset_ids = {"a1"}; }, 46},
      {"work request check: no accounts", [](Payload& p) { p.fields.account_ids.clear(); }, 0},
      {"work request check: blank title", [](Payload& p) { p.title = " \n "; }, 0},
      {"work request check: local time zone", [](Payload& p) { p.fields.schedule_timezone = "Asia/Tehran"; }, 0},
  };
  for (const auto& c : cases) {
    Payload p = good;
    c.edit(p);
    auto r = create_outbox(kScope, p);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(number(r.error()), c.error) << c.name;
  }

  // Nine slides are the most that pass, as ten are refused above. They are nine copies of one
  // slide, so a repeated picture is no reason to refuse.
  Payload nine = good;
  nine.more.assign(9, good.more[0]);
  EXPECT_TRUE(create_outbox(kScope, nine));
}

// Two records of one payload share the digest but not the ids. Ids must differ within a record
// too, because check_outbox_record refuses an upload or slide id equal to the work id.
TEST(OutboxCreate, NewRecordHasFreshDistinctIdsAndTheDigest) {
  const Payload p = outbox_test::payload_of(outbox_test::pictures(2));
  auto a = create_outbox(kScope, p);
  auto b = create_outbox(kScope, p);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->schema, 1u);
  EXPECT_EQ(a->scope, kScope);
  EXPECT_TRUE(std::holds_alternative<UploadReady>(a->stage));
  EXPECT_EQ(a->payload_digest, b->payload_digest);  // the digest depends on the payload alone
  EXPECT_EQ(a->payload_digest, core::sha256_hex(pjson::to_text(p)));
  ASSERT_EQ(a->more_operations.size(), 2u);
  // Five ids go into a set, so a single repeat would leave four. The second record's upload id
  // shows that ids are not derived from the payload.
  std::set<std::string> ids{a->upload_operation, a->work_operation, a->more_operations[0], a->more_operations[1],
                            b->upload_operation};
  EXPECT_EQ(ids.size(), 5u);
  for (const auto& id : ids) EXPECT_EQ(id.size(), 36u) << id;
  EXPECT_TRUE(check_outbox_record(*a));
}

// Both arguments are indexes and the last is included: 0 to 3 gives four names, and 2 to 1 gives
// none.
TEST(OutboxCreate, PendingAssetNames) {
  EXPECT_EQ(pending_asset_names(0, 0), std::vector<std::string>{"pending-asset-0"});
  EXPECT_EQ(pending_asset_names(0, 3), (std::vector<std::string>{"pending-asset-0", "pending-asset-1",
                                                                 "pending-asset-2", "pending-asset-3"}));
  EXPECT_TRUE(pending_asset_names(2, 1).empty());
  // At the largest index, a loop that counts up while the index is at most the last would wrap to
  // zero and never end; one name must come back.
  EXPECT_EQ(pending_asset_names(SIZE_MAX, SIZE_MAX).size(), 1u);
}

// The good record has two slides, and that sets the limits of the stages: more_ready may hold up
// to two uploaded slides, more_unknown at most one, since another is still in doubt, and
// work_ready must hold both.
TEST(OutboxCreate, RecordValidityRules) {
  const Outbox good = *create_outbox(kScope, outbox_test::payload_of(outbox_test::pictures(2)));
  // Its digest belongs to none of the pictures, yet records holding it pass below: the check
  // counts uploaded slides and does not compare their digests with the payload.
  const Asset asset{"as-1", "image/jpeg", 1, std::string(64, 'a'), 1080, 1350};
  struct Case {
    const char* name;
    void (*edit)(Outbox&, const Asset&);
  } bad[] = {
      {"schema 2", [](Outbox& o, const Asset&) { o.schema = 2; }},
      {"digest of another payload", [](Outbox& o, const Asset&) { o.payload.title += "!"; }},
      {"same upload and work id", [](Outbox& o, const Asset&) { o.work_operation = o.upload_operation; }},
      {"seven-character id", [](Outbox& o, const Asset&) { o.upload_operation = "abcdefg"; }},
      {"id with a slash", [](Outbox& o, const Asset&) { o.more_operations[1] = "abcd/efgh"; }},
      {"slide id equal to the work id", [](Outbox& o, const Asset&) { o.more_operations[0] = o.work_operation; }},
      {"one slide id short", [](Outbox& o, const Asset&) { o.more_operations.pop_back(); }},
      {"more_ready past the slides", [](Outbox& o, const Asset& a) { o.stage = MoreReady{a, {a, a, a}}; }},
      {"more_unknown with every slide", [](Outbox& o, const Asset& a) { o.stage = MoreUnknown{a, {a, a}}; }},
      {"work_ready missing a slide", [](Outbox& o, const Asset& a) { o.stage = WorkReady{a, {a}}; }},
  };
  for (const auto& c : bad) {
    Outbox o = good;
    c.edit(o, asset);
    auto r = check_outbox_record(o);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(number(r.error()), 46) << c.name;
  }
  Outbox o = good;
  o.stage = MoreReady{asset, {asset, asset}};  // every slide up, "work_ready" not yet saved
  EXPECT_TRUE(check_outbox_record(o));
  o.stage = MoreUnknown{asset, {asset}};
  EXPECT_TRUE(check_outbox_record(o));
  // Eight characters pass where seven are refused above.
  o.more_operations[0] = "abcdefgh";
  EXPECT_TRUE(check_outbox_record(o));
}

// Saves stages straight into the workspace, with no cloud or client. The record has no slides, so
// the stages below carry empty slide lists. The members are built in this order because the post
// needs the open workspace.
class OutboxSave : public ::testing::Test {
 protected:
  testing_support::TempDir dir{"pelmora-outbox"};
  workspace::Workspace ws = outbox_test::open_workspace(dir / "ws");
  std::string post = outbox_test::new_post(ws);
  Outbox record = *create_outbox(kScope, outbox_test::payload_of(outbox_test::pictures(0)));
  Asset asset{"as-1", "image/jpeg", 1, std::string(64, 'a'), 1080, 1350};
  DraftReceipt receipt{"w1", "o1", "d1", 1};

  OutboxRow inserted() {
    // The inner value tells whether a row was inserted; it is false when the post already has one.
    EXPECT_TRUE(*workspace::create_send_outbox(ws, post, record, OutboxCodec{}));
    return **read_outbox_row(ws, post);
  }
};

// The insert gives revision 1 and each save adds one: upload_unknown 2, work_ready 3, draft_saved
// 4, checked 5. save_stage also updates the row it is given, so the same row can go into the next
// save.
TEST_F(OutboxSave, RevisionGuardAndFinishedFlag) {
  OutboxRow row = inserted();
  EXPECT_EQ(row.revision, 1u);
  EXPECT_FALSE(row.finished);
  ASSERT_TRUE(save_stage(ws, post, row, UploadUnknown{}));
  ASSERT_TRUE(save_stage(ws, post, row, WorkReady{asset, {}}));
  EXPECT_EQ(row.revision, 3u);
  EXPECT_FALSE(row.finished);
  const OutboxRow back = **read_outbox_row(ws, post);
  EXPECT_EQ(back.body, row.body);
  EXPECT_EQ(back.revision, row.revision);

  // A copy from revision 3 stands for a second writer that has not seen the next save.
  OutboxRow stale = row;
  ASSERT_TRUE(save_stage(ws, post, row, DraftSaved{asset, {}, receipt}));
  // The row counts as finished from draft_saved on, before the pre-flight check has an answer.
  EXPECT_TRUE(row.finished);
  // The stored row is at revision 4 by now, so this save at 3 must be refused; otherwise
  // work_unknown would overwrite the saved receipt.
  auto busy = save_stage(ws, post, stale, WorkUnknown{asset, {}});
  ASSERT_FALSE(busy);
  EXPECT_EQ(number(busy.error()), 43);
  EXPECT_EQ(stale.revision, 3u);  // the row in memory is left as it was
  EXPECT_TRUE(std::holds_alternative<WorkReady>(stale.body.stage));

  // `ready` is false here, and the row stays finished all the same.
  ASSERT_TRUE(save_stage(ws, post, row, Checked{asset, {}, receipt, false}));
  const OutboxRow stored = **read_outbox_row(ws, post);
  EXPECT_TRUE(stored.finished);
  EXPECT_EQ(stored.revision, 5u);
  EXPECT_EQ(stored.body, row.body);
}

TEST_F(OutboxSave, SecondInsertKeepsTheFirstRowAndUnreadableBodyIs42) {
  OutboxRow row = inserted();
  Outbox other = *create_outbox(kScope, outbox_test::payload_of(outbox_test::pictures(0, "other")));
  // A second insert is no error: it reports false and leaves the first body in place, even though
  // the payload differs.
  EXPECT_FALSE(*workspace::create_send_outbox(ws, post, other, OutboxCodec{}));
  EXPECT_EQ((**read_outbox_row(ws, post)).body, row.body);

  // Valid JSON that lacks the other fields, written past the codec so that the next read fails on
  // the body and not on the database.
  ASSERT_TRUE(workspace::update_send_outbox_text(ws, post, row.revision, R"({"schema":1})", false));
  auto r = read_outbox_row(ws, post);
  ASSERT_FALSE(r);
  EXPECT_EQ(number(r.error()), 42);
  // The row in memory still carries the revision from before that update, so the save ends with
  // 43, not with the 42 of an unreadable body.
  EXPECT_EQ(number(save_stage(ws, post, row, UploadUnknown{}).error()), 43);
}

}  // namespace
