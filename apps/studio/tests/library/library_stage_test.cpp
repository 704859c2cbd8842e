// Library staging on a signed-in studio with scripted engines: cut-out and edit jobs with their
// events, derived rows and raised states, the photos passed over, one photo's failure, the refusals
// before a job, the one slot, and jobs that fail before the engine is ready.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "commands/library/library_stage_commands.hpp"
#include "commands/library/work_library_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "core/asset_scope.hpp"
#include "media/codec.hpp"
#include "testing/fake_image_engines.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/library.hpp"
#include "testing/wait.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Answer = ::test::FakeImageEngine::Answer;

std::string cutout_png() { return test::square_cutout_png(); }

// A signed-in studio with three photos already scanned into the library in state "raw" and a fake
// cut-out engine whose script is empty. A test scripts one answer per photo it expects to be cut
// out; a photo that finds no answer becomes a failure of that photo.
class LibraryStage : public test::PostFixture {
 protected:
  LibraryStage() {
    table.begin_module("work_library");
    register_work_library_commands(table);
    table.begin_module("library_stage");
    register_library_stage_commands(table);
    // The cast registers the fakes under the ImageEngines type instead of their own, while the
    // test keeps its typed pointer for scripting.
    app.state().manage(std::static_pointer_cast<ImageEngines>(engines));
    app.state().manage(jobs);
    // The scope is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would try to delete the member.
    app.state().manage(std::shared_ptr<core::AssetScope>(&assets, [](core::AssetScope*) {}));
    sign_in_for_posts();
    photos = dir / "photos";
    fs::create_directories(photos);
    media::Image img(600, 400, 3);
    const std::string jpeg = media::encode_jpeg(img, 80).value();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) std::ofstream(photos / name, std::ios::binary) << jpeg;
    // The grant has to come before the scan, since library_add refuses a folder that is not
    // allowed.
    EXPECT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "photos"));
    const test::Answer added = call("library_add", {{"request", {{"folder", photos.string()}}}});
    EXPECT_TRUE(added.ok) << added.text;
    engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-engine");
  }

  std::string scope() { return current_brand_scope(*ws).value(); }
  json key(const std::string& rel) const { return {{"folder", photos.string()}, {"rel_path", rel}}; }
  // Names are not checked against the disk or the library, so a test can ask for a photo that has
  // no row.
  json cutout_request(std::vector<std::string> rels) const {
    json keys = json::array();
    for (const auto& r : rels) keys.push_back(key(r));
    return {{"kind", "cutout"}, {"keys", keys}};
  }
  // Starts from the cut-out request and overrides the kind, so both kinds carry their keys in the
  // same shape.
  json edit_request(std::vector<std::string> rels, json backdrop = {{"kind", "color"}, {"color", "#ffffff"}}) const {
    json r = cutout_request(std::move(rels));
    r["kind"] = "edit";
    r["backdrop"] = std::move(backdrop);
    return r;
  }
  test::Answer start(const json& request) { return call("library_stage_start", {{"request", request}}); }
  // Starts the job and answers its events up to the final one.
  std::vector<json> run(const json& request) {
    const test::Answer started = start(request);
    EXPECT_TRUE(started.ok) << started.text;
    if (!started.ok) return {};
    return job_events(started.value.get<std::string>());
  }
  // Polls until the job's last event is "done" or "failed". The list is rebuilt on each pass
  // because the snapshot holds all events so far, and the job id keeps out those of earlier runs
  // in the same test.
  std::vector<json> job_events(const std::string& job_id) {
    std::vector<json> mine;
    const bool ended = testing_support::wait_until([&] {
      mine.clear();
      for (auto& [name, payload] : app.events_snapshot())
        if (name == events::library_stage.name && payload["job_id"] == job_id) mine.push_back(payload);
      return !mine.empty() && (mine.back()["state"] == "done" || mine.back()["state"] == "failed");
    });
    if (!ended) {
      ADD_FAILURE() << "the job did not end";
      return {};
    }
    // The final event can be seen before the slot is free. Waiting for the slot too keeps the next
    // start in a test from being refused as busy.
    if (!testing_support::wait_until([&] { return !jobs->running(); })) ADD_FAILURE() << "the job kept its slot";
    return mine;
  }
  workspace::LibraryItem item(const std::string& rel) {
    return workspace::read_library_item(*ws, scope(), photos.string(), rel).value().value();
  }
  // Writes the state straight to the workspace, past the triage command. The assertion leaves just
  // this helper when it fails, not the calling test.
  void set_state(const std::string& rel, const std::string& state) {
    workspace::LibraryPatch patch;
    patch.state = state;
    ASSERT_EQ(workspace::update_library_items(*ws, scope(), {{photos.string(), rel}}, patch).value(), 1u);
  }
  // The command's own arguments are camel case (relPath), while a key inside a request record is
  // spelled rel_path.
  json derived(const std::string& rel) { return call("library_derived", {{"folder", photos.string()}, {"relPath", rel}}).value; }
  static json outcome(unsigned processed, unsigned skipped, json failures = json::array()) {
    return {{"processed", processed}, {"skipped", skipped}, {"failures", failures}};
  }
  static json running(unsigned done, unsigned total, const std::string& current) {
    return {{"state", "running"}, {"done", done}, {"total", total}, {"current", current}};
  }
  // Keeps the four progress fields, so an event can be compared with running() without its job id,
  // which is new for each run.
  static json step(json e) { return {{"state", e["state"]}, {"done", e["done"]}, {"total", e["total"]}, {"current", e["current"]}}; }

  // Shared with the running studio, so a test can script answers, swap the engine or break it
  // between jobs.
  std::shared_ptr<::test::FakeImageEngines> engines = std::make_shared<::test::FakeImageEngines>();
  std::shared_ptr<LibraryJobs> jobs = std::make_shared<LibraryJobs>();
  core::AssetScope assets;
  fs::path photos;
};

