// Captions (the writer's prompt and answer, the command on a scripted model, the check), the
// platform formats, the caption learning and the custom model key.
#include <gtest/gtest.h>

#include <cstdlib>

#include "context/posts/caption_pro.hpp"
#include "commands/posts/content_commands.hpp"
#include "commands/posts/copy_commands.hpp"
#include "commands/posts/image_prompt_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/brand_memory.hpp"

namespace studio {
namespace {

using nlohmann::json;
using testing_support::FakeModelServer;
using testing_support::ModelReply;

// The table is built on the first call and shared afterwards. The lookup result is dereferenced
// unchecked, so callers must name a network and format that exist. The row comes back as a copy,
// which lets a test overwrite its limits without touching the table.
brand::PlatformFormat row_of(const std::string& network, const std::string& format) {
  static const brand::FormatTable table = brand::platform_formats();
  return *brand::find_platform_format(table, network, format);
}

TEST(CaptionWriter, LimitsFingerprintsAndTags) {
  // The first three numbers are written into a row, the rest are what caption_limits must derive
  // from them.
  struct Limits {
    std::uint32_t fold, hashtags, caption;
    std::uint32_t hook, room;
    std::optional<std::array<std::uint32_t, 2>> body;
  };
  // The hook limit is the fold but at most 125, and a fold of 0 also gives 125. Hashtag room is
  // capped at 15, with 8 when the row says 0. The body range agrees with 27.5 and 55 percent of
  // the caption limit, cut down: 501 gives 137 and 275. At 2400 the range stops at 650 to 1300,
  // 500 has its own range of 200 to 450, and a limit of 0 gives no range.
  const Limits cases[] = {
      {0, 30, 2200, 125, 15, std::array<std::uint32_t, 2>{605, 1210}},
      {300, 0, 500, 125, 8, std::array<std::uint32_t, 2>{200, 450}},
      {80, 10, 501, 80, 10, std::array<std::uint32_t, 2>{137, 275}},
      {124, 5, 2400, 124, 5, std::array<std::uint32_t, 2>{650, 1300}},
      {0, 0, 0, 125, 8, std::nullopt},
  };
  for (const Limits& c : cases) {
    // Starts from a real row, then replaces just the three values the limits depend on.
    brand::PlatformFormat row = row_of("instagram", "post");
    row.fold = c.fold;
    row.hashtags = c.hashtags;
    row.text = {{"caption", c.caption}};
    const CaptionLimits l = caption_limits(row);
    EXPECT_EQ(l.hook, c.hook) << c.fold;
    EXPECT_EQ(l.hashtag_room, c.room) << c.hashtags;
    EXPECT_EQ(l.body, c.body) << c.caption;
  }
  // These exact strings pin the hash itself, so a change to the algorithm or to the normalising
  // before it shows here. Letter case and outer blanks do not count, but a blank between letters
  // does, as the last check of this group shows.
  EXPECT_EQ(caption_fingerprint(""), "scbf29ce484222325");
  EXPECT_EQ(caption_fingerprint("abc"), "sfc17db83ee078ad1");
  EXPECT_EQ(caption_fingerprint("  ABC\t"), "sfc17db83ee078ad1");
  EXPECT_EQ(caption_fingerprint("كيف ة"), caption_fingerprint("کی\u200cف ه")) << "letter forms and zero-width";
  EXPECT_NE(caption_fingerprint("a b"), caption_fingerprint("ab"));

  // Leading signs and the closing mark are removed and an inner blank becomes an underscore, so
  // two spellings of a tag meet in one form. Letter case stays, and so does a zero-width
  // non-joiner inside a word.
  EXPECT_EQ(clean_hashtag_body("#Summer Sale"), "Summer_Sale");
  EXPECT_EQ(clean_hashtag_body("##Summer_Sale!"), "Summer_Sale");
  EXPECT_EQ(clean_hashtag_body(" لباس\u200cزنانه "), "لباس\u200cزنانه");
  // Blanks are squeezed before duplicates are compared, so the second "a b" drops out; the empty
  // entry goes too, and 50 letters are cut to 40. Five keywords fill the list, which leaves "f"
  // outside.
  EXPECT_EQ(caption_keywords({" a  b ", "a b", "", std::string(50, 'k'), "c", "d", "e", "f"}),
            (std::vector<std::string>{"a b", std::string(40, 'k'), "c", "d", "e"}));

  Brand brand;
  brand.name = "نوا";
  const CaptionPrompt p = caption_writer_prompt(brand, row_of("pinterest", "post"), "کیف", std::nullopt, {"x"});
  EXPECT_NE(p.system.find("«x» باید در همان قلاب، طبیعی و بدون تکرار اجباری، بیاید.\n"), std::string::npos);
  // The limit for this row is 800 characters, and the range follows from it: 27.5 percent is 220
  // and 55 percent is 440.
  EXPECT_NE(p.system.find("بین 220 و 440 نویسه"), std::string::npos);
  EXPECT_NE(p.system.find("معرفی یک محصول"), std::string::npos) << "a missing goal introduces";
  EXPECT_EQ(p.user, "برای «پین پینترست» کپشن بنویس. موضوع و اطلاعات پست به گفتهٔ کاربر: «کیف»");
  const CaptionPrompt story = caption_writer_prompt(brand, row_of("website", "article"), "b", "Sell", {"x", "y"});
  EXPECT_EQ(story.system.find("طول متن بدنه"), std::string::npos) << "no caption limit, no length line";
  EXPECT_NE(story.system.find("«y»"), std::string::npos);
  EXPECT_NE(story.system.find("معرفی یک محصول"), std::string::npos) << "goals compare exactly";
}

TEST(CopyRecords, ReadingAndWriting) {
  // The array form needs all four elements, and a place without a line limit must still carry a
  // null at the end. The number in the message is not simply the count given: the empty array is
  // reported as length 1.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"(["p1","title",40])", "invalid length 3, expected struct Place with 4 elements"},
      {R"(["p1","title"])", "invalid length 2, expected struct Place with 4 elements"},
      {R"([])", "invalid length 1, expected struct Place with 4 elements"},
  };
  for (const auto& [text, want] : refused) {
    const auto place = pjson::from_text<Place>(text);
    ASSERT_FALSE(place) << text;
    EXPECT_NE(place.error().text().find(want), std::string::npos) << place.error().text();
  }
  const auto place = pjson::from_text<Place>(R"(["p1","title",40,null])");
  ASSERT_TRUE(place);
  EXPECT_EQ(place->lines, std::nullopt);
  // The largest value of an unsigned 32-bit number must read without overflow. In the object form
  // the first member may be left out.
  EXPECT_EQ(pjson::from_text<Place>(R"({"role":"title","max_chars":4294967295,"lines":2})")->max_chars, 4294967295u);

