// The graphics card shared with the local text model: the server's answers as the studio reads
// them, taking the model off the card and loading it back, the watcher on a short clock, the
// commands, and the adapter the studio plans picture work for.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/localai/gpu_commands.hpp"
#include "context/localai/gpu_advice.hpp"
#include "context/localai/engine_set.hpp"
#include "context/localai/gpu_sharing.hpp"
#include "context/models/routing_host.hpp"
#include "records/signin.hpp"
#include "testing/fake_text_model_router.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wait.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeTextModelRouter;

// The tests' time: each test starts it at the steady clock's (so that what a test stamps on it
// reads as recent on the steady clock too, however long the tests before it ran) and it moves on
// only when the test moves it or a pause between two listings passes. Every reading is counted, so that a test can tell that the
// watcher (which reads it at each look) has looked again.
class TestClock final : public GpuClock {
 public:
  // Counts the reading before it works out the time. The watcher's thread calls this while the
  // test moves the clock, which is why both numbers are atomic.
  std::chrono::steady_clock::time_point now() const override {
    ++reads_;
    return start_ + std::chrono::nanoseconds(offset_.load());
  }
  // Returns at once and only moves the time on, so waiting for an unload costs the tests no real
  // time.
  void pause(std::chrono::milliseconds length) const override { advance(length); }
  // The methods that move the clock are const, with mutable members, because the timings point to
  // a const clock.
  void advance(std::chrono::nanoseconds by) const { offset_ += by.count(); }
  // Sets the offset to the real time passed since start_, so that now() agrees with the steady
  // clock again.
  void restart() const { offset_ = (std::chrono::steady_clock::now() - start_).count(); }
  std::size_t reads() const { return reads_; }
  // Waits until the clock was read `more` times from now on (the watcher looking, say).
  bool read_again(std::size_t more = 2) const {
    // Two readings by default: a single one may belong to a look that is still at work, while the
    // second shows that the watcher has gone on to look again.
    const std::size_t from = reads_;
    return testing_support::wait_until([&] { return reads_ >= from + more; });
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::atomic<std::int64_t> offset_{0};
  mutable std::atomic<std::size_t> reads_{0};
};
// It has static storage because the constexpr timings below keep its address. All tests share it,
// so SetUp() restarts it.
const TestClock test_clock;

// Timings short enough for tests, on the test clock: the wait for "unloaded" ends after 300 ms of
// it; the watcher looks every 20 ms of real time.
constexpr GpuTimings kShort{.unload_wait = 300ms,
                            .unload_poll = 10ms,
                            .restore_delay = 400ms,
                            .watcher_period = 20ms,
                            .recent_window = 200ms,
                            .clock = &test_clock};

// Runs a fake model server on this PC and points the workspace's settings at it. The record of the
// switched model and the time of the last picture work live outside the fixture, so they are
// cleared before and after each test.
class GpuSharingTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  // Declared before secrets, which is built from it; members are initialised in the order of their
  // declaration.
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  Secrets secrets{store};
  FakeTextModelRouter router;

  void SetUp() override {
    reset_gpu_sharing_slots();
    test_clock.restart();
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    use_endpoint(router.origin());
  }
  void TearDown() override { reset_gpu_sharing_slots(); }

  // Writes the default settings with only the endpoint changed, replacing what was stored. It
  // needs the open workspace, so SetUp() calls it last.
  void use_endpoint(const std::string& endpoint) {
    Settings settings = default_settings();
    settings.llm_endpoint = endpoint;
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
  }
  // Looks the server up again at each call and so sees a changed endpoint or key. A failed lookup
  // is reported as a failed check and gives an empty server, so the test goes on.
  LocalTextServer server() {
    auto s = local_text_server(*ws, secrets);
    EXPECT_TRUE(s.has_value());
    return s.value_or(LocalTextServer{});
  }
  std::string status_text() { return pjson::to_text(gpu_status(*ws, secrets)); }
  static std::string code(const CommandError& e) { return std::string(ipc::ipc_error_code(e)); }
};