TEST_F(LibraryStage, ACutOutJobStagesEachPhotoPassesOverTheRestAndGoesOnAfterAFailure) {
  // A rejected photo between two raw ones shows that passing over does not stop the job.
  set_state("b.jpg", "rejected");
  engines->cutout->script_cut_out(Answer(cutout_png()));  // a.jpg; c.jpg finds an empty script
  const auto events = run(cutout_request({"a.jpg", "b.jpg", "gone.jpg", "c.jpg"}));
  // One opening event, one for a.jpg, one for c.jpg and the final one.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(step(events[0]), running(0, 3, "")) << "a key without a row is left out of the list";
  EXPECT_EQ(step(events[1]), running(0, 3, "a.jpg"));
  // done is the place in the list, not the number staged: a.jpg and b.jpg lie behind, so it is 2
  // although one photo was cut out.
  EXPECT_EQ(step(events[2]), running(2, 3, "c.jpg")) << "the rejected photo sends no event but keeps its place";
  const json& done = events[3];
  EXPECT_EQ(done["state"], "done");
  // The final event sets its progress fields back to 0; the result is read from the outcome.
  EXPECT_EQ(done["done"], 0);
  EXPECT_EQ(done["total"], 0);
  EXPECT_TRUE(done["error"].is_null());
  ASSERT_EQ(done["outcome"]["failures"].size(), 1u);
  EXPECT_EQ(done["outcome"]["failures"][0]["rel_path"], "c.jpg");
  // The outcome adds up to the total: 1 processed, 1 skipped and 1 failure make the 3 photos with
  // a row.
  EXPECT_EQ(done["outcome"]["processed"], 1);
  EXPECT_EQ(done["outcome"]["skipped"], 1);

  EXPECT_EQ(item("a.jpg").state, "cutout");
  EXPECT_EQ(item("b.jpg").state, "rejected");
  // The failed photo keeps its state, so a later run without redo can try it again.
  EXPECT_EQ(item("c.jpg").state, "raw");
  const json rows = derived("a.jpg");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["kind"], "cutout");
  // A cut-out belongs to no edit session; an edit's row carries one, as the next test shows.
  EXPECT_EQ(rows[0]["session_id"], "");
  const fs::path file = rows[0]["path"].get<std::string>();
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("cutout-[0-9a-f]{12}\\.png")));
  EXPECT_EQ(file.parent_path().filename(), "outputs");
  // The file lies at projects_dir/<one folder>/outputs/cutout-<12 hex digits>.png, so three
  // parents up is the projects folder.
  EXPECT_EQ(file.parent_path().parent_path().parent_path(), ws->projects_dir());
  EXPECT_FALSE(jobs->running()) << "the slot is empty after the end";

  // Done work is passed over, and every photo passed over still ends "done".
  const auto again = run(cutout_request({"a.jpg", "b.jpg"}));
  // The opening event and the final one: no photo was worked on, so none was named.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again.back()["outcome"], outcome(0, 2));
}

