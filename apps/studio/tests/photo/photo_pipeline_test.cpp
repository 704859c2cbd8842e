// The photo work on scripted engines and a granted temporary folder: first attempts, carousels and
// remakes, their files, rows and progress events, and the shared steps (records, colours, the
// harmonize prompt and base, marks, paths, sessions and exports).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "context/photo/photo_pipeline.hpp"
#include "context/photo/photo_steps.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "records/photo.hpp"
#include "testing/fake_image_engine.hpp"
#include "testing/fake_image_engines.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/photo.hpp"
#include "workspace/selected_brand.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Answer = ::test::FakeImageEngine::Answer;

constexpr std::string_view kScope = "t1/b1";

std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t shade, bool alpha_subject = false) {
  media::Image img(w, h, alpha_subject ? 4 : 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = shade;
      if (alpha_subject) p[3] = (x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4) ? 255 : 0;
    }
  return media::encode_png(img).value();
}
std::string cutout_png() { return png_of(64, 64, 90, true); }

std::string read(const fs::path& p) { return read_whole_file(p).value_or(""); }

// An engine that keeps the edit requests it was given and answers from a scripted fake.
class EditRecorder final : public imageai::ImageEngine {
 public:
  explicit EditRecorder(std::shared_ptr<::test::FakeImageEngine> inner) : inner_(std::move(inner)) {}
  std::vector<imageai::EditRequest> edits;
  std::string name() const override { return inner_->name(); }
  bool is_remote() const override { return inner_->is_remote(); }
  imageai::TaskEngine describe_task(imageai::ImageTask t) const override { return inner_->describe_task(t); }
  imageai::ImageAiResult<imageai::EngineCapabilities> capabilities() override { return inner_->capabilities(); }
  Answer cut_out(std::string_view p, const std::optional<imageai::PhotoConsent>& c) override { return inner_->cut_out(p, c); }
  Answer generate(std::string_view p, std::uint64_t s, std::uint32_t w, std::uint32_t h) override {
    return inner_->generate(p, s, w, h);
  }
  Answer edit(const imageai::EditRequest& r, const std::optional<imageai::PhotoConsent>& c) override {
    edits.push_back(r);
    return inner_->edit(r, c);
  }
  Answer outpaint(const imageai::OutpaintRequest& r) override { return inner_->outpaint(r); }
  Answer upscale(std::string_view p) override { return inner_->upscale(p); }

 private:
  std::shared_ptr<::test::FakeImageEngine> inner_;
};

Remake remake_of(std::string session, std::uint32_t from, RemakeKind kind) {
  Remake r;
  r.session_id = std::move(session);
  r.from = from;
  r.kind = kind;
  return r;
}

class PhotoPipeline : public ::testing::Test {
 protected:
  PhotoPipeline() {
    ws = std::make_shared<workspace::Workspace>(workspace::Workspace::open(dir.path() / "ws").value());
    photos = dir.path() / "photos";
    fs::create_directories(photos / "shop");
    EXPECT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "photos"));
    put("shop/bag.jpg", 800, 600, 10);
    engines.target.model = "sdxl";
  }
  void put(const std::string& rel, std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    media::Image img(w, h, 3);
    for (std::uint32_t y = 0; y < 8 && y < h; ++y)
      for (std::uint32_t x = 0; x < 8 && x < w; ++x) img.at(x, y)[0] = shade;
    std::ofstream(photos / rel, std::ios::binary) << media::encode_jpeg(img, 80).value();
  }
  PhotoRequest colour_request(std::string rel = "shop/bag.jpg") {
    return PhotoRequest{photos.string(), std::move(rel), "instagram", "post", BackdropColor{"#6b3fa0"},
                        std::nullopt, false, std::nullopt};
  }
  PhotoWork work(imageai::ImageEngine& e, const ProgressSink* progress = nullptr) {
    return PhotoWork{*ws, kScope, e, engines, progress};
  }
  core::Result<PhotoOutcome, CommandError> attempt(const PhotoRequest& r, imageai::ImageEngine* e = nullptr) {
    if (e == nullptr) engine->script_cut_out(Answer(cutout_png()));
    return make_photo_attempt(work(e ? *e : *engine), r, true);
  }
  std::vector<workspace::PhotoAttempt> attempts_of(const std::string& session) {
    return workspace::list_photo_attempts(*ws, kScope, session).value();
  }
  fs::path project_of(const PhotoOutcome& o) { return ws->projects_dir() / o.project_id; }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app.events_snapshot())
      if (name == events::photo_studio_progress.name) out.push_back(payload["state"].get<std::string>());
    return out;
  }

  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  fs::path photos;
  std::shared_ptr<::test::FakeImageEngine> engine = std::make_shared<::test::FakeImageEngine>("fake-engine");
  ::test::FakeImageEngines engines;
  test::FakeApp app;
};

// ---- records ----

