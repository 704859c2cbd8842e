/*
 * Checks how image work is validated, routed and retried, with scripted engines in place of real
 * ones. A test queues answers with the script_ methods, calls the object under test, and then uses
 * count, calls or a log to see who was asked. ImageEngineSet chooses an engine by task,
 * FallbackEngine turns to the cloud when the local engine cannot serve, and KnownComfyEngine fills
 * in capabilities while ComfyUI is stopped. The checked_ forms test a request before any engine
 * sees it, and tenant_handover frees the card between two runs.
 */
#include "imageai/engines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <thread>

#include "media/codec.hpp"
#include "testing/fake_image_engine.hpp"
#include "testing/pictures.hpp"

namespace {

using imageai::EditKind;
using imageai::EngineCapabilities;
using imageai::ImageAiError;
using imageai::ImageAiResult;
using Kind = ImageAiError::Kind;
using test::FakeImageEngine;

// The engine is shared so that a test keeps a handle for scripting and counting while the object
// under test holds it too.
std::shared_ptr<FakeImageEngine> fake(std::string name, bool remote = false) {
  return std::make_shared<FakeImageEngine>(std::move(name), remote);
}

ImageAiError err(Kind k) { return ImageAiError::of(k); }

// Different sizes give different bytes and so different hashes, which the consent cases need.
std::string png(std::uint32_t w, std::uint32_t h) { return *media::encode_png(media::Image(w, h, 3)); }

// A request that passes every check, so that a case can spoil a single field and know which check
// answered.
imageai::EditRequest edit_request() {
  imageai::EditRequest r;
  r.image = png(8, 8);
  r.prompt = "warmer light";
  r.width = 512;
  r.height = 512;
  r.strength = 0.5f;
  return r;
}

TEST(CheckedForms, RequestChecksInOrder) {
  auto cloud = fake("cloud", true);
  const std::string photo = png(8, 8);
  // Consent names the receiving engine and the hash of the exact photo bytes; it does not carry
  // over to another photo.
  const auto consent = imageai::PhotoConsent{"cloud", imageai::imageai_sha256_hex(photo)};
  struct Case {
    const char* name;
    std::function<void(imageai::EditRequest&)> change;
    std::optional<imageai::PhotoConsent> consent;
    std::optional<Kind> error;
  };
  // Two cases fix the order of the checks: a bad prompt wins over a bad width, and an empty photo
  // wins over missing consent. Both ends of the ranges are valid, 256 and 2048 for a side and 0.05
  // for strength. NaN compares false with everything, so a test for "too small or too large" alone
  // would let it through. An empty mask counts as a mask that was given, not as none.
  const Case cases[] = {
      {"valid", [](auto&) {}, consent, std::nullopt},
      {"bad prompt first", [](auto& r) { r.prompt = "a logo"; r.width = 100; }, consent, Kind::InvalidPrompt},
      {"empty photo", [](auto& r) { r.image.clear(); }, std::nullopt, Kind::InvalidImage},
      {"width 255", [](auto& r) { r.width = 255; }, consent, Kind::InvalidImage},
      {"height 2049", [](auto& r) { r.height = 2049; }, consent, Kind::InvalidImage},
      {"sides 256 and 2048", [](auto& r) { r.width = 256; r.height = 2048; }, consent, std::nullopt},
      {"strength 0.05", [](auto& r) { r.strength = 0.05f; }, consent, std::nullopt},
      {"strength 0.049", [](auto& r) { r.strength = 0.049f; }, consent, Kind::InvalidImage},
      {"strength 1.01", [](auto& r) { r.strength = 1.01f; }, consent, Kind::InvalidImage},
      {"strength NaN", [](auto& r) { r.strength = std::nanf(""); }, consent, Kind::InvalidImage},
      {"empty mask", [](auto& r) { r.mask = ""; }, consent, Kind::InvalidImage},
      {"mask not a picture", [](auto& r) { r.mask = "nope"; }, consent, Kind::InvalidImage},
      {"no consent", [](auto&) {}, std::nullopt, Kind::ConsentRequired},
      {"consent for other bytes", [](auto& r) { r.image = png(9, 9); }, consent, Kind::ConsentRequired},
      {"by reference needs none", [](auto& r) { r.by_reference = true; }, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh request, so no change leaks into the next one. The photo is
    // set to the very bytes the consent was made for.
    auto r = edit_request();
    r.image = photo;
    c.change(r);
    // A refused case leaves its answer in the queue, which does not matter because all of them are
    // the same.
    cloud->script_edit(std::string("EDITED"));
    auto out = cloud->checked_edit(r, c.consent);
    if (c.error) {
      ASSERT_FALSE(out.has_value()) << c.name;
      EXPECT_EQ(out.error().kind, *c.error) << c.name;
    } else {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(out.has_value()) << c.name << ": " << imageai::debug_text(out.error());
    }
  }
}

TEST(CheckedForms, PictureSizeConsentAndUpright) {
  auto local = fake("local");
  auto cloud = fake("cloud", true);
  const std::string limit(imageai::kPictureLimit, 'x');
  local->script_upscale(std::string("UP"));
  EXPECT_TRUE(local->checked_upscale(limit, std::nullopt).has_value());  // exactly 25 MiB goes on
  EXPECT_EQ(local->checked_upscale(limit + "x", std::nullopt).error().kind, Kind::InvalidImage);
  EXPECT_EQ(cloud->checked_cutout("", std::nullopt).error().kind, Kind::InvalidImage);  // before consent
  EXPECT_EQ(cloud->checked_cutout("x", std::nullopt).error().kind, Kind::ConsentRequired);
  EXPECT_EQ(local->count("cut_out"), 0U);

  // A JPEG stored sideways reaches the engine upright.
  media::Image wide(40, 20, 3);
  // Orientation 6 asks the viewer for a quarter turn. The 40x20 picture must therefore arrive 20
  // wide, with its orientation reset to 1, or a later reader would turn it a second time.
  const std::string sideways = testing_support::with_exif(
      *media::encode_jpeg(wide, 90),
      testing_support::TiffWriter().short_value(testing_support::kTagOrientation, 6).bytes());
  local->script_cut_out(std::string("CUT"));
  ASSERT_TRUE(local->checked_cutout(sideways, std::nullopt).has_value());
  const std::string sent = local->calls().back().picture;
  EXPECT_EQ(media::jpeg_orientation(sent), 1);
  EXPECT_EQ(media::picture_size(sent)->width, 20U);
  // Upright and unknown bytes pass unchanged.
  const std::string upright = png(5, 5);
  EXPECT_EQ(imageai::apply_exif_orientation(upright), upright);
  EXPECT_EQ(imageai::apply_exif_orientation("random bytes"), "random bytes");
}

TEST(EngineSet, RoutesEachTask) {
  auto cutter = fake("onnx");
  auto comfy = fake("comfy-local");
  auto cloud = fake("cloud", true);
  {
    // Only a cloud cut-out engine: no upscale and no outpaint off the PC.
    imageai::ImageEngineSet set(cloud, nullptr, nullptr);
    // Each error names the piece that is missing, and the whole error is compared, not just its
    // kind.
    EXPECT_EQ(set.upscale("x").error(), ImageAiError::workflow_unavailable("upscale model"));
    EXPECT_EQ(set.outpaint({}).error(), ImageAiError::workflow_unavailable("outpaint workflow"));
    EXPECT_EQ(set.generate("a beach", 1, 512, 512).error(), ImageAiError::workflow_unavailable("image generation model"));
    EXPECT_EQ(set.edit(edit_request(), std::nullopt).error(), ImageAiError::workflow_unavailable("image edit model"));
    // The refusals come from the set itself: the cloud engine was never asked for either task.
    EXPECT_EQ(cloud->count("upscale") + cloud->count("outpaint"), 0U);
    // The set takes its name and its remote flag from the cut-out engine.
    EXPECT_EQ(set.name(), "cloud");
    EXPECT_TRUE(set.is_remote());
  }
  {
    // ComfyUI generates and, without an edit engine, edits too.
    comfy->set_capabilities(EngineCapabilities{"comfy-local", "this_pc", true, true, EditKind::Mask, 8000});
    cutter->set_capabilities(EngineCapabilities{"onnx", "this_pc", true, false, EditKind::None, std::nullopt});
    // Engines go in as cut-out, generate, edit, and each of the three may be null.
    imageai::ImageEngineSet set(cutter, comfy, nullptr);
    comfy->script_edit(std::string("E1"));
    comfy->script_edit(std::string("E2"));
    // Answers are served in the order scripted, so E1 and E2 show that the plain and the checked
    // call both reach ComfyUI.
    EXPECT_EQ(*set.edit(edit_request(), std::nullopt), "E1");
    EXPECT_EQ(*set.checked_edit(edit_request(), std::nullopt), "E2");
    // Abilities are combined, but the name, the place and the last field follow the cut-out
    // engine, so ComfyUI's 8000 does not appear.
    EXPECT_EQ(*set.capabilities(), (EngineCapabilities{"onnx", "this_pc", true, true, EditKind::Mask, std::nullopt}));
    EXPECT_EQ(set.describe_task(imageai::ImageTask::Edit).provider, "comfy-local");
    EXPECT_EQ(set.describe_task(imageai::ImageTask::Cutout).provider, "onnx");
    // Upscale: the first engine on this PC that succeeds, in the order cut-out, generate, edit.
    cutter->script_upscale(core::unexpected(ImageAiError::workflow_unavailable("upscale model")));
    comfy->script_upscale(std::string("BIG"));
    EXPECT_EQ(*set.upscale("x"), "BIG");
    cutter->script_outpaint(core::unexpected(err(Kind::Failed)));
    comfy->script_outpaint(core::unexpected(err(Kind::GpuBusy)));
    EXPECT_EQ(set.outpaint({}).error().kind, Kind::Failed);  // generate first, then cut-out: the last error
  }
  {
    imageai::ImageEngineSet set(nullptr, nullptr, nullptr);
    // A set without any engine is valid and gives an ordinary error for a task instead of failing
    // on the null pointer.
    EXPECT_EQ(set.name(), "none");
    EXPECT_EQ(set.cut_out("x", std::nullopt).error(), ImageAiError::workflow_unavailable("cutout engine"));
  }
}

TEST(Fallback, CloudServesWhatComfyCannot) {
  struct Case {
    const char* name;
    ImageAiResult<std::string> primary;
    std::string expected;  // the picture, or the error's code
    bool fell_back;
  };
  // The cloud steps in when the local engine could not take the job: unreachable, workflow
  // missing, or no room on the card. A time-out or a failure is returned as it is, without a
  // second attempt elsewhere.
  const Case cases[] = {
      {"primary serves", std::string("LOCAL"), "LOCAL", false},
      {"unreachable", core::unexpected(err(Kind::Unreachable)), "CLOUD", true},
      {"workflow missing", core::unexpected(ImageAiError::workflow_unavailable("x")), "CLOUD", true},
      {"gpu busy", core::unexpected(ImageAiError::gpu_busy(1, 2)), "CLOUD", true},
      {"held by text model", core::unexpected(ImageAiError::gpu_held_by_text_model(1, 2)), "CLOUD", true},
      {"timeout stays", core::unexpected(err(Kind::Timeout)), "imageai.timeout", false},
      {"failed stays", core::unexpected(err(Kind::Failed)), "imageai.failed", false},
  };
  for (const Case& c : cases) {
    // New engines for every case, so that counts and the fell_back state start clean.
    auto comfy = fake("comfy-local");
    auto cloud = fake("cloud", true);
    imageai::FallbackEngine engine(comfy, cloud);
    comfy->script_generate(c.primary);
    // The cloud has an answer ready even where it must not be used, so a count of 0 means that it
    // was not asked.
    cloud->script_generate(std::string("CLOUD"));
    auto out = engine.checked_generate({"a beach", 1, 512, 512});
    // Picture and error code are brought to one string type, so a single column of the table
    // covers both outcomes.
    EXPECT_EQ(out ? *out : std::string(out.error().code()), c.expected) << c.name;
    EXPECT_EQ(engine.fell_back(), c.fell_back) << c.name;
    EXPECT_EQ(cloud->count("generate"), c.fell_back ? 1U : 0U) << c.name;
    // After a fallback the task is described with the engine that really did the work.
    EXPECT_EQ(engine.describe_task(imageai::ImageTask::Generate).provider, c.fell_back ? "cloud" : "comfy-local") << c.name;
  }
}

TEST(Fallback, EditsAndStatus) {
  auto comfy = fake("comfy-local");
  auto cloud = fake("cloud", true);
  imageai::FallbackEngine engine(comfy, cloud);
  const auto unreachable = core::unexpected(err(Kind::Unreachable));
  auto request = edit_request();
  // One scripted answer serves one call, so the local failure is queued again before each attempt.
  comfy->script_edit(unreachable);
  // A plain edit has passed no consent check, so raw photo bytes may not go on to the cloud from
  // here.
  EXPECT_EQ(engine.edit(request, std::nullopt).error().kind, Kind::Unreachable);  // raw, not by reference
  EXPECT_EQ(cloud->count("edit"), 0U);
  request.by_reference = true;
  comfy->script_edit(unreachable);
  cloud->script_edit(std::string("CLOUD"));
  EXPECT_EQ(*engine.edit(request, std::nullopt), "CLOUD");
  request.by_reference = false;
  comfy->script_edit(unreachable);
  cloud->script_edit(std::string("CLOUD2"));
  const auto consent = imageai::PhotoConsent{"cloud", imageai::imageai_sha256_hex(request.image)};
  EXPECT_EQ(*engine.checked_edit(request, consent), "CLOUD2");  // checked: whatever by_reference says
  // The cloud engine tests the consent on the bytes it is sent.
  comfy->script_edit(unreachable);
  // The result is the cloud's demand for consent, not the local engine's Unreachable: the fallback
  // took place and was then refused.
  EXPECT_EQ(engine.checked_edit(request, std::nullopt).error().kind, Kind::ConsentRequired);

  comfy->set_capabilities(EngineCapabilities{"comfy-local", "this_pc", true, false, EditKind::None, 4000});
  cloud->set_capabilities(EngineCapabilities{"cloud", "remote", true, true, EditKind::Instruction, std::nullopt});
  // Each ability counts if either engine has it. ComfyUI has no edit kind, so the cloud's is used,
  // while the name, the place and the 4000 stay ComfyUI's.
  EXPECT_EQ(*engine.capabilities(), (EngineCapabilities{"comfy-local", "this_pc", true, true, EditKind::Instruction, 4000}));
  comfy->set_capabilities(core::unexpected(err(Kind::Unreachable)));
  // If the local engine cannot report, the cloud's answer stands alone.
  EXPECT_EQ(engine.capabilities()->provider, "cloud");
}

TEST(KnownComfy, ReportsWhatIsInstalledWhileStopped) {
  auto inner = fake("comfy-local");
  // The ids of the ready workflows decide what is claimed: here a cut-out and a masked edit, but
  // no generation.
  auto known = imageai::KnownComfyEngine::from_ready_workflows(inner, {"cutout.birefnet.v1", "inpaint.zimage-union.v1"});
  inner->set_capabilities(core::unexpected(err(Kind::Unreachable)));
  EXPECT_EQ(*known->capabilities(), (EngineCapabilities{"comfy-local", "this_pc", true, false, EditKind::Mask, std::nullopt}));
  const EngineCapabilities live{"comfy-local", "this_pc", false, true, EditKind::None, 1234};
  inner->set_capabilities(live);
  // A live answer replaces the assumed one completely, even where it offers less than the ready
  // workflows suggest.
  EXPECT_EQ(*known->capabilities(), live);
  inner->set_capabilities(core::unexpected(err(Kind::Failed)));
  // Only Unreachable is read as "stopped". Any other error is passed on, so a real fault is not
  // hidden behind assumed capabilities.
  EXPECT_EQ(known->capabilities().error().kind, Kind::Failed);
}

TEST(NoneEngine, AnswersWhatIsMissing) {
  imageai::NoImageEngine none;
  // These are the same errors that an ImageEngineSet without engines gives, so callers need not
  // tell the two apart.
  EXPECT_EQ(none.cut_out("x", std::nullopt).error(), ImageAiError::workflow_unavailable("cutout engine"));
  EXPECT_EQ(none.upscale("x").error(), ImageAiError::workflow_unavailable("upscale model"));
  EXPECT_EQ(none.generate("x", 0, 512, 512).error(), ImageAiError::workflow_unavailable("image generation model"));
  EXPECT_EQ(none.outpaint({}).error(), ImageAiError::workflow_unavailable("outpaint workflow"));
  EXPECT_EQ(none.edit({}, std::nullopt).error(), ImageAiError::workflow_unavailable("image edit model"));
  // The checks come first.
  EXPECT_EQ(none.checked_generate({"a logo", 0, 100, 100}).error().kind, Kind::InvalidPrompt);
  // With an acceptable prompt the width of 100 is what gets refused.
  EXPECT_EQ(none.checked_generate({"a beach", 0, 100, 512}).error().kind, Kind::InvalidImage);
}

// A holder that answers from its script and records what it was asked.
struct ScriptedHolder : imageai::GpuHolder {
  // The model that could be taken off the card; nullopt stands for one that is still processing.
  std::optional<std::string> idle;
  bool takes = true;
  // Calls in the order they came, which is what the handover tests compare.
  std::vector<std::string> log;
  std::optional<std::string> idle_model() override {
    log.push_back("idle?");
    return idle;
  }
  bool take_off_card(const std::string& model) override {
    log.push_back("take " + model);
    return takes;
  }
  void image_work_ended() override { log.push_back("ended"); }
};

TEST(GpuHandover, TextModelAndVision) {
  // 3000 MB free and 10240 MB needed; both numbers must survive when the error is turned into
  // another kind.
  const auto busy = ImageAiError::gpu_busy(3000, 10240);
  struct Case {
    const char* name;
    std::optional<std::string> idle;
    bool may_switch;
    bool takes;
    // One answer for each run that should happen, so the length of the queue is also the expected
    // number of runs.
    std::deque<ImageAiResult<std::string>> answers;
    std::string result;  // picture or error code
    std::vector<std::string> log;
  };
  // Only a busy card leads to a question about the idle model. If there is one but switching is
  // not allowed, the error becomes "held by text model"; if it is allowed and the model comes off,
  // the work runs once more and that second answer is final. With no idle model, or when taking it
  // off fails, the busy error stays. Each log closes with "ended", after a success just as after
  // an error.
  const Case cases[] = {
      {"no switching: held", "qwen", false, true, {core::unexpected(busy)}, "imageai.gpu_held_by_text_model",
       {"idle?", "ended"}},
      {"switch and run again", "qwen", true, true, {core::unexpected(busy), std::string("PIC")}, "PIC",
       {"idle?", "take qwen", "ended"}},
      {"busy again: no third run", "qwen", true, true, {core::unexpected(busy), core::unexpected(busy)},
       "imageai.gpu_busy", {"idle?", "take qwen", "ended"}},
      {"model processing", std::nullopt, true, true, {core::unexpected(busy)}, "imageai.gpu_busy", {"idle?", "ended"}},
      {"take fails", "qwen", true, false, {core::unexpected(busy)}, "imageai.gpu_busy", {"idle?", "take qwen", "ended"}},
      {"other error", "qwen", true, true, {core::unexpected(err(Kind::Timeout))}, "imageai.timeout", {"ended"}},
      {"success", "qwen", true, true, {std::string("PIC")}, "PIC", {"ended"}},
  };
  for (const Case& c : cases) {
    ScriptedHolder holder;
    holder.idle = c.idle;
    holder.takes = c.takes;
    // Worked on as a copy, because the runs consume the answers and the original size is needed
    // for the check below.
    auto answers = c.answers;
    int runs = 0;
    auto out = imageai::tenant_handover(&holder, c.may_switch, [&]() -> ImageAiResult<std::string> {
      ++runs;
      auto a = answers.front();
      answers.pop_front();
      return a;
    });
    EXPECT_EQ(out ? *out : std::string(out.error().code()), c.result) << c.name;
    EXPECT_EQ(holder.log, c.log) << c.name;
    EXPECT_EQ(runs, static_cast<int>(c.answers.size())) << c.name;
    if (!out && out.error().kind == Kind::GpuHeldByTextModel) {
      EXPECT_EQ(out.error().free_mb, 3000U);
      EXPECT_EQ(out.error().need_mb, 10240U);
    }
  }
  // Without a holder the answer stands.
  auto alone = imageai::tenant_handover(nullptr, true, [&]() -> ImageAiResult<std::string> { return core::unexpected(busy); });
  EXPECT_EQ(alone.error(), busy);
}

TEST(GpuHandover, ComfyEngineWrapsVisionInsideTextModel) {
  // Vision first (always switching), the text model outside it; both hear that the work ended.
  imageai::GpuQueue queue;
  std::vector<std::pair<std::uint64_t, bool>> events;
  // Records how many jobs wait and whether one runs, at every change the queue reports.
  queue.set_listener(std::make_shared<const imageai::GpuQueue::Listener>(
      [&](std::uint64_t waiting, bool running) { events.emplace_back(waiting, running); }));
  auto vision = std::make_shared<ScriptedHolder>();
  auto text = std::make_shared<ScriptedHolder>();
  vision->idle = "vision";
  text->idle = "qwen";
  auto client = imageai::ComfyClient::create("http://127.0.0.1:9");  // nothing listens on the discard port
  ASSERT_TRUE(client.has_value());
  imageai::ComfyEngine engine(*client, {&queue, vision, text, false});
  auto out = engine.upscale("x");
  EXPECT_EQ(out.error().kind, Kind::Unreachable);
  // Unreachable says nothing about memory, so neither holder is asked for an idle model. Both are
  // still told that the work ended.
  EXPECT_EQ(vision->log, (std::vector<std::string>{"ended"}));
  EXPECT_EQ(text->log, (std::vector<std::string>{"ended"}));
  // The job is first waiting, then running with nothing left in line, and then gone. The last step
  // must come after an error too, or the queue would seem busy for good.
  EXPECT_EQ(events, (std::vector<std::pair<std::uint64_t, bool>>{{1, false}, {0, true}, {0, false}}));
  // A job that ends in an error is not counted as completed.
  EXPECT_EQ(queue.completed(), 0U);
}

}  // namespace