  // Empty members are written out here, so a reader of this record finds each key present. The
  // comparison is on text and therefore fixes the member order as well.
  EXPECT_EQ(pjson::to_text(GeneratedCaption{}),
            R"({"text":"","issues":[],"variants":[],"seo":[],"alt_text":"","variant_issues":[]})");
  EXPECT_EQ(pjson::to_text(ModelKeyStatus{true, "http://x"}), R"({"saved":true,"endpoint":"http://x"})");
  EXPECT_EQ(pjson::to_text(RefineAnswer{imageai::make_image_target(imageai::TargetPlace::None, "", ""), {}, {}}),
            R"({"target":{"place":"none","provider":"","model":"","profile":"generic","title":"image model",)"
            R"("edit":"none","max_chars":900},"questions":[],"prompt":null})");
}

TEST(CaptionWriter, ParsingTheAnswer) {
  const brand::PlatformFormat row = row_of("instagram", "post");
  // The object sits between prose, as models often answer. The first variant tests blanks and
  // tags, the second an angle in the wrong case, the third a blank hook, and the fourth a valid
  // entry that comes too late.
  const std::string answer = R"(Here it is: {"keyword":" kw  one ","alt_text":"a  b","variants":[
      {"angle":"benefit","hook":"  first   kw one ","body":" body ","cta":" buy  now",
       "hashtags":{"brand":["#Summer Sale","##Summer_Sale!"],"category":["summer sale"],"search":[]}},
      {"angle":"Story","hook":"second","body":"","cta":""},
      {"angle":"question","hook":"  "},
      {"angle":"story","hook":"fourth"}]} thanks)";
  const auto parsed = parse_caption_answer(answer, row, std::nullopt);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->keyword, "kw one");
  EXPECT_EQ(parsed->alt_text, "a b");
  // The third entry is dropped for its blank hook, and the fourth is not taken in its place: the
  // cut to three comes before the filtering.
  ASSERT_EQ(parsed->variants.size(), 2u) << "only the first three entries are looked at";
  // Hook, body and call to action are joined by blank lines, with the tags as the last paragraph.
  // "#Summer Sale" and "##Summer_Sale!" clean to the same tag and appear once, while "summer sale"
  // stays as a second tag because duplicates are compared with their case.
  EXPECT_EQ(parsed->variants[0].text, "first kw one\n\nbody\n\nbuy now\n\n#Summer_Sale #summer_sale");
  EXPECT_EQ(parsed->variants[0].hashtags, (std::vector<std::string>{"#Summer_Sale", "#summer_sale"}));
  EXPECT_EQ(parsed->variants[1].angle, "story") << "an unknown angle is named by its position";
  EXPECT_EQ(parsed->seo[0].keyword_in_first_line, true);
  EXPECT_EQ(parsed->seo[1].keyword_in_first_line, false);
  // Hashtags are not part of the body count: 12 + 2 + 4 + 2 + 7 gives 27 characters.
  EXPECT_EQ(parsed->seo[0].body_chars, core::scalar_count("first kw one\n\nbody\n\nbuy now"));
  // Empty parts bring no blank lines along, so the second variant's body is just the six letters
  // of its hook.
  EXPECT_EQ(pjson::to_text(parsed->seo[1]),
            R"({"keyword":"kw one","keyword_in_first_line":false,"hook_chars":6,"hook_limit":125,"hashtags":0,)"
            R"("hashtag_room":15,"target":[605,1210],"body_chars":6})");

  const auto lines = caption_seo_issues(*parsed);
  // One line for the first variant, whose 27 characters are far below 605, and two for the second,
  // which also lacks the keyword in its hook.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "variant 2: the main keyword «kw one» must be inside the hook (first line)");
  EXPECT_EQ(lines[2], "variant 2: the text is 6 characters; write at least 605 (facts only, no padding)");

  const auto given = parse_caption_answer(answer, row, std::string("x"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->seo[0].keyword, "x") << "the request's keyword wins over the model's";
  EXPECT_FALSE(parse_caption_answer("no object here", row, std::nullopt));
  // No usable variant means no parsed answer at all, whether the list is empty, holds just a blank
  // hook or is not a list. The caller can then treat the reply as prose or as a failure.
  EXPECT_FALSE(parse_caption_answer(R"({"variants":[]} and {"variants":[]})", row, std::nullopt));
  EXPECT_FALSE(parse_caption_answer(R"({"variants":[{"hook":" "}]})", row, std::nullopt));
  EXPECT_FALSE(parse_caption_answer(R"({"variants":"x"})", row, std::nullopt));

  ParsedCaption near;
  CaptionSeo seo;
  seo.target = std::array<std::uint32_t, 2>{100, 200};
  // A text may fall a little short of the range before it is reported. With a lower end of 100, 61
  // characters pass and 59, which is 41 short, do not.
  seo.body_chars = 61;
  near.seo = {seo};
  EXPECT_TRUE(caption_seo_issues(near).empty()) << "39 short is close enough";
  near.seo[0].body_chars = 59;
  EXPECT_EQ(caption_seo_issues(near).size(), 1u);
}

