#include "imageai/catalog.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace {

using imageai::Catalog;
using imageai::LicenceVerdict;
using imageai::Situation;
using imageai::VerdictAllowed;
using imageai::VerdictNeedsAnswer;
using imageai::VerdictNotAllowed;
using nlohmann::json;

TEST(ImageEnginesCatalog, TheCompiledInDocument) {
  const Catalog& c = imageai::image_engines_catalog();
  EXPECT_EQ(&c, &imageai::image_engines_catalog());
  EXPECT_EQ(c.schema, "pelmora.image-engines/1");
  EXPECT_EQ(c.version, 1U);
  EXPECT_EQ(c.checked, "2026-10-24");
  ASSERT_EQ(c.comfyui.size(), 4U);
  EXPECT_EQ(c.comfyui[0].id, "nvidia");
  EXPECT_EQ(c.comfyui[1].id, "nvidia-cu126");
  EXPECT_FLOAT_EQ(c.comfyui[0].compute_min, 7.5f);
  std::vector<std::string> keys;
  for (const auto& [k, v] : c.licences) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"apache-2.0", "bsd-3-clause", "flux-kommunity-1.0", "flux-non-commercial-2.1",
                                            "gpl-3.0", "mit", "qwen-research"}));
  EXPECT_EQ(c.licences.at("flux-kommunity-1.0").revenue_limit_usd, 5000000U);
  ASSERT_EQ(c.node_packs.size(), 1U);
  EXPECT_EQ(c.node_packs[0].pip.size(), 1U);
  ASSERT_EQ(c.sets.size(), 15U);
  ASSERT_EQ(c.tiers.size(), 5U);
  ASSERT_EQ(c.models.size(), 27U);
  EXPECT_EQ(c.models.front().id, "z-image-turbo-bf16");
  EXPECT_EQ(c.models.back().id, "realesrgan-x4");
  EXPECT_EQ(imageai::find_model(c, "flux2-dev-fp8")->bytes, 35455599592U);
  for (const auto& s : c.sets)
    EXPECT_EQ(s.needs_sets, s.id == "zimage-union-lite" ? std::vector<std::string>{"zimage-int8"} : std::vector<std::string>{})
        << s.id;
  // What the consumers rely on: every reference names an entry, every model is in a set.
  for (const auto& t : c.tiers)
    for (const auto* list : {&t.recommended, &t.optional})
      for (const auto& id : *list) EXPECT_NE(imageai::find_model_set(c, id), nullptr) << id;
  for (const auto& m : c.models) {
    EXPECT_TRUE(c.licences.contains(m.licence)) << m.id;
    EXPECT_TRUE(std::any_of(c.sets.begin(), c.sets.end(), [&](const auto& s) {
      return std::find(s.models.begin(), s.models.end(), m.id) != s.models.end();
    })) << m.id;
  }
  // The files whose digests could not be measured here are not pinned, so they are never fetched.
  EXPECT_FALSE(imageai::is_pinned_digest(c.models[0].sha256));
  EXPECT_TRUE(imageai::is_pinned_digest(std::string(63, '0') + "1"));
  EXPECT_FALSE(imageai::is_pinned_digest(std::string(63, '0') + "A"));
}

