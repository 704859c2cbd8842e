// The outbox driver against the fake service: the stages a run saves, what a later run makes of an
// interrupted step, the load checks and two runs on one post.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "outbox_fixture.hpp"
#include "testing/wait.hpp"

namespace {

using namespace pelmora;
using namespace std::chrono_literals;
using outbox_test::number;
using outbox_test::OutboxWorld;
using outbox_test::Pictures;
using testing_support::CloudFault;
using testing_support::HoldGate;
using A = SendAction;

// Faults in this file are attached to these paths, one for each call that moves a send forward;
// operation lookups use another path and so are not caught by them.
const std::string kAssets = "/api/t/t1/workspace/v1/assets";
const std::string kWorks = "/api/t/t1/workspace/v1/works";
const std::string kPreflight = "/api/t/t1/workspace/v1/drafts/preflight";

// Leaves the remaining fields at their defaults, which is enough for kinds such as Close and
// LostAnswer that need no status or body.
CloudFault fault_of(CloudFault::Kind kind) {
  CloudFault f;
  f.kind = kind;
  return f;
}

class OutboxDriver : public OutboxWorld {
 protected:
  // Records, as each request reaches the fake, the stage the row then holds.
  void watch(const std::string& post) {
    // Runs while the driver is still waiting for its answer, so the stage it reads has already
    // been stored and is not merely planned. The post id is captured by value because the callback
    // outlives this call.
    fake.on_arrival([this, post](const std::string& call, const std::string&) {
      const std::string s = stage(post);
      // Taken after the stage has been read, so the lock covers just the shared list and not the
      // database access.
      std::lock_guard lock(mutex);
      arrivals.push_back(call + ":" + s);
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    // The copy is made before the lock is released, so the caller compares a list that later
    // arrivals cannot change.
    return arrivals;
  }
  // Stores `edit` of the row's record under its revision, as another writer would.
  void rewrite(const std::string& post, void (*edit)(Outbox&)) {
    OutboxRow r = row(post);
    edit(r.body);
    // Saving under the revision just read raises it, so callers must read the row again before
    // comparing revisions. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(*workspace::update_send_outbox(ws, post, r.revision, r.body, r.finished, OutboxCodec{}));
  }

  std::mutex mutex;
  std::vector<std::string> arrivals;
};

// Follows one picture through the whole send. The stage names ending in "_unknown" matter most:
// they are saved before the call, so a crash in between leaves a row saying that the service may
// have acted.
TEST_F(OutboxDriver, SinglePictureSendSavesEachStageBeforeItsCall) {
  const std::string post = outbox_test::new_post(ws);
  watch(post);
  const Pictures pics = outbox_test::pictures(0);
  auto r = drive(post, pics, A::Send);
  // The cast makes the code print as digits even where its type is a single byte, which a stream
  // would show as a character.
  ASSERT_TRUE(r) << int(number(r.error()));
  EXPECT_TRUE(std::holds_alternative<Checked>(r->body.stage));
  EXPECT_TRUE(std::get<Checked>(r->body.stage).ready);
  EXPECT_TRUE(r->finished);
  // upload_unknown, work_ready, work_unknown, draft_saved and checked: five saves after the insert.
  EXPECT_EQ(r->revision, 6u);
  // An exact list, so it also rules out repeated calls and lookups of another kind in between.
  EXPECT_EQ(seen(), (std::vector<std::string>{"assets:upload_unknown", "works:work_unknown", "preflight:draft_saved"}));
  const OutboxRow stored = row(post);
  EXPECT_EQ(stored.body, r->body);
  EXPECT_EQ(fake.assets().size(), 1u);
  ASSERT_EQ(fake.works().size(), 1u);
  // The id the service received must be the stored one; after a lost answer it is the only way to
  // ask what became of the work.
  EXPECT_EQ(fake.works()[0]["operation_id"], r->body.work_operation);
  EXPECT_EQ(fake.works()[0]["outputs"][0]["fields"]["asset_ids"], nlohmann::json::array({"asset-1"}));

  // A checked row is checked again and takes the service's new verdict.
  fake.set_draft(std::get<Checked>(r->body.stage).receipt.draft_id, 2, true);
  // A finished row is not closed to Reconcile: the pre-flight is asked again and the new verdict
  // is stored, while the work count below stays at one.
  auto again = drive(post, pics, A::Reconcile);
  ASSERT_TRUE(again);
  EXPECT_FALSE(std::get<Checked>(again->body.stage).ready);  // ready at a revision above the receipt's
  EXPECT_EQ(fake.works().size(), 1u);
}

TEST_F(OutboxDriver, CarouselOfThreeUploadsEachSlideBetweenItsStages) {
  const std::string post = outbox_test::new_post(ws);
  watch(post);
  const Pictures pics = outbox_test::pictures(2);
  auto r = drive(post, pics, A::Send);
  ASSERT_TRUE(r) << int(number(r.error()));
  // The insert is revision 1 and ten saves follow, five more than for a single picture, because
  // the slides pass through stages of their own.
  EXPECT_EQ(r->revision, 11u);
  EXPECT_EQ(seen(), (std::vector<std::string>{"assets:upload_unknown", "assets:more_unknown", "assets:more_unknown",
                                              "works:work_unknown", "preflight:draft_saved"}));
  const auto& checked = std::get<Checked>(r->body.stage);
  ASSERT_EQ(checked.more.size(), 2u);
  // Index 0 is the first slide and not the main picture, whose asset is kept apart from this list.
  EXPECT_EQ(checked.more[0].sha256, core::sha256_hex(pics.slides[0]));
  EXPECT_EQ(checked.more[1].sha256, core::sha256_hex(pics.slides[1]));
  // One operation id for each picture, used in order, so an interrupted slide can be looked up
  // without touching the others.
  EXPECT_EQ(fake.operations_seen("assets"),
            (std::vector<std::string>{r->body.upload_operation, r->body.more_operations[0], r->body.more_operations[1]}));
  // The order decides how the carousel is shown: the main picture first, then the slides as given.
  EXPECT_EQ(fake.works()[0]["outputs"][0]["fields"]["asset_ids"],
            nlohmann::json::array({"asset-1", "asset-2", "asset-3"}));
}

TEST_F(OutboxDriver, ReconcileOnlyLooksAtWhatWasSent) {
  const std::string post = outbox_test::new_post(ws);
  const Pictures pics = outbox_test::pictures(0);
  auto none = drive(post, pics, A::Reconcile);
  ASSERT_FALSE(none);
  // With no row there is nothing to reconcile, and the line below shows that asking did not create
  // one.
  EXPECT_EQ(number(none.error()), 46);
  EXPECT_EQ(stage(post), "<none>");

  // At "upload_ready" nothing is sent and the row stays as it was.
  Outbox fresh = *create_outbox({client.origin, "t1", "b1", "user-1"}, outbox_test::payload_of(pics));
  ASSERT_TRUE(*workspace::create_send_outbox(ws, post, fresh, OutboxCodec{}));
  // No pictures are passed, so the payload is given on its own; it still has to match the stored
  // one.
  auto same = drive(post, {}, A::Reconcile, outbox_test::payload_of(pics));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->revision, 1u);
  EXPECT_EQ(cloud.journal_size(), 0u);

  // At "work_unknown" with the work found: on to the pre-flight, without any picture.
  cloud.add_fault(kWorks, fault_of(CloudFault::Kind::LostAnswer), 1);
  EXPECT_FALSE(drive(post, pics, A::Send));
  EXPECT_EQ(stage(post), "work_unknown");
  auto done = drive(post, {}, A::Reconcile, outbox_test::payload_of(pics));
  ASSERT_TRUE(done) << int(number(done.error()));
  EXPECT_EQ(stage(post), "checked");
  // One work after two runs: Reconcile took up the stored result and did not submit again.
  EXPECT_EQ(fake.works().size(), 1u);
}

TEST_F(OutboxDriver, CutOffAfterUploadUnknownResumesOnlyByItsOperation) {
  const std::string post = outbox_test::new_post(ws);
  const Pictures pics = outbox_test::pictures(0);
  cloud.add_fault(kAssets, fault_of(CloudFault::Kind::Close), 1);  // never reached the fake's store
  auto first = drive(post, pics, A::Send);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), outbox_error(ClientErrorKind::Unavailable));
  EXPECT_EQ(stage(post), "upload_unknown");