TEST_F(GpuSharingTest, OnlyPlainHttpOnThisPcIsAServer) {
  const std::string port = std::to_string(router.port());
  struct Case {
    std::string endpoint;
    std::optional<std::string> used;
  };
  // Blanks around the address and slashes at its end are cut off, and the host stays as written:
  // localhost does not become 127.0.0.1. Encryption rules a server out even on this PC, as does a
  // host elsewhere or an empty address.
  const Case cases[] = {
      {"  http://127.0.0.1:" + port + "///  ", "http://127.0.0.1:" + port},
      {"http://localhost:" + port + "/", "http://localhost:" + port},
      {"https://127.0.0.1:" + port, std::nullopt},
      {"http://models.example.com:" + port, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    use_endpoint(c.endpoint);
    auto s = local_text_server(*ws, secrets);
    ASSERT_EQ(s.has_value(), c.used.has_value());
    if (s) {
      EXPECT_EQ(s->endpoint, *c.used);
    }
    // Without a server the status is still an answer, with router false, while the command that
    // needs one fails.
    if (!c.used) {
      EXPECT_EQ(status_text(), R"({"router":false,"loaded":null,"busy":null,"switched":null,"auto_switch":false})");
      auto freed = gpu_free_text_model(*ws, secrets, kShort);
      ASSERT_FALSE(freed.has_value());
      EXPECT_EQ(code(freed.error()), "gpu.text_model_unavailable");
    }
  }
}

TEST_F(GpuSharingTest, ModelListsAsTheServerWritesThem) {
  const std::string long_id(250, 'q');
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::vector<LocalModelEntry>> read;
  };
  // The list is read whole or not at all: one entry without a status, or with an id that is not
  // text, makes the answer unreadable, even beside a good entry. An empty list is a valid answer,
  // not a failure. An id of 250 characters is cut to 200.
  const Case cases[] = {
      {"two models", R"({"data":[{"id":"a","status":{"value":"loaded"}},{"id":"b","status":{"value":"unloaded"},"x":1}]})",
       std::vector<LocalModelEntry>{{"a", "loaded"}, {"b", "unloaded"}}},
      {"empty", R"({"data":[]})", std::vector<LocalModelEntry>{}},
      {"id cut", R"({"data":[{"id":")" + long_id + R"(","status":{"value":"loaded"}}]})",
       std::vector<LocalModelEntry>{{std::string(200, 'q'), "loaded"}}},
      {"status as plain text", R"({"data":[{"id":"a","status":"loaded"}]})", std::nullopt},
      {"id not text", R"({"data":[{"id":7,"status":{"value":"loaded"}}]})", std::nullopt},
      {"one entry without status", R"({"data":[{"id":"a","status":{"value":"loaded"}},{"id":"b"}]})", std::nullopt},
      {"data not a list", R"({"data":{"id":"a"}})", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
  };
  const auto s = server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    router.set_models_body(c.body);
    EXPECT_EQ(list_local_models(s), c.read);
    // The status calls the server a router exactly when its list could be read.
    EXPECT_EQ(gpu_status(*ws, secrets).router, c.read.has_value());
  }
}

TEST_F(GpuSharingTest, SlotsTellBusyIdleOrUnknown) {
  struct Case {
    const char* body;
    ModelBusy busy;
    const char* status;
  };
  // One slot at work makes the model busy. No slots, a slot without the member or one with the
  // text "true" count as idle, because only a JSON true means work. An answer that is no list
  // leaves the state unknown, which the status writes as null. A null status here means that the
  // text is not compared.
  const Case cases[] = {
      {"[]", ModelBusy::Idle, R"({"router":true,"loaded":"m","busy":false,"switched":null,"auto_switch":false})"},
      {R"([{"is_processing":false},{"id":2}])", ModelBusy::Idle, nullptr},
      {R"([{"is_processing":false},{"is_processing":true}])", ModelBusy::Busy,
       R"({"router":true,"loaded":"m","busy":true,"switched":null,"auto_switch":false})"},
      {R"([{"is_processing":"true"}])", ModelBusy::Idle, nullptr},
      {R"({"is_processing":true})", ModelBusy::Unknown,
       R"({"router":true,"loaded":"m","busy":null,"switched":null,"auto_switch":false})"},
      {"nonsense", ModelBusy::Unknown, nullptr},
  };
  router.set_model("m", "loaded");
  const auto s = server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    router.set_slots_body(std::string(c.body));
    EXPECT_EQ(local_model_busy(s, "m"), c.busy);
    if (c.status) {
      EXPECT_EQ(status_text(), c.status);
    }
  }
}

