/*
 * Checks the requirement rules twice over: against the shipped requirement document and against
 * small requirements made in the test. Most cases start from a snapshot of a strong PC, change one
 * or two readings and compare the whole verdict, including its parameters. The expected numbers
 * therefore come from the shipped document and must change together with it. The last tests fix
 * how strictly the JSON is read and how a verdict is written.
 */
#include "capability/requirements.hpp"

#include <gtest/gtest.h>

#include "json/engine.hpp"

namespace capability {
namespace {

using Params = std::map<std::string, std::string>;

// A PC that meets every shipped need except the model providers and the web view.
MachineSnapshot strong_pc() {
  // The build number is left unset, which the shipped needs allow and the build number test relies
  // on.
  MachineSnapshot s;
  s.cpu_cores = 16;
  s.ram_total_mb = 32768;
  s.disk_free_mb = 100000;
  s.directml = true;
  s.gpus = {GpuInfo{"NVIDIA GeForce RTX 4090", GpuVendor::Nvidia, 24564, 20000, "560.94", "8.9"}};
  s.webview2 = "2.44.0";
  s.engines["lumara"] = EngineReady{"3.2.1"};
  // Only one of the two providers that llm accepts is reachable, and that is enough for it.
  s.providers["llm_local"] = ProviderReachable{};
  return s;
}

// Reads the shipped document anew on each call. An unknown feature name is recorded as a test
// failure and gives an empty verdict, so a misspelt name cannot pass unnoticed.
Verdict verdict_of(const MachineSnapshot& s, std::string_view feature) {
  for (const auto& r : load_requirements())
    if (r.feature == feature) return evaluate_requirement(s, r);
  ADD_FAILURE() << "no feature " << feature;
  return {};
}

// Leaving out the reason and the parameters gives the form of an Available verdict.
Verdict v(std::string feature, VerdictStatus status, std::optional<std::string> reason = std::nullopt, Params p = {}) {
  return Verdict{std::move(feature), status, std::move(reason), std::move(p)};
}

TEST(Requirements, TheShippedDocumentLoadsInOrder) {
  const auto list = load_requirements();
  std::vector<std::string> features;
  for (const auto& r : list) features.push_back(r.feature);
  // The order is compared as well, because verdicts come out in the order of the document.
  EXPECT_EQ(features, (std::vector<std::string>{"app", "direct_post", "render_psd", "background_removal", "local_vision",
                                                "documents", "llm", "ai_image"}));
  EXPECT_FALSE(list[0].min.os_build);  // this system has no build number to ask for
  EXPECT_TRUE(list[0].min.webview2);
}

TEST(Requirements, AStrongPcHasEveryBuiltFeature) {
  const auto verdicts = evaluate_requirements(strong_pc(), load_requirements());
  // Stops here on another count, since the loop below would pass on an empty list.
  ASSERT_EQ(verdicts.size(), 8u);
  for (const auto& verdict : verdicts) {
    SCOPED_TRACE(verdict.feature);
    // This feature is marked as not built, so its needs are not looked at and even a strong PC
    // gets "feature.not_ready".
    if (verdict.feature == "documents") {
      EXPECT_EQ(verdict, v("documents", VerdictStatus::Unavailable, "feature.not_ready"));
    } else {
      EXPECT_EQ(verdict, v(verdict.feature, VerdictStatus::Available));
    }
  }
}

TEST(Requirements, VerdictsOfTheShippedNeeds) {
  struct Case {
    const char* what;
    std::string_view feature;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the
    // snapshot to change as its argument.
    void (*change)(MachineSnapshot&);
    Verdict want;
  };
  using S = VerdictStatus;
  // In the first case 8192 MB equals the minimum and passes, but it is below the recommended
  // 16384, so the verdict is slow. In the second, memory and disk both fall short and only memory
  // is reported, being checked first. With unknown free memory an 8192 MB card passes the minimum
  // of 6144 and is not called busy, so the recommended 16384 decides.
  const Case cases[] = {
      {"ram equal to the need passes, below the recommended is slow", "app",
       [](MachineSnapshot& s) { s.ram_total_mb = 8192; },
       v("app", S::Slow, "ram.below_recommended", {{"have_mb", "8192"}, {"need_mb", "16384"}})},
      {"short of ram and disk reports ram only", "app",
       [](MachineSnapshot& s) { s.ram_total_mb = 4096; s.disk_free_mb = 10; },
       v("app", S::Unavailable, "ram.insufficient", {{"have_mb", "4096"}, {"need_mb", "8192"}})},
      {"too few threads", "app", [](MachineSnapshot& s) { s.cpu_cores = 2; },
       v("app", S::Unavailable, "cpu.insufficient", {{"have", "2"}, {"need", "4"}})},
      {"unknown free disk", "background_removal", [](MachineSnapshot& s) { s.disk_free_mb.reset(); },
       v("background_removal", S::Unavailable, "disk.insufficient", {{"have_mb", ""}, {"need_mb", "400"}})},
      {"no web view", "app", [](MachineSnapshot& s) { s.webview2.reset(); },
       v("app", S::Unavailable, "webview2.missing")},
      {"photo engine of another version", "render_psd",
       [](MachineSnapshot& s) { s.engines["lumara"] = EngineWrongVersion{"3.0.0", "3.2.1"}; },
       v("render_psd", S::Unavailable, "engine.version_mismatch", {{"engine", "lumara"}, {"found", "3.0.0"}, {"pinned", "3.2.1"}})},
      {"photo engine not put in", "render_psd", [](MachineSnapshot& s) { s.engines.clear(); },
       v("render_psd", S::Unavailable, "engine.missing", {{"engine", "lumara"}})},
      {"photo engine missing", "render_psd", [](MachineSnapshot& s) { s.engines["lumara"] = EngineMissing{}; },
       v("render_psd", S::Unavailable, "engine.missing", {{"engine", "lumara"}})},
      {"no provider at all", "llm", [](MachineSnapshot& s) { s.providers.clear(); },
       v("llm", S::Unavailable, "provider.unreachable", {{"provider", "llm_local,llm_gateway"}})},
      {"one provider of the two", "llm",
       [](MachineSnapshot& s) { s.providers["llm_local"] = ProviderUnreachable{}; s.providers["llm_gateway"] = ProviderReachable{}; },
       v("llm", S::Available)},
      {"small NVIDIA card beside a big AMD one", "ai_image",
       [](MachineSnapshot& s) {
         // The 24576 MB of the AMD card must not count. The NVIDIA card alone is measured, and
         // 4096 is less than 6144.
         s.gpus = {GpuInfo{"AMD", GpuVendor::Amd, 24576, {}, {}, {}}, GpuInfo{"N", GpuVendor::Nvidia, 4096, 4000, {}, {}}};
       },
       v("ai_image", S::Unavailable, "gpu.insufficient", {{"have_mb", "4096"}, {"need_mb", "6144"}})},
      {"no adapter", "ai_image", [](MachineSnapshot& s) { s.gpus.clear(); },
       v("ai_image", S::Unavailable, "gpu.insufficient", {{"have_mb", "0"}, {"need_mb", "6144"}})},
      {"card busy", "ai_image", [](MachineSnapshot& s) { s.gpus = {GpuInfo{"N", GpuVendor::Nvidia, 8192, 4000, {}, {}}}; },
       v("ai_image", S::Busy, "gpu.busy", {{"free_mb", "4000"}, {"need_mb", "6144"}})},
      {"free memory unknown", "ai_image", [](MachineSnapshot& s) { s.gpus = {GpuInfo{"N", GpuVendor::Nvidia, 8192, {}, {}, {}}}; },
       v("ai_image", S::Slow, "gpu.below_recommended", {{"have_mb", "8192"}, {"need_mb", "16384"}})},
      {"equal cards: the later one's free memory decides", "ai_image",
       [](MachineSnapshot& s) {
         // Both cards have 16384 MB, so the later one is chosen. Its 100 MB free is below 6144 and
         // gives busy, although the first card has 16000 free.
         s.gpus = {GpuInfo{"A", GpuVendor::Nvidia, 16384, 16000, {}, {}}, GpuInfo{"B", GpuVendor::Nvidia, 16384, 100, {}, {}}};
       },
       v("ai_image", S::Busy, "gpu.busy", {{"free_mb", "100"}, {"need_mb", "6144"}})},
      {"no hardware Vulkan driver", "local_vision", [](MachineSnapshot& s) { s.directml = false; },
       v("local_vision", S::Slow, "gpu.cpu_only")},
      {"a driver but no adapter", "local_vision", [](MachineSnapshot& s) { s.gpus.clear(); },
       v("local_vision", S::Slow, "gpu.cpu_only")},
      {"short in both blocks reports the minimum", "local_vision", [](MachineSnapshot& s) { s.ram_total_mb = 4000; },
       v("local_vision", S::Unavailable, "ram.insufficient", {{"have_mb", "4000"}, {"need_mb", "8192"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh snapshot, so a change does not carry over into the next one.
    MachineSnapshot s = strong_pc();
    c.change(s);
    EXPECT_EQ(verdict_of(s, c.feature), c.want);
  }
}

TEST(Requirements, BuildNumberNeedsFailWhenTheBuildIsUnknown) {
  Requirement r{"x", true, {}, {}};
  // The snapshot has no build number, so the need fails with an empty "have" value.
  r.min.os_build = 19044;
  EXPECT_EQ(evaluate_requirement(strong_pc(), r),
            v("x", VerdictStatus::Unavailable, "os.too_old", {{"have", ""}, {"need", "19044"}}));
  MachineSnapshot s = strong_pc();
  // 19045 is at least 19044, so the same requirement now passes.
  s.os_build = 19045;
  EXPECT_EQ(evaluate_requirement(s, r), v("x", VerdictStatus::Available));
  // Each provider in this list must be reachable, unlike in providers_any. This one is not in the
  // snapshot at all, which counts as unreachable.
  r.min.providers = {"comfyui"};
  EXPECT_EQ(evaluate_requirement(s, r), v("x", VerdictStatus::Unavailable, "provider.unreachable", {{"provider", "comfyui"}}));
}

TEST(Requirements, StrictReading) {
  // In order: an unknown need, a need given twice, no recommended block, null for a yes-or-no
  // need, a fraction, a number out of range, an extra member and text after the end. 4294967296 is
  // 2^32, one more than an unsigned 32-bit number can hold.
  const std::string_view bad[] = {
      R"([{"feature": "a", "built": true, "min": {"ram": 1}, "recommended": {}}])",
      R"([{"feature": "a", "built": true, "min": {"cores": 1, "cores": 2}, "recommended": {}}])",
      R"([{"feature": "a", "built": true, "min": {}}])",
      R"([{"feature": "a", "built": true, "min": {"webview2": null}, "recommended": {}}])",
      R"([{"feature": "a", "built": true, "min": {"cores": 1.5}, "recommended": {}}])",
      R"([{"feature": "a", "built": true, "min": {"os_build": 4294967296}, "recommended": {}}])",
      R"([{"feature": "a", "built": true, "min": {}, "recommended": {}, "extra": 1}])",
      R"([] x)",
  };
  for (auto text : bad) {
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(parse_requirements(text));
  }
  // Null is allowed for a need that may be absent. An object may also be written as an array,
  // whose values go to the members in their declared order: [4, null, 8] gives os_build 4, no
  // cores and ram_mb 8.
  auto read = parse_requirements(R"([{"feature": "a", "built": true, "min": {"ram_mb": null}, "recommended": [4, null, 8]},
                                     ["b", false, {}, {}]])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE((*read)[0].min.ram_mb);
  EXPECT_FALSE((*read)[0].recommended.cores);
  EXPECT_EQ((*read)[0].recommended.ram_mb, 8u);
  EXPECT_EQ((*read)[0].recommended.os_build, 4u);
  // The whole second requirement is an array, so its first value is the feature name.
  EXPECT_EQ((*read)[1].feature, "b");
}

TEST(Requirements, VerdictJson) {
  // The parameters are given with need_mb first but written with free_mb first, because the map
  // sorts them by name.
  EXPECT_EQ(pjson::to_text(v("ai_image", VerdictStatus::Busy, "gpu.busy", {{"need_mb", "6144"}, {"free_mb", "1"}})),
            R"({"feature":"ai_image","status":"busy","reason":"gpu.busy","params":{"free_mb":"1","need_mb":"6144"}})");
  // An absent reason is written as null and empty parameters as {}, so both members are present in
  // an Available verdict too.
  EXPECT_EQ(pjson::to_text(v("app", VerdictStatus::Available)),
            R"({"feature":"app","status":"available","reason":null,"params":{}})");
}

}  // namespace
}  // namespace capability
