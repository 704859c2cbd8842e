// The photo studio's commands on a signed-in studio with scripted engines: jobs with their events
// and production rows, the busy slot, refusals before a job starts, the engine status, sessions and
// exports.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "commands/photo/photo_studio_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "context/photo/photo_jobs.hpp"
#include "context/posts/prompt_writer.hpp"
#include "media/codec.hpp"
#include "testing/fake_image_engines.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/production.hpp"
#include "workspace/selected_brand.hpp"
#include "testing/wait.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Answer = ::test::FakeImageEngine::Answer;

std::string cutout_png() { return test::square_cutout_png(); }

// Each test calls a command through the table and gets a job id back at once, while the job's
// outcome arrives later as progress events. A test therefore scripts the engines first, starts the
// job, waits for its final event, and only then reads the production rows or the slot.
class PhotoJobsTest : public test::PostFixture {
 protected:
  // The app state holds the same engines and jobs objects as the fixture, so a test can change
  // scripts, engines or the prompt step after the commands are registered and the next job sees
  // it. The engines are cast to ImageEngines so that they are managed under the interface and not
  // under the fake's type.
  PhotoJobsTest() {
    table.begin_module("photo_studio");
    register_photo_studio_commands(table);
    app.state().manage(std::static_pointer_cast<ImageEngines>(engines));
    app.state().manage(jobs);
    sign_in_for_posts();
    photos = dir / "photos";
    fs::create_directories(photos);
    media::Image img(600, 400, 3);
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // any job can open the photo.
    std::ofstream(photos / "bag.jpg", std::ios::binary) << media::encode_jpeg(img, 80).value();
    // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "photos"));
    // Only the cut-out engine is set here; tests that draw a backdrop add their own generator. Its
    // answers are scripted per test, before the job starts.
    engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-engine");
  }

  // The smallest request that succeeds: the folder is the one allowed above, and a plain colour
  // needs no image generator.
  json colour_request() const {
    return {{"folder", photos.string()}, {"rel_path", "bag.jpg"}, {"network", "instagram"}, {"format", "post"},
            {"backdrop", {{"kind", "color"}, {"color", "#ffffff"}}}};
  }
  // The job's events up to its final one.
  std::vector<json> job_events(const std::string& job_id) {
    std::vector<json> mine;
    // Jobs end asynchronously, so the event list is polled. Looking only at the last matching
    // event is enough, since "done" or "failed" closes a job's sequence.
    const bool ended = testing_support::wait_until([&] {
      // Each poll reads the whole snapshot again; without the clear, events seen by an earlier
      // poll would be listed twice.
      mine.clear();
      for (auto& [name, payload] : app.events_snapshot())
        if (name == events::photo_studio_progress.name && payload["job_id"] == job_id) mine.push_back(payload);
      return !mine.empty() && (mine.back()["state"] == "done" || mine.back()["state"] == "failed");
    });
    // A helper that returns a value cannot use ASSERT, so a timeout is recorded as a failure and
    // an empty list goes back to the caller.
    if (!ended) ADD_FAILURE() << "the job did not end";
    return ended ? mine : std::vector<json>{};
  }
  static std::vector<std::string> states(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const json& e : events) out.push_back(e["state"].get<std::string>());
    return out;
  }
  // An empty optional means that no such job is recorded, while a failed read throws from value().
  // The id is the one the start command returned, as a job and its production row share it.
  std::optional<workspace::ProductionJob> production(const std::string& id) {
    return workspace::read_production_job(*ws, scope(), id).value();
  }
  // This must equal the key the commands record under for the signed-in studio. With another key
  // the rows would not be found, and the checks that a refused start writes nothing would pass
  // without proving it.
  std::string scope() { return build_scope_key(cloud.origin(), "t1", "b1").value(); }
  // The refined key is left out when no value is given, so an absent flag and an explicit false
  // stay different payloads.
  test::Answer start(const json& request, std::optional<bool> refined = std::nullopt) {
    json payload = {{"request", request}};
    if (refined) payload["refined"] = *refined;
    return call("photo_studio_start", payload);
  }

  std::shared_ptr<::test::FakeImageEngines> engines = std::make_shared<::test::FakeImageEngines>();
  // The constructor takes the step that settles the backdrop's prompt; tests swap it with
  // set_prompt_step before they start a job.
  std::shared_ptr<PhotoJobs> jobs = std::make_shared<PhotoJobs>(&backdrop_prompt_step);
  fs::path photos;
};

