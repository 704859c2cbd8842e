// The outbox's four calls: local refusals, the multipart form on the wire, and the checks of what
// the service answers.
#include <gtest/gtest.h>

#include "hand_client.hpp"
#include "outbox_fixture.hpp"

namespace {

using namespace pelmora;
using outbox_test::OutboxWorld;
using testing_support::CloudFault;
using K = ClientErrorKind;

// Eight characters, the shortest form these tests show being accepted: the seven letters of
// "abcdefg" are refused below, while this id passes upload and lookup.
const std::string kOp = "op-12345";
// Faults are keyed by path, so this must match exactly what fetch_operation asks for when given
// kOp; otherwise the fake itself would answer and the scripted body would go unused.
const std::string kOps = "/api/t/t1/workspace/v1/operations/" + kOp;

// Uses the fault mechanism to script an ordinary success: the status is 200 and only the body is
// chosen by the test. That lets a test put answers on the wire that the fake would not produce
// from its own store.
CloudFault answer_200(std::string body) {
  CloudFault f;
  f.kind = CloudFault::Kind::Status;
  f.status = 200;
  f.body = std::move(body);
  return f;
}

// Runs bad arguments through all the calls against a live fake, then reads the journal. An error
// code alone would not show whether the refusal came before or after a request, so the journal
// count is the real proof.
TEST_F(OutboxWorld, LocalRefusalsSendNothing) {
  const std::string jpeg = testing_support::test_jpeg(10, 10, "x");
  // pictures(0) is a main picture with no slides, hence the single asset id. The request is built
  // whole, so the short operation id set next is what submit_work has to object to.
  WorkRequest work = build_work_request(*create_outbox({"o", "t", "b", "u"}, outbox_test::payload_of(
                                                                                   outbox_test::pictures(0))),
                                        {"asset-1"});
  work.operation_id = "abcdefg";
  EXPECT_EQ(upload_asset(client, jpeg, "abcdefg").error(), K::InvalidOrigin);
  // Nine characters, so length is no reason to refuse it; the slash is. The id becomes a path
  // segment in kOps, where a slash would split it in two.
  EXPECT_EQ(upload_asset(client, jpeg, "abcd/efgh").error(), K::InvalidOrigin);
  EXPECT_EQ(upload_asset(client, "", kOp).error(), K::InvalidOrigin);
  // One byte over the limit. The same call with exactly kMaxUploadBytes further down gets through,
  // so the two together pin the bound as inclusive.
  EXPECT_EQ(upload_asset(client, std::string(kMaxUploadBytes + 1, 'x'), kOp).error(), K::InvalidOrigin);
  EXPECT_EQ(fetch_operation<Asset>(client, "abcdefg").error(), K::InvalidOrigin);
  // A bare ".." would be read as a parent segment in the operation's path. The receipt form of the
  // lookup is used here so that both result types are seen to check the id.
  EXPECT_EQ(fetch_operation<DraftReceipt>(client, "..").error(), K::InvalidOrigin);
  EXPECT_EQ(submit_work(client, work).error(), K::InvalidOrigin);
  // The draft id travels in the JSON body and not in the path, yet it is still checked before
  // sending.
  EXPECT_EQ(preflight_draft(client, {"w", "o", "d/1", 1}).error(), K::InvalidOrigin);
  EXPECT_EQ(cloud.journal_size(), 0u);

  // The largest picture goes out (the fake refuses it as no JPEG); a one-letter draft id is fine.
  EXPECT_EQ(upload_asset(client, std::string(kMaxUploadBytes, 'x'), kOp).error(), K::ContentRejected);
  // The eight-character minimum belongs to operation ids and not to draft ids. The error is
  // InvalidResponse and not InvalidOrigin, which shows that the request left and that the answer
  // was what failed.
  EXPECT_TRUE(preflight_draft(client, {"w", "o", "d", 1}).error() == K::InvalidResponse);  // no such draft
  const auto j = cloud.journal();
  // ASSERT and not EXPECT, because the next lines index into the journal and would read past its
  // end if a request were absent.
  ASSERT_EQ(j.size(), 2u);
  // Part 1 is the file, after the operation id. Its size shows that the largest picture arrives
  // uncut.
  EXPECT_EQ(j[0].parts.at(1).content.size(), kMaxUploadBytes);
  EXPECT_EQ(j[1].body, R"({"draft_ids":["d"]})");
}

TEST_F(OutboxWorld, UploadSendsTheTwoPartsInOrderAndChecksTheAsset) {
  const std::string jpeg = testing_support::test_jpeg(1080, 1350, "up");
  auto asset = upload_asset(client, jpeg, kOp);
  ASSERT_TRUE(asset) << kind_text(asset.error());
  // Two views of the same asset: the first compares it with the bytes just sent, the second with
  // the digest and dimensions a payload records. A good upload has to satisfy both.
  EXPECT_TRUE(check_uploaded_asset(*asset, jpeg, 1080, 1350));
  EXPECT_TRUE(asset_matches_slide(*asset, core::sha256_hex(jpeg), 1080, 1350));
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].path, "/api/t/t1/workspace/v1/assets");
  ASSERT_EQ(j[0].parts.size(), 2u);
  EXPECT_EQ(j[0].parts[0].name, "operation_id");
  EXPECT_EQ(j[0].parts[0].content, kOp);
  // An empty type here stands for a part that carried no Content-Type line; the raw capture test
  // below checks the same on the bytes themselves.
  EXPECT_EQ(j[0].parts[0].content_type, "");
  EXPECT_EQ(j[0].parts[1].name, "file");
  EXPECT_EQ(j[0].parts[1].filename, "studio-output.jpg");
  EXPECT_EQ(j[0].parts[1].content_type, "image/jpeg");
  EXPECT_EQ(j[0].parts[1].content, jpeg);

  // The same id again answers the stored asset; the operation answers it too.
  EXPECT_EQ(*upload_asset(client, jpeg, kOp), *asset);
  EXPECT_EQ(*fetch_operation<Asset>(client, kOp), *asset);
  // One appended byte changes the content under an id already used. The service must refuse it,
  // and the store still holds one asset afterwards, so neither the repeat nor the mismatch added
  // anything.
  EXPECT_EQ(upload_asset(client, jpeg + "x", kOp).error(), K::PayloadMismatch);
  EXPECT_EQ(fake.assets().size(), 1u);
}

