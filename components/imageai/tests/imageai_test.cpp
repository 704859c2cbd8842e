/*
 * Exercises the image engine layer without a model: the text and code forms of errors, the prompt
 * rules, the size and consent checks on a picture, the scripted fake engine, and the GPU queue.
 * The first groups are mostly inputs paired with expected answers. The queue tests attach a
 * Recorder as listener and compare the views it collected with the queue's own snapshot, and one
 * test uses promises to hold a job inside the queue while another joins.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imageai/engine.hpp"
#include "imageai/error.hpp"
#include "imageai/gpu_queue.hpp"
#include "json/engine.hpp"
#include "testing/fake_image_engine.hpp"

namespace imageai {
namespace {

using K = ImageAiError::Kind;

TEST(ImageAiError, DebugForm) {
  struct Case {
    ImageAiError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ImageAiError::of(K::Timeout), "Timeout"},
      {ImageAiError::of(K::ConsentRequired), "ConsentRequired"},
      {ImageAiError::gpu_busy(1024, 6144), "GpuBusy { free_mb: 1024, need_mb: 6144 }"},
      {ImageAiError::gpu_held_by_text_model(0, 18446744073709551615ull),
       "GpuHeldByTextModel { free_mb: 0, need_mb: 18446744073709551615 }"},
      {ImageAiError::workflow_unavailable("image edit model"), R"(WorkflowUnavailable { missing: "image edit model" })"},
      {ImageAiError::workflow_unavailable("a \"b\"\\c\t\n\r"), R"(WorkflowUnavailable { missing: "a \"b\"\\c\t\n\r" })"},
      {ImageAiError::workflow_unavailable(std::string("x\0y\x01", 4) + "\u200c"),
       R"(WorkflowUnavailable { missing: "x\0y\u{1}\u{200c}" })"},
      {ImageAiError::workflow_unavailable("مدل"), R"(WorkflowUnavailable { missing: "مدل" })"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.error), c.text);
}

// The code is "imageai." followed by the kind in snake case. The megabyte figures of an error do
// not show in it.
TEST(ImageAiError, CodesFollowTheKinds) {
  EXPECT_EQ(ImageAiError::of(K::ConsentRequired).code(), "imageai.consent_required");
  EXPECT_EQ(ImageAiError::gpu_held_by_text_model(1, 2).code(), "imageai.gpu_held_by_text_model");
  EXPECT_EQ(ImageAiError::of(K::InvalidPrompt).code(), "imageai.invalid_prompt");
}

TEST(ImagePrompt, Rules) {
  struct Case {
    std::string prompt;
    bool ok;
  };
  // Blank text counts as empty, and 1200 letters is the longest prompt accepted. Marks are found
  // in either case and inside longer words: "analogous" is refused because it holds the letters
  // "logo". In Persian, "or" carries a negation on to the next mark but "and" does not, so the
  // last row is refused while the row with "یا" passes.
  const std::vector<Case> cases = {
      {"a ceramic cup on a wooden table, morning light", true},
      {"   \n\t ", false},
      {"", false},
      {std::string(1200, 'a'), true},
      {std::string(1201, 'a'), false},
      {"a cup with the LOGO of the shop", false},
      {"Watermark free", false},
      {"a sign with the text hello", false},
      {"فنجان با لوگو", false},
      {"فنجان روی میز", true},
      // Ruling the marks out is not asking for them.
      {"warm studio, empty background, no text, no letters, no logos, no people", true},
      {"a cup without a watermark", true},
      {"a cup without any Logo, soft light", true},
      {"no text, letters or logos", true},
      {"a clean desk, without neon, clutter, logos", true},
      {"no captions nor watermarks.", true},
      {"no-logo packaging", true},
      {"no text that says anything", true},
      {"فنجان بدون لوگو", true},
      {"فنجان بی\u200Cلوگو و بدون هیچ نوشته", true},
      {"فنجان بدون متن یا واترمارک", true},
      // Asking for them, also next to a ruled-out one.
      {"no logo, with the text SALE", false},
      {"no logo with the text SALE", false},
      {"no logo, with the text", false},
      {"no people, logo in the corner", false},
      {"a poster with no text and a logo", false},
      {"no text. Logo on the left", false},
      {"no people\nlogo on the cup", false},
      {"no blurry text or logos", false},
      {"no logo on the left but a logo on the right", false},
      {"a caption under the cup, no watermark", false},
      {"an analogous palette, no text", false},
      {"فنجان بدون متن، با لوگو", false},
      {"فنجان بدون لوگو و نوشته", false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_image_prompt(c.prompt).has_value(), c.ok) << c.prompt;
}

// A consent is tied to both the engine's name and the SHA-256 of the picture, and a mismatch in
// either counts as no consent. A local engine needs none, so consent_for gives none for it.
TEST(EnginePicture, SizeAndConsent) {
  test::FakeImageEngine local("local", false);
  test::FakeImageEngine remote("cloud-cutter", true);
  const std::string photo = "photo-bytes";
  EXPECT_TRUE(check_engine_picture(local, photo, std::nullopt).has_value());
  EXPECT_EQ(check_engine_picture(local, "", std::nullopt).error().kind, K::InvalidImage);
  // One byte above the limit, on a local engine, so the refusal can only be about the picture and
  // not about consent.
  EXPECT_EQ(check_engine_picture(local, std::string(kMaxEnginePictureBytes + 1, 'x'), std::nullopt).error().kind,
            K::InvalidImage);
  EXPECT_EQ(check_engine_picture(remote, photo, std::nullopt).error().kind, K::ConsentRequired);
  // The engine is right but the hash belongs to another picture.
  EXPECT_EQ(check_engine_picture(remote, photo, PhotoConsent{"cloud-cutter", imageai_sha256_hex("other")}).error().kind,
            K::ConsentRequired);
  // The picture is right but the consent names another engine.
  EXPECT_EQ(check_engine_picture(remote, photo, PhotoConsent{"local", imageai_sha256_hex(photo)}).error().kind,
            K::ConsentRequired);
  EXPECT_TRUE(check_engine_picture(remote, photo, consent_for(remote, photo)).has_value());
  EXPECT_FALSE(consent_for(local, photo).has_value());
}

// Each operation takes its answers from its own script in the order they were added, so the
// upscale answer is still there after cut_out has run out. The call that finds an empty script is
// recorded too, which makes the count 3 with two scripted answers.
TEST(FakeImageEngine, AnswersFromItsScriptPerOperation) {
  test::FakeImageEngine engine;
  engine.script_cut_out(std::string("png-1"));
  engine.script_cut_out(core::unexpected(ImageAiError::of(K::Timeout)));
  engine.script_upscale(std::string("big"));
  EXPECT_EQ(engine.cut_out("a", std::nullopt).value(), "png-1");
  EXPECT_EQ(engine.cut_out("b", std::nullopt).error().kind, K::Timeout);
  EXPECT_EQ(engine.cut_out("c", std::nullopt).error().kind, K::Failed) << "an empty script fails";
  EXPECT_EQ(engine.upscale("d").value(), "big");
  EXPECT_EQ(engine.count("cut_out"), 3u);
  EXPECT_EQ(engine.calls()[1].picture, "b");
}

// ---- the GPU queue ----

struct Recorder {
  // Guards events, because the listener runs on job threads while the test thread may be reading
  // the list.
  std::mutex mutex;
  std::vector<GpuQueueView> events;
  // The listener keeps a pointer to this Recorder, so the Recorder must outlive every job that
  // reports to it.
  std::shared_ptr<const GpuQueue::Listener> listener() {
    return std::make_shared<const GpuQueue::Listener>([this](std::uint64_t waiting, bool running) {
      std::lock_guard lock(mutex);
      // The listener receives waiting before running, but GpuQueueView holds running first, hence
      // the swapped order.
      events.push_back({running, waiting});
    });
  }
};

ImageAiResult<int> ok_job() { return 1; }

TEST(GpuQueue, OneJobOnAnIdleQueueGivesThreeEventsAndCountsOnSuccess) {
  GpuQueue queue;
  EXPECT_EQ(queue.run(ok_job).value(), 1) << "no listener: the job still runs";
  EXPECT_EQ(queue.completed(), 1u);

  Recorder rec;
  queue.set_listener(rec.listener());
  EXPECT_TRUE(rec.events.empty()) << "setting a listener sends nothing";
  std::vector<GpuQueueView> seen_inside;
  (void)queue.run([&]() -> ImageAiResult<int> {
    // The job asks the queue for its state while it runs, so run must not hold a lock that
    // snapshot needs during the job.
    seen_inside.push_back(queue.snapshot());
    return 2;
  });
  // Joining shows one waiting, starting moves that job from waiting to running, and finishing
  // leaves the queue idle.
  EXPECT_EQ(rec.events, (std::vector<GpuQueueView>{{false, 1}, {true, 0}, {false, 0}}));
  EXPECT_EQ(seen_inside, (std::vector<GpuQueueView>{{true, 0}}));
  EXPECT_EQ(queue.completed(), 2u);

  EXPECT_EQ(queue.run([]() -> ImageAiResult<int> { return core::unexpected(ImageAiError::of(K::Failed)); }).error().kind,
            K::Failed);
  EXPECT_EQ(queue.completed(), 2u) << "a failed job is not counted";
  // A job that returns an error still sends its three events, so the total is 3 + 3.
  EXPECT_EQ(rec.events.size(), 6u);
}

TEST(GpuQueue, ASecondListenerReplacesTheFirst) {
  GpuQueue queue;
  Recorder first, second;
  queue.set_listener(first.listener());
  queue.set_listener(second.listener());
  (void)queue.run(ok_job);
  EXPECT_TRUE(first.events.empty());
  EXPECT_EQ(second.events.size(), 3u);
}

TEST(GpuQueue, AJobThatJoinsWhileAnotherRunsWaits) {
  GpuQueue queue;
  Recorder rec;
  // started tells the test that the first job is inside the queue, and release keeps it there
  // until the second job has been seen waiting.
  std::promise<void> started, release;
  std::shared_future<void> go = release.get_future().share();
  std::thread first([&] {
    (void)queue.run([&]() -> ImageAiResult<int> {
      started.set_value();
      go.wait();
      return 1;
    });
  });
  started.get_future().wait();
  // Set only once the first job is running, so that job's own join and start events are not
  // recorded.
  queue.set_listener(rec.listener());
  std::thread second([&] { (void)queue.run(ok_job); });
  while (queue.snapshot().waiting == 0) std::this_thread::yield();
  EXPECT_EQ(queue.snapshot(), (GpuQueueView{true, 1}));
  // A raised waiting count does not prove that the listener has been called yet. Waiting for the
  // first event before releasing the first job makes sure it is sent while that job still runs.
  for (bool seen = false; !seen; std::this_thread::yield()) {
    std::lock_guard lock(rec.mutex);
    seen = !rec.events.empty();
  }
  release.set_value();
  first.join();
  second.join();
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.front(), (GpuQueueView{true, 1})) << "the first event shows the running job";
  EXPECT_EQ(rec.events.size(), 4u) << "the second job's three, and the first job's release";
  EXPECT_EQ(queue.snapshot(), (GpuQueueView{false, 0}));
  EXPECT_EQ(queue.completed(), 2u);
}

TEST(GpuQueue, AJobThatThrowsFreesTheCardWithoutANotification) {
  GpuQueue queue;
  Recorder rec;
  queue.set_listener(rec.listener());
  EXPECT_THROW((void)queue.run([]() -> ImageAiResult<int> { throw std::runtime_error("boom"); }), std::runtime_error);
  // The exception leaves run before an event for the freed card is sent, so the list ends at
  // {true, 0} although the snapshot is already idle. A listener that relies on events alone sees
  // the card as busy until the next job.
  EXPECT_EQ(rec.events, (std::vector<GpuQueueView>{{false, 1}, {true, 0}}));
  EXPECT_EQ(queue.snapshot(), (GpuQueueView{false, 0}));
  EXPECT_EQ(queue.run(ok_job).value(), 1) << "the next job runs";
  EXPECT_EQ(queue.completed(), 1u);
}

TEST(GpuQueue, ViewIsWrittenRunningThenWaiting) {
  EXPECT_EQ(pjson::to_text(GpuQueueView{true, 12}), R"({"running":true,"waiting":12})");
  // Each call gives the same object, so callers that use gpu_queue share one queue.
  EXPECT_EQ(&gpu_queue(), &gpu_queue());
}

}  // namespace
}  // namespace imageai