// The fixture joins the caption and text commands to a scripted model server. A test queues
// replies with answers(), runs a command through the table, then reads the result, the chat
// requests the server saw, or the writings left in the workspace.
class Content : public test::PostFixture {
 protected:
  Content() {
    table.begin_module("content");
    register_content_commands(table);
    table.begin_module("copy");
    register_copy_commands(table);
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
  }
  // The environment belongs to the whole process, so a switch set by one test would unlock the key
  // commands in the next. Doing this in the destructor covers tests that stop early on a failed
  // assertion.
  ~Content() override { unsetenv("PELMORA_STUDIO_DEVELOPER"); }
  void SetUp() override {
    sign_in_for_posts();
    use_model_server(models_server);
  }
  // Each chat call takes the next reply in the list, so a test that expects a second attempt has
  // to queue two.
  void answers(std::vector<ModelReply> replies) { models_server.chat().script("local-m", std::move(replies)); }
  // The chat requests the model server received.
  std::vector<testing_support::ModelCall> chats() {
    std::vector<testing_support::ModelCall> out;
    // Other traffic to the model server is ignored, which makes the count the number of times the
    // model was asked to write.
    for (auto& c : models_server.journal())
      if (c.path.ends_with("/chat/completions")) out.push_back(std::move(c));
    return out;
  }
  test::Answer generate(const std::string& brief, const std::string& format = "post") {
    return call("generate_caption",
                {{"request", {{"brand_id", "b1"}, {"network", "instagram"}, {"format", format}, {"brief", brief}}}});
  }
  // A reply whose fate depends on the hook alone. The body's 700 characters lie inside the
  // Instagram range of 605 to 1210, so length raises no issue, and the keyword is "kw": a hook
  // that contains it needs no second call.
  static std::string good_answer(const std::string& hook) {
    return json{{"keyword", "kw"},
                {"alt_text", "alt"},
                {"variants", json::array({{{"angle", "benefit"},
                                           {"hook", hook},
                                           {"body", std::string(700, 'b')},
                                           {"cta", "c"},
                                           {"hashtags", {{"brand", {"#one"}}}}}})}}
        .dump();
  }
  // Reads in the same personal scope the caption command writes to; these are suggestions whose
  // outcome is not known yet.
  std::vector<workspace::WritingLogEntry> pending() {
    return workspace::pending_writings(*ws, personal_scope_key(*ws).value(), "caption", 3600).value();
  }
  FakeModelServer models_server;
};

