/*
 * Checks how models are chosen for a task, from single rules up to the finished candidate list.
 * The plain tests feed hand-made models to the fitting, naming, ranking and scoring functions. The
 * fixture test stores providers, models, failures, pins and web choices in a workspace and reads
 * the combined order back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "models/candidates.hpp"
#include "models/state.hpp"
#include "fixture.hpp"

namespace models::test {
namespace {

// Flattens each reference to "provider|model", so that one comparison checks both the content and
// the order of a list.
std::vector<std::string> ids(const std::vector<ModelRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.provider + "|" + r.model);
  return out;
}

// The rows fix the price ranges: write from 0.1 to 4.0, plan from 0.5 to 8.0, vision up to 3.0. A
// price of 5.0 is thus too dear for write but fits plan. NaN compares false with every number, and
// must not slip through as a price in range.
TEST(TaskFits, Table) {
  ModelInfo text = chat_model("p", "m");
  ModelInfo image;
  image.mode = "image_generation";
  image.generate = true;
  image.edit = true;
  const struct {
    Task task;
    ModelInfo model;
    bool fits;
  } cases[] = {
      {Task::write, text, true},
      {Task::plan, text, true},
      {Task::write, chat_model("p", "m", 5.0), false},
      {Task::plan, chat_model("p", "m", 5.0), true},
      {Task::write, chat_model("p", "m", 0.05), false},
      {Task::plan, chat_model("p", "m", 0.05), false},
      {Task::write, chat_model("p", "m", 0.1), true},  // each end of a price range is inside it
      {Task::write, chat_model("p", "m", 4.0), true},
      {Task::plan, chat_model("p", "m", 0.5), true},
      {Task::plan, chat_model("p", "m", 8.0), true},
      {Task::plan, chat_model("p", "m", 8.01), false},
      {Task::vision, chat_model("p", "m", 3.0), true},
      {Task::vision, chat_model("p", "m", 3.01), false},
      {Task::write, chat_model("p", "m", std::nan("")), false},
      {Task::image_generate, image, true},
      {Task::image_edit, image, false},  // not transparent
  };
  for (const auto& c : cases) EXPECT_EQ(task_fits(c.task, c.model), c.fits) << task_name(c.task);
  // The mode is compared exactly, so "Chat" is not "chat".
  ModelInfo capital = text;
  capital.mode = "Chat";
  EXPECT_FALSE(task_fits(Task::write, capital));
}

TEST(ModelOrder, Helpers) {
  EXPECT_DOUBLE_EQ(model_version_number("gpt-4.1-mini"), 4.1);
  // Two short numbers in a row form major and minor, 3 and 5 giving 3.5, and the date behind them
  // adds nothing.
  EXPECT_DOUBLE_EQ(model_version_number("claude-3-5-sonnet-20241022"), 3.5);
  EXPECT_DOUBLE_EQ(model_version_number("gpt-4o"), 4);
  // Here the date does count: the month 08 ends up as the fraction, so the dated name gets 4.08
  // where the plain "gpt-4o" gets 4.
  EXPECT_DOUBLE_EQ(model_version_number("x-4o-2024-08-06"), 4.08);
  EXPECT_DOUBLE_EQ(model_version_number("mistral"), 0);
  EXPECT_TRUE(is_preview_model("gemini-2.5-Pro-Preview"));
  // Case does not matter, but the dot does: "anthropic" with a dot after it marks a preview, the
  // bare word does not.
  EXPECT_TRUE(is_preview_model("Anthropic.claude-x"));
  EXPECT_FALSE(is_preview_model("anthropic"));
  EXPECT_EQ(image_model_family("GPT-image-1"), 0);
  EXPECT_EQ(image_model_family("wan-2"), 4);
  EXPECT_EQ(image_model_family("dall-e-3"), 5);
}

TEST(RankModels, OrderPricesAndMeasurements) {
  std::vector<ModelInfo> models;
  // Added in reverse, so the expected order can only come from the ranking. Eight models go in and
  // five come out: the list is cut at five.
  for (char c : std::string("hgfedcba")) models.push_back(chat_model("p", std::string("other-") + c));
  EXPECT_EQ(ids(rank_models_for_task(models, {}, Task::write, {})),
            (std::vector<std::string>{"p|other-a", "p|other-b", "p|other-c", "p|other-d", "p|other-e"}));

  // Same vendor and version: write takes the cheaper first, plan the dearer, and no price first.
  std::vector<ModelInfo> priced = {chat_model("p", "gpt-4.1-a", 2.0), chat_model("p", "gpt-4.1-b", 1.0),
                                   chat_model("p", "gpt-4.1-c")};
  // For write the model without a price goes last: 1.0, then 2.0, then none.
  EXPECT_EQ(ids(rank_models_for_task(priced, {}, Task::write, {})),
            (std::vector<std::string>{"p|gpt-4.1-b", "p|gpt-4.1-a", "p|gpt-4.1-c"}));
  EXPECT_EQ(ids(rank_models_for_task(priced, {}, Task::plan, {})),
            (std::vector<std::string>{"p|gpt-4.1-c", "p|gpt-4.1-a", "p|gpt-4.1-b"}));

  // Preview comes last whatever the price; failed, deprecated and unverified models never come.
  std::vector<ModelInfo> mixed = {chat_model("p", "gpt-5-preview", 0.2), chat_model("p", "mistral", 3.9),
                                  chat_model("p", "gone"), chat_model("p", "bad"), chat_model("p", "old")};
  // Index 3 is "bad" and index 4 is "old"; "gone" is excluded through the failed list instead.
  // That leaves "mistral", which has no version and costs 3.9, ahead of a preview with version 5
  // at 0.2.
  mixed[3].verified = false;
  mixed[4].deprecated = true;
  const std::vector<ModelRef> failed = {{"p", "gone"}};
  EXPECT_EQ(ids(rank_models_for_task(mixed, {}, Task::write, failed)),
            (std::vector<std::string>{"p|mistral", "p|gpt-5-preview"}));

  // Quality 0.7 counts as measured and comes first; 0.69 comes after every unmeasured model.
  std::vector<ModelInfo> three = {chat_model("p", "a"), chat_model("p", "b"), chat_model("p", "c")};
  // Only c and a get an entry. b stays unmeasured and shows where the two groups meet.
  Measurements m;
  m["p|c"].quality = 0.7;
  m["p|a"].quality = 0.69;
  EXPECT_EQ(ids(rank_models_for_task(three, m, Task::write, {})), (std::vector<std::string>{"p|c", "p|b", "p|a"}));
  // Among measured text models, the better score first.
  m["p|a"].quality = 0.9;
  EXPECT_EQ(ids(rank_models_for_task(three, m, Task::write, {})), (std::vector<std::string>{"p|a", "p|c", "p|b"}));
}

// The expected sums follow one formula: 0.6 times quality, plus up to 0.25 for speed and up to
// 0.15 for price, all times the success rate. Unknown parts get a middle value: 0.33 for quality,
// 0.125 for speed and 0.075 for price. A latency of 0 earns the full speed share, 10000 half of it
// and 30000 none.
TEST(CandidateScore, QualitySpeedPriceAndSuccess) {
  ModelInfo picture;
  picture.provider = "p";
  picture.id = "img";
  picture.mode = "image_generation";
  // Lets a row set both prices, to show that the price per token has no influence on a picture
  // model.
  const auto with_picture_price = [&](std::optional<double> per_image, std::optional<double> price_in = std::nullopt) {
    ModelInfo m = picture;
    m.per_image = per_image;
    m.price_in = price_in;
    return m;
  };
  const auto measured = [](std::optional<double> quality, std::optional<double> latency, std::optional<double> success) {
    Measure m;
    m.quality = quality;
    m.latency_ms = latency;
    m.success = success;
    return m;
  };
  // A token price of 5.0 earns half the price share and 12.0 none, so the share does not go below
  // zero. For pictures, 0.02 against 0.1 leaves 0.8 of the share, and 0.2 leaves nothing.
  const struct {
    const char* what;
    Task task;
    ModelInfo candidate;
    Measure measure;
    double score;
  } cases[] = {
      {"nothing known", Task::write, chat_model("p", "m"), {}, 0.33 + 0.125 + 0.5 * 0.15},
      {"known quality", Task::write, chat_model("p", "m"), measured(0.8, std::nullopt, std::nullopt), 0.48 + 0.125 + 0.075},
      {"fast, free, half the calls answered", Task::write, chat_model("p", "m", 0.0), measured(1.0, 0.0, 0.5),
       (0.6 + 0.25 + 0.15) * 0.5},
      {"slow and dear", Task::vision, chat_model("p", "m", 12.0), measured(std::nullopt, 30000.0, std::nullopt), 0.33},
      {"latency halfway, price halfway", Task::write, chat_model("p", "m", 5.0), measured(std::nullopt, 10000.0, 1.0),
       0.33 + 0.125 + 0.075},
      // A picture model is priced per picture, against 0.1; its token price is not read.
      {"a picture at 0.02", Task::image_generate, with_picture_price(0.02, 0.0), {}, 0.33 + 0.125 + 0.8 * 0.15},
      {"a picture at 0.2", Task::image_generate, with_picture_price(0.2), {}, 0.33 + 0.125},
      {"a picture without a price", Task::image_generate, with_picture_price(std::nullopt, 0.0), {}, 0.53},
      // Planning ranks by quality alone, times the success rate.
      {"plan", Task::plan, chat_model("p", "m", 0.0), measured(0.9, 0.0, 0.5), 0.45},
      {"plan, nothing known", Task::plan, chat_model("p", "m"), {}, 0.0},
  };
  // The sums are binary fractions and may differ in their last bits, hence the small tolerance
  // instead of equality.
  for (const auto& c : cases) EXPECT_NEAR(candidate_score(c.task, c.candidate, c.measure), c.score, 1e-12) << c.what;

  // The measurement is the one kept under the candidate's connection and model.
  Measurements all;
  // The same model id under two connections: a lookup by id alone could return the 0.9 of "q".
  all["p|img"] = measured(0.5, std::nullopt, std::nullopt);
  all["q|img"] = measured(0.9, std::nullopt, std::nullopt);
  EXPECT_EQ(candidate_measurement(all, picture), all["p|img"]);
  // A model without an entry gets a default Measure, the same as nothing known.
  EXPECT_EQ(candidate_measurement(all, chat_model("p", "other")), Measure{});
  // Quality 0.5 gives 0.3, and the unknown speed and price add their middle values, 0.5 in all.
  EXPECT_NEAR(candidate_score(all, Task::image_generate, picture), 0.3 + 0.125 + 0.075, 1e-12);
}

using Candidates = WorkspaceTest;

// The steps build on each other: each put replaces one setting and the others stay in force, so
// moving a step changes what the later ones expect.
TEST_F(Candidates, PinWebChoiceAndPreferredConnections) {
  for (Task t : kTasks) EXPECT_TRUE(cloud_candidates_for_task(*ws, t).empty());

  put(kProvidersKey, std::vector<Provider>{provider("a", "https://a.example"), provider("b", "https://b.example")});
  put(kModelsKey, std::vector<ModelInfo>{chat_model("a", "a1"), chat_model("b", "b1"), chat_model("a", "a2")});
  put(kFailedKey, std::vector<ModelRef>{{"a", "a2"}, {"b", "web-failed"}});
  put(kPinnedKey, TaskPins{{Task::write, {"a", "a2"}}});
  EXPECT_EQ(ids(cloud_candidates_for_task(*ws, Task::write)), (std::vector<std::string>{"a|a2", "a|a1", "b|b1"}))
      << "a pinned model comes first even when it failed";

  // For write the web choice equals the pin and is listed once. For plan it names a failed model
  // and is dropped, whereas a failed pin is kept.
  put(kWebChoicesKey, TaskPins{{Task::write, {"a", "a2"}}, {Task::plan, {"b", "web-failed"}}});
  EXPECT_EQ(ids(cloud_candidates_for_task(*ws, Task::write)), (std::vector<std::string>{"a|a2", "a|a1", "b|b1"}));
  EXPECT_EQ(ids(cloud_candidates_for_task(*ws, Task::plan)), (std::vector<std::string>{"a|a1", "b|b1"}));

  auto preferred = std::vector<Provider>{provider("a", "https://a.example"), provider("b", "https://b.example")};
  preferred[1].preferred = true;
  put(kProvidersKey, preferred);
  EXPECT_EQ(ids(cloud_candidates_for_task(*ws, Task::write)), (std::vector<std::string>{"a|a2", "b|b1", "a|a1"}))
      << "the pin stays first, the preferred connection's models follow it";
  // "web" is not in the stored model list, yet it becomes a candidate: a web choice does not
  // depend on discovery. This put also removes the earlier web choice for write.
  put(kWebChoicesKey, TaskPins{{Task::plan, {"a", "web"}}});
  EXPECT_EQ(ids(cloud_candidates_for_task(*ws, Task::plan)), (std::vector<std::string>{"b|b1", "a|web", "a|a1"}))
      << "without a pin the preferred connection's models come first, even before the web choice";

  EXPECT_TRUE(task_has_cloud_model(*ws, Task::plan));
  EXPECT_FALSE(task_has_cloud_model(*ws, Task::image_edit));
  // The first plan candidate is b|b1, so the route leads to the endpoint of b.
  auto route = first_cloud_route(*ws, Task::plan, load_cloud_providers(*ws));
  ASSERT_TRUE(route);
  EXPECT_EQ(route->endpoint, "https://b.example");
  // The route is looked up among the providers passed in, so an empty list gives none even though
  // candidates exist.
  EXPECT_FALSE(first_cloud_route(*ws, Task::plan, {}));
  EXPECT_EQ(first_cloud_model(*ws, Task::plan)->second, "b1");

  // Valid JSON that does not describe a model. The pin survives because it is stored separately
  // from the list.
  put_text(kModelsKey, "[{\"broken\":true}]");
  EXPECT_EQ(ids(cloud_candidates_for_task(*ws, Task::write)), (std::vector<std::string>{"a|a2"}))
      << "an unreadable model list counts as empty";
}

}  // namespace
}  // namespace models::test