TEST(PhotoRecords, ReadingAndRefusals) {
  const auto request = pjson::from_value<PhotoRequest>(
      json{{"folder", "/p"}, {"rel_path", "a.jpg"}, {"network", "instagram"}, {"format", "post"},
           {"backdrop", {{"kind", "color"}, {"color", "#ffffff"}, {"other", 1}}}, {"consent_sha256", nullptr}});
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(request->consent);
  EXPECT_EQ(request->consent_sha256, std::nullopt);
  EXPECT_EQ(request->backdrop, Backdrop(BackdropColor{"#ffffff"}));

  const auto seeded = pjson::from_value<Backdrop>(json{{"kind", "generate"}, {"prompt", "p"}, {"seed", 18446744073709551615ULL}});
  ASSERT_TRUE(seeded.has_value());
  EXPECT_EQ(std::get<BackdropGenerate>(*seeded).seed, std::numeric_limits<std::uint64_t>::max());

  for (const json& bad : {json{{"color", "#fff"}}, json{{"kind", "Color"}, {"color", "#ffffff"}}, json{{"kind", 3}},
                          json{{"kind", "generate"}}, json{{"kind", "generate"}, {"prompt", "p"}, {"seed", -1}},
                          json(nullptr), json::array()})
    EXPECT_FALSE(pjson::from_value<Backdrop>(bad).has_value()) << bad.dump();

  EXPECT_TRUE(pjson::from_value<media::Placement>(json{{"x", 1}, {"scale", 1}}).has_value());
  EXPECT_FALSE(pjson::from_value<media::Placement>(json{{"x", 0.5}, {"scale", 1}, {"y", 0}}).has_value())
      << "a key the placement does not know is refused";
  // The array form: `lift` may be left off when the array ends after `x`, so a one-element array
  // first misses `scale`.
  EXPECT_EQ(pjson::from_text<media::Placement>("[0.5]").error().text(),
            "invalid length 2, expected struct Placement with 4 elements at line 1 column 5");
  EXPECT_EQ(pjson::from_text<media::Placement>("[0.5,null,1.0]").value(), (media::Placement{0.5F, std::nullopt, 1.0F, false}));
  EXPECT_EQ(pjson::from_text<media::Placement>("[0.5,0.1,1.2,true]").value(), (media::Placement{0.5F, 0.1F, 1.2F, true}));

  const auto remake = pjson::from_value<Remake>(json{{"session_id", "s"}, {"from", 1}, {"kind", "recut"}}).value();
  EXPECT_FLOAT_EQ(remake.strength, 0.85F);
  EXPECT_TRUE(remake.diagnosis.is_null());
  EXPECT_FALSE(pjson::from_value<Remake>(json{{"session_id", "s"}, {"from", 1}, {"kind", "Recut"}}).has_value());

  EXPECT_FALSE(pjson::from_value<Remake>(json{{"session_id", "s"}, {"from", 1}, {"kind", "recompose"},
                                               {"placement", {{"x", 0.5}, {"scale", 1}, {"z", 1}}}})
                   .has_value())
      << "a remake's placement refuses keys it does not know";

  workspace::PhotoAttempt stored;
  stored.n = 2;
  stored.parent = 1;
  stored.kind = "regenerate";
  stored.seed = stored_seed(std::numeric_limits<std::uint64_t>::max());
  stored.placement = json{{"x", 0.5}};
  stored.marks = json::array();
  AttemptView view = attempt_view_of(stored);
  view.path = "/p/out.jpg";
  view.width = 10;
  EXPECT_EQ(pjson::to_text(view),
            R"({"n":2,"parent":1,"kind":"regenerate","provider":"","model":"","place":"","workflow":"",)"
            R"("prompt_user":"","prompt_model":"","seed":18446744073709551615,"cutout_rel":"","backdrop_rel":"",)"
            R"("placement":{"x":0.5},"marks":[],"diagnosis":null,"output_rel":"","sha256":"","outcome":"",)"
            R"("feedback":"","created_at":0,"path":"/p/out.jpg","width":10,"height":null})");

  PhotoProgress step{"j1", "cutout", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(pjson::to_text(step),
            R"({"job_id":"j1","state":"cutout","slide":null,"slides":null,"result":null,"error":null,"prompt":null})");
  PhotoProgress failed{"j1", "failed", std::nullopt, std::nullopt, std::nullopt, ipc::IpcError::PhotoBusy, std::nullopt};
  EXPECT_EQ(pjson::to_value(failed)["error"], (json{{"code", "photo.busy"}, {"params", json::object()}}));
}

// ---- shared steps ----

TEST(PhotoSteps, ColoursPromptsPathsAndSeeds) {
  EXPECT_EQ(parse_color_hex7("#6b3fa0"), (media::Rgb{0x6b, 0x3f, 0xa0}));
  EXPECT_EQ(parse_color_hex7("#6B3FA0"), (media::Rgb{0x6b, 0x3f, 0xa0}));
  for (const char* bad : {"6b3fa0", "#6b3fa", "#6b3fa00", "#6b3fg0", "", "#+1+2+3"})
    EXPECT_EQ(parse_color_hex7(bad), std::nullopt) << bad;

  EXPECT_EQ(core::scalar_count(kHarmonizeInstruction), 371u);
  EXPECT_EQ(harmonize_prompt("  \t "), kHarmonizeInstruction);
  const std::string long_note = harmonize_prompt(std::string(2000, 'n'));
  EXPECT_EQ(core::scalar_count(long_note), 1200u);
  EXPECT_NE(long_note.find(" The owner adds: nnn"), std::string::npos);
  EXPECT_EQ(core::scalar_count(harmonize_prompt(std::string(900, 'x') + "ی")), 1200u) << "characters, not bytes";

  EXPECT_EQ(relative_path_text("/w/p", "/w/p/work/a/cutout.png"), "work/a/cutout.png");
  EXPECT_EQ(relative_path_text("/w/p", "/elsewhere/x.png"), "/elsewhere/x.png");

  for (int i = 0; i < 20; ++i) EXPECT_LT(random_backdrop_seed(), std::uint64_t{1} << 52);
  const std::uint64_t big = (std::uint64_t{1} << 63) + 5;
  EXPECT_EQ(read_seed(stored_seed(big)), big);

  EXPECT_EQ(read_stored_placement(json(nullptr)), first_attempt_placement());
  EXPECT_EQ(read_stored_placement(json{{"x", 0.2}, {"lift", nullptr}, {"scale", 0.5}, {"shadow", true}}),
            (media::Placement{0.2F, std::nullopt, 0.5F, true}));
}

TEST(PhotoSteps, HarmonizeBaseWalksDownHarmonizedParents) {
  std::vector<workspace::PhotoAttempt> a(4);
  a[0].n = 1, a[0].kind = "color";
  a[1].n = 2, a[1].kind = "harmonize", a[1].parent = 1;
  a[2].n = 3, a[2].kind = "harmonize", a[2].parent = 2;
  a[3].n = 4, a[3].kind = "harmonize", a[3].parent = 9;
  EXPECT_EQ(harmonize_base_attempt(a, a[2]).n, 1u);
  EXPECT_EQ(harmonize_base_attempt(a, a[0]).n, 1u);
  EXPECT_EQ(harmonize_base_attempt(a, a[3]).n, 4u) << "a parent no attempt has stops the walk";
}

TEST(PhotoSteps, MarksMappedFromTheCanvasIntoThePictureItIsCutFrom) {
  // The canvas shows the centred window of its shape inside the picture, as the composer crops.
  struct Case {
    const char* what;
    std::uint32_t picture_w, picture_h, canvas_w, canvas_h;
    media::RectMark rect, expected;
  };
  const Case cases[] = {
      {"a square canvas in a wide picture is its middle", 2000, 1000, 1000, 1000, {0, 0, 1, 1, "n"},
       {0.25F, 0, 0.5F, 1, "n"}},
      {"a square canvas in a tall picture", 1000, 2000, 500, 500, {0.5F, 0.5F, 0.5F, 0.5F, ""},
       {0.5F, 0.5F, 0.5F, 0.25F, ""}},
      {"the same shape leaves the mark as it is", 2160, 2700, 1080, 1350, {0.1F, 0.2F, 0.3F, 0.4F, ""},
       {0.1F, 0.2F, 0.3F, 0.4F, ""}},
      {"a mark outside the canvas stays outside the window", 2000, 1000, 1000, 1000, {-1, 1.5F, 0.2F, 0.2F, ""},
       {-0.25F, 1.5F, 0.1F, 0.2F, ""}},
      {"a picture of width 0 counts as 1: its window is one pixel", 0, 100, 100, 100, {0.5F, 0.5F, 1, 1, ""},
       {0.5F, 0.505F, 1, 0.01F, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = std::get<media::RectMark>(
        map_mark_into_picture(c.rect, c.picture_w, c.picture_h, c.canvas_w, c.canvas_h));
    EXPECT_NEAR(got.x, c.expected.x, 1e-6);
    EXPECT_NEAR(got.y, c.expected.y, 1e-6);
    EXPECT_NEAR(got.w, c.expected.w, 1e-6);
    EXPECT_NEAR(got.h, c.expected.h, 1e-6);
    EXPECT_EQ(got.note, c.expected.note);
  }

  // Pins and brushes move their points the same way; their size follows the window's width.
  const auto pin = std::get<media::PinMark>(map_mark_into_picture(media::PinMark{0.5F, 0.5F, 0.1F, "p"}, 2000, 1000, 1000, 1000));
  EXPECT_FLOAT_EQ(pin.x, 0.5F);
  EXPECT_FLOAT_EQ(pin.y, 0.5F);
  EXPECT_FLOAT_EQ(pin.size, 0.05F);
  EXPECT_EQ(pin.note, "p");
  const auto brush = std::get<media::BrushMark>(
      map_mark_into_picture(media::BrushMark{{{0, 0}, {1, 0.5F}, {0.5F, 1}}, 0.2F, "b"}, 2000, 1000, 1000, 1000));
  ASSERT_EQ(brush.points.size(), 3u);
  EXPECT_FLOAT_EQ(brush.points[0][0], 0.25F);
  EXPECT_FLOAT_EQ(brush.points[1][0], 0.75F);
  EXPECT_FLOAT_EQ(brush.points[1][1], 0.5F);
  EXPECT_FLOAT_EQ(brush.points[2][0], 0.5F);
  EXPECT_FLOAT_EQ(brush.points[2][1], 1.0F);
  EXPECT_FLOAT_EQ(brush.size, 0.1F);
  EXPECT_EQ(brush.note, "b");
}

// ---- first attempts ----

TEST_F(PhotoPipeline, AColourAttemptLeavesItsFilesRowsAndSteps) {
  ProgressSink sink{&app, "job-1"};
  engine->script_cut_out(Answer(cutout_png()));
  auto outcome = run_photo_attempt(*ws, kScope, *engine, engines, colour_request(), sink);
  ASSERT_TRUE(outcome.has_value()) << ipc::ipc_error_code(outcome.error());
  EXPECT_EQ(outcome->attempt, 1u);
  EXPECT_EQ(outcome->output.width, 1080u);
  EXPECT_EQ(outcome->output.height, 1350u);
  const fs::path project = project_of(*outcome);
  EXPECT_TRUE(fs::is_regular_file(project / "work" / "cutout.png"));
  EXPECT_TRUE(fs::is_regular_file(project / "work" / "backdrop.png"));
  EXPECT_EQ(outcome->output.path.parent_path(), project / "outputs");

  const auto session = workspace::get_photo_session(*ws, kScope, outcome->session_id).value().value();
  EXPECT_EQ(session.input_rel, "inputs/" + outcome->input.sha256 + ".jpg");
  const auto rows = attempts_of(outcome->session_id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "color");
  EXPECT_EQ(rows[0].seed, std::nullopt);
  EXPECT_EQ(rows[0].model, "");
  EXPECT_EQ(rows[0].prompt_user, "#6b3fa0");
  EXPECT_EQ(rows[0].prompt_model, "#6b3fa0");
  EXPECT_EQ(rows[0].provider, "fake-engine");
  EXPECT_EQ(rows[0].place, "this_pc");
  EXPECT_EQ(rows[0].cutout_rel, "work/cutout.png");
  EXPECT_EQ(rows[0].placement, (json{{"x", 0.5}, {"lift", nullptr}, {"scale", 1.0}, {"shadow", false}}));
  EXPECT_EQ(rows[0].marks, json::array());
  EXPECT_EQ(rows[0].outcome, "pending");
  EXPECT_EQ(rows[0].sha256, core::sha256_hex(read(outcome->output.path)));

  EXPECT_EQ(states(), (std::vector<std::string>{"cutout", "backdrop", "compose"}));
  const json first = app.events_snapshot().front().second;
  EXPECT_EQ(first["job_id"], "job-1");
  EXPECT_TRUE(first["slide"].is_null() && first["slides"].is_null() && first["result"].is_null());
}

TEST_F(PhotoPipeline, AGeneratedBackdropKeepsItsSeedAndReusesTheCache) {
  const std::uint64_t seed = (std::uint64_t{1} << 63) + 77;
  PhotoRequest r = colour_request();
  r.backdrop = BackdropGenerate{"  a wooden table  ", seed};
  engine->script_generate(Answer(png_of(1080, 1350, 200)));
  auto first = attempt(r);
  ASSERT_TRUE(first.has_value()) << ipc::ipc_error_code(first.error());
  auto second = attempt(r);
  ASSERT_TRUE(second.has_value()) << ipc::ipc_error_code(second.error());
  EXPECT_EQ(engine->count("generate"), 1u) << "the same request and seed come from the cache";

  const auto row = attempts_of(first->session_id).at(0);
  EXPECT_EQ(row.kind, "generate");
  EXPECT_EQ(row.model, "sdxl");
  EXPECT_EQ(row.prompt_model, "a wooden table");
  const auto view = read_photo_session(*ws, kScope, first->session_id).value();
  EXPECT_EQ(view.attempts.at(0).seed, seed) << "the seed is read back unsigned";
  EXPECT_EQ(view.attempts.at(0).width, 1080u);
  EXPECT_EQ(pjson::to_value(view.attempts.at(0))["seed"], json(seed));

  PhotoRequest unseeded = r;
  unseeded.backdrop = BackdropGenerate{"a stone floor", std::nullopt};
  engine->script_generate(Answer(png_of(1080, 1350, 150)));
  auto random = attempt(unseeded);
  ASSERT_TRUE(random.has_value());
  EXPECT_LT(read_seed(attempts_of(random->session_id).at(0).seed.value()), std::uint64_t{1} << 52);
}

TEST_F(PhotoPipeline, AStoryWidensThePostBackdropItExtends) {
  PhotoRequest post = colour_request();
  post.backdrop = BackdropGenerate{"a wooden table", 41};
  post.extend_from = "a wooden table";
  engine->script_generate(Answer(png_of(1080, 1350, 200)));
  ASSERT_TRUE(attempt(post).has_value());
  EXPECT_EQ(engine->count("generate"), 1u) << "a post is drawn as if it extended nothing";
  EXPECT_EQ(engine->count("outpaint"), 0u);

  PhotoRequest story = post;
  story.format = "story";
  story.backdrop = BackdropGenerate{"a wooden table, tall", 41};
  engine->script_outpaint(Answer(png_of(1080, 1920, 200)));
  auto widened = attempt(story);
  ASSERT_TRUE(widened.has_value()) << ipc::ipc_error_code(widened.error());
  EXPECT_EQ(engine->count("outpaint"), 1u);
  EXPECT_EQ(engine->count("generate"), 1u);
  EXPECT_EQ(widened->output.height, 1920u);
}

TEST_F(PhotoPipeline, SmallPhotosAreEnlargedOnThisPcOnly) {
  // 0.8 × 1350 = 1080: a photo of 1080 pixels stays, one of 1079 is enlarged.
  put("wide.jpg", 1080, 500, 1);
  put("narrow.jpg", 1079, 500, 1);
  const std::string bigger = png_of(2158, 1000, 30);
  engine->script_upscale(Answer(bigger));
  ASSERT_TRUE(attempt(colour_request("wide.jpg")).has_value());
  EXPECT_EQ(engine->count("upscale"), 0u);
  ASSERT_TRUE(attempt(colour_request("narrow.jpg")).has_value());
  EXPECT_EQ(engine->count("upscale"), 1u);
  EXPECT_EQ(engine->calls().back().picture, bigger) << "the enlarged photo is cut out";

  auto remote = std::make_shared<::test::FakeImageEngine>("cloud", true);
  remote->script_cut_out(Answer(cutout_png()));
  PhotoRequest r = colour_request("narrow.jpg");
  r.consent = true;
  ASSERT_TRUE(attempt(r, remote.get()).has_value());
  EXPECT_EQ(remote->count("upscale"), 0u);

  engine->script_upscale(core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Failed)));
  EXPECT_TRUE(attempt(colour_request("narrow.jpg")).has_value()) << "a failed enlargement goes on";
}

TEST_F(PhotoPipeline, ConsentFollowsTheEngine) {
  PhotoRequest r = colour_request();
  r.consent_sha256 = std::string(64, 'a');
  auto remote = std::make_shared<::test::FakeImageEngine>("cloud", true);
  auto refused = attempt(r, remote.get());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ipc::IpcError::ImageAiConsentRequired);
  EXPECT_TRUE(attempt(r).has_value()) << "an engine of this PC needs no consent";

  r.consent_sha256.reset();
  r.consent = true;
  remote->script_cut_out(Answer(cutout_png()));
  ASSERT_TRUE(attempt(r, remote.get()).has_value());
  EXPECT_EQ(remote->calls().back().consent->engine, "cloud");
}