// The fake parses forms before it journals them, so this test looks at the raw request instead. It
// fixes the header bytes that a parsed view could hide, such as an extra line on the text part.
TEST(OutboxWire, FormPartsInTheirOrderWithoutATypeOnTheTextPart) {
  // The canned answer is valid HTTP and valid JSON: Content-Length 2 matches "{}". The upload
  // therefore fails on the missing asset fields and not on the transport.
  testing_support::RawCapture capture(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  core::Runtime runtime{core::RuntimeOptions{1, 2}};
  auto client = pelmora_test::hand_client(runtime, capture.origin(), "tok");
  EXPECT_EQ(upload_asset(client, "JPEGBYTES", kOp).error(), K::InvalidResponse);  // "{}" is no asset
  const auto bodies = capture.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const std::string& body = bodies[0];
  // The blank line follows directly after the disposition, so the search fails if any other
  // header, such as a Content-Type, stands between them.
  const auto text_part = body.find("Content-Disposition: form-data; name=\"operation_id\"\r\n\r\n" + kOp + "\r\n");
  // Here the type line is required, and the picture bytes must follow the blank line unchanged up
  // to the closing line break.
  const auto file_part = body.find(
      "Content-Disposition: form-data; name=\"file\"; filename=\"studio-output.jpg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\nJPEGBYTES\r\n");
  ASSERT_NE(text_part, std::string::npos) << body;
  ASSERT_NE(file_part, std::string::npos) << body;
  // Both positions are known to be real by now. Without the two ASSERTs, npos would be the largest
  // value and could satisfy this comparison by accident.
  EXPECT_LT(text_part, file_part);
  EXPECT_NE(capture.heads()[0].find("Content-Type: multipart/form-data; boundary="), std::string::npos);
}

// Each row makes one edit to a request known to be valid and states whether it still passes. Many
// rows come in pairs at a limit, one on it and one just past it, so a bound that moves by one is
// noticed.
TEST(OutboxChecks, WorkRequestRows) {
  // Two slides plus the main picture give three asset ids, so the base is a carousel and has room
  // to grow or shrink.
  const Outbox carousel = *create_outbox({"o", "t", "b", "u"}, outbox_test::payload_of(outbox_test::pictures(2)));
  const WorkRequest base = build_work_request(carousel, {"a0", "a1", "a2"});
  // Checked first so that a failing row can be blamed on its edit and not on the base.
  ASSERT_TRUE(validate_work_request(base));
  // The lambdas below capture nothing, because they are stored as plain function pointers; shared
  // source and facts reach them through this argument instead.
  WorkContext ctx;
  ctx.source.kind = "idea";
  // Sits on two limits at once, 30 facts and 40-letter keys. The facts are identical and the row
  // using them passes, so repeated keys are no reason for refusal.
  ctx.facts.assign(30, WorkFact{std::string(40, 'k'), "", "", "person", false});

  // The two ref rows measure the ref as JSON text, not the bare value. {"k":""} takes 8
  // characters, so 1992 letters make 2000 and pass, while 1993 make 2001 and fail. The schedule
  // rows use a run of the digit 1, so what passes at 60 bytes is judged by length and not as a
  // date.
  struct Case {
    const char* name;
    void (*edit)(WorkRequest&, const WorkContext&);
    bool passes;
  } cases[] = {
      {"eleven asset ids", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.asset_ids.assign(11, "a"); }, false},
      {"ten asset ids", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.asset_ids.assign(10, "a"); }, true},
      {"carousel of one", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.asset_ids = {"a"}; }, false},
      {"post of two", [](WorkRequest& r, const WorkContext&) { r.outputs[0].format = ContentFormat::Post; }, false},
      {"article with an account",
       [](WorkRequest& r, const WorkContext&) {
         r.outputs[0].format = ContentFormat::Article;
         // Cut to one picture so that this row and the next differ only in the account ids, which
         // makes the account the deciding point.
         r.outputs[0].fields.asset_ids = {"a"};
       },
       false},
      {"article without accounts",
       [](WorkRequest& r, const WorkContext&) {
         r.outputs[0].format = ContentFormat::Article;
         r.outputs[0].fields.asset_ids = {"a"};
         // The base carries an account, so the list has to be emptied for an article to pass.
         r.outputs[0].fields.account_ids.clear();
       },
       true},
      {"21 accounts", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.account_ids.assign(21, "acc"); }, false},
      {"account id with a space", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.account_ids = {"a c"}; }, false},
      {"seven-character operation id", [](WorkRequest& r, const WorkContext&) { r.operation_id = "abcdefg"; }, false},
      {"title of 201 letters", [](WorkRequest& r, const WorkContext&) { r.title = std::string(201, 'x'); }, false},
      {"title of 200 Persian letters",
       [](WorkRequest& r, const WorkContext&) {
         r.title.clear();
         // This letter takes two bytes in UTF-8, so the title is 400 bytes long and still passes.
         // The limit of 200 therefore counts characters, not bytes.
         for (int i = 0; i < 200; ++i) r.title += "س";
       },
       true},
      {"two outputs", [](WorkRequest& r, const WorkContext&) { r.outputs.push_back(r.outputs[0]); }, false},
      {"text of 50001", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.text = std::string(50001, 't'); }, false},
      {"schedule of 61 bytes", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.scheduled_at = std::string(61, '1'); }, false},
      {"schedule of 60 bytes", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.scheduled_at = std::string(60, '1'); }, true},
      {"time zone utc", [](WorkRequest& r, const WorkContext&) { r.outputs[0].fields.schedule_timezone = "utc"; }, false},
      {"facts without a source", [](WorkRequest& r, const WorkContext& c) { r.facts = c.facts; }, false},
      {"brief without a source", [](WorkRequest& r, const WorkContext&) { r.brief = WorkBrief{}; }, false},
      {"idea, no brief, 30 facts with 40-letter keys",
       [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.facts = c.facts;
       },
       true},
      {"31 facts",
       [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.facts = c.facts;
         // A copy of a fact already accepted, so the count of 31 is the only thing new.
         r.facts.push_back(c.facts[0]);
       },
       false},
      {"fact key with a dot",
       [](WorkRequest& r, const WorkContext& c) {
         // The source comes first here and in the later fact and brief rows: without one, facts or
         // a brief are refused anyway, and the row would fail for the wrong reason.
         r.source = c.source;
         r.facts = {WorkFact{"a.b", "", "", "person", false}};
       },
       false},
      {"fact key of 41", [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.facts = {WorkFact{std::string(41, 'k'), "", "", "person", false}};
       }, false},
      {"fact from a bot", [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.facts = {WorkFact{"k", "", "", "bot", false}};
       }, false},
      {"fact value of 1001", [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.facts = {WorkFact{"k", "", std::string(1001, 'v'), "assistant", false}};
       }, false},
      {"source of another kind", [](WorkRequest& r, const WorkContext&) { r.source = WorkSource{"web", "", {}}; }, false},
      {"source of a product folder", [](WorkRequest& r, const WorkContext&) { r.source = WorkSource{"product_folder", "", {}}; }, true},
      {"ref longer than 2000 as text",
       [](WorkRequest& r, const WorkContext&) { r.source = WorkSource{"idea", "", {{"k", std::string(1993, 'v')}}}; },
       false},
      {"ref of 2000 as text",
       [](WorkRequest& r, const WorkContext&) { r.source = WorkSource{"idea", "", {{"k", std::string(1992, 'v')}}}; },
       true},
      {"goal of 501", [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.brief = WorkBrief{std::string(501, 'g'), "", "", "", ""};
       }, false},
      {"notes of 2000", [](WorkRequest& r, const WorkContext& c) {
         r.source = c.source;
         r.brief = WorkBrief{"", "", "", "", std::string(2000, 'n')};
       }, true},
  };
  for (const auto& c : cases) {
    // A fresh copy per row keeps one edit from leaking into the next.
    WorkRequest r = base;
    c.edit(r, ctx);
    auto v = validate_work_request(r);
    EXPECT_EQ(bool(v), c.passes) << c.name;
    if (!v) {
      EXPECT_EQ(v.error(), K::InvalidOrigin) << c.name;
    }
  }
}

