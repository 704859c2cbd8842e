/*
 * Checks the numbers behind the choice of a model: how a call or a take-over changes a Measure,
 * how stored measurements survive several writers, how probe answers are scored and how rows get
 * their tiers. The stored map is one setting, so a writer has to read, change and write it as a
 * single step. The tier tests build models and measurements by hand and pass a list of eligible
 * models that points into the models vector, which must therefore stay alive and unchanged in
 * size.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "models/candidates.hpp"
#include "models/measure.hpp"
#include "fixture.hpp"

namespace models::test {
namespace {

using nlohmann::json;

TEST(Measurements, MovingAverages) {
  Measure m;
  // The first call sets both values directly; later ones enter with a weight of 0.3.
  apply_measurement(m, 2000, true);
  EXPECT_EQ(m.latency_ms, 2000);
  EXPECT_EQ(m.success, 1);
  EXPECT_EQ(m.calls, 1u);
  apply_measurement(m, 50, false);
  EXPECT_EQ(m.latency_ms, 2000) << "a failure leaves the latency";
  // 0.7 × 1 + 0.3 × 0 = 0.7.
  EXPECT_DOUBLE_EQ(*m.success, 0.7);
  EXPECT_EQ(m.calls, 2u);
  apply_measurement(m, 1000, true);
  // 0.7 × 2000 + 0.3 × 1000 = 1700; the failed call's 50 ms left no trace.
  EXPECT_DOUBLE_EQ(*m.latency_ms, 1700);
  // The largest 32-bit count: the counter stays there instead of wrapping to 0.
  m.calls = 4294967295u;
  apply_measurement(m, 1, true);
  EXPECT_EQ(m.calls, 4294967295u);
}

TEST(Measurements, Adoption) {
  // Own data wins over foreign data: one call, or a quality without any call, is enough to refuse
  // the take-over.
  Measure called;
  called.calls = 1;
  EXPECT_FALSE(apply_adoption(called, 10.0, 1.0, 5, 0.9));
  Measure scored;
  scored.quality = 0.5;
  EXPECT_FALSE(apply_adoption(scored, 10.0, 1.0, 5, 0.9));
  Measure fresh;
  EXPECT_FALSE(apply_adoption(fresh, 10.0, 1.0, 0, std::nullopt)) << "nothing to take over";
  // Foreign values are brought into range one by one: the negative latency is dropped, 1.4 and 1.2
  // become 1.0, and the count is capped at the 32-bit maximum.
  ASSERT_TRUE(apply_adoption(fresh, -1.0, 1.4, 1ull << 40, 1.2));
  EXPECT_FALSE(fresh.latency_ms);
  EXPECT_EQ(fresh.success, 1.0);
  EXPECT_EQ(fresh.calls, 4294967295u);
  EXPECT_EQ(fresh.quality, 1.0);
  Measure zero;
  // Negative zero is not less than zero, so this latency passes the check for negative values.
  ASSERT_TRUE(apply_adoption(zero, -0.0, std::nullopt, 3, std::nullopt));
  EXPECT_TRUE(zero.latency_ms);
}

using MeasureStore = WorkspaceTest;

TEST_F(MeasureStore, WritersKeepTheWholeMapAndLoseNothingUnderConcurrency) {
  // Quality is clamped to the range 0 to 1 before it is stored: 1.3 becomes 1 and -2 becomes 0.
  record_quality(*ws, {"p", "m"}, 1.3, 77);
  record_quality(*ws, {"p", "n"}, -2, 78);
  auto map = get<Measurements>(kMeasurementsKey);
  EXPECT_EQ(map["p|m"].quality, 1.0);
  EXPECT_EQ(map["p|m"].quality_at, 77);
  EXPECT_EQ(map["p|n"].quality, 0.0);

  put_text(kMeasurementsKey, "{broken");
  std::vector<std::thread> threads;
  // Each thread has its own key, yet all share the one stored map. If two of them read the same
  // old text, the later write would wipe out the other's call, and some count would fall short of
  // 25.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) record_measurement(*ws, {"p", "m" + std::to_string(t)}, 100, true);
    });
  for (auto& th : threads) th.join();
  map = get<Measurements>(kMeasurementsKey);
  ASSERT_EQ(map.size(), 4u) << "the unreadable value was replaced";
  for (const auto& [key, m] : map) EXPECT_EQ(m.calls, 25u) << key;

  // A second program on the same workspace folder (the MCP server) records at the same time.
  auto other = workspace::Workspace::open(dir / "ws");
  ASSERT_TRUE(other.has_value());
  std::thread studio([&] {
    for (int i = 0; i < 20; ++i) record_measurement(*ws, {"p", "shared"}, 10, true);
  });
  for (int i = 0; i < 20; ++i) record_measurement(*other, {"p", "shared"}, 10, false);
  studio.join();
  EXPECT_EQ(get<Measurements>(kMeasurementsKey)["p|shared"].calls, 40u);

  adopt_measurement(*ws, {"p", "m0"}, 5.0, 1.0, 9, 0.8);
  EXPECT_EQ(get<Measurements>(kMeasurementsKey)["p|m0"].calls, 25u) << "measured here: not taken over";
  adopt_measurement(*ws, {"p", "new"}, 5.0, 1.0, 9, 0.8);
  EXPECT_EQ(get<Measurements>(kMeasurementsKey)["p|new"].calls, 9u);
}

TEST(Probes, Scores) {
  // A JSON object with a color field brings 0.4 and a word for red 0.6. The word is searched for
  // in the whole answer, and the field may hold a value of another type, so the third case earns
  // both parts. Text around the object, such as a code fence, does no harm.
  const struct {
    const char* answer;
    double vision;
  } vision[] = {
      {"قرمز", 0.6},
      {R"({"color":"آبی"})", 0.4},
      {R"(نتیجه: {"color": 5} رنگ سرخ)", 1.0},
      {R"(```json {"color":"قرمز"} ```)", 1.0},
      {"", 0.0},
  };
  for (const auto& c : vision) EXPECT_DOUBLE_EQ(score_vision_answer(c.answer), c.vision) << c.answer;

  // Builds the answer as JSON text; caption is a json value so that a case can pass a number in
  // place of a string.
  const auto copy = [](const std::string& title, json caption) {
    return score_copy_answer(pjson::value_to_text(json{{"title", title}, {"caption", std::move(caption)}}));
  };
  std::string t31, c121;
  for (int i = 0; i < 31; ++i) t31 += "ش";
  for (int i = 0; i < 121; ++i) c121 += "ک";
  // The long title and the long caption together cost 0.35. Below, a caption that states a price
  // costs 0.1, and one that is not a string leaves just 0.1 of the score.
  EXPECT_NEAR(copy(t31, c121), 0.65, 1e-9);
  EXPECT_NEAR(copy("مانتو", "کتان بژ"), 1.0, 1e-9);
  EXPECT_NEAR(copy("مانتو", "قیمت ۲۰۰"), 0.9, 1e-9);
  EXPECT_NEAR(copy("مانتو", 5), 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(score_copy_answer("no json"), 0);
  // No opening brace comes before a closing one, so the text is returned with its outer blanks
  // removed.
  EXPECT_EQ(extract_json_object("  }x{  "), "}x{");
}

TEST(Probes, MessagesCarryTheQuestionsAndTheRedSquare) {
  const json v = vision_probe_messages();
  const std::string url = v[0]["content"][1]["image_url"]["url"];
  ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  // 22 is the length of the "data:image/png;base64," prefix.
  const std::string b64 = url.substr(22);
  // Base64 turns four characters into three bytes, so a buffer of the encoded size is large
  // enough.
  std::string png(b64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  // The PNG signature takes 8 bytes and the IHDR chunk 25, so more than 33 bytes means that
  // something follows the header. EVP_DecodeBlock counts padding as zero bytes, so n is not the
  // exact size of the picture.
  ASSERT_GT(n, 33);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Width and height are big-endian 32-bit numbers, here 0x20 = 32 each. The length 8 is given
  // because the literal contains NUL bytes.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));
  const json c = copy_probe_messages();
  EXPECT_EQ(c[0]["role"], "system");
  // The zero-width non-joiner belongs to the Persian spelling and must survive in the prompt.
  EXPECT_NE(c[0]["content"].get<std::string>().find("می\u200cنویسی"), std::string::npos);
}

TEST(OptionRows, TiersAndRounding) {
  std::vector<ModelInfo> models = {chat_model("p", "a", 1.0), chat_model("p", "b", 0.2), chat_model("p", "c")};
  Measurements m;
  // The latencies lie on both sides of the rounding step: 1234.5 gives 1235 and 1234.4 gives 1234.
  m["p|a"] = Measure{1234.5, 1.0, 3, 0.9, 1};
  m["p|b"] = Measure{1234.4, 1.0, 3, 0.69, 1};
  // Measured but absent from models, as a pinned model can be: it still gets a row, without price
  // or tiers.
  m["p|pinned"] = Measure{10.0, 0.5, 1, std::nullopt, std::nullopt};
  const std::vector<ModelRef> candidates = {{"p", "a"}, {"p", "b"}, {"p", "pinned"}};
  const auto eligible = eligible_models(models, Task::write, {});
  const auto rows = measurement_rows(candidates, models, m, eligible);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].latency_ms, 1235);
  EXPECT_EQ(rows[1].latency_ms, 1234);
  EXPECT_EQ(rows[0].tiers, (std::vector<OptionTier>{OptionTier::best, OptionTier::balanced, OptionTier::fast,
                                                    OptionTier::economical}))
      << "the one well-measured model wins every tier";
  EXPECT_TRUE(rows[1].tiers.empty()) << "0.69 never wins a tier";
  EXPECT_FALSE(rows[2].price_in) << "a model discovery never listed";
  EXPECT_TRUE(rows[2].tiers.empty());
  EXPECT_EQ(rows[2].success, 0.5);

  // Equal quality: the earlier model in the given order is "best"; the cheaper one "economical".
  m["p|b"].quality = 0.9;
  const auto tied = measurement_rows(candidates, models, m, eligible);
  const auto has = [](const OptionRow& r, OptionTier t) {
    return std::find(r.tiers.begin(), r.tiers.end(), t) != r.tiers.end();
  };
  // The order is asked of eligible_models and not assumed, because the tie for "best" depends on
  // it.
  const bool a_first = eligible.front()->id == "a";
  EXPECT_TRUE(has(tied[a_first ? 0 : 1], OptionTier::best));
  EXPECT_TRUE(has(tied[1], OptionTier::economical));
  // The unrounded gap is 0.1 ms, and b still counts as the faster one.
  EXPECT_TRUE(has(tied[1], OptionTier::fast));
}

TEST(OptionRows, PoolBoundaryAndTheImagePriceFactor) {
  const auto has = [](const OptionRow& r, OptionTier t) {
    return std::find(r.tiers.begin(), r.tiers.end(), t) != r.tiers.end();
  };
  // A quality of exactly 0.7 is in the pool: the faster, cheaper model wins those tiers.
  {
    const std::vector<ModelInfo> models = {chat_model("p", "a", 1.0), chat_model("p", "b", 0.2)};
    Measurements m;
    m["p|a"] = Measure{2000.0, 1.0, 3, 0.9, 1};
    m["p|b"] = Measure{1000.0, 1.0, 3, 0.7, 1};
    // The eligible list is written out here, so the tiers do not depend on the order that
    // eligible_models would choose.
    const auto rows = measurement_rows({{"p", "a"}, {"p", "b"}}, models, m, {&models[0], &models[1]});
    EXPECT_EQ(rows[1].tiers, (std::vector<OptionTier>{OptionTier::fast, OptionTier::economical}));
  }
  // A picture model without `per_image` counts as half cheap: dearer than 0.04 a picture, cheaper
  // than 0.06.
  const auto picture = [](std::string id, std::optional<double> per_image) {
    ModelInfo m = chat_model("p", std::move(id));
    // Overrides the "chat" that chat_model sets, which makes per_image the price that counts.
    m.mode = "image_generation";
    m.per_image = per_image;
    return m;
  };
  for (const auto& [price, unpriced_wins] : {std::pair{0.06, true}, std::pair{0.04, false}}) {
    const std::vector<ModelInfo> models = {picture("unpriced", std::nullopt), picture("priced", price)};
    Measurements m;
    // Speed, success and quality are equal, so price alone decides who is economical.
    for (const char* key : {"p|unpriced", "p|priced"}) m[key] = Measure{1000.0, 1.0, 3, 0.8, 1};
    const auto rows =
        measurement_rows({{"p", "unpriced"}, {"p", "priced"}}, models, m, {&models[0], &models[1]});
    EXPECT_EQ(has(rows[0], OptionTier::economical), unpriced_wins) << price;
    EXPECT_EQ(has(rows[1], OptionTier::economical), !unpriced_wins) << price;
  }
}

}  // namespace
}  // namespace models::test
