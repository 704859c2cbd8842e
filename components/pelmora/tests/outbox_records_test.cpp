// The outbox body's exact bytes and strict reading, and the readers of the service's answers.
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "pelmora/outbox.hpp"
#include "pelmora/outbox_records.hpp"

namespace {

using namespace pelmora;

// Two digests of the right form, 64 lower-case hex characters; no picture stands behind them here.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

// A carousel of one slide with a work context; every omission rule and escape shows in its text.
Outbox carousel_outbox() {
  // Filled by hand instead of through create_outbox, whose fresh operation ids would make the
  // exact bytes differ from run to run.
  Outbox o;
  o.scope = {"https://cloud.example", "t1", "b1", "u1"};
  o.payload.image_sha256 = kA;
  o.payload.width = 1080;
  o.payload.height = 1350;
  o.payload.title = "Spring \"sale\"\\\n\x01";
  o.payload.format = ContentFormat::Carousel;
  o.payload.more = {{kB, 1080, 1350}};
  o.payload.fields = {"T", "سلام", {"acc-1"}, {}, std::nullopt, "UTC"};
  WorkContext ctx;
  // The ref's keys are given as z, a and must come out as a, z, so the written order does not
  // depend on the order of filling.
  ctx.source = {"idea", "L", {{"z", "1"}, {"a", "2"}}};
  ctx.brief.goal = "g";
  ctx.facts = {{"k", "", "v", "person", true}};
  o.payload.context = ctx;
  // Taken after the payload is complete, because a later change to the payload would leave the
  // digest behind.
  o.payload_digest = payload_digest(o.payload);
  o.upload_operation = "op-upload-1";
  o.more_operations = {"op-more-1"};
  o.work_operation = "op-work-1";
  // The main picture is up and the one slide is not, so the list of uploaded slides is still
  // empty.
  o.stage = MoreReady{{"as-1", "image/jpeg", 2048, kA, 1080, 1350}, {}};
  return o;
}

// Kept apart from the whole body because the payload digest is the SHA-256 of exactly this text;
// the body then holds the same text unchanged.
const std::string kGoldenPayload =
    R"({"image_sha256":")" + kA + R"(","width":1080,"height":1350,"title":"Spring \"sale\"\\\n\u0001",)"
    R"("format":"carousel","more":[{"image_sha256":")" + kB + R"(","width":1080,"height":1350}],)"
    R"("fields":{"title":"T","text":"سلام","account_ids":["acc-1"],"asset_ids":[],"scheduled_at":null,)"
    R"("schedule_timezone":"UTC"},"context":{"source":{"kind":"idea","label":"L","ref":{"a":"2","z":"1"}},)"
    R"("brief":{"goal":"g","audience":"","message":"","cta":"","notes":""},)"
    R"("facts":[{"key":"k","label":"","value":"v","source":"person","locked":true}]}})";

TEST(OutboxRecord, CarouselBodyHasTheExactBytesAndItsDigestCoversThePayload) {
  // The digest is computed from the golden payload, not from the record, so a changed byte in the
  // writer shows up both in the payload and in its digest.
  const std::string golden =
      R"({"schema":1,"scope":{"origin":"https://cloud.example","tenant_id":"t1","business_id":"b1","actor_id":"u1"},)"
      R"("payload":)" + kGoldenPayload + R"(,"payload_digest":")" + core::sha256_hex(kGoldenPayload) +
      R"(","upload_operation":"op-upload-1","more_operations":["op-more-1"],"work_operation":"op-work-1",)"
      R"("stage":{"state":"more_ready","asset":{"id":"as-1","mime":"image/jpeg","size":2048,"sha256":")" + kA +
      R"(","width":1080,"height":1350},"more":[]}})";
  const Outbox o = carousel_outbox();
  EXPECT_EQ(pjson::to_text(o), golden);
  EXPECT_EQ(pjson::to_text(o.payload), kGoldenPayload);

  // Reading and writing again must give the same bytes; otherwise a record merely loaded and saved
  // would change, and its payload would no longer fit the digest.
  auto back = OutboxCodec{}.read(golden);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, o);
  EXPECT_EQ(pjson::to_text(*back), golden);
}