json small_catalog() {
  json licence = {{"name", "MIT"}, {"url", "u"}, {"use", "any"}, {"duties", json::array()},
                  {"sanctions_clause", false}, {"vendor", ""}, {"clauses_fa", ""}};
  json build = {{"id", "nvidia"}, {"version", "0.42.1"}, {"file", "f.7z"}, {"url", "u"}, {"bytes", 1},
                {"sha256", "s"}, {"vendor", "nvidia"}, {"driver_min", 580}, {"compute_min", 7.5},
                {"experimental", false}, {"licence", "mit"}, {"note_fa", "n"}};
  json pack = {{"id", "p"}, {"title", "P"}, {"repo", "o/P"}, {"commit", "6ea2651e7df66d7585f6ffee804b20e92fb38b8a"},
               {"url", "u"}, {"bytes", 5}, {"sha256", "s"}, {"licence", "mit"},
               {"pip", json::array({{{"name", "gguf"}, {"version", "0.19.0"}, {"file", "g.whl"}, {"sha256", "s"}}})},
               {"note_fa", "n"}};
  json set = {{"id", "s1"}, {"title_fa", "t"}, {"tasks", {"cutout"}}, {"models", {"m1"}}, {"node_packs", json::array()},
              {"min_vram_gb", 4}, {"benefit_fa", "b"}};
  json tier = {{"id", "t0"}, {"title_fa", "t"}, {"min_vram_gb", 0}, {"min_ram_gb", 0},
               {"recommended", json::array()}, {"optional", json::array()}, {"scenario_fa", "s"}};
  json model = {{"id", "m1"}, {"family", "f"}, {"role", "vae"}, {"folder", "vae"}, {"file", "m.safetensors"},
                {"url", "u"}, {"bytes", 10}, {"sha256", "s"}, {"licence", "mit"}, {"gated", false},
                {"vram_gb", 0}, {"precision", "bf16"}};
  return {{"schema", "pelmora.image-engines/1"}, {"version", 1}, {"checked", "2026-10-24"},
          {"comfyui", {build}}, {"licences", {{"mit", licence}}}, {"node_packs", {pack}},
          {"sets", {set}}, {"tiers", {tier}}, {"models", {model}}};
}

TEST(ImageEnginesCatalog, StrictReading) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* error;  // a text of the error (the key, or the type expected); nullptr: it reads
  };
  const Case cases[] = {
      {"set without needs_sets", [](json&) {}, nullptr},
      {"set without benefit_fa", [](json& c) { c["sets"][0].erase("benefit_fa"); }, "benefit_fa"},
      {"tier with an eighth key", [](json& c) { c["tiers"][0]["colour"] = "red"; }, "colour"},
      {"min_vram_gb 6.0", [](json& c) { c["sets"][0]["min_vram_gb"] = 6.0; }, "expected u32"},
      {"min_vram_gb -1", [](json& c) { c["sets"][0]["min_vram_gb"] = -1; }, "expected u32"},
      {"driver_min 2^32", [](json& c) { c["comfyui"][0]["driver_min"] = 4294967296LL; }, "expected u32"},
      {"compute_min 5", [](json& c) { c["comfyui"][0]["compute_min"] = 5; }, nullptr},
      {"bytes above 32 bits", [](json& c) { c["models"][0]["bytes"] = 35455599592LL; }, nullptr},
      {"needs_sets null", [](json& c) { c["sets"][0]["needs_sets"] = nullptr; }, "expected a sequence"},
      {"recommended null", [](json& c) { c["tiers"][0]["recommended"] = nullptr; }, "expected a sequence"},
      {"root without models", [](json& c) { c.erase("models"); }, "models"},
      {"several absent: the first", [](json& c) { c.erase("models"); c.erase("version"); c.erase("schema"); }, "schema"},
      {"revenue limit null", [](json& c) { c["licences"]["mit"]["revenue_limit_usd"] = nullptr; }, nullptr},
      {"revenue limit -1", [](json& c) { c["licences"]["mit"]["revenue_limit_usd"] = -1; }, "expected u64"},
      {"revenue limit 5000000.5", [](json& c) { c["licences"]["mit"]["revenue_limit_usd"] = 5000000.5; }, "expected u64"},
      {"revenue limit 5e6", [](json& c) { c["licences"]["mit"]["revenue_limit_usd"] = 5e6; }, "expected u64"},
      {"duties []", [](json&) {}, nullptr},
      {"duties null", [](json& c) { c["licences"]["mit"]["duties"] = nullptr; }, "expected a sequence"},
      {"licence without vendor", [](json& c) { c["licences"]["mit"].erase("vendor"); }, "vendor"},
      {"licence without clauses_fa", [](json& c) { c["licences"]["mit"].erase("clauses_fa"); }, "clauses_fa"},
      {"pack without note_fa", [](json& c) { c["node_packs"][0].erase("note_fa"); }, "note_fa"},
      {"pack without pip", [](json& c) { c["node_packs"][0].erase("pip"); }, "pip"},
      {"pack with empty pip", [](json& c) { c["node_packs"][0]["pip"] = json::array(); }, nullptr},
      {"vram_gb 2^32 - 1", [](json& c) { c["models"][0]["vram_gb"] = 4294967295LL; }, nullptr},
      {"vram_gb 2^32", [](json& c) { c["models"][0]["vram_gb"] = 4294967296LL; }, "expected u32"},
      {"vram_gb 16.0", [](json& c) { c["models"][0]["vram_gb"] = 16.0; }, "expected u32"},
      {"model with a fourteenth key", [](json& c) { c["models"][0]["size"] = 1; }, "size"},
      {"model licence not in licences", [](json& c) { c["models"][0]["licence"] = "nowhere"; }, nullptr},
  };
  for (const Case& c : cases) {
    json doc = small_catalog();
    c.change(doc);
    auto r = imageai::parse_image_engines(doc.dump());
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << c.name << ": " << r.error().text();
    }
  }
  // The extra key's message lists the seven tier keys in their declared order.
  json doc = small_catalog();
  doc["tiers"][0]["colour"] = "red";
  const std::string message = imageai::parse_image_engines(doc.dump()).error().text();
  EXPECT_NE(message.find("id"), std::string::npos);
  EXPECT_LT(message.find("min_vram_gb"), message.find("min_ram_gb")) << message;
  EXPECT_LT(message.find("optional"), message.find("scenario_fa")) << message;

  auto parsed = imageai::parse_image_engines(small_catalog().dump());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->sets[0].needs_sets.empty());
  EXPECT_TRUE(parsed->models[0].note_fa.empty());
  EXPECT_FALSE(parsed->licences.at("mit").revenue_limit_usd.has_value());
}