  // At an unknown stage Send asks about the operation and does not repeat the upload, since a
  // missing result may just mean that the service is still busy.
  auto polled = drive(post, pics, A::Send);  // the service holds no result: "send" stops there
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error(), outbox_error(ClientErrorKind::ReceiptNotReady));
  EXPECT_EQ(stage(post), "upload_unknown");
  EXPECT_TRUE(fake.assets().empty());

  // Retry is the caller's consent to send again. It reuses the stored operation id, so a first
  // upload that did arrive would be answered and not duplicated.
  auto retried = drive(post, pics, A::Retry);
  ASSERT_TRUE(retried) << int(number(retried.error()));
  EXPECT_EQ(stage(post), "checked");
  const auto ops = fake.operations_seen("assets");
  ASSERT_EQ(ops.size(), 1u);  // the closed request never reached the route
  EXPECT_EQ(ops[0], retried->body.upload_operation);
  EXPECT_EQ(fake.assets().size(), 1u);
}

// Each step cut by a fault, then the next runs, until the post is checked.
TEST_F(OutboxDriver, StepFaultTable) {
  auto fault = [](CloudFault::Kind kind, int status = 500, std::string code = "") {
    CloudFault f;
    f.kind = kind;
    f.status = status;
    // Set only when a code was given, so the other rows keep the fault's default.
    if (!code.empty()) f.code = code;
    return f;
  };
  // A row reads as a story: the fault, the first run's error, the stage left behind, then the runs
  // that follow. In the table 8 is a lost or closed connection, 9 a 500, 4 a 409, 5 an operation
  // with no result yet and 6 an abandoned one.
  struct Case {
    std::string name;
    std::string path;
    CloudFault fault;
    bool abandon;        // the service gives the operation up after the fault
    std::uint8_t value;  // of the first run
    std::string stage_left;
    std::vector<std::pair<A, std::uint8_t>> next;  // the runs after it and their values (255: checked)
    // An abandoned upload ends with two assets: the first was stored before its answer was lost,
    // and the fresh id stores a second. The other upload faults end with one, because the repeat
    // goes by the same id or the first never landed.
    std::size_t assets, works;                     // what the fake holds in the end
  } cases[] = {
      {"upload, answer lost", kAssets, fault(CloudFault::Kind::LostAnswer), false, 8, "upload_unknown", {{A::Send, 255}}, 1, 1},
      {"upload, 500 after the change", kAssets, fault(CloudFault::Kind::StatusAfter), false, 9, "upload_unknown",
       {{A::Send, 255}}, 1, 1},
      {"upload, 409", kAssets, fault(CloudFault::Kind::Status, 409, "operation_conflict"), false, 4, "upload_unknown",
       {{A::Send, 5}, {A::Retry, 255}}, 1, 1},
      {"upload, connection closed", kAssets, fault(CloudFault::Kind::Close), false, 8, "upload_unknown",
       {{A::Retry, 255}}, 1, 1},
      {"upload, abandoned", kAssets, fault(CloudFault::Kind::LostAnswer), true, 8, "upload_unknown",
       {{A::Send, 6}, {A::Send, 255}}, 2, 1},
      {"work, answer lost", kWorks, fault(CloudFault::Kind::LostAnswer), false, 8, "work_unknown", {{A::Reconcile, 255}}, 1, 1},
      {"work, 500 after the change", kWorks, fault(CloudFault::Kind::StatusAfter), false, 9, "work_unknown",
       {{A::Retry, 255}}, 1, 1},
      {"work, 409", kWorks, fault(CloudFault::Kind::Status, 409, "operation_conflict"), false, 4, "work_unknown",
       {{A::Send, 5}, {A::Retry, 255}}, 1, 1},
      {"work, connection closed", kWorks, fault(CloudFault::Kind::Close), false, 8, "work_unknown",
       {{A::Reconcile, 5}, {A::Retry, 255}}, 1, 1},
      {"work, abandoned", kWorks, fault(CloudFault::Kind::LostAnswer), true, 8, "work_unknown",
       {{A::Retry, 6}, {A::Send, 255}}, 1, 2},
      {"pre-flight, 500", kPreflight, fault(CloudFault::Kind::Status, 500), false, 9, "draft_saved",
       {{A::Reconcile, 255}}, 1, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake and its faults live through the whole table, so a leftover from one case must not
    // reach the next.
    cloud.clear_faults();
    const std::string post = outbox_test::new_post(ws);
    const Pictures pics = outbox_test::pictures(0, "fault-" + std::to_string(n++));
    // Counted from here because the stores keep growing; the checks at the end look at the
    // difference.
    const std::size_t assets_before = fake.assets().size(), works_before = fake.works().size();
    cloud.add_fault(c.path, c.fault, 1);
    auto first = drive(post, pics, A::Send);
    ASSERT_FALSE(first);
    EXPECT_EQ(number(first.error()), c.value);
    EXPECT_EQ(stage(post), c.stage_left);
    const OutboxRow before = row(post);
    if (c.abandon) {
      // Has to wait until the first run is over, since the operation id is known only from the row
      // that run saved.
      fake.abandon(c.path == kAssets ? before.body.upload_operation : before.body.work_operation);
    }
    for (const auto& [action, value] : c.next) {
      auto r = drive(post, pics, action);
      // 255 marks a run that must succeed, so it is not compared with an error code.
      if (value == 255) {
        ASSERT_TRUE(r) << int(number(r.error()));
        EXPECT_EQ(stage(post), "checked");
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(number(r.error()), value);
      }
      // The run that learns of the abandonment fails but still prepares the row, so the next one
      // can send at once.
      if (value == 6) {
        // The abandoned step starts over from its ready stage under a fresh id.
        const OutboxRow after = row(post);
        EXPECT_EQ(stage(post), c.path == kAssets ? "upload_ready" : "work_ready");
        const bool upload = c.path == kAssets;
        EXPECT_NE(upload ? after.body.upload_operation : after.body.work_operation,
                  upload ? before.body.upload_operation : before.body.work_operation);
        // A fresh id must not equal the other step's id either; a row whose two ids match is
        // refused on load.
        EXPECT_NE(after.body.upload_operation, after.body.work_operation);
      }
    }
    EXPECT_EQ(fake.assets().size() - assets_before, c.assets);
    EXPECT_EQ(fake.works().size() - works_before, c.works);
  }
}

TEST_F(OutboxDriver, TimedOutUploadIsSettledByItsOperation) {
  auto profile = cloud_profile();
  // Far shorter than the delay of 1500ms set below, so the client gives up while the service is
  // still going to store the upload.
  profile.total_timeout = 300ms;
  auto quick = open_cloud_session(runtime, "tok-1", cloud.origin(), "t1", "b1", profile);
  ASSERT_TRUE(quick);
  const std::string post = outbox_test::new_post(ws);
  const Pictures pics = outbox_test::pictures(0);
  CloudFault slow;
  slow.kind = CloudFault::Kind::Delay;
  slow.delay = 1500ms;
  cloud.add_fault(kAssets, slow, 1);
  // Called directly because the fixture's helper would use its own session and not the impatient
  // one.
  auto first = drive_outbox(ws, post, *quick, outbox_test::payload_of(pics), pics.main, pics.slides, A::Send);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), outbox_error(ClientErrorKind::Unavailable));
  EXPECT_EQ(stage(post), "upload_unknown");
  // Without this wait the next run could ask too early, get "no result yet" and fail although
  // nothing is wrong.
  testing_support::wait_until([&] { return !fake.assets().empty(); });  // the late change
  ASSERT_EQ(fake.assets().size(), 1u);
  auto next = drive(post, pics, A::Send);
  ASSERT_TRUE(next) << int(number(next.error()));
  // Still one asset, so the second run took up the late result and did not upload again.
  EXPECT_EQ(fake.assets().size(), 1u);
}