TEST_F(GpuSharingTest, SlotsQueryIsFormEncodedAndTheKeyGoesAlong) {
  // The key is filed under a name made from the server's origin, and the lookup in server() finds
  // it there.
  ASSERT_TRUE(secrets.set(secret_store::model_key_name(router.origin()), "sk-local").has_value());
  router.set_model("my model/ä*", "loaded");
  EXPECT_EQ(local_model_busy(server(), "my model/ä*"), ModelBusy::Idle);
  const auto calls = router.journal();
  ASSERT_EQ(calls.size(), 1u);
  // Form encoding writes the blank as a plus, the slash as %2F and the letter ä as its two UTF-8
  // bytes, and leaves the star alone.
  EXPECT_EQ(calls[0].path, "/slots?model=my+model%2F%C3%A4*&autoload=false");
  EXPECT_EQ(calls[0].authorization, "Bearer sk-local");

  router.clear_journal();
  ASSERT_TRUE(secrets.remove(secret_store::model_key_name(router.origin())).has_value());
  // server() is called again so that the removed key is noticed; without a key no authorization is
  // sent.
  EXPECT_TRUE(list_local_models(server()));
  EXPECT_EQ(router.journal().at(0).authorization, "");
}

TEST_F(GpuSharingTest, StatusNamesTheFirstLoadedModel) {
  router.set_model("a", "unloaded");
  // Two models are loaded and the one listed first is the one reported. The unloaded model before
  // them is passed over.
  router.set_model("b", "loaded");
  router.set_model("c", "loaded");
  router.set_busy("b", true);
  EXPECT_EQ(status_text(), R"({"router":true,"loaded":"b","busy":true,"switched":null,"auto_switch":false})");
  // The first loaded model is busy: the second is not tried.
  EXPECT_EQ(loaded_idle_text_model(server()), std::nullopt);
  router.set_busy("b", false);
  EXPECT_EQ(loaded_idle_text_model(server()), "b");
  router.set_model("b", "unloaded");
  router.set_model("c", "unloaded");
  EXPECT_EQ(status_text(), R"({"router":true,"loaded":null,"busy":null,"switched":null,"auto_switch":false})");
}