TEST(ImageEnginesCatalog, TextLevelRules) {
  const std::string text = small_catalog().dump();
  const auto splice = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  EXPECT_TRUE(imageai::parse_image_engines(text + " \n\t\r\n").has_value());
  EXPECT_FALSE(imageai::parse_image_engines(text + "\nx").has_value());
  // A build with two ids.
  auto twice = imageai::parse_image_engines(splice("\"id\":\"nvidia\"", "\"id\":\"nvidia\",\"id\":\"amd\""));
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().text().find("id"), std::string::npos);
  // A licence key given twice: the later licence stands.
  const std::string later = splice("\"licences\":{", "\"licences\":{\"mit\":{\"name\":\"Early\",\"url\":\"u\",\"use\":\"any\",\"duties\":[],\"sanctions_clause\":false,\"vendor\":\"\",\"clauses_fa\":\"\"},");
  auto both = imageai::parse_image_engines(later);
  ASSERT_TRUE(both.has_value()) << both.error().text();
  EXPECT_EQ(both->licences.at("mit").name, "MIT");
}

TEST(ImageEnginesCatalog, LookupsAndSizes) {
  const Catalog& c = imageai::image_engines_catalog();
  EXPECT_EQ(imageai::find_model_set(c, "Birefnet"), nullptr);
  EXPECT_EQ(imageai::find_tier(c, "T1"), nullptr);
  ASSERT_NE(imageai::find_model_set(c, "birefnet"), nullptr);
  const auto* zimage = imageai::find_model_set(c, "klein4b-gguf");
  ASSERT_NE(zimage, nullptr);
  EXPECT_EQ(imageai::set_download_bytes(c, *zimage), 2604311104ULL + 3848213998ULL + 336211292ULL + 38051ULL);
  imageai::ModelSet mixed{"x", "", {}, {"flux3-klein-int8", "ae", "nowhere", "flux3-klein-bf16"}, {"none"}, 0, {}, ""};
  EXPECT_EQ(imageai::set_licence_ids(c, mixed), (std::vector<std::string>{"apache-2.0", "flux-kommunity-1.0"}));
  EXPECT_EQ(imageai::set_download_bytes(c, mixed), 5827874779ULL + 335304388ULL + 11097404512ULL);
}