TEST_F(PhotoJobsTest, AColourJobReportsItsStepsAndRecordsItsSession) {
  engines->cutout->script_cut_out(Answer(cutout_png()));
  const test::Answer started = start(colour_request());
  ASSERT_TRUE(started.ok) << started.text;
  const std::string id = started.value.get<std::string>();
  const auto events = job_events(id);
  // The full order for a colour: no "prompt" state, as there is nothing to word, and no "engine"
  // state, as no engine has to be started.
  EXPECT_EQ(states(events), (std::vector<std::string>{"cutout", "backdrop", "compose", "done"}));
  const json& done = events.back();
  EXPECT_TRUE(done["prompt"].is_null()) << "a colour has no prompt";
  EXPECT_TRUE(done["error"].is_null() && done["slide"].is_null());
  const std::string session = done["result"]["session_id"].get<std::string>();

  const auto job = production(id).value();
  EXPECT_EQ(job.summary.state, "done");
  ASSERT_EQ(job.items.size(), 1u);
  EXPECT_EQ(job.items[0].product_id, "bag.jpg");
  EXPECT_EQ(job.items[0].kind, "instagram/post");
  EXPECT_EQ(job.items[0].state, "made");
  // The production item and the final event must name the same session, as this link leads from a
  // production row to its images.
  EXPECT_EQ(job.items[0].session_id, session);

  const test::Answer listed = call("photo_sessions_list");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value.at(0)["id"], session);
  const test::Answer read = call("photo_session_read", {{"sessionId", session}});
  ASSERT_TRUE(read.ok) << read.text;
  // The width comes from the requested format, not from the photo, which is 600 pixels wide.
  EXPECT_EQ(read.value["attempts"][0]["width"], 1080);
  EXPECT_EQ(code(call("photo_session_read", {{"sessionId", "nope"}})), "photo.session_unknown");

  const fs::path out = dir / "exports";
  fs::create_directories(out);
  // Attempts are numbered from 1 here, though the session's JSON array starts at 0: attempts[0]
  // above is attempt 1, and attempt 2 below does not exist.
  EXPECT_TRUE(call("photo_output_save", {{"dest", (out / "p.png").string()}, {"sessionId", session}, {"attempt", 1}}).ok);
  EXPECT_TRUE(fs::is_regular_file(out / "p.png"));
  // The session and attempt are the ones just saved with success, but the destination now lies in
  // the folder of source photos, and the save is refused.
  EXPECT_EQ(code(call("photo_output_save", {{"dest", (photos / "p.jpg").string()}, {"sessionId", session}, {"attempt", 1}})),
            "export.write_failed");
  EXPECT_EQ(code(call("photo_output_save", {{"dest", (out / "q.jpg").string()}, {"sessionId", session}, {"attempt", 2}})),
            "photo.session_unknown");
}

TEST_F(PhotoJobsTest, OneJobAtATime) {
  // Takes the slot directly, with no work behind it. Nothing will end this job, so the slot stays
  // busy until clear() and the refusal below does not depend on timing.
  ASSERT_TRUE(jobs->start({}, "someone").has_value());
  EXPECT_EQ(code(start(colour_request())), "photo.busy");
  EXPECT_TRUE(workspace::list_production_jobs(*ws, scope(), 10).value().empty()) << "a refused start writes nothing";
  jobs->clear();
  engines->cutout->script_cut_out(Answer(cutout_png()));
  const test::Answer started = start(colour_request());
  ASSERT_TRUE(started.ok);
  job_events(started.value.get<std::string>());
  // Read with no further wait, so the slot has to be free by the time the final event can be seen.
  // A client that starts its next job on that event would otherwise be told photo.busy.
  EXPECT_EQ(jobs->running(), std::nullopt);
}

TEST_F(PhotoJobsTest, AFailedJobSendsItsErrorAndCancelsItsProductionJob) {
  engines->cutout.reset();  // no engine serves
  const test::Answer started = start(colour_request());
  // The start still succeeds without an engine; its absence is found inside the job and reported
  // by event.
  ASSERT_TRUE(started.ok);
  const std::string id = started.value.get<std::string>();
  const auto events = job_events(id);
  // The job fails before its first step is reported, so there is no "cutout" state ahead of the
  // failure.
  ASSERT_EQ(states(events), std::vector<std::string>{"failed"});
  EXPECT_EQ(events.back()["error"]["code"], "imageai.unreachable");
  EXPECT_TRUE(events.back()["result"].is_null() && events.back()["prompt"].is_null());
  const auto job = production(id).value();
  // The two levels use different words: the production job ends as "canceled", while its item is
  // "failed" and carries the error code.
  EXPECT_EQ(job.summary.state, "canceled");
  EXPECT_TRUE(job.summary.finished_at.has_value());
  EXPECT_EQ(job.items[0].state, "failed");
  EXPECT_EQ(job.items[0].error_code, "imageai.unreachable");
  EXPECT_EQ(code(call("photo_studio_status")), "imageai.unreachable");
}