TEST_F(Content, GenerateCaptionRoads) {
  // Four refusals in a row: a blank brief, one of 601 characters, a format that takes no caption,
  // and a pair of network and format that does not exist. The count of zero after them shows that
  // each is decided before the model is asked.
  EXPECT_EQ(code(generate("   ")), "caption.brief_required");
  const test::Answer long_brief = generate(std::string(601, 'x'));
  ASSERT_FALSE(long_brief.ok);
  EXPECT_EQ(long_brief.value, json({{"code", "caption.brief_too_long"}, {"params", {{"limit", 600}}}}));
  EXPECT_EQ(code(generate("x", "story")), "caption.not_allowed");
  EXPECT_EQ(code(call("generate_caption", {{"request", {{"brand_id", "b1"}, {"network", "instagram"},
                                                         {"format", "reel"}, {"brief", "x"}}}})),
            "format.unknown");
  EXPECT_EQ(chats().size(), 0u);

  // A reply without an object is used as the caption itself, trimmed, with no variants and no
  // alternative text.
  answers({ModelReply::text("  just prose  ")});
  std::string persian_brief;
  // Six hundred letters of two bytes each make 1200 bytes, so the brief passes only if the limit
  // counts characters.
  for (int i = 0; i < 600; ++i) persian_brief += "ک";
  test::Answer r = generate(persian_brief);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["text"], "just prose");
  EXPECT_EQ(r.value["variants"], json::array());
  EXPECT_EQ(r.value["variant_issues"], json::array());
  EXPECT_EQ(r.value["alt_text"], "");
  EXPECT_EQ(chats().size(), 1u) << "prose with no brand problem needs no second call";

  models_server.chat().clear_journal();
  answers({ModelReply::text(good_answer("kw here"))});
  r = generate("first brief");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(chats().size(), 1u);
  // The top-level issues repeat those of the first variant, the one whose text is offered as the
  // caption.
  EXPECT_EQ(r.value["issues"], r.value["variant_issues"][0]);

  models_server.chat().clear_journal();
  // The words "no keyword" do not contain the letters k and w side by side, so this hook misses
  // the keyword and causes the second call. That call quotes the issue to the model, and its
  // answer replaces the first.
  answers({ModelReply::text(good_answer("no keyword")), ModelReply::text(good_answer("kw fixed"))});
  r = generate("first brief");
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_NE(chats()[1].body.find("must be inside the hook"), std::string::npos);
  EXPECT_EQ(r.value["variants"][0]["hook"], "kw fixed");

  models_server.chat().clear_journal();
  answers({ModelReply::text(good_answer("no keyword")), ModelReply::status_code(500)});
  r = generate("another brief");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["variants"][0]["hook"], "no keyword") << "a failed retry keeps the first answer";

  // When the first call itself fails there is nothing to fall back on, so the error reaches the
  // caller. Only the start of the code is checked.
  answers({ModelReply::status_code(500)});
  EXPECT_EQ(code(generate("x")).rfind("model.", 0), 0u);
}