TEST_F(PhotoPipeline, RefusalsComeBeforeAnyEngineWork) {
  const auto with = [&](auto change) {
    PhotoRequest r = colour_request();
    change(r);
    return r;
  };
  std::ofstream(photos / "huge.jpg").close();
  fs::resize_file(photos / "huge.jpg", kPhotoImportLimit + 1);  // sparse: takes no room
  const struct {
    PhotoRequest request;
    std::string code;
  } cases[] = {
      {with([](PhotoRequest& r) { r.format = "carousel"; }), "photo.format_invalid"},
      {with([](PhotoRequest& r) { r.network = "myspace"; }), "format.unknown"},
      {with([](PhotoRequest& r) { r.backdrop = BackdropColor{"#12345"}; }), "photo.backdrop_invalid"},
      {with([](PhotoRequest& r) { r.backdrop = BackdropGenerate{" \n ", std::nullopt}; }), "photo.backdrop_invalid"},
      {with([&](PhotoRequest& r) { r.folder = (dir.path() / "other").string(); }), "media.folder_not_granted"},
      {with([](PhotoRequest& r) { r.rel_path = "huge.jpg"; }), "media.too_large"},
      {with([](PhotoRequest& r) { r.rel_path = "../x.jpg"; }), ""},
  };
  for (const auto& c : cases) {
    auto out = make_photo_attempt(work(*engine), c.request, true);
    ASSERT_FALSE(out.has_value()) << c.code;
    if (!c.code.empty()) {
      EXPECT_EQ(ipc::ipc_error_code(out.error()), c.code);
    }
  }
  fs::remove(photos / "huge.jpg");
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_TRUE(workspace::list_photo_sessions(*ws, kScope, 30).value().empty());
}

