// One batch run or one queueing of a batch in a process of its own, for the tests that kill it
// part-way:
//   batch_kill_child WORKSPACE BATCH WORK
// WORK is "run" (the batch's run, as the execute command does it) or "queue" (its finished items
// handed to the post queue for the account "a1"). The queue takes 40 ms over each item, so that a
// kill lands between two items as often as inside one. Exits 0 when the work ran to its end, 1
// when it failed, 2 when it could not start.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "commands/posts/post_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/batch_run.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/batch.hpp"

namespace {

int fail(const char* what, int code = 2) {
  std::fprintf(stderr, "batch_kill_child: %s\n", what);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace studio;
  if (argc != 4) return fail("usage: WORKSPACE BATCH WORK");
  const std::string batch = argv[2];
  const std::string work = argv[3];
  if (work != "run" && work != "queue") return fail("WORK is run or queue");
  auto ws = workspace::Workspace::open(argv[1]);
  if (!ws) return fail("workspace");
  const auto ctx = current_cloud_context(*ws);
  if (!ctx) return fail("cloud context");
  // Each item takes its time, so that a kill lands between two of them as often as inside one.
  const BatchPostQueue slow = [](const workspace::Workspace& w, workspace::NewPost post, const BatchPostStore& store) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return queue_batch_post(w, std::move(post), store);
  };
  BatchJobs jobs;
  test::FakeApp app;
  if (work == "run") {
    auto started = workspace::start_batch_run(*ws, batch);
    if (!started || !*started) return fail("the batch did not start");
    auto flag = jobs.start(batch);
    if (!flag) return fail("the run was not registered");
    run_batch_task(app, *ws, jobs, *ctx, batch, *flag);
    return 0;
  }
  return queue_batch_items(*ws, jobs, *ctx, batch, {"a1"}, slow) ? 0 : fail("the queueing failed", 1);
}