// Turns a service result into a receipt, then breaks one link at a time. A result counts only if
// its single output and single draft point at each other and the draft is still unsent.
TEST(OutboxChecks, WorkResultRows) {
  // A lambda and not a constant, so each row starts from its own unbroken result.
  const auto good = [] {
    WorkResult r;
    r.work = {"w1", {{"o1", "d1"}}};
    r.drafts["d1"] = {"d1", "w1", "o1", 2, "draft", {}};
    return r;
  };
  auto receipt = check_work_result(good());
  ASSERT_TRUE(receipt);
  // The receipt gathers the work, output and draft ids and the draft's revision, here 2, into one
  // flat value.
  EXPECT_EQ(*receipt, (DraftReceipt{"w1", "o1", "d1", 2}));

  struct Case {
    const char* name;
    void (*edit)(WorkResult&);
  } bad[] = {
      {"published", [](WorkResult& r) { r.drafts["d1"].status = "published"; }},
      {"a delivery", [](WorkResult& r) { r.drafts["d1"].delivery_ids = {"x"}; }},
      {"revision 0", [](WorkResult& r) { r.drafts["d1"].revision = 0; }},
      {"no draft", [](WorkResult& r) { r.drafts.clear(); }},
      {"two drafts", [](WorkResult& r) { r.drafts["d2"] = r.drafts["d1"]; }},
      {"two outputs", [](WorkResult& r) { r.work.outputs.push_back(r.work.outputs[0]); }},
      {"draft under another key",
       [](WorkResult& r) {
         // The draft's own id and the output's draft id stay "d1"; only the map key changes.
         // Copying has to come before the erase, while the entry still exists.
         r.drafts["dx"] = r.drafts["d1"];
         r.drafts.erase("d1");
       }},
      {"draft of another work", [](WorkResult& r) { r.drafts["d1"].work_id = "w2"; }},
      {"draft of another output", [](WorkResult& r) { r.drafts["d1"].output_id = "o2"; }},
      {"work id not a cloud id", [](WorkResult& r) {
         r.work.id = "..";
         // Changed together with the work's id so that the two still agree; the refusal then has
         // to come from the form of the id.
         r.drafts["d1"].work_id = "..";
       }},
  };
  for (const auto& c : bad) {
    WorkResult r = good();
    c.edit(r);
    auto got = check_work_result(r);
    // Stops at the first row that wrongly passes, since the next line reads an error that a
    // success does not hold.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), K::InvalidResponse) << c.name;
  }
}