TEST_F(PhotoPipeline, AFailedComposeKeepsItsFilesAndWritesNoRows) {
  media::Image clear(32, 32, 4);  // every pixel transparent: nothing to place
  auto empty_cutout = std::make_shared<::test::FakeImageEngine>("fake-engine");
  empty_cutout->script_cut_out(Answer(media::encode_png(clear).value()));
  auto out = attempt(colour_request(), empty_cutout.get());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), ipc::IpcError::MediaInvalidCanvas);
  ASSERT_EQ(std::distance(fs::directory_iterator(ws->projects_dir()), fs::directory_iterator()), 1);
  const fs::path project = fs::directory_iterator(ws->projects_dir())->path();
  EXPECT_TRUE(fs::is_regular_file(project / "work" / "cutout.png"));
  EXPECT_TRUE(fs::is_regular_file(project / "work" / "backdrop.png"));
  EXPECT_FALSE(fs::is_empty(project / "inputs"));
  EXPECT_TRUE(workspace::list_photo_sessions(*ws, kScope, 30).value().empty());
}

// ---- carousels ----

TEST_F(PhotoPipeline, CarouselSizesAndRows) {
  const auto carousel = [&](std::string network, std::vector<std::string> paths) {
    return make_carousel_photos(work(*engine), CarouselRequest{photos.string(), std::move(paths), std::move(network),
                                                               BackdropColor{"#ffffff"}, {}, false});
  };
  const std::vector<std::string> eleven(11, "x");
  std::vector<std::string> distinct11;
  for (int i = 0; i < 11; ++i) distinct11.push_back("p" + std::to_string(i) + ".jpg");
  std::vector<std::string> six(distinct11.begin(), distinct11.begin() + 6);
  const struct {
    std::string network;
    std::vector<std::string> paths;
    ipc::IpcError error;
  } cases[] = {
      {"instagram", {"shop/bag.jpg"}, ipc::IpcError::photo_carousel_size(2, 10)},
      {"instagram", distinct11, ipc::IpcError::photo_carousel_size(2, 10)},
      {"pinterest", six, ipc::IpcError::photo_carousel_size(2, 5)},
      {"instagram", {"shop/bag.jpg", "shop/bag.jpg"}, ipc::IpcError::photo_carousel_size(2, 10)},
      {"website", {"a.jpg", "b.jpg"}, ipc::IpcError::PhotoFormatInvalid},
      {"myspace", {"a.jpg", "b.jpg"}, ipc::IpcError::PhotoFormatInvalid},
  };
  for (const auto& c : cases) {
    auto out = carousel(c.network, c.paths);
    ASSERT_FALSE(out.has_value()) << c.network;
    EXPECT_EQ(out.error(), c.error) << c.network << " " << c.paths.size();
  }
}