TEST_F(PhotoJobsTest, APromptStepThatThrowsFreesTheSlot) {
  // The request has a colour backdrop and still fails here, which shows that the prompt step is
  // called for every kind of backdrop. No cut-out is scripted, as the job ends before it needs
  // one.
  jobs->set_prompt_step([](AppHandle&, const workspace::Workspace&, const Secrets&, PhotoPromptJob&,
                            const std::function<void()>&) -> std::optional<std::string> {
    throw std::runtime_error("boom");
  });
  const test::Answer started = start(colour_request());
  ASSERT_TRUE(started.ok);
  const std::string id = started.value.get<std::string>();
  const auto events = job_events(id);
  EXPECT_EQ(events.back()["state"], "failed");
  // An exception carries no error code of its own, so it is reported under the general one.
  EXPECT_EQ(events.back()["error"]["code"], "app.unknown");
  EXPECT_EQ(jobs->running(), std::nullopt);
  // The job's one item failed with it, as any other failure of the job.
  const auto job = production(id).value();
  EXPECT_EQ(job.summary.state, "canceled");
  EXPECT_EQ(job.items[0].state, "failed");
  EXPECT_EQ(job.items[0].error_code, "app.unknown");
}

TEST_F(PhotoJobsTest, AGeneratedBackdropAsksForItsPromptFirst) {
  jobs->set_prompt_step([](AppHandle&, const workspace::Workspace&, const Secrets&, PhotoPromptJob& job,
                            const std::function<void()>& report) -> std::optional<std::string> {
    // The "prompt" state is sent only when the step calls report(). A step that has nothing to
    // refine stays silent, and the job's first state is then "cutout".
    if (!job.refined) report();
    return std::string("a wooden table");
  });
  engines->generate = std::make_shared<::test::FakeImageEngine>("gen");
  engines->generate->script_generate(Answer(media::encode_png(media::Image(1080, 1350, 3)).value()));
  engines->cutout->script_cut_out(Answer(cutout_png()));
  json request = colour_request();
  request["backdrop"] = {{"kind", "generate"}, {"prompt", "میز چوبی"}};
  const test::Answer started = start(request);
  ASSERT_TRUE(started.ok) << started.text;
  const auto events = job_events(started.value.get<std::string>());
  EXPECT_EQ(states(events), (std::vector<std::string>{"prompt", "cutout", "backdrop", "compose", "done"}));
  // The final event carries the text the step returned, not the Persian wish that was sent.
  EXPECT_EQ(events.back()["prompt"], "a wooden table");
}

// A slot that was given no step runs the prompt writer: over the program's model routing it reports
// the "prompt" state first and draws with the trimmed wish (a wish with no Persian is not rewritten);
// without the routing the wish is drawn as written, with no "prompt" state.
TEST_F(PhotoJobsTest, WithoutAStepTheJobRunsThePromptWriter) {
  json request = colour_request();
  request["backdrop"] = {{"kind", "generate"}, {"prompt", "  a wooden table  "}};
  // Each run gets a new generator and one more cut-out answer, so the second job does not depend
  // on what the first one used up.
  const auto run = [&] {
    engines->generate = std::make_shared<::test::FakeImageEngine>("gen");
    engines->generate->script_generate(Answer(media::encode_png(media::Image(1080, 1350, 3)).value()));
    engines->cutout->script_cut_out(Answer(cutout_png()));
    const test::Answer started = start(request);
    EXPECT_TRUE(started.ok) << started.text;
    return started.ok ? job_events(started.value.get<std::string>()) : std::vector<json>{};
  };
  // The run without routing has to come first, because the routing host managed below stays in the
  // app state for the rest of the test.
  const auto bare = run();
  ASSERT_FALSE(bare.empty());
  EXPECT_EQ(states(bare), (std::vector<std::string>{"cutout", "backdrop", "compose", "done"}));
  // The wish was sent with two spaces on each side; the reported prompt has none, in this run as
  // in the routed one.
  EXPECT_EQ(bare.back()["prompt"], "a wooden table");

  app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
  const auto routed = run();
  ASSERT_FALSE(routed.empty());
  EXPECT_EQ(states(routed), (std::vector<std::string>{"prompt", "cutout", "backdrop", "compose", "done"}));
  EXPECT_EQ(routed.back()["prompt"], "a wooden table");
}