TEST_F(GpuSharingTest, UnloadWaitsForTheModelToShowUnloaded) {
  struct Case {
    const char* name;
    std::optional<std::size_t> leaves_after;
    std::size_t failing;
    bool freed;
    std::size_t listings;  // 0: not checked
  };
  // The second value is the listing at which the model shows as unloaded, and the third how many
  // listings fail first. Failed listings are tried again: three failures and one good answer make
  // four. Without a value the model stays loaded and the wait has to run out.
  const Case cases[] = {
      {"gone at the first listing", 1, 0, true, 1},
      {"gone at the fourth listing", 4, 0, true, 4},
      {"listings fail for a while", 1, 3, true, 4},
      {"never leaves", std::nullopt, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_gpu_sharing_slots();
    router.set_model("m", "loaded");
    router.set_unload_after_listings(c.leaves_after);
    router.fail_next_listings(c.failing);
    router.clear_journal();
    const auto started = test_clock.now();
    EXPECT_EQ(unload_text_model_for_images(server(), "m", kShort), c.freed);
    // The unload is asked for once, however many listings follow.
    EXPECT_EQ(router.count("POST", "/models/unload"), 1u);
    if (c.listings) {
      EXPECT_EQ(router.count("GET", "/models"), c.listings);
    }
    // The model goes on record only after it was seen to have left. A record after a failed wait
    // would later load back a model that may never have gone.
    EXPECT_EQ(switched_model_id(), c.freed ? std::optional<std::string>("m") : std::nullopt);
    if (!c.freed) {
      // Giving up takes the full 300 ms on the test clock, made up of the pauses between listings.
      EXPECT_GE(test_clock.now() - started, kShort.unload_wait);
    }
  }
}

TEST_F(GpuSharingTest, RefusedUnloadListsNothingAndKeepsTheRecord) {
  router.set_model("old", "unloaded");
  router.set_model("m", "loaded");
  // Puts "old" on record first, so that the refusals below have something they could wrongly
  // overwrite.
  ASSERT_TRUE(unload_text_model_for_images(server(), "old", kShort));
  // Only status 200 together with a JSON true counts as accepted. False, the text "true", a
  // missing member and a true sent with status 500 are all refusals, after which there is nothing
  // to wait for and no listing is asked.
  const std::pair<int, const char*> answers[] = {{200, R"({"success":false})"}, {200, R"({"success":"true"})"},
                                                 {200, "{}"}, {500, R"({"success":true})"}};
  for (const auto& [status, body] : answers) {
    SCOPED_TRACE(body);
    router.set_action_answer("/models/unload", status, body);
    router.clear_journal();
    EXPECT_FALSE(unload_text_model_for_images(server(), "m", kShort));
    EXPECT_EQ(router.count("GET", "/models"), 0u);
    EXPECT_EQ(switched_model_id(), "old");
  }
}

TEST_F(GpuSharingTest, StatusWordAndIdMustMatchExactly) {
  // "Unloaded" with a capital is not the expected word, and "M" is another model than "m". Neither
  // entry may end the wait, so it runs out and nothing goes on record.
  router.set_models_body(R"({"data":[{"id":"m","status":{"value":"Unloaded"}},{"id":"M","status":{"value":"unloaded"}}]})");
  EXPECT_FALSE(unload_text_model_for_images(server(), "m", kShort));
  EXPECT_EQ(switched_model_id(), std::nullopt);
}

TEST_F(GpuSharingTest, FreeCommandTakesOnlyAnIdleLoadedModel) {
  // No model loaded: nothing is sent, the status answers.
  router.set_model("m", "unloaded");
  auto none = gpu_free_text_model(*ws, secrets, kShort);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->switched, std::nullopt);
  EXPECT_EQ(router.count("POST", "/models"), 0u);

  router.set_model("m", "loaded");
  router.set_busy("m", true);
  auto busy = gpu_free_text_model(*ws, secrets, kShort);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(code(busy.error()), "gpu.text_model_busy");

  // An answer that cannot be read is treated as busy, so the model is not taken away while it
  // might be writing.
  router.set_slots_body(std::string("{}"));
  auto unclear = gpu_free_text_model(*ws, secrets, kShort);
  ASSERT_FALSE(unclear.has_value());
  EXPECT_EQ(code(unclear.error()), "gpu.text_model_busy");
  // Drops the fixed slots answer, so that the steps below meet an idle model.
  router.set_slots_body(std::nullopt);
  router.set_busy("m", false);

  // The first listing, which looks for a loaded model, is not repeated. One failure ends the
  // command, unlike the failures during the wait for an unload.
  router.fail_next_listings(1);
  auto unlisted = gpu_free_text_model(*ws, secrets, kShort);
  ASSERT_FALSE(unlisted.has_value());
  EXPECT_EQ(code(unlisted.error()), "gpu.text_model_unavailable");

  // Here the model never shows as unloaded, so the command reports a failure once the wait has run
  // out.
  router.set_unload_after_listings(std::nullopt);
  auto stuck = gpu_free_text_model(*ws, secrets, kShort);
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(code(stuck.error()), "gpu.text_model_unavailable");

  // The state is set afresh, so this step does not depend on what the unload before it left
  // behind.
  router.set_model("m", "loaded");
  router.set_unload_after_listings(2);
  // The earlier calls passed no watcher. This one does, and a successful unload has to start it,
  // or nothing would load the model back later.
  TextModelRestoreWatcher watcher;
  auto freed = gpu_free_text_model(*ws, secrets, kShort, &watcher);
  ASSERT_TRUE(freed.has_value());
  EXPECT_EQ(pjson::to_text(*freed), R"({"router":true,"loaded":null,"busy":null,"switched":"m","auto_switch":false})");
  EXPECT_TRUE(watcher.running());
}