TEST_F(PhotoPipeline, ACarouselSharesOneBackdropAndNumbersItsSlides) {
  put("shop/two.jpg", 600, 600, 20);
  put("shop/three.jpg", 600, 600, 30);
  for (int i = 0; i < 3; ++i) engine->script_cut_out(Answer(cutout_png()));
  ProgressSink sink{&app, "job-c"};
  auto out = run_carousel_attempt(*ws, kScope, *engine, engines,
                                  CarouselRequest{photos.string(), {"shop/bag.jpg", "shop/two.jpg", "shop/three.jpg"},
                                                  "instagram", BackdropColor{"#ffffff"}, {}, false},
                                  sink);
  ASSERT_TRUE(out.has_value()) << ipc::ipc_error_code(out.error());
  ASSERT_EQ(out->slides.size(), 3u);
  const fs::path work_dir = ws->projects_dir() / out->project_id / "work";
  EXPECT_TRUE(fs::is_regular_file(work_dir / "cutout-3.png"));
  EXPECT_TRUE(fs::is_regular_file(work_dir / "backdrop.png"));
  EXPECT_TRUE(workspace::list_photo_sessions(*ws, kScope, 30).value().empty()) << "a carousel keeps no session";
  const auto events = app.events_snapshot();
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].second["state"], "backdrop");
  EXPECT_EQ(events[0].second["slide"], 0);
  EXPECT_EQ(events[0].second["slides"], 3);
  EXPECT_EQ(events[5].second["state"], "cutout");
  EXPECT_EQ(events[5].second["slide"], 3);
  EXPECT_EQ(events[6].second["state"], "compose");
}

