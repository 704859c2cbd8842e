// The AI model catalogue: prices, models, preferences, the model for a task and the page's bytes.

#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/catalog_records.hpp"

namespace {

using nlohmann::json;
using namespace answer_fixture;

// A price may come as a number or as text, and bad input yields no value rather than 0, which is
// itself a valid price. Surrounding blanks are dropped, the no-break space included. Negatives are
// refused in both forms, and so are forms a C-style number parser would take: "inf", hex "0x1p3",
// and "1e999", which overflows a double.
TEST(CatalogRecords, Prices) {
  struct Row {
    json value;
    std::optional<double> want;
  } rows[] = {
      {"0.0025", 0.0025}, {0, 0.0},          {" 1e-3 ", 0.001},      {"\u00a02.5\t", 2.5}, {7, 7.0},
      {-1, std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt},
      {"0x1p3", std::nullopt}, {"1.5x", std::nullopt}, {"", std::nullopt}, {"-0.5", std::nullopt},
      {true, std::nullopt}, {nullptr, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_price(&r.value), r.want) << r.value;
  // A null pointer, unlike the JSON null in the table, means there is no value at all; both give
  // no price.
  EXPECT_EQ(pelmora::read_price(nullptr), std::nullopt);
}

// Each model is compared as its whole serialized text, so member order, the defaults for absent
// members and the spelling 0.0 for a price of 0 are all pinned. In the m-2 row "text" is the
// eleventh role and is lost although only "image" before it is usable: the cap counts raw entries,
// bad ones included. Its per_image prices 0.02 and 0.04 give 0.04, with "x" and -1 skipped.
TEST(CatalogRecords, Models) {
  struct Row {
    const char* entry;
    // The expected text, or "refused" when the entry must give no model.
    const char* want;
  } rows[] = {
      {R"({"id":"m-1"})",
       R"({"id":"m-1","title":"","title_fa":"","maker":"","kind":"","abilities":[],"roles":[],"note_fa":"",)"
       R"("input":null,"output":null,"cached_input":null,"per_image":null})"},
      {R"({"id":"m-2","kind":"image","prices":{"input":"0.0025","output":-1,"cached_input":0,)"
       R"("per_image":{"a":"0.02","b":0.04,"c":"x","d":-1}},"roles":[1,"image","",2,3,4,5,6,7,8,"text"],)"
       R"("abilities":["vision\u0001",{"x":1},"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"],"title_fa":"مدل \"تصویر\""})",
       R"({"id":"m-2","title":"","title_fa":"مدل \"تصویر\"","maker":"","kind":"image","abilities":["vision","aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"],)"
       R"("roles":["image"],"note_fa":"","input":0.0025,"output":null,"cached_input":0.0,"per_image":0.04})"},
      {R"({"id":"m-3","prices":{"per_image":{"a":"x"}}})",
       R"({"id":"m-3","title":"","title_fa":"","maker":"","kind":"","abilities":[],"roles":[],"note_fa":"",)"
       R"("input":null,"output":null,"cached_input":null,"per_image":null})"},
      {R"({"id":"a b"})", "refused"},
      {R"({"id":".."})", "refused"},
      {R"({"title":"x"})", "refused"},
  };
  for (const auto& r : rows) {
    auto m = pelmora::read_catalog_model(tree(r.entry));
    EXPECT_EQ(m ? pjson::to_text(*m) : "refused", r.want) << r.entry;
  }
  // 80 characters is the longest id taken; an overlong ability is shortened instead.
  EXPECT_TRUE(pelmora::read_catalog_model(json{{"id", std::string(80, 'a')}}));
  EXPECT_FALSE(pelmora::read_catalog_model(json{{"id", std::string(81, 'a')}}));  // never cut to another id
}