TEST_F(GpuSharingTest, RestoreLoadsBackWithTheRecordsOwnServer) {
  // Nothing switched: true without asking the server.
  EXPECT_TRUE(restore_text_model());
  EXPECT_TRUE(router.journal().empty());

  router.set_model("m", "loaded");
  ASSERT_TRUE(unload_text_model_for_images(server(), "m", kShort));
  use_endpoint("https://cloud.example.com");  // the settings moved on; the record keeps its server
  router.clear_journal();
  auto restored = gpu_restore_text_model(*ws, secrets);
  ASSERT_TRUE(restored.has_value());
  // The record is cleared once the server accepts the load. The model is still "loading" at that
  // point, so the command does not wait for it to be ready.
  EXPECT_EQ(restored->switched, std::nullopt);
  EXPECT_EQ(router.count("POST", "/models/load"), 1u);
  EXPECT_EQ(router.journal().back().body, R"({"model":"m"})");
  EXPECT_EQ(router.status_of("m"), "loading");
}

TEST_F(GpuSharingTest, RestoreSkipsAModelAlreadyComingBack) {
  for (const char* state : {"loading", "loaded"}) {
    SCOPED_TRACE(state);
    router.set_model("m", "loaded");
    ASSERT_TRUE(unload_text_model_for_images(server(), "m", kShort));
    // Stands for a server that began to load the model by itself after the unload. Restoring then
    // counts as done: no second load is sent, and the record is cleared all the same.
    router.set_model("m", state);
    router.clear_journal();
    EXPECT_TRUE(restore_text_model());
    EXPECT_EQ(router.count("POST", "/models/load"), 0u);
    EXPECT_EQ(switched_model_id(), std::nullopt);
  }
}

TEST_F(GpuSharingTest, FailedLoadKeepsTheRecordForTheNextTry) {
  router.set_model("m", "loaded");
  ASSERT_TRUE(unload_text_model_for_images(server(), "m", kShort));
  // A failed load has to keep the record, because it is the only note of which model to bring
  // back. The next try succeeds and clears it.
  router.set_action_answer("/models/load", 503, "{}");
  auto refused = gpu_restore_text_model(*ws, secrets);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(code(refused.error()), "gpu.text_model_unavailable");
  EXPECT_EQ(switched_model_id(), "m");
  router.set_action_answer("/models/load", 200, R"({"success":true})");
  EXPECT_TRUE(restore_text_model());
  EXPECT_EQ(switched_model_id(), std::nullopt);
}

TEST_F(GpuSharingTest, ImageWorkStampsTheTimeAndTheSwitchedRecord) {
  EXPECT_FALSE(recent_image_work(kShort));
  note_text_model_image_work(kShort);  // nothing switched: only the time
  // The window is open at its end: 199 ms after the work it still counts as recent, at 200 ms it
  // no longer does.
  test_clock.advance(kShort.recent_window - 1ms);
  EXPECT_TRUE(recent_image_work(kShort));
  EXPECT_EQ(switched_text_model(), std::nullopt);
  test_clock.advance(1ms);
  EXPECT_FALSE(recent_image_work(kShort));

  router.set_model("m", "loaded");
  ASSERT_TRUE(unload_text_model_for_images(server(), "m", kShort));
  // The time is copied here because the next call moves the record's own stamp.
  const auto taken = switched_text_model()->since;
  test_clock.advance(5ms);
  note_text_model_image_work(kShort);
  // Exact equality is possible because this clock moves only when the test moves it.
  EXPECT_EQ(switched_text_model()->since, taken + 5ms);
  EXPECT_EQ(switched_text_model()->since, *last_image_work());

  // The vision side stamps only the time; the text-model route hears both (on the steady clock,
  // which the test clock started from).
  test_clock.advance(5ms);
  // Only the time of the last work moves on; the record's stamp stays 5 ms behind it.
  stamp_last_image_work(kShort);
  EXPECT_GT(*last_image_work(), switched_text_model()->since);
  // The host is given neither record nor clock: it reads the shared state, so the reset below
  // clears both of its answers.
  StudioRoutingHost host;
  EXPECT_EQ(host.freed_text_model(), "m");
  EXPECT_TRUE(host.image_work_recent());
  reset_gpu_sharing_slots();
  EXPECT_EQ(host.freed_text_model(), std::nullopt);
  EXPECT_FALSE(host.image_work_recent());
}