TEST_F(PhotoJobsTest, RefusalsBeforeAJob) {
  // Session "s" was never made, yet the answer is not photo.session_unknown: the request's own
  // values are checked before the session is looked up.
  EXPECT_EQ(code(call("photo_remake_start",
                      {{"request", {{"session_id", "s"}, {"from", 1}, {"kind", "edit"}, {"prompt", "x"},
                                    {"strength", 0.04}}}})),
            "photo.remake_invalid");
  json bad = colour_request();
  bad["backdrop"] = {{"kind", "paint"}};
  EXPECT_FALSE(start(bad).ok);
  // Neither refusal may leave a production row behind.
  EXPECT_TRUE(workspace::list_production_jobs(*ws, scope(), 10).value().empty());

  // An empty carousel passes the gate with one unit, and fails in its job.
  const test::Answer carousel = call(
      "photo_studio_start_carousel",
      {{"request", {{"folder", photos.string()}, {"rel_paths", json::array()}, {"network", "instagram"},
                    {"backdrop", {{"kind", "color"}, {"color", "#ffffff"}}}}}});
  ASSERT_TRUE(carousel.ok) << carousel.text;
  const std::string id = carousel.value.get<std::string>();
  const auto events = job_events(id);
  EXPECT_EQ(events.back()["error"]["code"], "photo.carousel_size");
  EXPECT_EQ(events.back()["error"]["params"], (json{{"max", 10}, {"min", 2}}));
  const auto job = production(id).value();
  // The item takes its product id from the photos, and with an empty list there is none to name.
  EXPECT_EQ(job.items[0].product_id, "");
  EXPECT_EQ(job.items[0].kind, "instagram/carousel");

  // The units are the number of photos held between 1 and 100: 0 gives 1, 150 gives 100, and 7
  // stays 7. This is separate from the job's own limit of 2 to 10 photos.
  EXPECT_EQ(carousel_work_units(0), 1u);
  EXPECT_EQ(carousel_work_units(150), 100u);
  EXPECT_EQ(carousel_work_units(7), 7u);
}

TEST_F(PhotoJobsTest, TheStatusNamesTheEngineAndTheBrandColour) {
  const test::Answer status = call("photo_studio_status");
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_EQ(status.value["capabilities"]["edit"], "none") << "the set has no editor";
  EXPECT_EQ(status.value["capabilities"]["cutout"], true);
  EXPECT_TRUE(status.value["brand_color"].is_null());
}

TEST_F(PhotoJobsTest, StartingComfyUiForAJobIsAStep) {
  // With this flag the job reports "engine" before "cutout"; the later steps are the same as for
  // any colour.
  engines->cutout_starts = true;
  engines->cutout->script_cut_out(Answer(cutout_png()));
  const test::Answer started = start(colour_request());
  ASSERT_TRUE(started.ok);
  EXPECT_EQ(states(job_events(started.value.get<std::string>())),
            (std::vector<std::string>{"engine", "cutout", "backdrop", "compose", "done"}));
}

// With no engine chosen or ready, every job fails and the status says why.
class NoEngineJobs : public test::PostFixture {
 protected:
  // No photo folder is set up, since the jobs here end before they read a photo.
  NoEngineJobs() {
    table.begin_module("photo_studio");
    register_photo_studio_commands(table);
    app.state().manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
    app.state().manage(std::make_shared<PhotoJobs>(&backdrop_prompt_step));
    sign_in_for_posts();
  }
};

TEST_F(NoEngineJobs, EveryJobFails) {
  EXPECT_EQ(code(call("photo_studio_status")), "imageai.unreachable");
  const json colour = {{"kind", "color"}, {"color", "#ffffff"}};
  // The folder is not an allowed one and session "s" does not exist. Getting imageai.unreachable
  // for all three shows that the engine is checked before the sources.
  const std::pair<std::string, json> starts[] = {
      {"photo_studio_start",
       {{"folder", "/x"}, {"rel_path", "a.jpg"}, {"network", "instagram"}, {"format", "post"}, {"backdrop", colour}}},
      {"photo_studio_start_carousel",
       {{"folder", "/x"}, {"rel_paths", {"a.jpg", "b.jpg"}}, {"network", "instagram"}, {"backdrop", colour}}},
      {"photo_remake_start", {{"session_id", "s"}, {"from", 1}, {"kind", "recut"}}},
  };
  // The starts share one slot, so each job must have failed before the next begins; otherwise the
  // next start would be refused as busy.
  for (const auto& [name, request] : starts) {
    const test::Answer started = call(name, {{"request", request}});
    ASSERT_TRUE(started.ok) << name << " " << started.text;
    const std::string id = started.value.get<std::string>();
    std::string state;
    json error;
    testing_support::wait_until([&] {
      // The snapshot still holds the events of the earlier starts, so the id is needed to keep
      // their failures from counting for this one.
      for (auto& [event, payload] : app.events_snapshot())
        if (event == events::photo_studio_progress.name && payload["job_id"] == id && payload["state"] == "failed") {
          state = "failed";
          error = payload["error"];
        }
      return !state.empty();
    });
    // After a timeout the state is still empty, so this check also reports a job that never ended.
    EXPECT_EQ(state, "failed") << name;
    EXPECT_EQ(error["code"], "imageai.unreachable") << name;
  }
}

}  // namespace
}  // namespace studio