TEST_F(OutboxDriver, FilesAndPayloadMustMatch) {
  const std::string post = outbox_test::new_post(ws);
  const Pictures pics = outbox_test::pictures(2);
  Pictures short_of_one = pics;
  // The payload still names two slides while one file is handed over. The mismatch is caught
  // before any row is written or request sent.
  short_of_one.slides.pop_back();
  auto r = drive(post, short_of_one, A::Send, outbox_test::payload_of(pics));
  ASSERT_FALSE(r);
  EXPECT_EQ(number(r.error()), 45);
  Pictures changed = pics;
  // One more byte is enough, because the file no longer fits the digest in the payload.
  changed.main += "x";
  EXPECT_EQ(number(drive(post, changed, A::Retry, outbox_test::payload_of(pics)).error()), 45);
  EXPECT_EQ(cloud.journal_size(), 0u);
  EXPECT_EQ(stage(post), "<none>");

  // Once the send began, a post that changed in any field stops it and leaves the row as it was.
  cloud.add_fault(kWorks, fault_of(CloudFault::Kind::Close), 1);
  EXPECT_FALSE(drive(post, pics, A::Send));
  const OutboxRow before = row(post);
  Payload other = outbox_test::payload_of(pics);
  // The pictures still match, so the refusal comes from comparing this payload with the stored
  // one.
  other.fields.text = "Another caption.";
  auto moved = drive(post, pics, A::Retry, other);
  ASSERT_FALSE(moved);
  EXPECT_EQ(number(moved.error()), 45);
  // A refused run must not save, so the original post can still be resumed from the same place.
  EXPECT_EQ(row(post).revision, before.revision);
}