TEST_F(GpuSharingTest, WatcherWaitsForQuietAfterTheLastPictureJob) {
  router.set_model("m", "loaded");
  TextModelRestoreWatcher watcher;
  // The tenant keeps a plain pointer to the watcher, so it is declared after it and destroyed
  // before it.
  TextModelTenant tenant(server(), kShort, &watcher);
  auto run_job = [&] { tenant.image_work_ended(); };

  ASSERT_EQ(tenant.idle_model(), "m");
  // Unloads the model and, once that has worked, starts the watcher.
  ASSERT_TRUE(tenant.take_off_card("m"));
  ASSERT_TRUE(watcher.running());
  run_job();
  // The first job ends at 0 and the second at 200 ms. After 399 ms more the clock stands at 599,
  // past the first job's delay of 400 but 1 ms short of the second's, so a load here would mean
  // that the wrong job was counted.
  test_clock.advance(kShort.restore_delay / 2);
  run_job();  // a second job half the delay later
  test_clock.advance(kShort.restore_delay - 1ms);
  // A count of zero proves something only after the watcher has looked at the new time.
  ASSERT_TRUE(test_clock.read_again());
  EXPECT_EQ(router.count("POST", "/models/load"), 0u) << "the delay counts from the second job";
  EXPECT_EQ(switched_model_id(), "m");
  test_clock.advance(1ms);
  ASSERT_TRUE(testing_support::wait_until([&] { return router.count("POST", "/models/load") > 0; }));
  EXPECT_EQ(switched_model_id(), std::nullopt);
  // Lets the watcher look again to show that the load is not sent a second time.
  ASSERT_TRUE(test_clock.read_again());
  EXPECT_EQ(router.count("POST", "/models/load"), 1u);
}

TEST_F(GpuSharingTest, WatcherRetriesAFailedLoad) {
  router.set_model("m", "loaded");
  TextModelRestoreWatcher watcher;
  TextModelTenant tenant(server(), kShort, &watcher);
  router.set_action_answer("/models/load", 500, "{}");
  ASSERT_TRUE(tenant.take_off_card("m"));
  // The clock moves once only. The second try therefore comes at one of the watcher's next looks,
  // without another delay.
  test_clock.advance(kShort.restore_delay);
  testing_support::wait_until([&] { return router.count("POST", "/models/load") >= 2; });
  EXPECT_GE(router.count("POST", "/models/load"), 2u);  // each failure put the record back
  EXPECT_EQ(router.status_of("m"), "unloaded");
  router.set_action_answer("/models/load", 200, R"({"success":true})");
  // From here on the server accepts the load, and the model's changed state shows that a later try
  // got through.
  testing_support::wait_until([&] { return router.status_of("m") != "unloaded"; });
  ASSERT_TRUE(test_clock.read_again());  // the watcher looked again: the load's answer reached it
  // Stopped before the record is read, so the watcher's thread can no longer change it.
  watcher.stop();
  EXPECT_EQ(switched_model_id(), std::nullopt);
  EXPECT_FALSE(watcher.running());
}

TEST_F(GpuSharingTest, PictureJobHandsTheCardOverThroughTheTenant) {
  using imageai::ImageAiError;
  struct Case {
    const char* name;
    bool may_switch;
    bool busy;
    const char* code;  // nullptr: the retry drew
    std::size_t unloads;
  };
  // With switching allowed the idle model is unloaded and the job runs again. With switching off
  // the model stays and the error says who holds the card. A model that is writing is not
  // disturbed either, and the job's own error comes back.
  const Case cases[] = {
      {"switching allowed", true, false, nullptr, 1},
      {"switching off", false, false, "imageai.gpu_held_by_text_model", 0},
      {"model writing an answer", true, true, "imageai.gpu_busy", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_gpu_sharing_slots();
    router.set_model("m", "loaded");
    router.set_busy("m", c.busy);
    router.clear_journal();
    // Made anew in each case, so that a watcher running at the end was started by that case.
    TextModelRestoreWatcher watcher;
    TextModelTenant tenant(server(), kShort, &watcher);
    int runs = 0;
    // The first run fails for want of memory and a second one would succeed, so runs tells whether
    // the job was tried again.
    auto result = imageai::tenant_handover(&tenant, c.may_switch, [&]() -> imageai::ImageAiResult<std::string> {
      if (++runs == 1) return core::unexpected(ImageAiError::gpu_busy(1000, 6000));
      return std::string("picture");
    });
    EXPECT_EQ(router.count("POST", "/models/unload"), c.unloads);
    if (c.code) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code(), c.code);
      EXPECT_EQ(runs, 1);
    } else {
      EXPECT_EQ(result.value_or(""), "picture");
      EXPECT_EQ(switched_model_id(), "m");
      EXPECT_TRUE(watcher.running());
    }
    EXPECT_TRUE(recent_image_work(kShort));  // every job, failed or not, stamps its end
  }
}