TEST_F(Content, DraftsAreDroppedAndLearned) {
  // The two briefs differ by one blank and count as the same request. Asking again therefore means
  // the first suggestion was not wanted: it leaves the pending list and is remembered as rejected.
  answers({ModelReply::text("first text"), ModelReply::text("second text")});
  ASSERT_TRUE(generate("same  brief").ok);
  ASSERT_TRUE(generate("same brief").ok);
  const auto rows = pending();
  ASSERT_EQ(rows.size(), 1u) << "the first suggestion was dropped";
  EXPECT_EQ(rows[0].generated, "second text");
  const std::string scope = personal_scope_key(*ws).value();
  auto rejected = workspace::recent_brand_memory(*ws, scope, "rejected_caption", "post", 5).value();
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].text, "first text");

  // Queued with Arabic letter forms only: approved.
  learn_caption_outcome(*ws, "instagram", "post", "second  text");
  // The queued text differs from the suggestion by a doubled blank, which the comparison ignores.
  // An unchanged suggestion is settled as approved and is pending no longer.
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(workspace::recent_brand_memory(*ws, scope, "approved_caption", "post", 5)->size(), 1u);

  // An edit that only adds emoji.
  answers({ModelReply::text("کیف چرمی دست دوز زیبا")});
  ASSERT_TRUE(generate("کیف").ok);
  learn_caption_outcome(*ws, "instagram", "post", "کیف چرمی دست دوز زیبا 😍");
  const auto edited = workspace::recent_brand_memory(*ws, scope, "edited_caption", "post", 5).value();
  ASSERT_EQ(edited.size(), 1u);
  // The words are untouched, so the outcome is an edit whose detail names what changed: the number
  // of emoji went from 0 to 1.
  EXPECT_EQ(edited[0].detail, "شکلک: 0 ← 1");

  // Another network is never matched.
  answers({ModelReply::text("pin text here")});
  ASSERT_TRUE(generate("pin").ok);
  learn_caption_outcome(*ws, "pinterest", "post", "pin text here");
  // The identical text went to another network, so the Instagram suggestion stays open. It is the
  // only one left, which also shows that the edited caption before it was settled.
  EXPECT_EQ(pending().size(), 1u);
}