TEST(CatalogRecords, CatalogueAnswer) {
  struct Row {
    const char* answer;
    // Whole numbers are clamped to 0..6, so 9 gives 6 and -1 gives 0. A fraction, a number too
    // large for a signed 64-bit integer, or a missing or malformed currency falls back to 2.
    std::int64_t decimals;
  } decimals[] = {{R"({"currency":{"code":"IRR","decimals":9}})", 6},
                  {R"({"currency":{"decimals":-1}})", 0},
                  {R"({"currency":{"decimals":2.5}})", 2},
                  {R"({"currency":{"decimals":18446744073709551615}})", 2},
                  {R"({"currency":[4]})", 2},
                  {R"({})", 2}};
  for (const auto& r : decimals) EXPECT_EQ(pelmora::read_ai_catalog(tree(r.answer))->decimals, r.decimals) << r.answer;

  // Two unusable entries lead 210 good ones. They use up places under the cap, so 200 - 2 = 198
  // models remain.
  json items = json::array({"x", json{{"id", "bad id"}}});
  for (int i = 0; i < 210; ++i) items.push_back(json{{"id", "m" + std::to_string(i)}});
  auto catalog = pelmora::read_ai_catalog(json{{"items", items}});
  EXPECT_EQ(catalog->models.size(), 198u);  // the first 200 entries of any type
  EXPECT_EQ(pelmora::read_ai_catalog(json::array()).error(), pelmora::ClientErrorKind::InvalidResponse);

  // A bad member costs only itself: the negative rate_u becomes null while its time and stale flag
  // stay. Choices come out with text before image, whatever the answer's order; "chat" is no task,
  // and the empty and numeric choices are dropped.
  auto full = pelmora::read_ai_catalog(tree(
      R"({"items":[],"currency":{"code":"USD","decimals":2},"rate":{"rate_u":-3,"at":1700000000,"stale":true},)"
      R"("preferences":{"mine":{"image":"m1","text":"m2","chat":"m3","vision":"","research":7},"brand":[1]}})"));
  EXPECT_EQ(pjson::to_text(*full),
            R"({"models":[],"currency":"USD","decimals":2,"rate_u":-3,"rate_at":1700000000.0,"rate_stale":true,)"
            R"("choices":{"mine":[["text","m2"],["image","m1"]],"brand":[]}})");
  // Missing items still give a catalogue, an empty one, and a rate time of 0 reads as no time.
  EXPECT_EQ(pjson::to_text(*pelmora::read_ai_catalog(tree(R"({"preferences":"x","rate":{"at":0}})"))),
            R"({"models":[],"currency":"","decimals":2,"rate_u":null,"rate_at":null,"rate_stale":false,"choices":{"mine":[],"brand":[]}})");
}

// Kinds match by exact case: c3 is "Chat", so it is never picked for "text" even though its roles
// name that task.
TEST(CatalogRecords, ModelForTask) {
  auto catalog = pelmora::read_ai_catalog(tree(
      R"({"items":[{"id":"c1","kind":"chat"},{"id":"c2","kind":"chat","roles":["research"]},{"id":"i1","kind":"image"},)"
      R"({"id":"c3","kind":"Chat","roles":["text"]}],)"
      R"("preferences":{"mine":{"vision":"c2","text":"i1"},"brand":{"text":"c2","image":"i1"}}})"));
  ASSERT_TRUE(catalog);
  struct Row {
    const char* task;
    const char* id;  // nullptr: no model
    // 0 for the person's choice, 1 for the brand's, 2 when the catalogue itself decides; not
    // compared when id is nullptr.
    int source;
  } rows[] = {
      {"vision", "c2", 0},     // the person's choice
      // The person's pair names i1, no chat model: the person's choices stop there, the brand's decide.
      {"text", "c2", 1},
      {"image", "i1", 1},      // the brand's choice
      {"research", "c2", 2},   // names the task among its roles
      {"assistant", "c1", 2},  // the first of its kind
      {"chat", nullptr, 0},
      {"Text", nullptr, 0},
  };
  for (const auto& r : rows) {
    const auto pick = pelmora::catalog_model_for_task(*catalog, r.task);
    if (r.id == nullptr) {
      EXPECT_FALSE(pick) << r.task;
      continue;
    }
    ASSERT_TRUE(pick) << r.task;
    EXPECT_EQ(pick->model.id, r.id) << r.task;
    EXPECT_EQ(pick->source, r.source) << r.task;
  }
  EXPECT_FALSE(pelmora::catalog_model_for_task(pelmora::AiCatalogView{}, "text"));

  const auto chats = pelmora::models_of_kind(catalog->models, "chat");
  // Stops the test here on a wrong count, before chats[1] is read.
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[1].id, "c2");
  EXPECT_EQ(pelmora::model_kind_of_task("research"), "chat");
  EXPECT_EQ(pelmora::model_kind_of_task("image"), "image");
  EXPECT_FALSE(pelmora::model_kind_of_task("video"));

  // Pairs follow the fixed task order, not the order of the object, and unknown tasks such as
  // "other" are left out.
  const auto pairs = pelmora::read_role_preferences(tree(R"({"image":"a","text":"b","other":"c"})"));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"text", "b"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"image", "a"}));
}

// The value keeps its outer spaces, but one holding only a control character gives no entry.
// Overlong text is cut to 80, where a model id would be refused.
TEST(CatalogRecords, WordEntry) {
  EXPECT_EQ(pelmora::read_word_entry("a.b", json("  x ")), (std::pair<std::string, std::string>{"a.b", "  x "}));
  EXPECT_FALSE(pelmora::read_word_entry("k", json("\u0001")));
  EXPECT_FALSE(pelmora::read_word_entry("k", json(5)));
  EXPECT_EQ(pelmora::read_word_entry("any key", json(std::string(90, 'x')))->second.size(), 80u);
}

}  // namespace
