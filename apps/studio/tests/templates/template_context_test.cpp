// The template commands' shared pieces: error tables, the busy set of projects, the job registries,
// the GPU queue's relay, the scenario template query and the model answer reader.

#include <gtest/gtest.h>

#include <vector>

#include "context/common/model_answer.hpp"
#include "context/templates/template_context.hpp"
#include "core/log.hpp"
#include "imageai/gpu_queue.hpp"
#include "ipc/ipc_error_json.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/template.hpp"
#include "lib/gpu_queue_relay.hpp"
#include "lib/jobs.hpp"
#include "tests/support/fake_app.hpp"

namespace studio {
namespace {

using nlohmann::json;
using CK = tmpl::CacheError::Kind;
using PK = tmpl::ProjectError::Kind;
using MK = tmpl::ManifestError::Kind;

// The code is copied into an owning string, so the expectations compare text and can be set
// against the std::string codes of the case tables.
std::string code_of(const ipc::IpcError& e) { return std::string(ipc::ipc_error_code(e)); }

// The code depends on the route an error takes as well as on its kind. InvalidCachePackage
// converted directly answers template.download_invalid, but wrapped in a ProjectError it answers
// template.project_damaged. CacheConflict keeps template.changed on both routes.
TEST(TemplateErrorTables, CacheProjectAndEngineCodes) {
  EXPECT_EQ(code_of(cache_error_to_ipc(tmpl::cache_error(CK::InvalidCacheScope))), "auth.brand_unavailable");
  EXPECT_EQ(code_of(cache_error_to_ipc(tmpl::cache_error(CK::InvalidCachePackage))), "template.download_invalid");
  EXPECT_EQ(code_of(cache_error_to_ipc(tmpl::cache_error(CK::CacheStorage))), "workspace.io");
  EXPECT_EQ(code_of(cache_error_to_ipc(tmpl::cache_error(CK::CacheConflict))), "template.changed");

  struct Case {
    tmpl::ProjectError error;
    std::string code;
  };
  // An error wrapped by a from_ constructor still decides the code: a traversal PathError put in
  // an EngineError and then in a ProjectError comes out as path.traversal after two layers.
  // NotReady and FontsUnresolved are two manifest kinds that share one code.
  const std::vector<Case> cases = {
      {tmpl::ProjectError::of(PK::RecipeInvalid), "template.recipe_invalid"},
      {tmpl::ProjectError::of(PK::SamplePhoto), "template.sample_photo"},
      {tmpl::ProjectError::of(PK::FormatMismatch), "template.format_mismatch"},
      {tmpl::ProjectError::from_manifest(tmpl::ManifestError{MK::SourceMismatch}), "template.project_damaged"},
      {tmpl::ProjectError::from_manifest(tmpl::ManifestError{MK::NotReady}), "template.unusable"},
      {tmpl::ProjectError::from_manifest(tmpl::ManifestError{MK::FontsUnresolved}), "template.unusable"},
      {tmpl::ProjectError::from_cache(tmpl::cache_error(CK::InvalidCachePackage)), "template.project_damaged"},
      {tmpl::ProjectError::from_cache(tmpl::cache_error(CK::CacheConflict)), "template.changed"},
      {tmpl::ProjectError::from_engine(lumara::EngineError::font_missing("Vazir")), "template.font_missing"},
      {tmpl::ProjectError::from_engine(lumara::EngineError::from_path(core::PathError{core::PathError::Kind::Traversal, {}})),
       "path.traversal"},
      {tmpl::ProjectError::from_media(media::MediaError::invalid_grant()), "media.invalid_grant"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(project_error_to_ipc(c.error)), c.code) << c.code;
  EXPECT_EQ(code_of(engine_error_to_ipc(lumara::EngineError::timeout())), "engine.timeout");
  EXPECT_EQ(code_of(curate_error_to_ipc(lumara::EngineError::missing())), "engine.missing");
  // The engine's refusal of a write the file system failed is its output's failure, not a verdict.
  EXPECT_EQ(code_of(curate_error_to_ipc(lumara::EngineError::rejected(
                "\"render-a.png\" could not be written: no space left on device"))),
            "engine.io");
  // This message also contains "could not be written", but names no quoted file and gives no
  // reason after a colon. A plain search for those words would turn a real rejection into
  // engine.io.
  EXPECT_EQ(code_of(curate_error_to_ipc(lumara::EngineError::rejected("the layer could not be written over"))),
            "engine.rejected");
}

TEST(TemplateErrorTables, SlotTestFailureNotesStepAndCode) {
  std::vector<std::string> failures;
  // The failure is appended to the caller's list as the step name, a colon and the engine's code,
  // so one list can gather the failures of several steps.
  record_slot_test_failure(failures, "recolor", lumara::EngineError::timeout());
  EXPECT_EQ(failures, std::vector<std::string>{"recolor:engine.timeout"});
}

TEST(TemplateErrorTables, ImageAiErrorsCarryTheirFigures) {
  using K = imageai::ImageAiError::Kind;
  EXPECT_EQ(code_of(image_ai_error_to_ipc(imageai::ImageAiError::of(K::Timeout))), "imageai.timeout");
  EXPECT_EQ(code_of(image_ai_error_to_ipc(imageai::ImageAiError::workflow_unavailable("x"))), "imageai.workflow_unavailable");
  // The whole JSON text is compared, which fixes the names and the order of the figures: the first
  // argument becomes free_mb, the second need_mb. Swapped arguments would still convert, and only
  // this text would show it.
  EXPECT_EQ(ipc::ipc_error_to_text(image_ai_error_to_ipc(imageai::ImageAiError::gpu_busy(1024, 6144))),
            R"({"code":"imageai.gpu_busy","params":{"free_mb":1024,"need_mb":6144}})");
  // 1ull << 40 is 1,099,511,627,776, which is above the cap, so free_mb is written as
  // 4,000,000,000. The need of 2 is below it and passes unchanged.
  EXPECT_EQ(ipc::ipc_error_to_text(image_ai_error_to_ipc(imageai::ImageAiError::gpu_held_by_text_model(1ull << 40, 2))),
            R"({"code":"imageai.gpu_held_by_text_model","params":{"free_mb":4000000000,"need_mb":2}})");
}

TEST(ProjectRenders, OneClaimPerIdUntilDropped) {
  ProjectRenders renders;
  {
    // The claim is an object that holds the id for as long as it lives. The inner block exists to
    // end that life at a known point, with no release call.
    auto first = claim_template_project(renders, "p-1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(code_of(claim_template_project(renders, "p-1").error()), "template.project_busy");
    // This claim is a temporary that ends with the statement, so it does not affect the checks on
    // "p-1" that follow.
    EXPECT_TRUE(claim_template_project(renders, "P-1").has_value()) << "ids differ by case";
    // Ownership passes to the new object while the moved-from one stays in scope. The id must
    // remain claimed after the move, and must be free once both are destroyed at the end of the
    // block.
    auto moved = std::move(*first);
    EXPECT_TRUE(renders.contains("p-1"));
  }
  EXPECT_FALSE(renders.contains("p-1"));
  EXPECT_TRUE(claim_template_project(renders, "p-1").has_value());
}

TEST(BatchJobs, RegisterCancelForget) {
  BatchJobs jobs;
  // A successful start hands back a shared stop flag. The registry raises the same flag the holder
  // reads, which is how a cancel reaches a job that is already running.
  const auto first = jobs.start("b-1");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(code_of(jobs.start("b-1").error()), "batch.busy");
  EXPECT_FALSE((*first)->load()) << "a refused claim leaves the first flag";
  EXPECT_TRUE(jobs.start("B-1").has_value()) << "ids differ by case";

  jobs.cancel("b-1");
  EXPECT_TRUE((*first)->load());
  // Clearing frees the id for another start but does not touch the flag already handed out. If the
  // new registration reused that flag, the new batch would begin canceled.
  jobs.clear("b-1");
  const auto again = jobs.start("b-1");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE((*again)->load()) << "a new registration has a new flag";
  EXPECT_TRUE((*first)->load()) << "the first holder keeps its raised flag";

  // Canceling an id nobody registered must leave no entry and no remembered cancel. Otherwise the
  // start below would be refused as busy, or would receive a raised flag.
  jobs.cancel("unknown");
  EXPECT_FALSE(jobs.holds("unknown"));
  const auto late = jobs.start("unknown");
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE((*late)->load());

  jobs.cancel_all();
  EXPECT_TRUE((*again)->load());
  EXPECT_TRUE((*late)->load());
  EXPECT_TRUE(jobs.holds("b-1")) << "the stop-all keeps the entries";
}

TEST(TemplateJobs, BusyLimitCancelAndTheJobsOwnEnd) {
  TemplateJobs jobs;
  test::FakeApp app;
  std::vector<DownloadJob> started;
  // The copied DownloadJob shares its flags with the registry: the test sets installing through
  // the copy and the registry sees it, and a cancel made by the registry shows in the copy.
  const auto keep = [&](const DownloadJob& j) { started.push_back(j); };
  const auto a = jobs.start("tpl-a", keep);
  ASSERT_TRUE(a.has_value());
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(a->size(), 36u);
  // Only one download runs at this point, so the limit of two is not reached and the refusal comes
  // from the repeated template id alone.
  EXPECT_EQ(code_of(jobs.start("tpl-a", keep).error()), "template.download_busy");
  ASSERT_TRUE(jobs.start("tpl-b", keep).has_value());
  const auto limit = jobs.start("tpl-c", keep);
  EXPECT_EQ(ipc::ipc_error_to_text(limit.error()), R"({"code":"template.download_limit","params":{"limit":2}})");
  // The two refused starts must not have called the callback. The count is asserted because the
  // entries are indexed below.
  ASSERT_EQ(started.size(), 2u);

  // The test plays the part of the download work that has begun installing. From here a cancel of
  // this one template is turned down and its stop flag stays low.
  started[1].installing->store(true);
  EXPECT_EQ(jobs.cancel("tpl-b"), TemplateJobs::CancelOutcome::Installing);
  EXPECT_FALSE(started[1].cancel->load());
  EXPECT_EQ(jobs.cancel("tpl-x"), TemplateJobs::CancelOutcome::NotRunning);
  std::string job_id;
  EXPECT_EQ(jobs.cancel("tpl-a", &job_id), TemplateJobs::CancelOutcome::Canceled);
  EXPECT_EQ(job_id, *a);
  EXPECT_TRUE(started[0].cancel->load());
  EXPECT_FALSE(jobs.finish("tpl-a", *a)) << "the cancel sent the last event";

  const auto again = jobs.start("tpl-a", keep);
  ASSERT_TRUE(again.has_value()) << "a new download starts at once";
  // The end of a job is matched by its job id as well as its template id. With the template id
  // alone, the late end of the canceled job would drop the download just started.
  EXPECT_FALSE(jobs.finish("tpl-a", *a)) << "an old job does not remove its successor";
  // The two are the restarted "tpl-a" and "tpl-b", which is still there because its cancel was
  // turned down.
  EXPECT_EQ(running_template_downloads(jobs).size(), 2u);

  // Unlike the cancel of one template, this ignores the installing flag. It empties the registry
  // and sends one canceled event for each of the two downloads.
  cancel_all_template_downloads(jobs, app);
  EXPECT_TRUE(running_template_downloads(jobs).empty());
  EXPECT_TRUE(started[1].cancel->load()) << "installing jobs stop too";
  ASSERT_EQ(app.events.size(), 2u);
  for (const auto& [name, payload] : app.events) {
    EXPECT_EQ(name, "template-download");
    EXPECT_EQ(payload["stage"], "canceled");
    EXPECT_EQ(payload["done"], 0);
    EXPECT_TRUE(payload["error"].is_null());
  }
}

TEST(TemplateJobs, FailedEventCarriesTheErrorObject) {
  // In contrast to the canceled events above, whose error is null, a failed event carries an
  // object. Its params are written as {} even when the error has no figures.
  TemplateDownloadEvent e{"j", "t", "failed", 0, 0, ipc::IpcError(ipc::IpcError::TemplateTicketExpired)};
  EXPECT_EQ(pjson::to_text(e),
            R"({"job_id":"j","template_id":"t","stage":"failed","done":0,"total":0,"error":{"code":"template.ticket_expired","params":{}}})");
}

TEST(GpuQueueRelay, ThreeEventsPerJobAndOneListener) {
  imageai::GpuQueue queue;
  test::FakeApp app;
  test::FakeApp earlier;
  install_gpu_queue_relay(earlier, queue);
  install_gpu_queue_relay(app, queue);
  (void)queue.run([]() -> imageai::ImageAiResult<int> { return 1; });
  EXPECT_TRUE(earlier.events.empty()) << "the second relay replaced the first";
  // The events are counted as soon as run returns, so the last one, which reports the queue idle
  // again, must have been sent by then.
  ASSERT_EQ(app.events.size(), 3u);
  // Even on an idle queue a job is first reported as waiting: waiting goes 1, 0, 0 while running
  // goes false, true, false.
  const std::vector<json> expected = {{{"running", false}, {"waiting", 1}},
                                      {{"running", true}, {"waiting", 0}},
                                      {{"running", false}, {"waiting", 0}}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(app.events[i].first, "gpu-queue");
    EXPECT_EQ(app.events[i].second, expected[i]);
  }
}

TEST(ScenarioTemplateQuery, OccasionFromNeedOrAsWritten) {
  const std::map<std::string, std::string, std::less<>> needs = {{"occasion", "yalda"}};
  const std::map<std::string, std::string, std::less<>> none;
  struct Case {
    std::optional<std::string> occasion;
    const std::map<std::string, std::string, std::less<>>* needs;
    std::optional<std::string> expected;
  };
  // "from_need" is a keyword matched with its case. It takes the need's occasion, "yalda", and
  // becomes no occasion when the need has none, rather than being searched for as text.
  // "From_Need" is an ordinary occasion and passes through as written.
  const std::vector<Case> cases = {
      {"from_need", &needs, "yalda"}, {"from_need", &none, std::nullopt}, {std::nullopt, &needs, std::nullopt},
      {"From_Need", &needs, "From_Need"}, {"nowruz", &none, "nowruz"},
  };
  for (const Case& c : cases) {
    const auto q = scenario_template_query(TemplateQuery{{"photo"}, true, c.occasion}, *c.needs);
    EXPECT_EQ(q.occasion, c.expected);
    EXPECT_TRUE(q.promotion);
  }
}

TEST(ReadAnswerText, PresenceKindEmptinessLength) {
  std::string persian70, persian71;
  // The letter takes two bytes in UTF-8, so 70 of them are 140 bytes. A limit of 70 that counted
  // bytes would refuse this text.
  for (int i = 0; i < 70; ++i) persian70 += "ب";
  persian71 = persian70 + "ب";
  struct Case {
    json answer;
    std::size_t limit;
    std::optional<std::string> text;
  };
  // Space at the ends is trimmed before the length is measured: 100 spaces, 70 letters and 100
  // spaces pass a limit of 70. The no-break space is trimmed to nothing and refused, while the
  // zero-width non-joiner counts as text. The key must match in case, the number 5 is not read as
  // "5", and a limit of 0 refuses even one letter.
  const std::vector<Case> cases = {
      {{{"title", " عنوان\n"}}, 70, "عنوان"},
      {{{"title", " \t\n\u00a0"}}, 70, std::nullopt},
      {{{"title", "\u200c"}}, 70, "\u200c"},
      {{{"title", persian70}}, 70, persian70},
      {{{"title", persian71}}, 70, std::nullopt},
      {{{"title", std::string(100, ' ') + persian70 + std::string(100, ' ')}}, 70, persian70},
      {{{"Title", "x"}}, 70, std::nullopt},
      {{{"title", 5}}, 70, std::nullopt},
      {{{"title", nullptr}}, 70, std::nullopt},
      {{{"title", "5"}}, 70, "5"},
      {json::array({"title"}), 70, std::nullopt},
      {{{"title", "x"}}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = read_answer_text(c.answer, "title", c.limit);
    if (c.text) {
      ASSERT_TRUE(got.has_value()) << c.answer;
      EXPECT_EQ(*got, *c.text);
    } else {
      ASSERT_FALSE(got.has_value()) << c.answer;
      EXPECT_EQ(code_of(got.error()), "model.invalid_response");
    }
  }
}

}  // namespace
}  // namespace studio