TEST_F(LibraryStage, EditsRaiseTheStateAndRedoAddsRowsWithoutLoweringOrReplacingIt) {
  // An edit needs a cut-out first, so it uses up one scripted answer of the cut-out engine.
  engines->cutout->script_cut_out(Answer(cutout_png()));
  auto events = run(edit_request({"a.jpg"}));
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back()["outcome"], outcome(1, 0)) << events.back();
  // Kept as it was after the first edit, to compare with the item once the redone work is in.
  const workspace::LibraryItem edited = item("a.jpg");
  EXPECT_EQ(edited.state, "edited");
  EXPECT_FALSE(edited.session_id.empty());
  EXPECT_EQ(edited.attempt, 1u);
  json rows = derived("a.jpg");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["kind"], "edit");
  EXPECT_EQ(rows[0]["session_id"], edited.session_id);

  // Without redo both kinds pass the edited photo over.
  EXPECT_EQ(run(edit_request({"a.jpg"})).back()["outcome"], outcome(0, 1));
  // "edited" is past "cutout", so a cut-out of this photo counts as done although no row of that
  // kind exists yet.
  EXPECT_EQ(run(cutout_request({"a.jpg"})).back()["outcome"], outcome(0, 1));

  json redo_edit = edit_request({"a.jpg"});
  redo_edit["redo"] = true;
  // The first answer is used up, so each redone job gets its own.
  engines->cutout->script_cut_out(Answer(cutout_png()));
  EXPECT_EQ(run(redo_edit).back()["outcome"], outcome(1, 0));
  json redo_cut = cutout_request({"a.jpg"});
  redo_cut["redo"] = true;
  engines->cutout->script_cut_out(Answer(cutout_png()));
  EXPECT_EQ(run(redo_cut).back()["outcome"], outcome(1, 0));

  rows = derived("a.jpg");
  // Rows are added, never replaced here: the first edit, the redone edit and the redone cut-out,
  // in the order they were made.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[1]["session_id"], edited.session_id) << "the redone edit is a new session";
  EXPECT_EQ(rows[2]["kind"], "cutout");
  const workspace::LibraryItem after = item("a.jpg");
  // The item still points at its first edit. Neither the redone edit's new session nor the later
  // cut-out changes the item's state, session or attempt.
  EXPECT_EQ(after.state, "edited");
  EXPECT_EQ(after.session_id, edited.session_id);
  EXPECT_EQ(after.attempt, edited.attempt);

  // A rejected or missing photo is never staged, redo or not.
  set_state("b.jpg", "rejected");
  fs::remove(photos / "c.jpg");
  // Removing the file does not mark the item by itself; the rescan notices it and sets missing.
  ASSERT_TRUE(call("library_rescan", {{"shootId", item("a.jpg").shoot_id}}).ok);
  ASSERT_TRUE(item("c.jpg").missing);
  json redo_rest = cutout_request({"b.jpg", "c.jpg"});
  redo_rest["redo"] = true;
  // No answer is scripted here, so a photo that was staged after all would show up as a failure
  // instead of being skipped.
  EXPECT_EQ(run(redo_rest).back()["outcome"], outcome(0, 2));
}

// An exception inside the job ends it "failed" with "app.unknown" and frees the slot; the photo
// keeps its state.
TEST_F(LibraryStage, AJobStoppedByAnExceptionEndsFailed) {
  engines->broken = true;
  const auto events = run(cutout_request({"a.jpg"}));
  engines->broken = false;
  // Reading back() of an empty list is undefined, so the test must stop here when no event came.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["state"], "failed");
  EXPECT_EQ(events.back()["error"]["code"], "app.unknown");
  // A failed job has an error and no outcome, a done one the reverse.
  EXPECT_TRUE(events.back()["outcome"].is_null());
  EXPECT_FALSE(jobs->running());
  EXPECT_EQ(item("a.jpg").state, "raw");
}