TEST(OutboxChecks, AssetChecks) {
  const std::string bytes = "picture";
  // The size is 7, the length of "picture", and the digest is taken from the same bytes, so both
  // checks start from agreement.
  const Asset good{"as-1", "image/jpeg", bytes.size(), core::sha256_hex(bytes), 10, 20};
  EXPECT_TRUE(check_uploaded_asset(good, bytes, 10, 20));
  EXPECT_TRUE(asset_matches_slide(good, core::sha256_hex(bytes), 10, 20));
  struct Case {
    const char* name;
    void (*edit)(Asset&);
    // The answers differ in one row: a size of 99 fails against the 7 real bytes but passes
    // against the payload, which is given no byte count. A size of 0 fails both.
    bool against_bytes, against_payload;
  } cases[] = {
      {"png", [](Asset& a) { a.mime = "image/png"; }, false, false},
      {"upper-case digest",
       [](Asset& a) {
         // toupper is undefined for negative values, so the char passes through unsigned char
         // first. The digest still names the same number, yet both checks want it in lower case.
         for (auto& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       false, false},
      {"another size in bytes", [](Asset& a) { a.size = 99; }, false, true},
      {"no bytes", [](Asset& a) { a.size = 0; }, false, false},
      {"another width", [](Asset& a) { a.width = 11; }, false, false},
      {"id with a space", [](Asset& a) { a.id = "as 1"; }, false, false},
  };
  for (const auto& c : cases) {
    Asset a = good;
    c.edit(a);
    EXPECT_EQ(check_uploaded_asset(a, bytes, 10, 20), c.against_bytes) << c.name;
    EXPECT_EQ(asset_matches_slide(a, core::sha256_hex(bytes), 10, 20), c.against_payload) << c.name;
  }
}

TEST_F(OutboxWorld, OperationAnswers) {
  // The digest "s" is no SHA-256 text, yet rows with this asset succeed: fetch_operation reads the
  // fields and leaves matching against a picture to the asset checks.
  const std::string asset = R"({"asset":{"id":"as-1","mime":"image/jpeg","size":1,"sha256":"s","width":1,"height":1}})";
  struct Case {
    std::string body;
    // Abandoned wins over found: a result that came with it is ignored. A result without found is
    // refused, as is found without a whole result. The last row gives the same three values as an
    // array, in the order found, abandoned, result.
    std::optional<K> kind;  // none: an asset
  } cases[] = {
      {R"({"found":true,"abandoned":false,"result":)" + asset + "}", std::nullopt},
      {R"({"found":true,"abandoned":true,"result":)" + asset + "}", K::OperationAbandoned},
      {R"({"found":false,"abandoned":true,"result":null})", K::OperationAbandoned},
      {R"({"found":false,"abandoned":false,"result":)" + asset + "}", K::InvalidResponse},
      {R"({"found":true,"abandoned":false})", K::InvalidResponse},
      {R"({"found":true,"abandoned":false,"result":null})", K::InvalidResponse},
      {R"({"found":true,"abandoned":false,"result":{"asset":{"id":"as-1"}}})", K::InvalidResponse},
      {R"([true,false,)" + asset + "]", std::nullopt},
  };
  for (const auto& c : cases) {
    // Good for one request, so each row uses up its own answer before the next is set.
    cloud.add_fault(kOps, answer_200(c.body), 1);
    auto got = fetch_operation<Asset>(client, kOp);
    if (c.kind) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error(), *c.kind) << c.body;
    } else {
      ASSERT_TRUE(got) << c.body << ": " << kind_text(got.error());
      EXPECT_EQ(got->id, "as-1");
    }
  }
  // A work operation's result must pass the work result check.
  cloud.add_fault(kOps,
                  answer_200(R"({"found":true,"abandoned":false,"result":{"work":{"id":"w","outputs":[{"id":"o","draft_id":"d"}]},)"
                             R"("drafts":{"d":{"id":"d","work_id":"w","output_id":"o","revision":1,"status":"sent","delivery_ids":[]}}}})"),
                  1);
  // The ids agree and the revision is valid, so the status "sent" is what the result check
  // refuses.
  EXPECT_EQ(fetch_operation<DraftReceipt>(client, kOp).error(), K::InvalidResponse);
  // The scripted answer is spent, so the fake speaks for itself. An unknown operation is a
  // separate error from a malformed one, because a caller may ask again later.
  EXPECT_EQ(fetch_operation<DraftReceipt>(client, kOp).error(), K::ReceiptNotReady);  // the fake holds none
}