TEST_F(GpuSharingTest, StoppingTheWatcherCutsAHangingLoadShort) {
  router.set_model("m", "loaded");
  TextModelRestoreWatcher watcher;
  TextModelTenant tenant(server(), kShort, &watcher);
  ASSERT_TRUE(tenant.take_off_card("m"));
  // Set only after the unload, so that nothing but the load is held up.
  router.set_action_delay(60s);
  test_clock.advance(kShort.restore_delay);
  // The request must have reached the server before the stop, or the test would stop an idle
  // watcher and prove nothing.
  testing_support::wait_until([&] { return router.count("POST", "/models/load") > 0; });
  ASSERT_EQ(router.count("POST", "/models/load"), 1u);
  const auto stopping = std::chrono::steady_clock::now();
  watcher.stop();
  // Measured on the real clock: far below the 60 s the server holds its answer back, so the stop
  // cannot have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  EXPECT_EQ(switched_model_id(), "m");  // the cut load kept the record
}

TEST_F(GpuSharingTest, AutoSwitchIsStoredAndShown) {
  auto on = gpu_set_auto_switch(*ws, true);
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(pjson::to_text(*on), R"({"auto_switch":true})");
  EXPECT_TRUE(gpu_status(*ws, secrets).auto_switch);
  EXPECT_TRUE(load_gpu_sharing(*ws).auto_switch);
  // Text in place of a boolean, or a number in place of the object, reads as off. Each is stored
  // over the true written above, so off is not just what was there before.
  for (const char* stored : {R"({"auto_switch":"yes"})", "1"}) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, kGpuSharingKey, stored).has_value());
    EXPECT_FALSE(gpu_status(*ws, secrets).auto_switch);
  }
}

TEST_F(GpuSharingTest, TenantOnlyWithALocalServer) {
  // The null result is how picture work learns that no text model here shares the card.
  EXPECT_NE(text_model_tenant(*ws, secrets), nullptr);
  use_endpoint("https://api.example.com");
  EXPECT_EQ(text_model_tenant(*ws, secrets), nullptr);
}

TEST_F(GpuSharingTest, ComfyWorkSharesTheCardAsTheSettingsSay) {
  struct Case {
    const char* name;
    bool local_endpoint;
    std::optional<std::string> stored;  // "gpu_sharing" as written, none: absent
    bool text_model;
    bool may_switch;
  };
  // The two results depend on different things. The endpoint decides whether there is a text model
  // to move, the stored setting alone whether it may be moved, so the remote case has no model and
  // still allows the switch. An unreadable setting counts as off.
  const Case cases[] = {
      {"nothing stored", true, std::nullopt, true, false},
      {"sharing on", true, R"({"auto_switch":true})", true, true},
      {"sharing off", true, R"({"auto_switch":false})", true, false},
      {"unreadable setting", true, R"({"auto_switch":"yes"})", true, false},
      {"remote model server", false, R"({"auto_switch":true})", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_endpoint(c.local_endpoint ? router.origin() : "https://api.example.com");
    if (c.stored) {
      ASSERT_TRUE(workspace::set_setting_text(*ws, kGpuSharingKey, *c.stored).has_value());
    } else {
      // The cases share one workspace, so the text of the case before has to be written over; a
      // stored null reads as if nothing were stored.
      ASSERT_TRUE(workspace::set_setting_text(*ws, kGpuSharingKey, "null").has_value());
    }
    const imageai::ComfyRuntime runtime = comfy_runtime_of(*ws, secrets);
    EXPECT_EQ(runtime.text_model != nullptr, c.text_model);
    EXPECT_EQ(runtime.text_model_may_switch, c.may_switch);
    EXPECT_EQ(runtime.vision, nullptr);  // no vision server runs here
  }
}

TEST_F(GpuSharingTest, ComfyEngineFreesTheTextModelOnlyWhenSharingAllowsIt) {
  // ComfyUI that is out of memory on every prompt: the engine asks the text model to leave the
  // card when the switch is on, and leaves it alone when it is off.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "sharing on" : "sharing off");
    reset_gpu_sharing_slots();
    router.set_model("m", "loaded");
    router.clear_journal();
    ASSERT_TRUE(save_gpu_sharing(*ws, GpuSharing{on}).has_value());
    const imageai::ComfyRuntime runtime = comfy_runtime_of(*ws, secrets);
    ASSERT_NE(runtime.text_model, nullptr);
    // Each run fails. With sharing on, the unload works and the second run brings back the plain
    // error of a busy card; with sharing off there is one run, and the error names the text model.
    auto result = imageai::tenant_handover(runtime.text_model.get(), runtime.text_model_may_switch,
                                           []() -> imageai::ImageAiResult<std::string> {
                                             return core::unexpected(imageai::ImageAiError::gpu_busy(1000, 6000));
                                           });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(router.count("POST", "/models/unload"), on ? 1u : 0u);
    EXPECT_EQ(result.error().code(), on ? "imageai.gpu_busy" : "imageai.gpu_held_by_text_model");
    // No watcher is passed in here, so the runtime uses the shared one. It is stopped before it
    // can outlive the test and its server.
    text_model_restore_watcher().stop();
  }
}

