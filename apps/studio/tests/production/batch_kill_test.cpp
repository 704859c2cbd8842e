// A batch run or queueing in a child process killed with SIGKILL: the next start finds the batch
// "interrupted" and nothing registered, a new run renders each unposted item once and never a
// queued one, and a queueing cut short leaves each finished item with exactly one post.
//
// The child is the program batch_kill_child, given the workspace, the batch and the work.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>

#include "commands/posts/post_commands.hpp"
#include "commands/production/batch_commands.hpp"
#include "context/production/batch_run.hpp"
#include "testing/wait.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/batch.hpp"
#include "workspace/queue.hpp"
#include "lib/native_events.hpp"

// Starts a second process on the fixture's own workspace, polls the stored items or posts until
// they show its work is under way, and kills it. The checks then read the same workspace from this
// process, so they judge what the child left stored and not something it reported. The child gets
// just the workspace path, the batch id and a word for the work, so the batch and its recipe must
// be complete before a Child is made. Progress events come from this process's app and tell of
// runs started here.
extern char** environ;

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The child program (beside the test program) doing one run or one queueing of the batch.
class Child {
 public:
  Child(const fs::path& ws, const std::string& batch, const std::string& work) {
    std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "batch_kill_child").string();
    // posix_spawn takes a null-ended array of writable char pointers, so the arguments are copied
    // into local strings, which live until the call has returned.
    std::string root = ws.string(), id = batch, what = work;
    char* argv[] = {program.data(), root.data(), id.data(), what.data(), nullptr};
    // posix_spawn returns an error number on failure and then leaves the pid unspecified; -1 is
    // what started() and the destructor read as "no child".
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  // A failed ASSERT leaves the test early; the child is then killed and reaped here instead of
  // working on in a workspace that is being taken down.
  ~Child() {
    if (pid_ > 0 && !done_) kill_now();
  }
  bool started() const { return pid_ > 0; }
  // With WNOHANG, waitpid gives 0 while the child lives and its pid once it has ended, which also
  // reaps it. A reaped pid can't be waited for again, so done_ keeps the answer.
  bool running() {
    if (done_) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) done_ = true;
    return !done_;
  }
  // SIGKILL can't be caught, so the child gets no chance to tidy up. The waitpid after it blocks
  // until the child is gone, so later reads of the workspace can't race with its writes.
  void kill_now() {
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    done_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

class BatchKill : public test::ProjectFixture {
 protected:
  BatchKill() {
    // A write to a closed pipe or socket then fails with an error instead of ending the test
    // program. An ignored signal stays ignored in the spawned child too.
    std::signal(SIGPIPE, SIG_IGN);
    table.begin_module("batch");
    register_batch_commands(table);
    cloud.answer("GET", "/api/t/t1/media/v1/brand-kit", 200, R"({"brand_kit":{"revision":1,"colors":[]}})");
  }

  // Ten items, a project with a photo and a stored recipe.
  std::string batch_of_ten() {
    json rows = json::array();
    for (int i = 1; i <= 10; ++i) rows.push_back({"item " + std::to_string(i), std::to_string(i)});
    const test::Answer made = call("import_batch", {{"name", "Kill"},
                                                    {"table", {{"columns", {"name", "price"}}, {"rows", rows}}},
                                                    {"imageColumn", nullptr}});
    // EXPECT and not ASSERT: a fatal gtest check returns without a value, which a function
    // returning a string can't do.
    EXPECT_TRUE(made.ok) << made.value;
    const std::string batch = made.value;
    grant_photos();
    const json view = create();
    const std::string project = view["project_id"];
    const test::Answer image = call("template_project_image", {{"projectId", project}, {"folder", photos.string()},
                                                                {"relPath", "shop/cup.png"}});
    json saved = view["recipe"];
    saved["images"]["photo"] = {{"file", image.value}, {"focus", nullptr}};
    EXPECT_TRUE(call("template_project_change", {{"projectId", project}, {"counter", 0},
                                                 {"change", {{"action", "edit"}, {"recipe", saved}}}})
                    .ok);
    const json recipe = {{"batch_id", batch},     {"project_id", project},      {"network", "instagram"},
                         {"format", "post"},       {"image_folder", ""},         {"image_slot", ""},
                         {"slot_texts", {{"title", "{name}"}}}, {"caption_template", "{name} {price}"},
                         {"title_template", "{name}"}, {"counter", 0}};
    const test::Answer stored = call("set_batch_recipe", {{"batchId", batch}, {"recipe", recipe}, {"expectedCounter", 0}});
    EXPECT_TRUE(stored.ok) << stored.value;
    return batch;
  }
  std::vector<workspace::BatchItem> items(const std::string& batch) {
    return workspace::list_batch_items(*ws, batch).value();
  }
  // The predicate is a plain function pointer, so a lambda passed here can't capture anything.
  std::size_t count(const std::string& batch, bool (*pred)(const workspace::BatchItem&)) {
    std::size_t n = 0;
    for (const auto& i : items(batch)) n += pred(i);
    return n;
  }
  std::string status(const std::string& batch) {
    const auto listed = workspace::list_batches(*ws, scope.scope_key).value();
    for (const auto& b : listed)
      if (b.id == batch) return b.status;
    return "";
  }
  // Waits (with the long bound) until `enough` holds or the child has ended.
  template <class F>
  void wait_for(Child& child, F&& enough) {
    // The child's end also stops the wait, so the caller must ask running() afterwards to learn
    // which of the two happened.
    testing_support::wait_until([&] { return !child.running() || enough(); });
  }
  std::vector<json> progress(const std::string& batch) {
    std::vector<json> out;
    for (const auto& [name, payload] : app.events_snapshot())
      if (name == events::batch_progress.name && payload["batch_id"] == batch) out.push_back(payload);
    return out;
  }
  std::vector<json> run_to_end(const std::string& batch) {
    EXPECT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
    // The last event's state decides. A second call for one batch in the same test would still
    // find the first run's end event and could return too early.
    if (!testing_support::wait_until([&] {
          const auto events = progress(batch);
          return !events.empty() && events.back()["state"] != "running";
        }))
      ADD_FAILURE() << "the run did not end";
    return progress(batch);
  }
};

TEST_F(BatchKill, RunKilledMidwayIsInterruptedAndRunsOnlyUnpostedItemsAgain) {
  const std::string batch = batch_of_ten();
  // The first item gets a result and a post by hand before the child starts. Its made-up path
  // would be overwritten if a run rendered it, which the last loop looks for.
  const std::string queued_item = items(batch)[0].id;
  ASSERT_TRUE(workspace::set_batch_item_result(*ws, queued_item, workspace::BatchItemDone{"/kept.jpg", "c", "t"})
                  .has_value());
  ASSERT_TRUE(workspace::set_batch_item_post(*ws, queued_item, "post-kept").value());

  Child child(dir.path() / "ws", batch, "run");
  ASSERT_TRUE(child.started());
  // The hand-queued item has a post and isn't counted, so three of the other nine must be done
  // before the kill.
  wait_for(child, [&] { return count(batch, [](const auto& i) { return i.status == "done" && !i.post_id; }) >= 3; });
  ASSERT_TRUE(child.running()) << "the run ended before the kill";
  child.kill_now();
  EXPECT_EQ(status(batch), "running") << "the killed run could not finish the batch";

  // The next start of the program.
  EXPECT_EQ(workspace::interrupt_running_batches(*ws).value(), 1u);
  EXPECT_EQ(status(batch), "interrupted");
  EXPECT_FALSE(batches->holds(batch));

  const std::vector<json> events = run_to_end(batch);
  ASSERT_EQ(events.size(), 11u) << "the start, nine items, the end";
  // Nine, however many the child finished: its items have no post and are rendered again, and the
  // one item with a post is left out.
  EXPECT_EQ(events[0]["total"], 9);
  EXPECT_EQ(events.back()["state"], "done");
  EXPECT_EQ(events.back()["done"], 9);
  std::set<std::string> pictures;
  for (const auto& item : items(batch)) {
    if (item.id == queued_item) {
      EXPECT_EQ(item.result_path, "/kept.jpg") << "a queued item is never made again";
      continue;
    }
    EXPECT_EQ(item.status, "done") << item.name;
    ASSERT_TRUE(item.result_path);
    // insert() gives false for a path already in the set, so two items sharing a picture fail
    // here.
    EXPECT_TRUE(pictures.insert(*item.result_path).second) << "one picture per item";
  }
}

TEST_F(BatchKill, QueueingKilledMidwayLeavesOnePostPerItem) {
  const std::string batch = batch_of_ten();
  const std::vector<json> made = run_to_end(batch);
  ASSERT_EQ(made.back()["done"], 10);

  // Kills at ever later moments until one lands inside the queueing.
  bool cut_short = false;
  for (int attempt = 0; attempt < 5 && !cut_short; ++attempt) {
    Child child(dir.path() / "ws", batch, "queue");
    ASSERT_TRUE(child.started());
    const std::size_t before = workspace::list_queued_posts(*ws, "b1").value().size();
    // Posts of earlier attempts stay stored, so the wait asks for two more than were there and not
    // for a fixed number.
    wait_for(child, [&] { return workspace::list_queued_posts(*ws, "b1").value().size() >= before + 2; });
    // Read before the kill, after which running() is false in either case.
    cut_short = child.running();
    child.kill_now();
    const auto posts = workspace::list_queued_posts(*ws, "b1").value();
    std::set<std::string> named;
    for (const auto& item : items(batch))
      if (item.post_id) {
        EXPECT_TRUE(named.insert(*item.post_id).second);
      }
    for (const auto& post : posts) EXPECT_TRUE(named.contains(post.id)) << "a post no item names";
    // No post is named twice and each stored post is named; equal sizes then also rule out an item
    // naming a post that isn't stored.
    EXPECT_EQ(named.size(), posts.size());
  }
  EXPECT_TRUE(cut_short) << "no kill landed inside the queueing";

  const test::Answer rest = call("queue_batch", {{"batchId", batch}, {"accountIds", {"a1"}}});
  ASSERT_TRUE(rest.ok) << rest.value;
  EXPECT_EQ(rest.value["failed"], json::array());
  const auto posts = workspace::list_queued_posts(*ws, "b1").value();
  EXPECT_EQ(posts.size(), 10u) << "each finished item exactly once";
  std::map<std::string, int> per_item;
  for (const auto& item : items(batch)) {
    ASSERT_TRUE(item.post_id) << item.name;
    ++per_item[*item.post_id];
  }
  // A post that no item names is added to the map with 0 and fails; one named by two items has 2.
  for (const auto& post : posts) EXPECT_EQ(per_item[post.id], 1);
}

}  // namespace
}  // namespace studio