TEST_F(Content, CaptionCheckAndFormats) {
  struct Case {
    std::string brand, network, format, text;
    json issues;
  };
  std::string tags;
  // Tags from 0 to 30 make 31, one more than Instagram allows. The text is only 145 characters
  // long, so no length issue can mix in, and Pinterest raises no issue about the number.
  for (int i = 0; i < 31; ++i) tags += "#t" + std::to_string(i) + " ";
  // A blank text has no issues even where captions are not allowed, because there is nothing to
  // refuse. The numbers in the parameters are text here ("801"), unlike the numeric limit in the
  // error for a long brief.
  const Case cases[] = {
      {"b1", "instagram", "story", "  ", json::array()},
      {"b1", "instagram", "story", "x",
       json::array({{{"code", "caption.not_allowed"}, {"params", {{"format", "استوری اینستاگرام"}}}}})},
      {"b1", "pinterest", "post", std::string(801, 'd'),
       json::array({{{"code", "caption.too_long"}, {"params", {{"length", "801"}, {"limit", "800"}}}}})},
      {"b1", "pinterest", "post", tags, json::array()},
      {"b1", "instagram", "post", tags,
       json::array({{{"code", "caption.too_many_hashtags"}, {"params", {{"count", "31"}, {"limit", "30"}}}}})},
      {"b2", "instagram", "post", "x", json::array({{{"code", "caption.policy_unknown"}, {"params", json::object()}}})},
  };
  for (const Case& c : cases) {
    // Issues are the value of a successful answer; the command itself fails only for the unknown
    // format tested below, and there even with an empty text.
    const test::Answer r = call("check_post_caption", {{"request", {{"brand_id", c.brand}, {"network", c.network},
                                                                     {"format", c.format}, {"text", c.text}}}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, c.issues) << c.network << "/" << c.format;
  }
  EXPECT_EQ(code(call("check_post_caption", {{"request", {{"brand_id", "b1"}, {"network", "x"}, {"format", "post"},
                                                           {"text", ""}}}})),
            "format.unknown");
  const test::Answer formats = call("get_platform_formats");
  ASSERT_TRUE(formats.ok);
  ASSERT_EQ(formats.value["formats"].size(), 6u);
  // Checked on the raw answer so that member order and the way fractions are written are covered
  // too.
  EXPECT_NE(formats.text.find(R"("text":{"caption":0},"hashtags":0,"fold":0,"safe_top":0.14,"safe_bottom":0.18)"),
            std::string::npos);
  EXPECT_NE(formats.text.find(R"("text":{"description":800,"title":100})"), std::string::npos);
}

TEST_F(Content, ModelKeyNeedsTheDeveloperSwitch) {
  // Reads the stored settings and replaces one member, so the others survive. A failed assertion
  // in here leaves just the lambda, not the test around it.
  auto set_endpoint = [&](const std::string& endpoint) {
    Settings settings = workspace::get_setting<Settings>(*ws, "app_settings").value().value();
    settings.llm_endpoint = endpoint;
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
  };
  set_endpoint("https://Models.Example/v1//");
  // Nothing but the exact text "1" opens the switch; a leading blank, the word "true" and an empty
  // value keep it locked.
  for (const char* value : {"true", " 1", ""}) {
    setenv("PELMORA_STUDIO_DEVELOPER", value, 1);
    EXPECT_EQ(code(call("set_model_key", {{"key", "k"}})), "settings.locked") << value;
    EXPECT_EQ(code(call("clear_model_key")), "settings.locked") << value;
  }
  // The status can be read while the switch is closed. The endpoint is shown without its trailing
  // slashes but with its letter case kept.
  test::Answer r = call("model_key_status");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, json({{"saved", false}, {"endpoint", "https://Models.Example/v1"}}));

  setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
  // The key may hold no inner blank and no control character, may not reach 4097 characters, and
  // may not be blank as a whole.
  for (const std::string& key : {std::string("a b"), std::string("a\x01"), std::string(4097, 'k'), std::string("   ")})
    EXPECT_EQ(code(call("set_model_key", {{"key", key}})), "model.key_invalid") << key.size();
  r = call("set_model_key", {{"key", "  sk-1  "}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value, json({{"saved", true}, {"endpoint", "https://Models.Example/v1"}}));
  // The entry is named after the endpoint in lower case without trailing slashes, and the key is
  // stored without its outer blanks. Changing how this name is built would lose sight of keys
  // saved earlier.
  EXPECT_EQ(store->get("model:https://models.example/v1").value(), "sk-1");
  set_endpoint("https://models.example/V1/");
  EXPECT_EQ(call("model_key_status").value["saved"], true) << "case and slashes share one entry";

  // The same code also covers the endpoint: a key is not stored for an address that is not
  // acceptable, here plain http to a private host, another scheme, or a scheme in capitals.
  for (const char* endpoint : {"HTTPS://models.example", "http://10.1.2.3:8000", "ftp://x"}) {
    set_endpoint(endpoint);
    EXPECT_EQ(code(call("set_model_key", {{"key", "k"}})), "model.key_invalid") << endpoint;
  }
  set_endpoint("https://models.example/v1");
  r = call("clear_model_key");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["saved"], false);
  EXPECT_TRUE(call("clear_model_key").ok) << "clearing nothing succeeds";
  // A store that cannot be reached is an error and must not be reported as "no key saved".
  store->set_unavailable(true);
  EXPECT_EQ(code(call("model_key_status")), "secret.store");
}