TEST_F(OutboxDriver, LoadChecks) {
  // One slide, so that the rows about slide ids and surplus slides have something to break.
  const Pictures pics = outbox_test::pictures(1);
  struct Case {
    const char* name;
    void (*edit)(Outbox&);
    // 44 means the row belongs to another scope, 46 that the record contradicts itself, and 45
    // that it is sound but describes another post.
    std::uint8_t value;
  } cases[] = {
      {"another origin", [](Outbox& o) { o.scope.origin = "https://elsewhere.example"; }, 44},
      {"another tenant", [](Outbox& o) { o.scope.tenant_id = "t2"; }, 44},
      {"another brand", [](Outbox& o) { o.scope.business_id = "b2"; }, 44},
      {"another user", [](Outbox& o) { o.scope.actor_id = "user-2"; }, 44},
      {"schema 2", [](Outbox& o) { o.schema = 2; }, 46},
      {"stored digest of another payload", [](Outbox& o) { o.payload_digest = std::string(64, '0'); }, 46},
      {"upload id equal to the work id", [](Outbox& o) { o.upload_operation = o.work_operation; }, 46},
      {"no slide id", [](Outbox& o) { o.more_operations.clear(); }, 46},
      {"more past the slides",
       [](Outbox& o) {
         const Asset a{"a", "image/jpeg", 1, std::string(64, 'a'), 1, 1};
         // Two finished slides where the payload has one, a stage no proper run could reach.
         o.stage = MoreReady{a, {a, a}};
       },
       46},
      {"stored payload changed with its digest",
       [](Outbox& o) {
         o.payload.title = "Winter line";
         // Recomputed so that the record agrees with itself. With the old digest the row would end
         // in 46; now the only difference left is against the caller's payload, hence 45.
         o.payload_digest = payload_digest(o.payload);
       },
       45},
  };
  for (const auto& c : cases) {
    const std::string post = outbox_test::new_post(ws);
    // The closed connection is a quick way to get a real row that stopped at "upload_unknown".
    cloud.add_fault(kAssets, fault_of(CloudFault::Kind::Close), 1);
    ASSERT_FALSE(drive(post, pics, A::Send)) << c.name;
    rewrite(post, c.edit);
    // Read after the edit, which raised the revision itself; the check below is about the retry
    // alone.
    const OutboxRow before = row(post);
    // Drops the first run's traffic, so that a count of zero means the refused retry sent nothing.
    cloud.clear_journal();
    auto r = drive(post, pics, A::Retry);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(number(r.error()), c.value) << c.name;
    EXPECT_EQ(row(post).revision, before.revision) << c.name;
    EXPECT_EQ(cloud.journal_size(), 0u) << c.name;
  }

  const std::string post = outbox_test::new_post(ws);
  cloud.add_fault(kAssets, fault_of(CloudFault::Kind::Close), 1);
  ASSERT_FALSE(drive(post, pics, A::Send));
  // Written as raw text, past the codec. The row cannot be decoded at all, and 42 keeps that apart
  // from records that decode but fail a check.
  ASSERT_TRUE(*workspace::update_send_outbox_text(ws, post, row(post).revision, "{}", false));
  EXPECT_EQ(number(drive(post, pics, A::Retry).error()), 42);
}