Situation answers(std::optional<bool> sanctioned, std::optional<bool> commercial, std::optional<bool> revenue,
                  std::vector<std::string> vendors = {}) {
  return Situation{commercial, revenue, sanctioned, std::move(vendors)};
}

TEST(ImageEnginesCatalog, LicenceVerdicts) {
  const Catalog& c = imageai::image_engines_catalog();
  const auto& kommunity = c.licences.at("flux-kommunity-1.0");
  const auto& noncommercial = c.licences.at("flux-non-commercial-2.1");
  const std::vector<std::string> kommunity_duties{"review_outputs", "ai_disclosure"};
  struct Case {
    const char* name;
    const imageai::Licence& licence;
    Situation situation;
    LicenceVerdict verdict;
  };
  const Case cases[] = {
      {"open licence, nothing answered", c.licences.at("apache-2.0"), {}, VerdictAllowed{}},
      {"duties copied", c.licences.at("qwen-research"), answers(std::nullopt, false, std::nullopt), VerdictAllowed{{"attribution"}}},
      {"sanctions first", kommunity, answers(std::nullopt, std::nullopt, std::nullopt, {"bfl"}), VerdictNeedsAnswer{"sanctioned"}},
      {"sanctioned", kommunity, answers(true, false, true, {"bfl"}), VerdictNotAllowed{"sanctions"}},
      {"revenue too high", kommunity, answers(false, true, false), VerdictNotAllowed{"revenue"}},
      {"vendor licence lifts the limit", kommunity, answers(false, true, false, {"bfl"}), VerdictAllowed{kommunity_duties}},
      {"revenue unanswered", kommunity, answers(false, true, std::nullopt), VerdictNeedsAnswer{"revenue"}},
      {"commercial unanswered", kommunity, answers(false, std::nullopt, true), VerdictNeedsAnswer{"commercial"}},
      {"under the limit", kommunity, answers(false, true, true), VerdictAllowed{kommunity_duties}},
      {"not commercial", noncommercial, answers(false, false, std::nullopt), VerdictAllowed{}},
      {"commercial refused", noncommercial, answers(false, true, true), VerdictNotAllowed{"commercial"}},
      {"another vendor's licence", noncommercial, answers(false, true, true, {"qwen"}), VerdictNotAllowed{"commercial"}},
  };
  for (const Case& k : cases) EXPECT_EQ(imageai::licence_verdict(k.licence, k.situation), k.verdict) << k.name;
  imageai::Licence odd = c.licences.at("mit");
  odd.use = "personal";
  EXPECT_EQ(imageai::licence_verdict(odd, {}), LicenceVerdict(VerdictNotAllowed{"unknown_licence"}));

  // Sets: a refusal beats a question, a question beats permission.
  const auto set_of = [](std::vector<std::string> models) { return imageai::ModelSet{"x", "", {}, std::move(models), {}, 0, {}, ""}; };
  EXPECT_EQ(imageai::licences_for_models(c, set_of({"ae", "flux3-klein-int8"}), {}), LicenceVerdict(VerdictNeedsAnswer{"sanctioned"}));
  EXPECT_EQ(imageai::licences_for_models(c, set_of({"ae", "birefnet"}), {}), LicenceVerdict(VerdictAllowed{}));
  EXPECT_EQ(imageai::licences_for_models(c, set_of({"flux3-klein-int8", "flux2-dev-fp8"}), answers(false, true, std::nullopt)),
            LicenceVerdict(VerdictNotAllowed{"commercial"}));
  EXPECT_EQ(imageai::licences_for_models(c, set_of({"flux3-klein-int8", "birefnet"}), answers(false, true, true)),
            LicenceVerdict(VerdictAllowed{kommunity_duties}));
  Catalog missing = c;
  missing.licences.erase("mit");
  EXPECT_EQ(imageai::licences_for_models(missing, set_of({"birefnet"}), {}), LicenceVerdict(VerdictNotAllowed{"unknown_licence"}));
  // The JSON form names the variant first.
  EXPECT_EQ(pjson::to_text(LicenceVerdict(VerdictNeedsAnswer{"sanctioned"})), R"({"verdict":"needs_answer","question":"sanctioned"})");
  EXPECT_EQ(pjson::to_text(LicenceVerdict(VerdictAllowed{})), R"({"verdict":"allowed","duties":[]})");
}