TEST(PictureTexts, LinesReadingAndFitting) {
  // The first and last places have no name of their own and are listed by role; the middle one
  // shows name and role together. Both title places are marked as required, the cta is not.
  const std::vector<Place> places = {{"", "title", 40, std::nullopt}, {"headline", "title", 30, 2u},
                                     {"", "cta", 20, std::nullopt}};
  EXPECT_EQ(slot_lines(places),
            "- title: حداکثر 40 نویسه (لازم)\n- headline (نقش title): حداکثر 30 نویسه، حداکثر 2 سطر (لازم)\n"
            "- cta: حداکثر 20 نویسه");
  // The stray brace near the end makes the widest span unreadable, so a shorter one has to be
  // tried. Of the values, the number and the blank text are dropped, and the line ending in the
  // title becomes a plain newline with its outer blanks removed.
  auto texts = read_slot_texts("sure: {\"title\":\"  a\\r\\nb \",\"cta\":\"  \",\"headline\":5} and } more", places);
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::map<std::string, std::string>{{"title", "a\nb"}}));
  // From the first brace to the last there are two objects, which do not read as one; the next
  // shorter span ends after the first object and wins.
  texts = read_slot_texts(R"({"title":"one"} {"title":"two"})", places);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->at("title"), "one") << "the longest span that reads";
  EXPECT_FALSE(read_slot_texts("[1]", places));
  EXPECT_FALSE(read_slot_texts("{oops", places));

  const Place twenty{"", "cta", 20, std::nullopt};
  // The blank stands after 13 characters, past half of the limit of 20, so the cut falls there and
  // keeps whole words. In the next case it stands after 8, where cutting would lose too much, so
  // the text is cut hard at 20.
  EXPECT_EQ(fit_slot_text("abcdefghijklm nopqrstuvwxyz0123", twenty), "abcdefghijklm");
  EXPECT_EQ(fit_slot_text("abcdefgh ijklmnopqrstuvwxyz0123", twenty), "abcdefgh ijklmnopqrs");
  // A space after exactly half the limit (10 of 20) is not past half: the hard cut stays.
  EXPECT_EQ(fit_slot_text("abcdefghij klmnopqrstuvwxyz0123", twenty), "abcdefghij klmnopqrs");
  // This text is within the limit, yet the hanging comma and the outer blanks still go.
  EXPECT_EQ(fit_slot_text(" short، ", twenty), "short");
  // Lines beyond the allowed number are dropped whole, even when the characters would fit.
  EXPECT_EQ(fit_slot_text("one\ntwo\nthree", Place{"", "x", 40, 2u}), "one\ntwo");
}