// Two runs share one row without a lock held across calls; the revision decides. Whoever saves
// first goes on, and the other finds its revision outdated and stops.
TEST_F(OutboxDriver, InterleavedRunsEndOneWithBusy) {
  const std::string post = outbox_test::new_post(ws);
  const Pictures pics = outbox_test::pictures(0);
  auto gate = std::make_shared<HoldGate>();
  CloudFault hold;
  hold.kind = CloudFault::Kind::Hold;
  hold.gate = gate;
  cloud.add_fault(kAssets, hold, 1);
  // launch::async is needed for a real second thread; a deferred task would not start until get()
  // and nothing would ever reach the gate.
  auto held = std::async(std::launch::async, [&] { return drive(post, pics, A::Send); });
  // Once the request is held, the first run has saved "upload_unknown", so the retry below meets a
  // row in that stage and not an empty one.
  ASSERT_TRUE(gate->wait_held(10s));
  // Meanwhile a retry sends the same upload again and finishes the send.
  auto other = drive(post, pics, A::Retry);
  ASSERT_TRUE(other) << int(number(other.error()));
  // Released only after the other run has finished, which makes the order certain: the first run
  // wakes up to a row that has moved on.
  gate->release();
  auto first = held.get();
  ASSERT_FALSE(first);
  // 43 is the loser's answer. Its upload used the same operation id, so the counts below still
  // show one asset and one work.
  EXPECT_EQ(number(first.error()), 43);
  EXPECT_EQ(stage(post), "checked");
  EXPECT_EQ(fake.assets().size(), 1u);
  EXPECT_EQ(fake.works().size(), 1u);
}