TEST(ImageEnginesCatalog, GpuAdvice) {
  const Catalog& c = imageai::image_engines_catalog();
  const std::string no_card = "کارت گرافیکی با دست‌کم ۶ گیگابایت حافظه پیدا نشد؛ ساخت تصویر روی این رایانه شدنی نیست و سرویس ابری پیشنهاد می‌شود.";
  const std::string ram16 = "حافظهٔ رایانه (16 گیگابایت) برای مدل‌های بزرگ‌تر کم است؛ یک طبقه پایین‌تر پیشنهاد شد.";
  const std::string old_driver = "درایور کارت گرافیک برای ComfyUI خیلی قدیمی است (دست‌کم ۵۶۰ لازم است)؛ اول درایور را به‌روز کنید.";
  const std::string update = "درایور کارت گرافیک قدیمی است؛ با به‌روز کردن آن (۵۸۰ یا تازه‌تر) نسخهٔ سریع‌تر ComfyUI نصب می‌شود.";
  const std::string experimental = "نسخهٔ ComfyUI این نوع کارت آزمایشی است؛ سرویس ابری مطمئن‌تر است.";
  struct Case {
    const char* name;
    imageai::MachineInfo machine;
    imageai::TierAdvice advice;
  };
  const Case cases[] = {
      {"no card", {"", "none", std::nullopt, std::nullopt, 0, 64}, {"t0", {no_card}, std::nullopt}},
      {"5.4 GB card", {"", "nvidia", 580, 8.6f, 5.4f, 64}, {"t0", {no_card}, std::nullopt}},
      {"5.6 GB NVIDIA", {"", "nvidia", 580, 8.6f, 5.6f, 16}, {"t1", {}, "nvidia"}},
      {"24 GB with 16 GB of memory", {"", "nvidia", 590, 8.9f, 24, 16}, {"t2", {ram16, ram16}, "nvidia"}},
      {"AMD 12 GB", {"", "amd", std::nullopt, std::nullopt, 12, 32}, {"t2", {experimental}, "amd"}},
      {"driver 570", {"", "nvidia", 570, 8.6f, 12, 32}, {"t2", {update}, "nvidia-cu126"}},
      {"older card", {"", "nvidia", 590, 6.1f, 12, 32}, {"t2", {}, "nvidia-cu126"}},
      {"driver 550", {"", "nvidia", 550, 8.6f, 12, 32}, {"t2", {old_driver}, std::nullopt}},
      {"unknown driver", {"", "nvidia", std::nullopt, 8.6f, 12, 32}, {"t2", {old_driver}, std::nullopt}},
      {"15.5 GB counts as 16", {"", "nvidia", 580, 8.6f, 15.5f, 32}, {"t3", {}, "nvidia"}},
  };
  for (const Case& k : cases) EXPECT_EQ(imageai::gpu_advice(c, k.machine), k.advice) << k.name;
}

}  // namespace