capability::GpuInfo adapter(std::string name, capability::GpuVendor vendor, std::uint64_t mb,
                            std::optional<std::string> driver = std::nullopt,
                            std::optional<std::string> compute = std::nullopt) {
  return {std::move(name), vendor, mb, std::nullopt, std::move(driver), std::move(compute)};
}

TEST(GpuAdvice, LargeMemoryAdaptersStartAt2048) {
  using V = capability::GpuVendor;
  // 2048 MB is the first size that counts, whatever the vendor, and a reported 0 is left out. The
  // adapters kept stay in their order.
  const auto kept = large_memory_adapters(
      {adapter("a", V::Intel, 2047), adapter("b", V::Amd, 2048), adapter("c", V::Nvidia, 0), adapter("d", V::Nvidia, 8192)});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name, "b");
  EXPECT_EQ(kept[1].name, "d");
}

TEST(GpuAdvice, MainAdapterOfTheMachine) {
  using V = capability::GpuVendor;
  struct Case {
    const char* name;
    std::vector<capability::GpuInfo> gpus;
    imageai::MachineInfo info;
  };
  // The vendor is preferred only among adapters of at least 2048 MB: NVIDIA with 8 GB beats AMD
  // with 16, but a 1 GB NVIDIA loses to AMD with 8. Equal sizes go to the later one. If all are
  // small, the adapter is still named, with vendor "none" and 512 MB shown as 0.5 GB; its
  // unreadable driver and compute texts stay unset.
  const Case cases[] = {
      {"none", {}, {"", "none", std::nullopt, std::nullopt, 0, 16}},
      {"nvidia beats a larger amd",
       {adapter("amd", V::Amd, 16384), adapter("rtx", V::Nvidia, 8192, "535.104.05", "8.6")},
       {"rtx", "nvidia", 535, 8.6f, 8, 16}},
      {"a small nvidia loses to a large amd",
       {adapter("mx", V::Nvidia, 1024), adapter("amd", V::Amd, 8192)},
       {"amd", "amd", std::nullopt, std::nullopt, 8, 16}},
      {"tie takes the later", {adapter("one", V::Amd, 4096), adapter("two", V::Amd, 4096)}, {"two", "amd", std::nullopt, std::nullopt, 4, 16}},
      {"only small ones", {adapter("igpu", V::Other, 512, "x.1", "high")}, {"igpu", "none", std::nullopt, std::nullopt, 0.5f, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capability::MachineSnapshot snap;
    snap.ram_total_mb = 16384;
    snap.gpus = c.gpus;
    EXPECT_EQ(main_gpu(snap), c.info);
  }
}

}  // namespace
}  // namespace studio