TEST_F(OutboxDriver, RefusedAnswersEndWithTen) {
  const Pictures pics = outbox_test::pictures(0);
  const std::string post = outbox_test::new_post(ws);
  // The service stores the picture but describes it as a PNG, so the answer parses and then fails
  // the asset check.
  fake.tamper_assets([](nlohmann::json& a) { a["mime"] = "image/png"; });
  auto r = drive(post, pics, A::Send);
  ASSERT_FALSE(r);
  EXPECT_EQ(number(r.error()), 10);
  // The stage must not advance on an answer that was refused, nor fall back, because the service
  // did act on the request.
  EXPECT_EQ(stage(post), "upload_unknown");
  EXPECT_EQ(number(drive(post, pics, A::Send).error()), 10);  // the operation's asset is refused too

  fake.tamper_assets(nullptr);
  fake.tamper_works([](nlohmann::json& w) {
    // The work answer is whole except for the status, which a draft that was merely saved may not
    // have.
    for (auto& [id, d] : w["drafts"].items()) d["status"] = "published";
  });
  const std::string second = outbox_test::new_post(ws);
  const Pictures other = outbox_test::pictures(0, "second");
  // A new post and picture, since the first one is still stuck at its upload and would never reach
  // the work step.
  EXPECT_EQ(number(drive(second, other, A::Send).error()), 10);
  EXPECT_EQ(stage(second), "work_unknown");
}

}  // namespace