// Empty slide lists, empty slide operation ids and an absent context leave no key, while an absent
// schedule time is written as null. The payload is edited without a new digest, and the codec
// still reads the body: the digest rule belongs to check_outbox_record.
TEST(OutboxRecord, OmissionRulesOfEmptyListsAndAbsentValues) {
  Outbox o = carousel_outbox();
  o.payload.format = ContentFormat::Post;
  o.payload.more.clear();
  o.payload.context.reset();
  o.more_operations.clear();
  o.stage = WorkReady{{"as-1", "image/jpeg", 1, kA, 1, 1}, {}};
  const std::string text = pjson::to_text(o);
  EXPECT_EQ(text.find("more_operations"), std::string::npos) << text;
  // The closing quote keeps this search from matching "more_operations". It covers both the
  // payload's list and the stage's.
  EXPECT_EQ(text.find("\"more\""), std::string::npos) << text;
  EXPECT_EQ(text.find("context"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("scheduled_at":null)"), std::string::npos) << text;
  auto back = OutboxCodec{}.read(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, o);

  // "more_ready" writes its `more` even when empty; the later stages leave it out.
  EXPECT_EQ(pjson::to_text(Stage(MoreUnknown{{"x", "m", 1, "s", 1, 1}, {}})),
            R"({"state":"more_unknown","asset":{"id":"x","mime":"m","size":1,"sha256":"s","width":1,"height":1},"more":[]})");
  // This stage has no asset to write, as the answer to the main upload is not known yet, so the
  // state stands alone.
  EXPECT_EQ(pjson::to_text(Stage(UploadUnknown{})), R"({"state":"upload_unknown"})");
  // The empty slide list disappears between asset and receipt, and `ready` closes the object.
  EXPECT_EQ(pjson::to_text(Stage(Checked{{"x", "m", 1, "s", 1, 1}, {}, {"w", "o", "d", 3}, true})),
            R"({"state":"checked","asset":{"id":"x","mime":"m","size":1,"sha256":"s","width":1,"height":1},)"
            R"("receipt":{"work_id":"w","output_id":"o","draft_id":"d","revision":3},"ready":true})");
}

// Replaces the first `from` in the golden body's text.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  // An edit that finds nothing is reported as a failure. Without that, a case which expects the
  // body to read would pass on the unedited text and prove nothing.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case makes one edit to a body that reads, so the error can come from that edit alone.
// Strictness differs by place: the scope, the receipt and the work_unknown stage refuse an unknown
// key, whereas an asset and the upload_unknown stage skip it. In the upload_unknown case the
// leftover `asset` and `more` are skipped along with `note`. The width case uses 4294967296, one
// more than a u32 can hold.
TEST(OutboxRecord, ReaderTable) {
  // The slide list is empty in this body's more_ready stage, which is why renaming the state to
  // work_ready still gives something that reads.
  const std::string body = pjson::to_text(carousel_outbox());
  const std::string asset = R"({"id":"x","mime":"m","size":1,"sha256":"s","width":1,"height":1})";
  struct Case {
    std::string name;
    std::string text;
    // Compared with message() as a whole, so the wording and the order of the expected names are
    // part of the test.
    std::string error;  // empty: reads
  } cases[] = {
      {"more_ready without more", edited(body, R"(,"more":[]}})", "}}"), "missing field `more`"},
      {"work_ready without more reads", edited(body, R"("state":"more_ready")", R"("state":"work_ready")"), ""},
      {"unknown key in work_unknown",
       edited(body, R"("state":"more_ready")", R"("state":"work_unknown","note":1)"),
       "unknown field `note`, expected `asset` or `more`"},
      {"upload stage skips other keys",
       edited(body, R"("state":"more_ready")", R"("state":"upload_unknown","note":1)"), ""},
      {"receipt is no stage", edited(body, R"("state":"more_ready")", R"("state":"receipt")"),
       "unknown variant `receipt`, expected one of `upload_ready`, `upload_unknown`, `more_ready`, "
       "`more_unknown`, `work_ready`, `work_unknown`, `draft_saved`, `checked`"},
      {"stage as a bare string", edited(body, body.substr(body.find(R"("stage":)")), R"("stage":"upload_ready"})"),
       "invalid type: string \"upload_ready\", expected internally tagged enum Stage"},
      {"draft fields of five elements",
       edited(body, R"({"title":"T","text":"سلام","account_ids":["acc-1"],"asset_ids":[],"scheduled_at":null,"schedule_timezone":"UTC"})",
              R"(["T","سلام",["acc-1"],[],null])"),
       "invalid length 5, expected struct DraftFields with 6 elements"},
      {"work fact of one element",
       edited(body, R"({"key":"k","label":"","value":"v","source":"person","locked":true})", R"(["k"])"),
       "invalid length 3, expected struct WorkFact with 5 elements"},
      {"repeated ref key keeps the later value", edited(body, R"({"a":"2","z":"1"})", R"({"a":"2","a":"3","z":"1"})"),
       ""},
      {"revision does not belong in the body", edited(body, R"({"schema":1,)", R"({"schema":1,"revision":2,)"),
       "unknown field `revision`, expected one of `schema`, `scope`, `payload`, `payload_digest`, "
       "`upload_operation`, `more_operations`, `work_operation`, `stage`"},
      {"unknown key in scope", edited(body, R"("actor_id":"u1")", R"("actor_id":"u1","x":1)"),
       "unknown field `x`, expected one of `origin`, `tenant_id`, `business_id`, `actor_id`"},
      {"asset skips unknown keys", edited(body, R"({"id":"as-1",)", R"({"id":"as-1","x":[1],)"), ""},
      {"receipt refuses unknown keys",
       edited(body, R"("state":"more_ready","asset":{"id":"as-1","mime":"image/jpeg","size":2048,"sha256":")" + kA +
                        R"(","width":1080,"height":1350},"more":[]})",
              R"("state":"draft_saved","asset":)" + asset +
                  R"(,"receipt":{"work_id":"w","output_id":"o","draft_id":"d","revision":1,"x":1}})"),
       "unknown field `x`, expected one of `work_id`, `output_id`, `draft_id`, `revision`"},
      {"context null is none", edited(body, body.substr(body.find(R"("context":)"), body.find(R"(},"payload_digest")") - body.find(R"("context":)")),
                                      R"("context":null)"),
       ""},
      {"format in another case", edited(body, R"("format":"carousel")", R"("format":"Carousel")"),
       "unknown variant `Carousel`, expected one of `post`, `story`, `carousel`, `article`"},
      {"width beyond u32", edited(body, R"("width":1080)", R"("width":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"text after the body", body + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = pjson::from_text<Outbox>(c.text);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(r) << c.name << ": " << r.error().text();
    } else {
      // Stops the test here, since the next line needs an error to look at.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
  // The table shows just that a repeated key reads. This shows which value stays: "a" comes as 2
  // and then 3, and 3 is kept.
  auto repeated = pjson::from_text<Outbox>(edited(body, R"({"a":"2","z":"1"})", R"({"a":"2","a":"3","z":"1"})"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->payload.context->source.ref.at("a"), "3");
}

// The answers come as text (the call's body) and as values (an operation's `result`).
TEST(OutboxAnswers, ReadFromTextAndFromValue) {
  // The draft d1 appears twice, with revision 1 and then 7, and the second has an extra created_at
  // that must not stop the reading. The output is an array, so its members are taken by position:
  // o1 is the output, d1 the draft.
  const std::string work =
      R"({"work":{"id":"w1","outputs":[["o1","d1"]]},"drafts":{"d1":{"id":"d1","work_id":"w1","output_id":"o1",)"
      R"("revision":1,"status":"draft","delivery_ids":[]},"d1":{"id":"d1","work_id":"w1","output_id":"o1",)"
      R"("revision":7,"status":"draft","delivery_ids":[],"created_at":5}}})";
  auto from_text = pjson::from_text<WorkResult>(work, pjson::Mode::Bytes);
  ASSERT_TRUE(from_text) << from_text.error().text();
  ASSERT_EQ(from_text->drafts.size(), 1u);
  EXPECT_EQ(from_text->drafts.at("d1").revision, 7u);  // the later of a repeated key
  EXPECT_EQ(from_text->work.outputs[0].draft_id, "d1");
  auto value = pjson::parse_value(work);
  ASSERT_TRUE(value);
  // The way through a parsed value must settle the repeated key as the direct way does, or the
  // same answer would mean revision 7 in a call's body and another in an operation's result.
  auto from_value = pjson::from_value<WorkResult>(*value);
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->drafts.at("d1").revision, 7u);

  // The first word of the name picks the type to read: asset, drafts or receipt, and the
  // pre-flight result for anything else. A new case needs the matching prefix, or it is read as
  // the wrong type.
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  } cases[] = {
      {"asset result as arrays", R"([["a1","image/jpeg",2048,"s",1080,1350]])", ""},
      {"asset result of no element", "[]", "invalid length 0, expected struct AssetResult with 1 element"},
      {"drafts as an array", R"({"work":{"id":"w","outputs":[]},"drafts":[]})", "invalid type: sequence, expected a map"},
      {"receipt as an array", R"([true,false,null])", ""},
      {"receipt of two elements", R"([true,false])", "invalid length 2, expected struct Receipt with 3 elements"},
      {"receipt without result", R"({"found":true,"abandoned":false})", "missing field `result`"},
      {"receipt with a repeated member", R"({"found":true,"found":true,"abandoned":false,"result":1})",
       "duplicate field `found`"},
      {"pre-flight ready as text", R"({"items":[{"draft_id":"d","revision":1,"ready":"yes"}]})",
       "invalid type: string \"yes\", expected a boolean"},
      {"negative revision", R"({"items":[{"draft_id":"d","revision":-1,"ready":true}]})",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    // Stays empty when the text reads, which is what an empty expected error is compared with.
    std::string got;
    if (c.name.starts_with("asset")) {
      auto r = pjson::from_text<AssetResult>(c.text, pjson::Mode::Bytes);
      if (!r) got = r.error().message();
      // Reads the same text as a value too and expects the same message from both ways. The
      // dereference needs text that is valid JSON, so a case with broken syntax does not fit under
      // this prefix.
      auto v = pjson::from_value<AssetResult>(*pjson::parse_value(c.text));
      EXPECT_EQ(v ? std::string() : v.error().message(), got) << c.name << " (value)";
    } else if (c.name.starts_with("drafts")) {
      auto r = pjson::from_text<WorkResult>(c.text, pjson::Mode::Bytes);
      if (!r) got = r.error().message();
    } else if (c.name.starts_with("receipt")) {
      auto r = pjson::from_text<OperationAnswer>(c.text, pjson::Mode::Bytes);
      if (!r) got = r.error().message();
    } else {
      auto r = pjson::from_text<PreflightResult>(c.text, pjson::Mode::Bytes);
      if (!r) got = r.error().message();
    }
    EXPECT_EQ(got, c.error) << c.name;
  }
}

// The two absent optionals leave no key, and neither does one of the two empty members, but
// `outputs` is written as [] even when empty.
TEST(OutboxRecord, WorkRequestLeavesOutWhatItLacks) {
  WorkRequest r{"op-work-1", "T", std::nullopt, std::nullopt, {}, {}};
  EXPECT_EQ(pjson::to_text(r), R"({"operation_id":"op-work-1","title":"T","outputs":[]})");
}

}  // namespace
