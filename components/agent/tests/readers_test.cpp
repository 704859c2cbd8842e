// The argument and plan record readers: number kinds, null per mode, array lengths, unknown keys.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "agent/args/records.hpp"
#include "json/value.hpp"
#include "test_json.hpp"

namespace agent {
namespace {

using testing::value;

// Tells just whether the text reads as R. The JSON is parsed first by value(), so a refusal
// counted here is one by the record reader, not by the parser.
template <class R>
bool reads(std::string_view text) {
  return pjson::from_value<R>(value(text)).has_value();
}

// For checks on the fields of a record that should read. A failure is recorded and a default R
// comes back, so the test goes on; R therefore has to be default-constructible.
template <class R>
R read_ok(std::string_view text) {
  auto r = pjson::from_value<R>(value(text));
  // The error is read in the failing branch alone, since a result that holds a record has none.
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message());
  return r ? *r : R{};
}

struct Case {
  const char* text;
  bool ok;
};

// ---- reading rules: number kinds, null per mode ----

TEST(AgentReadingRules, U32AcceptsOnlyUnsignedIntegersInRange) {
  // The number's kind counts, not just its value. 5.0 and 1e1 parse as floating point and are
  // refused although both are whole. "-0" is refused too, because the minus sign makes the parser
  // store a signed number. 4294967295 is the largest u32 and the next value fails.
  const Case cases[] = {
      {R"({"horizon_days":5})", true},          {R"({"horizon_days":0})", true},
      {R"({"horizon_days":4294967295})", true}, {R"({"horizon_days":null})", true},
      {R"({})", true},                          {R"({"horizon_days":5.0})", false},
      {R"({"horizon_days":1e1})", false},       {R"({"horizon_days":-0})", false},
      {R"({"horizon_days":-1})", false},        {R"({"horizon_days":4294967296})", false},
      {R"({"horizon_days":"5"})", false},       {R"({"horizon_days":true})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<ScenarioArgs>(c.text), c.ok) << c.text;
  EXPECT_EQ(read_ok<ScenarioArgs>(R"({"horizon_days":5})").horizon_days, 5u);
  // Null is accepted but reads as no value, not as 0, which is a valid number of its own.
  EXPECT_FALSE(read_ok<ScenarioArgs>(R"({"horizon_days":null})").horizon_days.has_value());
}

TEST(AgentReadingRules, U8RefusesAboveRangeAndFractions) {
  // 255 is the limit of the type, so this reader guards against overflow and no more. The range 0
  // to 3 for this field is set in library_list_schema.
  const Case cases[] = {
      {R"({"min_priority":255})", true}, {R"({"min_priority":256})", false},
      {R"({"min_priority":-1})", false}, {R"({"min_priority":3.0})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<LibraryListArgs>(c.text), c.ok) << c.text;
}

TEST(AgentReadingRules, FloatsTakeAnyNumber) {
  // Builds a complete step around one estimate, so that the estimate is the sole thing that can
  // make the read fail. It is pasted in as raw JSON, which lets a quoted "30" and null be tried as
  // well.
  const auto step = [](std::string_view est) {
    return std::string(R"({"id":"s1","tool":"a.b","args":{},"runs_on":"local","est_seconds":)") + std::string(est) +
           R"(,"needs_confirmation":false})";
  };
  EXPECT_EQ(read_ok<RawStep>(step("30")).est_seconds, 30.0);
  EXPECT_EQ(read_ok<RawStep>(step("2.5")).est_seconds, 2.5);
  // A negative estimate is still a readable number: the reader judges the kind and leaves the
  // value alone.
  EXPECT_EQ(read_ok<RawStep>(step("-1")).est_seconds, -1.0);
  EXPECT_FALSE(reads<RawStep>(step(R"("30")")));
  EXPECT_FALSE(reads<RawStep>(step("null")));

  // One whole number among the fractions shows that 3 is read as a float too. 1e39 lies beyond the
  // largest float, about 3.4e38.
  const auto rect = read_ok<Rect>(R"({"x":0.1,"y":-0.5,"w":3,"h":1e39})");
  // 0.1 has no exact binary form, and its float differs from its double, so the expected value is
  // narrowed the same way. -0.5 is exact and needs no cast.
  EXPECT_EQ(rect.x, static_cast<float>(0.1));
  EXPECT_EQ(rect.y, -0.5f);
  EXPECT_EQ(rect.w, 3.0f);
  // A number too large for a float becomes infinity instead of failing the read.
  EXPECT_TRUE(std::isinf(rect.h));
}

TEST(AgentReadingRules, NullPerMode) {
  // Null is handled by the field's mode. Required text refuses it, optional text reads it as none,
  // and text with a default refuses it even though the key may be absent.
  const Case cases[] = {
      // required text
      {R"({"job_id":null})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<JobArgs>(c.text), c.ok) << c.text;
  // optional text: null is none
  EXPECT_FALSE(read_ok<ReviewArgs>(R"({"status":null})").status.has_value());
  // Absent and null give the same result for an optional field.
  EXPECT_FALSE(read_ok<ReviewArgs>(R"({})").status.has_value());
  // defaulted text: absent gives the default, null fails
  EXPECT_EQ(read_ok<BrainActionsArgs>(R"({})").state, "");
  // Here null and absent differ: leaving `state` out gives the empty default, but writing null is
  // an error.
  EXPECT_FALSE(reads<BrainActionsArgs>(R"({"state":null})"));
  EXPECT_FALSE(reads<UsageArgs>(R"({"by":null})"));
  // bools are only true and false
  for (const char* text : {R"({"all":0})", R"({"all":1})", R"({"all":"true"})", R"({"all":null})"}) {
    // No conversion from numbers or texts takes place, so 1 and "true" fail just as null does.
    EXPECT_FALSE(reads<BrainApprovalsArgs>(text)) << text;
  }
  EXPECT_TRUE(read_ok<BrainApprovalsArgs>(R"({"all":true})").all);
}

TEST(AgentReadingRules, TextIsUntrimmedAndEmptyIsNotNone) {
  // Blanks are kept as sent. Trimming, as done for a plan's intent, is a later step and not part
  // of reading.
  EXPECT_EQ(read_ok<HelpArgs>(R"({"query":"  two words "})").query, "  two words ");
  // An empty name is a present value. Code that updates a product can thus tell a name sent as ""
  // from one that was left out.
  EXPECT_EQ(read_ok<CatalogUpdateArgs>(R"({"product_id":"p","name":""})").name, std::optional<std::string>(""));
}

TEST(AgentReadingRules, ListsAndMaps) {
  // A single text is not turned into a list of one, and one wrong element fails the whole list.
  // The empty list reads well here; the demand for at least one id is made by the schema.
  const Case lists[] = {
      {R"({"into":"a","from":[]})", true},
      {R"({"into":"a","from":"b"})", false},
      {R"({"into":"a","from":["b",1]})", false},
      {R"({"into":"a","from":null})", false},
  };
  for (const auto& c : lists) EXPECT_EQ(reads<CatalogMergeArgs>(c.text), c.ok) << c.text;
  // Maps follow the list rules: empty is fine, null is not, and each value must be text, so "12"
  // passes and 12 fails.
  const Case maps[] = {
      {R"({"template_id":"t","network":"n","format":"f","texts":{}})", true},
      {R"({"template_id":"t","network":"n","format":"f","texts":{"price":"12"}})", true},
      {R"({"template_id":"t","network":"n","format":"f","texts":{"price":12}})", false},
      {R"({"template_id":"t","network":"n","format":"f","texts":null})", false},
  };
  for (const auto& c : maps) EXPECT_EQ(reads<TemplateFillArgs>(c.text), c.ok) << c.text;
}

TEST(AgentReadingRules, UnknownAndCaseChangedKeysFail) {
  // Keys must match exactly, including case and blanks. An unknown key fails the record instead of
  // being dropped, so a misspelt argument is reported and not ignored.
  const Case cases[] = {
      {R"({"url":"x"})", true},
      {R"({"url":"x","depth":1})", false},
      {R"({"URL":"x"})", false},
      {R"({"url ":"x"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<WebArgs>(c.text), c.ok) << c.text;
  EXPECT_TRUE(reads<NoArgs>("{}"));
  auto no = pjson::from_value<NoArgs>(value(R"({"url":"x"})"));
  // Has to stop the test on success, because the next line reads the error.
  ASSERT_FALSE(no.has_value());
  EXPECT_EQ(no.error().message(), "unknown field `url`, there are no fields");
}

TEST(AgentReadingRules, ALastRepeatedKeyWins) {
  // The JSON parser keeps one value per key, and a later one replaces the earlier, so the reader
  // sees "two" alone and cannot report the repeat.
  EXPECT_EQ(read_ok<HelpArgs>(R"({"query":"one","query":"two"})").query, "two");
}

// Plan records also read from arrays by position, but the arguments of a tool must be an object.
// ["x"] is therefore refused for WebArgs, and [] for NoArgs even though it has no fields to fill.
TEST(AgentReadingRules, ArgumentRecordsReadOnlyFromObjects) {
  for (const char* text : {"null", "[]", R"(["x"])", R"("x")", "1", "true"}) {
    EXPECT_FALSE(read_args_record<WebArgs>(value(text)).has_value()) << text;
    EXPECT_FALSE(read_args_record<NoArgs>(value(text)).has_value()) << text;
  }
  EXPECT_TRUE(read_args_record<NoArgs>(value("{}")).has_value());
}

// ---- plan records ----

TEST(AgentPlanRecords, ObjectAndArrayForms) {
  // All five fields are required and nothing else is accepted. The array form takes the same
  // fields by position, so it needs exactly five elements. Empty texts pass, because the schema
  // name and the intent are judged in validation, after reading. A bad step makes the whole plan
  // unreadable.
  const Case plans[] = {
      {R"({})", false},
      {R"({"schema":"","intent":"","assumptions":[],"questions":[],"steps":[]})", true},
      {R"({"schema":"","intent":"","assumptions":[],"questions":[],"steps":[],"notes":""})", false},
      {R"(["s","i",[],[],[]])", true},
      {R"(["s","i",[],[]])", false},
      {R"(["s","i",[],[],[],1])", false},
      {R"("plan")", false},
      {R"(null)", false},
      {R"({"schema":"","intent":"","assumptions":[],"questions":[],"steps":["s1"]})", false},
      {R"({"schema":"","intent":"","assumptions":[],"questions":[],"steps":[null]})", false},
  };
  for (const auto& c : plans) EXPECT_EQ(reads<RawPlan>(c.text), c.ok) << c.text;
}

TEST(AgentPlanRecords, StepForms) {
  // `args` must be present but may hold any JSON, null included. `after` may be absent but not
  // null, while `for_each` and `label_fa` accept both. In the array form nothing in the middle can
  // be skipped: eight elements are needed, from id to needs_confirmation, and the label is an
  // optional ninth.
  const Case steps[] = {
      {R"({"id":"s1","tool":"t","args":{},"runs_on":"x","est_seconds":1,"needs_confirmation":true})", true},
      {R"({"id":"s1","tool":"t","args":null,"runs_on":"x","est_seconds":1,"needs_confirmation":true})", true},
      {R"({"id":"s1","tool":"t","args":"a","runs_on":"x","est_seconds":1,"needs_confirmation":true})", true},
      {R"({"id":"s1","tool":"t","runs_on":"x","est_seconds":1,"needs_confirmation":true})", false},
      {R"({"id":"s1","tool":"t","args":{},"after":null,"runs_on":"x","est_seconds":1,"needs_confirmation":true})", false},
      {R"({"id":"s1","tool":"t","args":{},"for_each":null,"label_fa":null,"runs_on":"x","est_seconds":1,"needs_confirmation":true})", true},
      {R"({"id":"s1","tool":"t","args":{},"runs_on":"x","est_seconds":1,"needs_confirmation":1})", false},
      {R"({"id":"s1","tool":"t","args":{},"runs_on":"x","est_seconds":1,"needs_confirmation":true,"note":""})", false},
      {R"({"id":"s1","tool":7,"args":{},"runs_on":"x","est_seconds":1,"needs_confirmation":true})", false},
      {R"(["s1","t",{},[],null,"x",1,true])", true},
      {R"(["s1","t",{},[],null,"x",1,true,"label"])", true},
      {R"(["s1","t",{},[],null,"x",1,true,null])", true},
      {R"(["s1","t",{},[],null,"x",1,true,"label",1])", false},
      {R"(["s1","t",{}])", false},
      {R"(["s1","t",{},[],null])", false},
  };
  for (const auto& c : steps) EXPECT_EQ(reads<RawStep>(c.text), c.ok) << c.text;
  // Shows what a sparse step reads as: a null `args` is kept as JSON null, an absent `after`
  // becomes an empty list, and an absent `for_each` is none.
  const auto step = read_ok<RawStep>(R"({"id":"s1","tool":"t","args":null,"runs_on":"x","est_seconds":1,"needs_confirmation":true})");
  EXPECT_TRUE(step.args.is_null());
  EXPECT_TRUE(step.after.empty());
  EXPECT_FALSE(step.for_each.has_value());
  EXPECT_EQ(read_ok<RawStep>(R"(["s1","t",{},[],null,"x",1,true,"label"])").label_fa, std::optional<std::string>("label"));
}

TEST(AgentPlanRecords, QuestionsAndAnswers) {
  // A question reads from an object or from an array of exactly three. `options` may be empty but
  // has to be a list.
  const Case questions[] = {
      {R"({"id":"q1","text":"t","options":["a","b"]})", true},
      {R"(["q1","t",["a","b"]])", true},
      {R"(["q1","t"])", false},
      {R"({"id":"q1","text":"t","options":"a"})", false},
      {R"({"id":"q1","text":"t","options":[],"kind":"x"})", false},
  };
  for (const auto& c : questions) EXPECT_EQ(reads<Question>(c.text), c.ok) << c.text;
  // The same two forms with two fields, question first. Swapping them in an array would go
  // unnoticed, since both are text.
  const Case answers[] = {
      {R"({"question":"q","answer":"a"})", true},
      {R"(["q","a"])", true},
      {R"(["q"])", false},
      {R"({"answer":"a"})", false},
      {R"({"question":"q","answer":"a","id":"x"})", false},
  };
  for (const auto& c : answers) EXPECT_EQ(reads<AnswerArg>(c.text), c.ok) << c.text;
}

// ---- text references, marks and backdrops ----

TEST(AgentTextArgs, FormsInOrder) {
  // A text argument is plain text, a whole result of a step, or one fact from a step. In the array
  // form the length decides: one element is a step, two are a step and a fact. A bare "s2" stays
  // plain text and refers to nothing.
  EXPECT_EQ(*deserialize_text_arg(value(R"("s2")")), TextArg(std::string("s2")));
  EXPECT_EQ(*deserialize_text_arg(value(R"({"from_step":"s2"})")), TextArg(FromStep{"s2"}));
  EXPECT_EQ(*deserialize_text_arg(value(R"(["s2"])")), TextArg(FromStep{"s2"}));
  EXPECT_EQ(*deserialize_text_arg(value(R"({"from_step":"s3","fact":"phone"})")), TextArg(FromFact{"s3", "phone"}));
  EXPECT_EQ(*deserialize_text_arg(value(R"(["s3","phone"])")), TextArg(FromFact{"s3", "phone"}));
  // An extra key rules out both reference forms, so the value is refused and not read as the
  // nearest match. A fact without its step fails too.
  for (const char* text : {R"({"from_step":"s3","fact":"phone","x":1})", R"({"fact":"phone"})", "{}", "[]",
                           R"(["s1",1])", R"(["a","b","c"])", "1", "true", "null", R"({"from_step":1})"}) {
    auto r = deserialize_text_arg(value(text));
    ASSERT_FALSE(r.has_value()) << text;
    // The message is the same whatever the cause, because no single form can be blamed.
    EXPECT_EQ(r.error().message(), "data did not match any variant of untagged enum TextArg");
  }
}

TEST(AgentTextArgs, Length) {
  // Builds a fact reference with a fixed step, so the cases below vary the fact's name alone.
  const auto fact = [](std::string f) { return text_arg_length(FromFact{"s1", std::move(f)}); };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // A malformed fact name yields the largest possible length, which goes beyond any cap it is
  // compared with, so a length check refuses it without a rule of its own. Capitals, hyphens,
  // one-letter names and a name of 26 letters are malformed.
  EXPECT_EQ(fact("Phone"), kMax);
  EXPECT_EQ(fact("p"), kMax);
  EXPECT_EQ(fact(std::string(26, 'a')), kMax);
  EXPECT_EQ(fact("phone-2"), kMax);
  // A well-formed reference counts as 0, so it passes an upper limit on length. Digits and
  // underscores are allowed, and a name may start with a digit.
  EXPECT_EQ(fact("phone_2"), 0u);
  EXPECT_EQ(fact("instagram"), 0u);
  EXPECT_EQ(fact("2x"), 0u);
  EXPECT_EQ(text_arg_length(FromStep{"s1"}), 0u);
  EXPECT_EQ(text_arg_length(std::string("\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85")), 4u);  // four Persian letters
}

TEST(AgentTextArgs, BrandContactSaveArguments) {
  // Read as a plain FromStep record, the reference is strict: a `fact` key is refused here, though
  // a text argument would read the same object as a fact reference.
  EXPECT_TRUE(read_args_record<FromStep>(value(R"({"from_step":"s1"})")).has_value());
  EXPECT_FALSE(read_args_record<FromStep>(value(R"({"from_step":"s1","fact":"phone"})")).has_value());
  EXPECT_FALSE(read_args_record<FromStep>(value("{}")).has_value());
}

TEST(AgentMarks, Variants) {
  // The kind picks the fields that are allowed, and its spelling is exact. `size` may be null or
  // absent for a pin but is required for a brush. `note` may be absent but not null. Brush points
  // are arrays of exactly two numbers. In the array form the kind comes first, so a rect needs
  // five elements and may have a sixth for its note.
  const Case cases[] = {
      {R"({"kind":"rect","x":0,"y":0.5,"w":1,"h":0.25})", true},
      {R"({"kind":"Rect","x":0,"y":0,"w":1,"h":1})", false},
      {R"({"x":0,"y":0,"w":1,"h":1})", false},
      {R"({"kind":1,"x":0,"y":0,"w":1,"h":1})", false},
      {R"({"kind":"circle"})", false},
      {R"({"kind":"pin","x":0.1,"y":0.2})", true},
      {R"({"kind":"pin","x":0.1,"y":0.2,"size":null})", true},
      {R"({"kind":"pin","x":0.1,"y":0.2,"w":0.1})", false},
      {R"({"kind":"brush","points":[[0,0],[1,1]],"size":0.1})", true},
      {R"({"kind":"brush","points":[],"size":0.1})", true},
      {R"({"kind":"brush","points":[[0,0,0]],"size":0.1})", false},
      {R"({"kind":"brush","points":[{"x":0,"y":0}],"size":0.1})", false},
      {R"({"kind":"brush","points":[[0,0]]})", false},
      {R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"note":null})", false},
      {R"(["rect",0,0,1,1])", true},
      {R"(["rect",0,0,1])", false},
      {R"(["rect",0,0,1,1,"note",1])", false},
      {R"(["pin",0,0,null])", true},
      {R"(["pin",0,0])", true},
      {R"([])", false},
      {R"("rect")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(deserialize_mark_arg(value(c.text)).has_value(), c.ok) << c.text;
  // A null size and an absent note read as none and as empty text. The array form on the next line
  // must give an equal mark.
  EXPECT_EQ(*deserialize_mark_arg(value(R"({"kind":"pin","x":0.5,"y":0.25,"size":null})")), MarkArg(Pin{0.5f, 0.25f, {}, ""}));
  EXPECT_EQ(*deserialize_mark_arg(value(R"(["pin",0.5,0.25,null])")), MarkArg(Pin{0.5f, 0.25f, {}, ""}));
}

TEST(AgentMarks, WrittenWithKindFirst) {
  // Fields come out in a fixed order with the kind first. The size is written as null when there
  // is none, and 0.5 and 0.25 are exact in binary, so their text is short and stable.
  EXPECT_EQ(pjson::to_text(MarkArg(Pin{0.5f, 0.25f, {}, "n"})), R"({"kind":"pin","x":0.5,"y":0.25,"size":null,"note":"n"})");
  // An empty note is still written, and whole floats keep a decimal part: 1 becomes 1.0.
  EXPECT_EQ(pjson::to_text(MarkArg(Rect{0, 0, 1, 1, ""})), R"({"kind":"rect","x":0.0,"y":0.0,"w":1.0,"h":1.0,"note":""})");
  // JSON has no infinity, so the coordinate becomes null. Such a mark would not read back as it
  // was written.
  const auto v = serialize_mark_arg(Rect{std::numeric_limits<float>::infinity(), 0, 1, 1, ""});
  EXPECT_TRUE(v.at("x").is_null());
  EXPECT_EQ(v.at("kind"), "rect");
}

TEST(AgentMarks, AThirdBadElementFailsTheList) {
  // Two good marks pass by themselves, which shows that the failure on the next line comes from
  // the third, a pin without x and y. Checking just the first elements would miss it.
  EXPECT_TRUE(read_mark_list(value(R"([{"kind":"pin","x":0,"y":0},{"kind":"pin","x":1,"y":1}])")).has_value());
  EXPECT_FALSE(read_mark_list(value(R"([{"kind":"pin","x":0,"y":0},{"kind":"pin","x":1,"y":1},{"kind":"pin"}])")).has_value());
  // The same list inside a record fails as well, so bad marks are caught when the arguments are
  // read and not when the marks are used.
  EXPECT_FALSE(reads<FixPlanArgs>(
      R"({"session_id":"s","attempt":1,"marks":[{"kind":"pin","x":0,"y":0},{"kind":"pin","x":1,"y":1},{"kind":"pin"}]})"));
}

TEST(AgentBackdrops, Variants) {
  // Each kind has one field of its own, and a field of the other kind fails the value. The array
  // form needs both the kind and its value, so ["color"] is too short.
  const Case cases[] = {
      {R"({"kind":"color","color":"#a1b2c3"})", true},
      {R"(["color","#a1b2c3"])", true},
      {R"({"kind":"generate","prompt":"marble"})", true},
      {R"({"kind":"color"})", false},
      {R"({"kind":"color","color":"#fff","prompt":"p"})", false},
      {R"(["color"])", false},
      {R"(null)", false},
      {R"("color")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(deserialize_backdrop_arg(value(c.text)).has_value(), c.ok) << c.text;
}

// ---- argument records ----

TEST(AgentArgumentRecords, TemplatePagePost) {
  // `slot` is text even when it looks like a number, so "2" passes and 2 fails. `text` takes a
  // step reference as well as plain text.
  const Case cases[] = {
      {R"({"project_id":"p","slot":2,"text":"t"})", false},
      {R"({"project_id":"p","slot":"2","text":"t"})", true},
      {R"({"project_id":"p","slot":"2","text":{"from_step":"s1"}})", true},
      {R"({"project_id":"p","slot":"2","text":7})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<SetTextArgs>(c.text), c.ok) << c.text;
  // `attempt` follows the u32 rules, here as an optional field: 0 and null both read, and 2.0
  // fails although it is whole.
  const Case attempts[] = {
      {R"({"session_id":"s","template_id":"t","attempt":0})", true},
      {R"({"session_id":"s","template_id":"t","attempt":4294967295})", true},
      {R"({"session_id":"s","template_id":"t","attempt":null})", true},
      {R"({"session_id":"s","template_id":"t","attempt":4294967296})", false},
      {R"({"session_id":"s","template_id":"t","attempt":-1})", false},
      {R"({"session_id":"s","template_id":"t","attempt":2.5})", false},
      {R"({"session_id":"s","template_id":"t","attempt":2.0})", false},
  };
  for (const auto& c : attempts) EXPECT_EQ(reads<InTemplateArgs>(c.text), c.ok) << c.text;
  // The title is required, and `account_ids` may be empty but not null. One number among the ids
  // fails the list.
  const Case queue[] = {
      {R"({"photo_step":"s1","caption":"c","title":"t","account_ids":[]})", true},
      {R"({"photo_step":"s1","caption":"c","account_ids":[]})", false},
      {R"({"photo_step":"s1","caption":"c","title":"t","account_ids":null})", false},
      {R"({"photo_step":"s1","caption":"c","title":"t","account_ids":["a",1]})", false},
  };
  for (const auto& c : queue) EXPECT_EQ(reads<PhotoQueueArgs>(c.text), c.ok) << c.text;
  EXPECT_FALSE(reads<ExportArgs>(R"({"project_id":"p","network":"n","format":"f","caption":"c"})"));
  EXPECT_FALSE(reads<ExportArgs>(R"({"Project_id":"p","network":"n","format":"f"})"));
  EXPECT_FALSE(reads<PageFillArgs>(R"({"field":"f","value":null})"));
}

TEST(AgentArgumentRecords, PhotoComfyMemoryOnboarding) {
  const auto fix = read_ok<FixPlanArgs>(R"({"session_id":"s","attempt":0,"note":null})");
  // Absent marks read as an empty JSON array, not as null, so code that walks the list needs no
  // special case.
  EXPECT_EQ(fix.marks.items, nlohmann::json::array());
  EXPECT_FALSE(fix.note.has_value());
  EXPECT_TRUE(fix.answers.empty());
  // Answers are a list of question and answer pairs, each as an object or an array, and the two
  // forms may be mixed. The map form that campaigns use is refused. Null marks fail although
  // absent ones are fine.
  const Case cases[] = {
      {R"({"session_id":"s","attempt":1,"marks":null})", false},
      {R"({"session_id":"s","attempt":1,"marks":[]})", true},
      {R"({"session_id":"s","attempt":1.0})", false},
      {R"({"session_id":"s","attempt":"1"})", false},
      {R"({"session_id":"s","attempt":1,"answers":{"q":"a"}})", false},
      {R"({"session_id":"s","attempt":1,"answers":[{"question":"q","answer":"a"},["q2","a2"]]})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<FixPlanArgs>(c.text), c.ok) << c.text;
  // A photo needs its backdrop stated; leaving it out and sending null both fail.
  EXPECT_FALSE(reads<PhotoMakeArgs>(R"({"folder":"f","photo":"p","network":"n","format":"post"})"));
  EXPECT_FALSE(reads<PhotoMakeArgs>(R"({"folder":"f","photo":"p","network":"n","format":"post","backdrop":null})"));
  // The folder for `comfy_dir` defaults to an empty text when absent, so emptiness is the sign
  // that none was given.
  EXPECT_EQ(read_ok<ComfyAdoptArgs>(R"({"folder":"/x"})").comfy_dir, "");
  EXPECT_FALSE(reads<ComfyAdoptArgs>(R"({"folder":"/x","comfy_dir":null})"));
  EXPECT_FALSE(reads<MemoryHideArgs>(R"({"id":1,"hidden":true})"));
  EXPECT_FALSE(reads<MemoryHideArgs>(R"({"id":"1","hidden":"true"})"));
  EXPECT_FALSE(reads<OnboardingAnswerArgs>(R"({"id":"a","value":5})"));
  // An empty answer is a valid text, while a number such as 5 is not converted.
  EXPECT_TRUE(reads<OnboardingAnswerArgs>(R"({"id":"a","value":""})"));
  EXPECT_FALSE(reads<LessonArgs>(R"({"lesson":"a","step":1})"));
  EXPECT_TRUE(reads<MemorySearchArgs>("{}"));
}

TEST(AgentArgumentRecords, CatalogLibraryBatch) {
  EXPECT_TRUE(reads<LibraryListArgs>("{}"));
  // Fields of one record differ in mode: `states` is a list that may be left out but not null,
  // whereas `shoot` takes null as none.
  EXPECT_FALSE(reads<LibraryListArgs>(R"({"states":null})"));
  EXPECT_TRUE(reads<LibraryListArgs>(R"({"shoot":null})"));
  // Null colors mean no value here, unlike an empty list, which is a present one.
  EXPECT_FALSE(read_ok<CatalogUpdateArgs>(R"({"product_id":"p","colors":null})").colors.has_value());
  EXPECT_FALSE(reads<CatalogUpdateArgs>(R"({"product_id":"p","colors":"red"})"));
  EXPECT_FALSE(reads<CatalogPriceArgs>(R"({"product_id":"p","price":12})"));
  EXPECT_FALSE(reads<CatalogPriceArgs>(R"({"product_id":"p","in_stock":"yes"})"));
  // A price call reads with the product id alone. Whether such a call changes anything is not the
  // reader's question.
  EXPECT_TRUE(reads<CatalogPriceArgs>(R"({"product_id":"p"})"));
  EXPECT_FALSE(reads<LibraryStageArgs>(R"({"files":[]})"));
  // Just the files and the stage are needed, and the empty list is left for the schema to refuse.
  EXPECT_TRUE(reads<LibraryStageArgs>(R"({"files":[],"stage":"cutout"})"));
  EXPECT_FALSE(reads<LibraryMarkArgs>(R"({"files":["a",null]})"));
}

TEST(AgentArgumentRecords, ProductionAndTasks) {
  // The reader checks form, not meaning: empty kinds and dates such as "a" pass. Null is allowed
  // for `product_ids` and `backdrop` but not for `notes` or `answers`. A backdrop array holds the
  // style first and the flag second; it may be short, even empty, but not longer than two. The
  // flag itself cannot be null.
  const Case campaign[] = {
      {R"({"title":"t","kinds":[],"from":"a","to":"b"})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","notes":null})", false},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","product_ids":null})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","answers":null})", false},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","answers":{"k":5}})", false},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":null})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":{}})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":[]})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":["style"]})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":[null,true]})", true},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":["s",true,1]})", false},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":{"style":"s"}})", false},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":"s"})", false},
      {R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":{"per_product":null}})", false},
      {R"({"title_fa":"t","kinds":[],"from":"a","to":"b"})", false},
  };
  for (const auto& c : campaign) EXPECT_EQ(reads<CampaignArgs>(c.text), c.ok) << c.text;
  // The missing second element falls back to false.
  EXPECT_EQ(read_ok<CampaignArgs>(R"({"title":"t","kinds":[],"from":"a","to":"b","backdrop":["style"]})").backdrop,
            (RunBackdrop{"style", false}));
  // Notes of a recipe run accept null, while notes of a campaign refuse it, so the two records
  // cannot share one field definition.
  EXPECT_FALSE(read_ok<RecipeRunArgs>(R"({"recipe_id":"r","product_ids":[],"notes":null})").notes.has_value());
  EXPECT_FALSE(reads<RecipeRunArgs>(R"({"recipe_id":"r","product_ids":null})"));
  // Fails on the key: a recipe's title is `title_fa`.
  EXPECT_FALSE(reads<RecipeSaveArgs>(R"({"title":"t","kinds":[]})"));
  EXPECT_FALSE(reads<RecipeSaveArgs>(R"({"title_fa":"t","kinds":[],"schedule":"true"})"));
  // An absent detail becomes an empty text, but a null due date becomes none.
  const auto task = read_ok<TaskAddArgs>(R"({"kind":"task","title":"t","due_date":null})");
  EXPECT_EQ(task.detail, "");
  EXPECT_FALSE(task.due_date.has_value());
  EXPECT_FALSE(reads<TaskAddArgs>(R"({"title":"t"})"));
}

TEST(AgentArgumentRecords, TemplateChoicesOneOrMany) {
  // Wraps the given JSON in an otherwise minimal valid record, so a refusal can come from
  // `templates` alone.
  const auto make = [](std::string_view templates) {
    return std::string(R"({"product_ids":[],"kinds":[],"templates":)") + std::string(templates) + "}";
  };
  // A single id is stored as a list of one, so later code handles one form. "t1" and ["t1"] end up
  // equal in `by_kind`.
  EXPECT_EQ(read_ok<CatalogMakeArgs>(make(R"({"post":"t1"})")).templates.by_kind.at("post"), (Texts{"t1"}));
  EXPECT_EQ(read_ok<CatalogMakeArgs>(make(R"({"post":["t1","t2"]})")).templates.by_kind.at("post"), (Texts{"t1", "t2"}));
  // An empty list stays as an entry with no ids, which is different from a kind that has no entry.
  EXPECT_EQ(read_ok<CatalogMakeArgs>(make(R"({"post":[]})")).templates.by_kind.at("post"), Texts{});
  EXPECT_TRUE(read_ok<CatalogMakeArgs>(R"({"product_ids":[],"kinds":[]})").templates.by_kind.empty());
  for (const char* bad : {"null", R"({"post":null})", R"({"post":1})", R"({"post":["t",1]})", R"(["post"])"}) {
    EXPECT_FALSE(reads<CatalogMakeArgs>(make(bad))) << bad;
  }
  // At this level the two forms are still apart: a text and a list give different alternatives,
  // and the joining into lists comes afterwards.
  EXPECT_EQ(*deserialize_chosen(value(R"("t")")), Chosen(std::string("t")));
  EXPECT_EQ(*deserialize_chosen(value(R"([])")), Chosen(Texts{}));
  EXPECT_FALSE(deserialize_chosen(value("null")).has_value());
  EXPECT_FALSE(deserialize_template_choices(value("null")).has_value());
}

TEST(AgentArgumentRecords, TeamBrainSupportUsage) {
  // An empty object splits the records in two: the first five have required fields and fail, and
  // the last three can do without any.
  for (const char* text : {R"({})"}) {
    EXPECT_FALSE(reads<HelpArgs>(text));
    EXPECT_FALSE(reads<TicketDraftArgs>(text));
    EXPECT_FALSE(reads<TeamTaskArgs>(text));
    EXPECT_FALSE(reads<ApprovalRequestArgs>(text));
    EXPECT_FALSE(reads<CommentArgs>(text));
    EXPECT_TRUE(reads<BrainDecisionsArgs>(text));
    EXPECT_TRUE(reads<TeamTasksArgs>(text));
    EXPECT_TRUE(reads<UsageArgs>(text));
  }
  EXPECT_FALSE(reads<BrainDecisionsArgs>(R"({"all":true})"));
  EXPECT_FALSE(reads<HelpArgs>(R"({"query":"q","limit":5})"));
  EXPECT_FALSE(reads<TeamTaskArgs>(R"({"assignee":"a"})"));
  // Required means present, not filled: five empty texts read, while dropping the assignee fails.
  EXPECT_TRUE(reads<ApprovalRequestArgs>(R"({"title":"","object_type":"","object_id":"","assignee_kind":"","assignee":""})"));
  EXPECT_FALSE(reads<ApprovalRequestArgs>(R"({"title":"","object_type":"","object_id":"","assignee_kind":""})"));
  EXPECT_FALSE(reads<CommentArgs>(R"({"object_type":"task","object_id":"1","body":5})"));
}

TEST(AgentArgumentRecords, WebAndResearch) {
  EXPECT_FALSE(reads<PublicArgs>(R"({"network":"x"})"));
  const auto note = read_ok<NoteArgs>(R"({"summary":"s"})");
  // The comparison covers the whole record, so it also fixes the defaults: three empty texts and a
  // false flag.
  EXPECT_EQ(note, (NoteArgs{"s", "", false, "", ""}));
  EXPECT_FALSE(reads<NoteArgs>(R"({"summary":"s","source_url":null})"));
  EXPECT_FALSE(reads<NoteArgs>(R"({"summary":"s","assumption":1})"));
  // `from_step` is a plain step id here, not a nested reference object. The empty text on a later
  // line reads too, since the id's form is checked by the schema's pattern.
  EXPECT_FALSE(reads<ReadHitsArgs>(R"({"from_step":{"from_step":"s1"}})"));
  EXPECT_FALSE(reads<ReadHitsArgs>(R"({"from_step":1})"));
  EXPECT_TRUE(reads<ReadHitsArgs>(R"({"from_step":""})"));
  EXPECT_TRUE(reads<SearchArgs>(R"({"query":""})"));
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

TEST(AgentPlanRecords, QuestionWriters) {
  const Question q{"q2", "Which colour?", {"red", "blue"}};
  // Writing straight to text keeps the order of the record: id, text, options.
  EXPECT_EQ(pjson::to_text(q), R"({"id":"q2","text":"Which colour?","options":["red","blue"]})");
  // Going through a JSON value first changes the order, because nlohmann objects sort their keys,
  // so "options" comes before "text". Where the order matters, the text has to come from to_text
  // on the record.
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(q)), R"({"id":"q2","options":["red","blue"],"text":"Which colour?"})");
}

}  // namespace
}  // namespace agent