TEST_F(PhotoPipeline, ACarouselConsentIsPerPhoto) {
  put("shop/two.jpg", 600, 600, 20);
  const std::string second_sha = core::sha256_hex(read(photos / "shop" / "two.jpg"));
  auto remote = std::make_shared<::test::FakeImageEngine>("cloud", true);
  remote->script_cut_out(Answer(cutout_png()));
  auto out = make_carousel_photos(work(*remote), CarouselRequest{photos.string(), {"shop/bag.jpg", "shop/two.jpg"},
                                                                 "instagram", BackdropColor{"#ffffff"},
                                                                 {second_sha}, false});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), ipc::IpcError::ImageAiConsentRequired);
  EXPECT_TRUE(remote->calls().empty()) << "the first slide is refused before it is sent";

  auto reversed = make_carousel_photos(work(*remote), CarouselRequest{photos.string(), {"shop/two.jpg", "shop/bag.jpg"},
                                                                      "instagram", BackdropColor{"#ffffff"},
                                                                      {second_sha}, false});
  ASSERT_FALSE(reversed.has_value()) << "the second slide has no consent";
  ASSERT_EQ(remote->calls().size(), 1u);
  EXPECT_EQ(remote->calls().at(0).consent->sha256, second_sha);
}

// ---- remakes ----

TEST(PhotoRemakes, TheRequestCheck) {
  const auto remake = [](RemakeKind kind, auto change) {
    Remake r = remake_of("s", 1, kind);
    r.prompt = "a sunny beach";
    change(r);
    return validate_remake(r);
  };
  const auto none = [](Remake&) {};
  const std::vector<media::Mark> twelve(12, media::RectMark{0.1F, 0.1F, 0.2F, 0.2F, ""});
  EXPECT_TRUE(remake(RemakeKind::Edit, none)) << "0.85 by default";
  EXPECT_FALSE(remake(RemakeKind::Edit, [](Remake& r) { r.strength = 0.04F; }));
  EXPECT_FALSE(remake(RemakeKind::Edit, [](Remake& r) { r.strength = 1.01F; }));
  EXPECT_FALSE(remake(RemakeKind::Edit, [](Remake& r) { r.strength = std::nanf(""); }));
  EXPECT_TRUE(remake(RemakeKind::Edit, [&](Remake& r) { r.marks = twelve; }));
  EXPECT_FALSE(remake(RemakeKind::Edit, [&](Remake& r) {
    r.marks = twelve;
    r.marks.push_back(twelve[0]);
  }));
  EXPECT_FALSE(remake(RemakeKind::Edit, [](Remake& r) { r.marks = {media::RectMark{0.9F, 0.1F, 0.5F, 0.2F, ""}}; }));
  EXPECT_FALSE(remake(RemakeKind::Regenerate, [](Remake& r) { r.prompt = "  "; }));
  EXPECT_FALSE(remake(RemakeKind::Regenerate, [](Remake& r) { r.prompt = std::string(1201, 'a'); }));
  EXPECT_FALSE(remake(RemakeKind::Harmonize, [](Remake& r) { r.prompt_user = std::string(1201, 'a'); }));
  EXPECT_TRUE(remake(RemakeKind::Harmonize, [](Remake& r) { r.prompt.clear(); }));
  EXPECT_FALSE(remake(RemakeKind::Recompose, none));
  EXPECT_TRUE(remake(RemakeKind::Recompose, [](Remake& r) { r.placement = media::Placement{0.3F, 0.1F, 0.8F, true}; }));
  EXPECT_FALSE(remake(RemakeKind::Recompose, [](Remake& r) { r.placement = media::Placement{std::nanf(""), {}, 1, false}; }));
  EXPECT_FALSE(remake(RemakeKind::Recut, [](Remake& r) { r.engine = "gpu"; }));
  EXPECT_TRUE(remake(RemakeKind::Recut, [](Remake& r) { r.engine = "this_pc"; }));
  EXPECT_TRUE(remake(RemakeKind::Regenerate, [](Remake& r) { r.engine = "gpu"; }));
  EXPECT_FALSE(remake(RemakeKind::Color, [](Remake& r) { r.color = "red"; }));
  EXPECT_TRUE(remake(RemakeKind::Color, [](Remake& r) { r.color = "#00ff00"; }));
}

TEST_F(PhotoPipeline, RemakesNumberTheirAttemptsAndKeepTheirParents) {
  auto first = attempt(colour_request());
  ASSERT_TRUE(first.has_value());
  const std::string session = first->session_id;
  const auto remake = [&](Remake r, imageai::ImageEngine* e = nullptr) {
    r.session_id = session;
    return remake_photo_attempt(work(e ? *e : *engine), r);
  };
  Remake recompose = remake_of(session, 1, RemakeKind::Recompose);
  recompose.placement = media::Placement{0.3F, std::nullopt, 0.8F, true};
  auto two = remake(recompose);
  ASSERT_TRUE(two.has_value()) << ipc::ipc_error_code(two.error());
  EXPECT_EQ(two->attempt, 2u);
  EXPECT_EQ(two->input.source_rel, "shop/bag.jpg");
  auto rows = attempts_of(session);
  EXPECT_EQ(rows[1].parent, 1u);
  EXPECT_EQ(rows[1].backdrop_rel, rows[0].backdrop_rel) << "a recompose draws nothing new";
  EXPECT_EQ(rows[1].placement["x"], 0.3F);
  std::size_t work_files = 0;
  for (const auto& entry : fs::directory_iterator(project_of(*first) / "work"))
    if (entry.is_directory()) work_files += std::distance(fs::directory_iterator(entry), fs::directory_iterator());
  EXPECT_EQ(work_files, 0u);

  // A regenerate that keeps the seed of a colour attempt draws with a new seed and stores it.
  Remake regen = remake_of(session, 1, RemakeKind::Regenerate);
  regen.prompt = " a marble floor ";
  regen.keep_seed = true;
  engine->script_generate(Answer(png_of(1080, 1350, 100)));
  auto three = remake(regen);
  ASSERT_TRUE(three.has_value()) << ipc::ipc_error_code(three.error());
  rows = attempts_of(session);
  ASSERT_TRUE(rows[2].seed.has_value());
  EXPECT_EQ(rows[2].prompt_model, "a marble floor");
  EXPECT_EQ(rows[2].model, "sdxl");

  Remake unknown = remake_of(session, 9, RemakeKind::Recompose);
  unknown.placement = first_attempt_placement();
  EXPECT_EQ(remake(unknown).error(), ipc::IpcError::PhotoSessionUnknown);
  EXPECT_EQ(remake_photo_attempt(PhotoWork{*ws, "other/scope", *engine, engines, nullptr}, recompose).error(),
            ipc::IpcError::PhotoSessionUnknown);
  Remake weak = recompose;
  weak.strength = 0.04F;
  EXPECT_EQ(remake(weak).error(), ipc::IpcError::PhotoRemakeInvalid);

  // A remake from attempt 2 of attempts 1 to 3 is attempt 4 with parent 2.
  Remake from_two = recompose;
  from_two.from = 2;
  ASSERT_TRUE(remake(from_two).has_value());
  EXPECT_EQ(attempts_of(session).back().n, 4u);
  EXPECT_EQ(attempts_of(session).back().parent, 2u);
}