TEST_F(Content, WriteTextsAsksOnceMoreThenFits) {
  const json request = {{"brand_id", "b1"},
                        {"kind", "story"},
                        {"brief", "کیف چرمی"},
                        {"places", json::array({{{"role", "title"}, {"max_chars", 20}},
                                                {{"role", "cta"}, {"max_chars", 10}},
                                                {{"role", "size"}, {"max_chars", 5}}})}};
  const std::string too_long = "abcdefghijklm nopqrstuvwxyz0123";
  // The same overlong title comes twice. The model gets one more chance, and after that the text
  // is cut at the blank behind its thirteenth letter. The missing cta is not required and causes
  // no issue.
  answers({ModelReply::text(json{{"title", too_long}}.dump()), ModelReply::text(json{{"title", too_long}}.dump())});
  test::Answer r = call("write_texts", {{"request", request}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value, json({{"texts", {{"title", "abcdefghijklm"}}}, {"issues", json::array()}}));
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_NE(chats()[1].body.find("دوباره فقط JSON بده"), std::string::npos);
  EXPECT_NE(chats()[0].body.find("استوری"), std::string::npos);

  models_server.chat().clear_journal();
  // The first reply lacks the required title, which triggers the second call, and the second reply
  // is then used although the title is missing again. Its nine characters fit the limit of ten,
  // but the brand's blocked word is reported as an issue.
  answers({ModelReply::text(R"({"cta":"بخر"})"), ModelReply::text(R"({"cta":"ارزان بخر"})")});
  r = call("write_texts", {{"request", request}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_FALSE(r.value["texts"].contains("title")) << "a required place may stay missing when nothing is too long";
  EXPECT_EQ(r.value["issues"], json::array({{{"code", "caption.blocked_term"}, {"params", {{"term", "ارزان"}}}}}));

  // Here both troubles meet after the second attempt, and the whole answer is refused instead of
  // being cut to size.
  answers({ModelReply::text(json{{"cta", std::string(30, 'c')}}.dump()),
           ModelReply::text(json{{"cta", std::string(30, 'c')}}.dump())});
  EXPECT_EQ(code(call("write_texts", {{"request", request}})), "model.invalid_response")
      << "still too long and the title still missing";
  answers({ModelReply::text("no json")});
  EXPECT_EQ(code(call("write_texts", {{"request", request}})), "model.invalid_response");

  models_server.chat().clear_journal();
  json empty = request;
  // Neither place is one to write for: one has the role size, the other a limit of 0. With nothing
  // left to fill, the command answers with empty texts and does not ask the model.
  empty["places"] = json::array({{{"role", "size"}, {"max_chars", 5}}, {{"role", "x"}, {"max_chars", 0}}});
  r = call("write_texts", {{"request", empty}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, json({{"texts", json::object()}, {"issues", json::array()}}));
  EXPECT_TRUE(chats().empty());
  // The length of the brief is checked even when there is no place to fill, so that check comes
  // before the shortcut above.
  empty["brief"] = std::string(2001, 'x');
  EXPECT_EQ(code(call("write_texts", {{"request", empty}})), "caption.brief_too_long");
  // A request of the wrong shape fails while being read. The error is then a plain text that names
  // the expected record, not an object with a code.
  const test::Answer text_request = call("write_texts", {{"request", "text"}});
  ASSERT_FALSE(text_request.ok);
  EXPECT_NE(text_request.value.get<std::string>().find("struct PlaceTextsRequest"), std::string::npos);
}

TEST_F(Content, SiteArticleLimits) {
  const json request = {{"brand_id", "b1"}, {"brief", "کیف"}};
  // Wraps the object in prose, so the cases that succeed also show that the article is found
  // inside a longer reply.
  auto article = [](const std::string& title, const std::string& body, const std::string& summary = "s") {
    return "Here: " + json{{"title", title}, {"summary", summary}, {"body", body}}.dump() + " done";
  };
  // Seventy letters with two blanks on each side pass, so the title is trimmed before it is
  // measured. The blocked word in the body gives an issue but does not fail the command.
  answers({ModelReply::text(article("  " + std::string(70, 't') + "  ", "متن ارزان"))});
  test::Answer r = call("write_site_article", {{"request", request}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["title"], std::string(70, 't'));
  EXPECT_EQ(r.value["issues"].size(), 1u);
  EXPECT_EQ(r.text.find(R"({"title")"), 0u);
  // One letter too many refuses the article; unlike picture texts, nothing is cut to fit. A
  // missing body is refused as well.
  answers({ModelReply::text(article(std::string(71, 't'), "b"))});
  EXPECT_EQ(code(call("write_site_article", {{"request", request}})), "model.invalid_response");
  answers({ModelReply::text(R"({"title":"t","summary":"s"})")});
  EXPECT_EQ(code(call("write_site_article", {{"request", request}})), "model.invalid_response");
  // The summary and the body at their limits read; one character more does not.
  const std::string persian160 = [] {
    std::string t;
    for (int i = 0; i < 160; ++i) t += "خ";
    return t;
  }();
  answers({ModelReply::text(article("t", std::string(6000, 'b'), persian160))});
  r = call("write_site_article", {{"request", request}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["summary"], persian160);
  answers({ModelReply::text(article("t", "b", persian160 + "خ"))});
  EXPECT_EQ(code(call("write_site_article", {{"request", request}})), "model.invalid_response");
  answers({ModelReply::text(article("t", std::string(6001, 'b')))});
  EXPECT_EQ(code(call("write_site_article", {{"request", request}})), "model.invalid_response");
  // Six replies were scripted and six calls were made, so the four refused answers did not lead to
  // a second attempt.
  EXPECT_EQ(chats().size(), 6u) << "one call each, no retry";
}

}  // namespace
}  // namespace studio