TEST_F(LibraryStage, RefusalsBeforeAJob) {
  const std::string long_prompt = "  " + std::string(1196, 'x') + "  ";  // 1200 as given
  std::vector<json> many;
  for (int i = 0; i < 201; ++i) many.push_back("p" + std::to_string(i) + ".jpg");
  json too_many = cutout_request({});
  for (const json& rel : many) too_many["keys"].push_back(key(rel));
  json two_hundred = too_many;
  // Takes out one of the 201 keys, which leaves exactly 200, the largest list accepted.
  two_hundred["keys"].erase(two_hundred["keys"].begin() + 1, two_hundred["keys"].begin() + 2);
  // At least one key must have a row, or the request would be refused as invalid before it reaches
  // the slot.
  two_hundred["keys"][0] = key("a.jpg");
  json square = cutout_request({"a.jpg"});
  square["format"] = "square";
  json no_backdrop = edit_request({"a.jpg"});
  no_backdrop.erase("backdrop");
  json cut_with_junk = cutout_request({"a.jpg"});
  // This backdrop would be refused in an edit; a cut-out request never has it checked.
  cut_with_junk["backdrop"] = {{"kind", "paint"}, {"color", "red"}};
  auto colour = [&](const std::string& c) { return edit_request({"a.jpg"}, {{"kind", "color"}, {"color", c}}); };
  // Surrounding spaces count towards the limit of 1200: 2 + 1196 + 2 passes, while 2 spaces and
  // 1200 letters make 1202 and are refused. A prompt of nothing but spaces counts as empty.
  auto prompt = [&](const std::string& p) { return edit_request({"a.jpg"}, {{"kind", "generate"}, {"prompt", p}}); };

  struct Case {
    const char* what;
    json request;
    const char* code;
  };
  // The order matters: the refusals run first against an empty slot, and the cases expecting
  // "photo.busy" come last, once the slot has been filled.
  const std::vector<Case> cases = {
      {"no keys", cutout_request({}), "library.invalid"},
      {"201 keys", too_many, "library.invalid"},
      {"no key has a row", cutout_request({"gone.jpg"}), "library.invalid"},
      {"an unknown format", square, "library.invalid"},
      {"an edit without a backdrop", no_backdrop, "photo.backdrop_invalid"},
      {"an unknown backdrop kind", edit_request({"a.jpg"}, {{"kind", "paint"}}), "photo.backdrop_invalid"},
      {"a blank prompt", prompt("   "), "photo.backdrop_invalid"},
      {"1200 characters with spaces around", prompt("  " + std::string(1200, 'x')), "photo.backdrop_invalid"},
      {"a seventh digit", colour("#abcdef0"), "photo.backdrop_invalid"},
      {"a letter beyond F", colour("#abcdeg"), "photo.backdrop_invalid"},
      {"no leading #", colour("abcdef"), "photo.backdrop_invalid"},
      // A job holds the slot below: requests that pass every check meet it.
      {"200 keys", two_hundred, "photo.busy"},
      {"a mixed-case colour", colour("#AbCdEf"), "photo.busy"},
      {"a trimmed prompt within the limit", prompt(long_prompt), "photo.busy"},
      {"a cut-out ignores its backdrop", cut_with_junk, "photo.busy"},
  };
  for (const Case& c : cases) {
    const bool busy = std::string(c.code) == "photo.busy";
    if (busy && !jobs->running()) {
      ASSERT_TRUE(jobs->start({}, "someone"));
    }
    EXPECT_EQ(code(start(c.request)), c.code) << c.what;
    if (!busy) {
      EXPECT_FALSE(jobs->running()) << c.what << ": the slot stays empty";
    }
  }
  // The refused starts neither ended nor replaced the job that held the slot.
  EXPECT_EQ(jobs->running(), "someone");
  // No real job stands behind "someone", so nothing else would free the slot.
  jobs->clear();
  EXPECT_TRUE(app.events_snapshot().empty() ||
              std::none_of(app.events_snapshot().begin(), app.events_snapshot().end(),
                           [](const auto& e) { return e.first == events::library_stage.name; }))
      << "a refused start sends no event";
}

TEST_F(LibraryStage, AJobWithoutAUsableEngineSendsOnlyItsFailure) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool consent;
    const char* code;
  };
  // The cases share one set of engines and run in order. Each arranges what it needs on top of
  // what the case before left.
  const std::vector<Case> cases = {
      {"no engine", [&] { engines->cutout.reset(); }, false, "imageai.unreachable"},
      {"an engine off this PC without consent",
       [&] { engines->cutout = std::make_shared<::test::FakeImageEngine>("cloud-engine", true); }, false,
       "imageai.consent_required"},
      {"an engine that cannot start",
       [&] {
         engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-engine");
         engines->cutout_starts = true;
         engines->start_error = ipc::IpcError::ImageAiUnreachable;
       },
       false, "imageai.unreachable"},
  };
  for (const Case& c : cases) {
    c.arrange();
    json request = cutout_request({"a.jpg"});
    request["consent"] = c.consent;
    const auto events = run(request);
    // The engine is settled before any progress is sent, so the failure is the first and last
    // event.
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0]["state"], "failed") << c.what;
    EXPECT_EQ(events[0]["error"]["code"], c.code) << c.what << events[0];
    EXPECT_TRUE(events[0]["outcome"].is_null());
    EXPECT_EQ(item("a.jpg").state, "raw");
  }

  // With consent the remote engine is sent the photo and the consent names it and the bytes.
  engines->start_error.reset();
  engines->cutout_starts = false;
  engines->cutout = std::make_shared<::test::FakeImageEngine>("cloud-engine", true);
  engines->cutout->script_cut_out(Answer(cutout_png()));
  json request = cutout_request({"a.jpg"});
  request["consent"] = true;
  EXPECT_EQ(run(request).back()["outcome"], outcome(1, 0));
  ASSERT_FALSE(engines->cutout->calls().empty());
  // Held in a local so that the reference taken from it below stays valid.
  const auto calls = engines->cutout->calls();
  const auto& sent = calls.back();
  ASSERT_TRUE(sent.consent.has_value());
  EXPECT_EQ(sent.consent->engine, "cloud-engine");
}

}  // namespace
}  // namespace studio