TEST_F(PhotoPipeline, EditsAndHarmonizesOnTheEngine) {
  auto first = attempt(colour_request());
  ASSERT_TRUE(first.has_value());
  auto inner = std::make_shared<::test::FakeImageEngine>("editor");
  EditRecorder editor(inner);

  // An editor that takes no mask gets the marks drawn into the picture and the note on the prompt.
  inner->set_capabilities(imageai::EngineCapabilities{"editor", "this_pc", true, true, imageai::EditKind::Instruction, {}});
  inner->script_edit(Answer(png_of(1080, 1350, 60)));
  Remake edit = remake_of(first->session_id, 1, RemakeKind::Edit);
  edit.prompt = "  warmer light ";
  edit.marks = {media::RectMark{0.1F, 0.1F, 0.3F, 0.3F, ""}};
  auto edited = remake_photo_attempt(work(editor), edit);
  ASSERT_TRUE(edited.has_value()) << ipc::ipc_error_code(edited.error());
  ASSERT_EQ(editor.edits.size(), 1u);
  EXPECT_EQ(editor.edits[0].prompt,
            "warmer light Remove the coloured outline boxes afterwards; they only mark the places.");
  EXPECT_FALSE(editor.edits[0].mask.has_value());
  EXPECT_FLOAT_EQ(editor.edits[0].strength, 0.85F);
  EXPECT_TRUE(editor.edits[0].by_reference);
  EXPECT_EQ(attempts_of(first->session_id).back().prompt_model, "warmer light");

  // A harmonize with no words sends the fixed instruction alone, with the mask of a mask editor.
  inner->set_capabilities(imageai::EngineCapabilities{"editor", "this_pc", true, true, imageai::EditKind::Mask, {}});
  inner->script_edit(Answer(png_of(1080, 1350, 70)));
  Remake harmonize = remake_of(first->session_id, 1, RemakeKind::Harmonize);
  auto harmonized = remake_photo_attempt(work(editor), harmonize);
  ASSERT_TRUE(harmonized.has_value()) << ipc::ipc_error_code(harmonized.error());
  EXPECT_EQ(editor.edits[1].prompt, kHarmonizeInstruction);
  EXPECT_TRUE(editor.edits[1].mask.has_value());
  EXPECT_FALSE(editor.edits[1].by_reference);
  const auto rows = attempts_of(first->session_id);
  const auto& h = rows.back();
  EXPECT_EQ(h.kind, "harmonize");
  EXPECT_TRUE(h.backdrop_rel.ends_with("/harmonized.png"));

  // A later remake of the harmonized attempt starts from the backdrop before harmonizing: the
  // harmonized picture already holds the product.
  Remake recompose = remake_of(first->session_id, h.n, RemakeKind::Recompose);
  recompose.placement = media::Placement{0.4F, std::nullopt, 0.9F, false};
  auto after = remake_photo_attempt(work(*engine), recompose);
  ASSERT_TRUE(after.has_value()) << ipc::ipc_error_code(after.error());
  EXPECT_EQ(attempts_of(first->session_id).back().backdrop_rel, rows[0].backdrop_rel);
  EXPECT_EQ(attempts_of(first->session_id).back().parent, h.n);

  // No editor: nothing is sent.
  inner->set_capabilities(imageai::EngineCapabilities{"editor", "this_pc", true, true, imageai::EditKind::None, {}});
  EXPECT_EQ(remake_photo_attempt(work(editor), harmonize).error(), ipc::IpcError::ImageAiWorkflowUnavailable);
  EXPECT_EQ(editor.edits.size(), 2u);
}

