// The photo studio's first attempt: a colour-backdrop `make_photo_attempt` of a 4000 × 3000 JPEG on
// an engine that answers a prepared cut-out at once, against the same import, colour backdrop,
// compose and logo calls made directly (the floor: one decode of each picture, one compose, one
// encode). Each run's project folder is removed outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_photo.hpp"
#include "bench_run.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/photo/photo_pipeline.hpp"
#include "context/photo/photo_steps.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "media/compose.hpp"
#include "media/grant.hpp"
#include "testing/fake_image_engines.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/selected_brand.hpp"

namespace fs = std::filesystem;

namespace {

// Both benchmarks pass this same scope, so the logo step looks up the same brand in each.
constexpr std::string_view kScope = "bench/scope";

// An engine of this PC whose cut-out is ready before it is asked.
class PreparedCutout final : public imageai::ImageEngine {
 public:
  // Takes over the finished PNG. cut_out returns a copy of it on each call and ignores the photo
  // and the consent, so the cut-out step costs the attempt no more than a string copy.
  explicit PreparedCutout(std::string png) : png_(std::move(png)) {}
  std::string name() const override { return "prepared"; }
  bool is_remote() const override { return false; }
  imageai::TaskEngine describe_task(imageai::ImageTask) const override { return {"prepared", false}; }
  imageai::ImageAiResult<imageai::EngineCapabilities> capabilities() override {
    return imageai::EngineCapabilities{"prepared", "this_pc", true, false, imageai::EditKind::None, {}};
  }
  imageai::ImageAiResult<std::string> cut_out(std::string_view, const std::optional<imageai::PhotoConsent>&) override {
    return png_;
  }
  // This task and the three below always answer Failed. A colour backdrop needs none of them, and
  // an attempt that came to depend on one would get an error here and not a made-up picture.
  imageai::ImageAiResult<std::string> generate(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t) override {
    return core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Failed));
  }
  imageai::ImageAiResult<std::string> edit(const imageai::EditRequest&, const std::optional<imageai::PhotoConsent>&) override {
    return core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Failed));
  }
  imageai::ImageAiResult<std::string> outpaint(const imageai::OutpaintRequest&) override {
    return core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Failed));
  }
  imageai::ImageAiResult<std::string> upscale(std::string_view) override {
    return core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Failed));
  }

 private:
  std::string png_;
};

// `photos` is initialised from `dir`, so `dir` has to be declared before it.
struct Studio {
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  fs::path photos = dir.path() / "photos";
  std::string cutout;
  test::FakeImageEngines engines;
  Studio() {
    ws = std::make_shared<workspace::Workspace>(workspace::Workspace::open(dir.path() / "ws").value());
    fs::create_directories(photos);
    std::ofstream(photos / "product.jpg", std::ios::binary) << media::encode_jpeg(bench::photo(bench::sized(4000U, 400U), bench::sized(3000U, 300U)), 90).value();
    (void)workspace::insert_allowed_folder(*ws, photos.string(), "photos");
    media::Image cut(1600, 1200, 4);
    // Alpha is 255 for x 301 to 1299 and y 201 to 1099: 999 × 899 = 898,101 of 1,920,000 pixels,
    // about 47%, are subject.
    for (std::uint32_t y = 0; y < 1200; ++y)
      for (std::uint32_t x = 0; x < 1600; ++x) {
        std::uint8_t* p = cut.at(x, y);
        // The cast keeps the low eight bits, so the ramp starts again every 256 pixels: x = 300
        // gives 44. The subject therefore has changing colours for the PNG and JPEG coders to work
        // on.
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = 90;
        p[3] = (x > 300 && x < 1300 && y > 200 && y < 1100) ? 255 : 0;
      }
    cutout = media::encode_png(cut).value();
  }
  // Errors are ignored on purpose of the error code: a folder that cannot be opened gives an end
  // iterator and the loop does nothing. It removes every project, so call it only between
  // attempts.
  void clear_projects() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ws->projects_dir(), ec)) fs::remove_all(entry.path(), ec);
  }
};

// The function can share its name with the namespace, because a name before `::` is looked up
// among namespaces and types only. `studio::kPhotoImportLimit` still resolves.
Studio& studio() {
  static Studio s;
  return s;
}

void attempt_baseline(benchmark::State& st) {
  Studio& s = studio();
  // The folder is granted once, before the loop, so the baseline does not pay for the permission
  // look-up in each run.
  const auto allowed = workspace::list_allowed_folders(*s.ws).value();
  const auto granted = media::grant_folder(s.photos, allowed).value();
  for (auto _ : st) {
    // A fresh id gives each run its own folder, so no run meets the files of another.
    const fs::path project = s.ws->projects_dir() / core::uuid_v4();
    auto input = media::import_granted_image(granted, "product.jpg", project / "inputs", studio::kPhotoImportLimit);
    // The cut-out and the backdrop are both written into `work`, so the folder is made first.
    fs::create_directories(project / "work");
    studio::write_whole_file(project / "work" / "cutout.png", s.cutout);
    // The same 1080 × 1350 as the compose target below.
    media::Image colour(1080, 1350, 3);
    studio::write_whole_file(project / "work" / "backdrop.png", media::encode_png(colour).value());
    // Compose takes paths and reads both pictures back from disk, so the two writes above have to
    // be finished first.
    auto out = media::compose_subject(project / "work" / "backdrop.png", project / "work" / "cutout.png", 1080, 1350,
                                      project / "outputs", studio::kComposeQuality, studio::first_attempt_placement());
    // This check also guards the `*out` passed to the logo step.
    if (!input || !out) {
      st.SkipWithError("the direct calls failed");
      return;
    }
    auto stamped = studio::stamp_brand_logo(*s.ws, kScope, *out, false);
    benchmark::DoNotOptimize(stamped);
    // Removing the project is not part of an attempt, so the clock stops for it. Doing it after
    // every run keeps the disk use level however many iterations are made.
    st.PauseTiming();
    s.clear_projects();
    st.ResumeTiming();
  }
}

void attempt_ours(benchmark::State& st) {
  Studio& s = studio();
  // The engine and the request are built once and reused; only the call in the loop is timed.
  PreparedCutout engine(s.cutout);
  const studio::PhotoRequest request{s.photos.string(), "product.jpg", "instagram", "post",
                                     studio::BackdropColor{"#000000"}, std::nullopt, false, std::nullopt};
  for (auto _ : st) {
    auto out = studio::make_backdrop_picture(*s.ws, kScope, engine, s.engines, request, true);
    if (!out) {
      st.SkipWithError("the attempt failed");
      return;
    }
    benchmark::DoNotOptimize(out);
    // Paused in the same place as in the baseline, so both times carry the same cost of stopping
    // and starting the clock.
    st.PauseTiming();
    s.clear_projects();
    st.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(attempt_baseline)->Name("colour_attempt_4000x3000/baseline_direct_calls")->Unit(benchmark::kMillisecond);
BENCHMARK(attempt_ours)->Name("colour_attempt_4000x3000/ours")->Unit(benchmark::kMillisecond);