TEST_F(OutboxWorld, PreflightAnswers) {
  const std::string path = "/api/t/t1/workspace/v1/drafts/preflight";
  // Revision 3 is the yardstick for the rows: the same draft at revision 4 is not ready even if
  // the service says so, because it is no longer the draft that was saved.
  const DraftReceipt receipt{"w", "o", "d1", 3};
  struct Case {
    std::string body;
    // A verdict of false is still an answer. Kept apart from it are replies that cannot be matched
    // to the receipt: another draft, revision 0, no item, or two items, even if these are
    // identical.
    std::optional<bool> ready;  // none: kind 10
  } cases[] = {
      {R"({"items":[{"draft_id":"d1","revision":3,"ready":true}]})", true},
      {R"({"items":[{"draft_id":"d1","revision":3,"ready":false}]})", false},
      {R"({"items":[{"draft_id":"d1","revision":4,"ready":true}]})", false},
      {R"({"items":[{"draft_id":"d1","revision":0,"ready":true}]})", std::nullopt},
      {R"({"items":[{"draft_id":"d2","revision":3,"ready":true}]})", std::nullopt},
      {R"({"items":[]})", std::nullopt},
      {R"({"items":[{"draft_id":"d1","revision":3,"ready":true},{"draft_id":"d1","revision":3,"ready":true}]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    cloud.add_fault(path, answer_200(c.body), 1);
    auto got = preflight_draft(client, receipt);
    if (c.ready) {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(*got, *c.ready) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error(), K::InvalidResponse) << c.body;
    }
  }
}

}  // namespace