TEST_F(PhotoPipeline, EditMarksLandWhereTheyWereDrawnOnABackdropWiderThanTheCanvas) {
  // A post canvas of 1080 × 1350 shows the middle of a 2160 × 1350 backdrop, x 540 to 1620.
  auto first = attempt(colour_request());
  ASSERT_TRUE(first.has_value());
  Remake wide = remake_of(first->session_id, 1, RemakeKind::Regenerate);
  wide.prompt = "a wide room";
  engine->script_generate(Answer(png_of(2160, 1350, 200)));
  ASSERT_TRUE(remake_photo_attempt(work(*engine), wide).has_value());

  auto inner = std::make_shared<::test::FakeImageEngine>("editor");
  EditRecorder editor(inner);
  // The canvas's top-left quarter, x 540 to 1080 and y 0 to 675 of the backdrop.
  Remake edit = remake_of(first->session_id, 2, RemakeKind::Edit);
  edit.prompt = "a plant";
  edit.marks = {media::RectMark{0.0F, 0.0F, 0.5F, 0.5F, ""}};
  const auto value_at = [](const media::Image& img, std::uint32_t x, std::uint32_t y) { return img.at(x, y)[0]; };

  // An editor without masks: the outline is drawn on the backdrop around the window's quarter.
  inner->set_capabilities(imageai::EngineCapabilities{"editor", "this_pc", true, true, imageai::EditKind::Instruction, {}});
  inner->script_edit(Answer(png_of(2160, 1350, 60)));
  ASSERT_TRUE(remake_photo_attempt(work(editor), edit).has_value());
  ASSERT_EQ(editor.edits.size(), 1u);
  const media::Image drawn = media::decode_picture_bytes(editor.edits[0].image).value().image;
  ASSERT_EQ(drawn.width(), 2160u);
  const auto red = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = drawn.at(x, y);
    return p[0] > 200 && p[1] < 80 && p[2] < 80;
  };
  EXPECT_TRUE(red(541, 300)) << "the left edge of the box at the window's left";
  EXPECT_TRUE(red(1078, 300)) << "its right edge at the window's middle";
  EXPECT_TRUE(red(800, 673)) << "its bottom at half the height";
  EXPECT_FALSE(red(2, 300));
  EXPECT_FALSE(red(800, 300)) << "only the outline";

  // An editor with masks: the mask covers the same quarter of the window, less the product, and
  // nothing else.
  inner->set_capabilities(imageai::EngineCapabilities{"editor", "this_pc", true, true, imageai::EditKind::Mask, {}});
  inner->script_edit(Answer(png_of(2160, 1350, 60)));
  ASSERT_TRUE(remake_photo_attempt(work(editor), edit).has_value());
  ASSERT_EQ(editor.edits.size(), 2u);
  ASSERT_TRUE(editor.edits[1].mask.has_value());
  const media::Image mask = media::decode_picture_bytes(*editor.edits[1].mask).value().image;
  ASSERT_EQ(mask.width(), 2160u);
  ASSERT_EQ(mask.height(), 1350u);
  EXPECT_GE(value_at(mask, 600, 100), 128);
  EXPECT_GE(value_at(mask, 1000, 100), 128);
  EXPECT_GE(value_at(mask, 560, 600), 128) << "beside the product, which is cleared from the mask";
  EXPECT_EQ(value_at(mask, 800, 600), 0) << "on the product";
  EXPECT_EQ(value_at(mask, 300, 100), 0) << "left of the window";
  EXPECT_EQ(value_at(mask, 1200, 100), 0) << "right of the quarter";
  EXPECT_EQ(value_at(mask, 600, 800), 0) << "below the quarter";
}

TEST_F(PhotoPipeline, ARecutAndAColourRemake) {
  auto first = attempt(colour_request());
  ASSERT_TRUE(first.has_value());
  engine->script_cut_out(Answer(cutout_png()));
  auto recut = remake_photo_attempt(work(*engine), remake_of(first->session_id, 1, RemakeKind::Recut));
  ASSERT_TRUE(recut.has_value()) << ipc::ipc_error_code(recut.error());
  EXPECT_TRUE(attempts_of(first->session_id).back().cutout_rel.ends_with("/cutout.png"));
  EXPECT_NE(attempts_of(first->session_id).back().cutout_rel, "work/cutout.png");

  Remake colour = remake_of(first->session_id, 2, RemakeKind::Color);
  colour.color = "#102030";
  ASSERT_TRUE(remake_photo_attempt(work(*engine), colour).has_value());
  const auto row = attempts_of(first->session_id).back();
  EXPECT_EQ(row.prompt_user, "#102030");
  EXPECT_EQ(row.seed, std::nullopt);
  EXPECT_EQ(row.cutout_rel, attempts_of(first->session_id)[1].cutout_rel) << "the parent's new cut-out is kept";
}

// ---- sessions and exports ----

TEST_F(PhotoPipeline, SessionsReadWithTheirPictures) {
  auto first = attempt(colour_request());
  ASSERT_TRUE(first.has_value());
  fs::remove(first->output.path);
  const auto view = read_photo_session(*ws, kScope, first->session_id).value();
  ASSERT_EQ(view.attempts.size(), 1u);
  EXPECT_EQ(view.attempts[0].path, std::nullopt) << "a missing output still lists";
  EXPECT_EQ(view.attempts[0].width, std::nullopt);
  EXPECT_EQ(read_photo_session(*ws, "other/scope", first->session_id).error(), ipc::IpcError::PhotoSessionUnknown);

  auto recomposed = compose_attempt_for_format(*ws, kScope, first->session_id, 1);
  ASSERT_TRUE(recomposed.has_value());
  EXPECT_EQ(recomposed->width, 1080u);
  EXPECT_EQ(compose_attempt_for_format(*ws, kScope, first->session_id, 2).error(),
            ipc::IpcError::PhotoSessionUnknown);
}

TEST_F(PhotoPipeline, ExportsStayOutOfTheWorkspaceAndAllowedFolders) {
  auto first = attempt(colour_request());
  ASSERT_TRUE(first.has_value());
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  fs::create_directories(photos / "sub");
  const std::vector<fs::path> forbidden{ws->root(), photos};
  const fs::path src = first->output.path;

  ASSERT_TRUE(export_picture_file(src, out / "a.JPG", forbidden).has_value());
  EXPECT_EQ(read(out / "a.JPG"), read(src)) << "the same format is copied";
  ASSERT_TRUE(export_picture_file(src, out / "b.jpeg", forbidden).has_value());
  ASSERT_TRUE(export_picture_file(src, out / "c.png", forbidden).has_value());
  EXPECT_EQ(media::sniff_format(read(out / "c.png")), media::Format::Png);

  fs::create_symlink(dir.path() / "elsewhere.jpg", out / "link.jpg");
  const fs::path refused[] = {out / "d.webp", out / "missing" / "d.jpg", ws->root() / "d.jpg", photos / "sub" / "d.jpg",
                              out / "link.jpg", out};
  for (const fs::path& dest : refused)
    EXPECT_EQ(export_picture_file(src, dest, forbidden).error(), ipc::IpcError::ExportWriteFailed) << dest;
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.jpg")) << "nothing is written through the link";
}

}  // namespace
}  // namespace studio
