/*
 * Drives production jobs through the public calls and checks the outcome both through those calls
 * and by SQL on the same database. A job is created with its items, its items are updated one by
 * one, and the summary that a read returns reflects their states. Raw SQL sets up what the calls
 * would not give, such as chosen creation times, many old jobs or a negative stored time. Most
 * calls take a scope, and the tests check that a job of one scope is not found from another.
 * Creating a job also prunes old finished ones, so tests that need exact sets insert their jobs
 * directly.
 */
#include "workspace/production.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

// Items are numbered by position from 0, so "p1" becomes n = 0 and "p2" becomes n = 1.
const std::vector<NewProductionItem> kTwoItems = {{"p1", "post"}, {"p2", "story"}};

class ProductionTest : public wstest::StoreTest {
 protected:
  // `n` jobs named <prefix><i> in `scope`, with one item each, created at `time(i)`.
  template <class Time>
  void insert_jobs(const std::string& scope, const std::string& prefix, int n, const std::string& state, Time time,
                   const std::string& origin = "batch") {
    // Plain SQL instead of create_production_job, so nothing is pruned while the rows go in and
    // the test chooses created_at. One transaction spares a commit for each of up to 120 jobs.
    // Values are pasted in unescaped, so they must hold no single quote.
    raw().exec("BEGIN");
    for (int i = 0; i < n; ++i) {
      const std::string id = prefix + std::to_string(i);
      raw().exec("INSERT INTO production_jobs (id, scope_key, origin, spec, state, total, created_at) VALUES ('" + id +
                 "', '" + scope + "', '" + origin + "', '{}', '" + state + "', 1, " + std::to_string(time(i)) + ")");
      // The item's state is left out and takes the column default, 'pending', which the resumable
      // test relies on.
      raw().exec("INSERT INTO production_items (job_id, n, product_id, kind) VALUES ('" + id + "', 0, 'p', 'post')");
    }
    raw().exec("COMMIT");
  }
  std::string state_of(const std::string& id) { return one("SELECT state FROM production_jobs WHERE id = '" + id + "'"); }
};

TEST_F(ProductionTest, CreationRefusesBadInput) {
  // Origins are matched by exact case, so "Single" is refused where "single" passes. The next two
  // calls fail for an empty id and for an empty item list.
  EXPECT_FALSE(ok(create_production_job(ws(), kScope, "j1", "Single", "{}", kTwoItems)));
  EXPECT_FALSE(ok(create_production_job(ws(), kScope, "", "single", "{}", kTwoItems)));
  EXPECT_FALSE(ok(create_production_job(ws(), kScope, "j1", "single", "{}", {})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs"), 0);
  ASSERT_TRUE(ok(create_production_job(ws(), kOtherScope, "j1", "campaign", "{\"plan\":1}", kTwoItems)));
  EXPECT_FALSE(ok(create_production_job(ws(), kScope, "j1", "recipe", "{}", kTwoItems)));  // taken in any scope
  // The two items are those of the job in kOtherScope; the refused duplicate added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_items"), 2);
}

TEST_F(ProductionTest, ReadUpdateAndCounts) {
  ASSERT_TRUE(ok(create_production_job(ws(), kScope, "j1", "single", "{\"plan\":1}", kTwoItems)));
  auto job = ok(read_production_job(ws(), kScope, "j1"));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->spec, "{\"plan\":1}");
  EXPECT_EQ(job->summary.state, "running");
  EXPECT_EQ(job->summary.total, 2u);
  EXPECT_EQ(job->summary.done, 0u);
  EXPECT_EQ(job->summary.finished_at, std::nullopt);
  ASSERT_EQ(job->items.size(), 2u);
  EXPECT_EQ(job->items[1].n, 1u);
  EXPECT_EQ(job->items[1].product_id, "p2");
  EXPECT_EQ(job->items[1].state, "pending");
  EXPECT_EQ(job->items[1].notes, "[]");
  // A job of another scope reads as no job, not as an error: the call succeeds and holds nothing.
  EXPECT_FALSE(ok(read_production_job(ws(), kOtherScope, "j1")));

  // The fields stand in the order state, post id, picture, error code, notes, scheduled time,
  // session id.
  ProductionItemUpdate failed{"failed", std::nullopt, std::nullopt, "render.timeout", "", 1700000000, "sess"};
  ASSERT_TRUE(ok(update_production_item(ws(), "j1", 0, failed)));
  ProductionItemUpdate posted{"posted", "post-9", "/tmp/a.png", std::nullopt, "[\"n\"]", std::nullopt, std::nullopt};
  ASSERT_TRUE(ok(update_production_item(ws(), "j1", 1, posted)));
  // The job has items 0 and 1, so n = 2 matches no row. An unknown item or job gives false, not an
  // error.
  EXPECT_FALSE(ok(update_production_item(ws(), "j1", 2, posted)));
  EXPECT_FALSE(ok(update_production_item(ws(), "nope", 0, posted)));
  ok(set_production_text_calls(ws(), "j1", 7));
  // Unlike an item update, a count for an unknown job passes without any sign that nothing was
  // stored.
  ok(set_production_text_calls(ws(), "nope", 7));

  job = ok(read_production_job(ws(), kScope, "j1"));
  EXPECT_EQ(job->summary.done, 2u);  // failed items count as done
  EXPECT_EQ(job->summary.failed, 1u);
  EXPECT_EQ(job->summary.text_calls, 7u);
  EXPECT_EQ(job->items[0].notes, "[]");  // empty notes are stored as "[]"
  EXPECT_EQ(job->items[0].error_code, "render.timeout");
  EXPECT_EQ(job->items[0].scheduled_at, 1700000000u);
  EXPECT_EQ(job->items[0].session_id, "sess");
  EXPECT_EQ(job->items[1].post_id, "post-9");
  EXPECT_EQ(job->items[1].notes, "[\"n\"]");
  EXPECT_EQ(job->items[1].error_code, std::nullopt);

  // A scheduled time beyond the signed 64-bit range is refused as a database error.
  ProductionItemUpdate huge = posted;
  // The largest unsigned value is 2^64 - 1, while an INTEGER column ends at 2^63 - 1.
  huge.scheduled_at = std::numeric_limits<std::uint64_t>::max();
  auto r = update_production_item(ws(), "j1", 1, huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);

  // A negative stored time fails the read.
  raw().exec("UPDATE production_items SET scheduled_at = -1 WHERE n = 0");
  // No ok() here: the result itself must be an error, where the read from the other scope above
  // was a success without a job.
  EXPECT_FALSE(read_production_job(ws(), kScope, "j1"));
}

TEST_F(ProductionTest, StatesAndRecovery) {
  ASSERT_TRUE(ok(create_production_job(ws(), kScope, "single", "single", "{}", kTwoItems)));
  ASSERT_TRUE(ok(create_production_job(ws(), kScope, "batch", "batch", "{}", kTwoItems)));
  ASSERT_TRUE(ok(create_production_job(ws(), kOtherScope, "camp", "campaign", "{}", kTwoItems)));
  ASSERT_TRUE(ok(create_production_job(ws(), kScope, "done", "recipe", "{}", kTwoItems)));

  // "failed" is a state of items, not one a job accepts. The next call fails because the job
  // belongs to kScope.
  EXPECT_FALSE(ok(set_production_job_state(ws(), kScope, "done", "failed")));
  EXPECT_FALSE(ok(set_production_job_state(ws(), kOtherScope, "done", "done")));
  ASSERT_TRUE(ok(set_production_job_state(ws(), kScope, "done", "done")));
  EXPECT_NE(one("SELECT finished_at FROM production_jobs WHERE id = 'done'"), "NULL");
  // Going back to running clears finished_at, so a stamp goes with a job that is not running.
  ASSERT_TRUE(ok(set_production_job_state(ws(), kScope, "done", "running")));
  EXPECT_EQ(one("SELECT finished_at FROM production_jobs WHERE id = 'done'"), "NULL");
  ASSERT_TRUE(ok(set_production_job_state(ws(), kScope, "done", "done")));

  // The call takes no scope and stops jobs of both. Three rows change, but the result counts the
  // interrupted ones, hence 2 and not 3.
  EXPECT_EQ(ok(stop_running_production_jobs(ws())), 2u);  // "batch" and "camp"; "single" is abandoned
  EXPECT_EQ(state_of("single"), "abandoned");
  EXPECT_EQ(state_of("batch"), "interrupted");
  EXPECT_EQ(state_of("camp"), "interrupted");
  EXPECT_EQ(state_of("done"), "done");
  // Abandoned and interrupted jobs get a finish time too; the second stop then finds nothing
  // running and returns 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs WHERE finished_at IS NULL"), 0);
  EXPECT_EQ(ok(stop_running_production_jobs(ws())), 0u);
}

TEST_F(ProductionTest, ResumableIsTheNewestInterruptedJobWithPendingItems) {
  insert_jobs(kScope, "old", 1, "interrupted", [](int) { return 100; });
  insert_jobs(kScope, "new", 1, "interrupted", [](int) { return 200; });
  insert_jobs(kScope, "processed", 1, "interrupted", [](int) { return 300; });
  insert_jobs(kScope, "running", 1, "running", [](int) { return 400; });
  // Now both newer jobs are ruled out: "processed0" (300) has no pending item and "running0" (400)
  // is not interrupted. That leaves 200 ahead of 100.
  raw().exec("UPDATE production_items SET state = 'done' WHERE job_id = 'processed0'");
  auto found = ok(find_resumable_production_job(ws(), kScope));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "new0");
  EXPECT_FALSE(ok(find_resumable_production_job(ws(), kOtherScope)));
}

TEST_F(ProductionTest, CreationPrunesFinishedJobsOutsideTheFortyNewest) {
  insert_jobs(kScope, "f", 45, "done", [](int i) { return 1000 + i; });
  // Created at 1 and 2, before any finished job, so these would go first if age alone decided.
  // "x0" is as old and finished, but in a scope that the new job does not touch.
  insert_jobs(kScope, "run", 2, "running", [](int i) { return 1 + i; });
  insert_jobs(kOtherScope, "x", 1, "done", [](int) { return 1; });
  ASSERT_TRUE(ok(create_production_job(ws(), kScope, "new", "batch", "{}", kTwoItems)));
  // The new job and the 39 newest finished ones (f6..f44) stay, with the running ones.
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs WHERE scope_key = '" + kScope + "'"), 42);
  // 45 finished jobs less the 39 that stay is 6, so f0 to f5 go and the oldest left is f6, created
  // at 1000 + 6.
  EXPECT_EQ(one("SELECT MIN(created_at) FROM production_jobs WHERE scope_key = '" + kScope + "' AND state = 'done'"),
            "1006");
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs WHERE id IN ('run0', 'run1', 'x0')"), 3);
  // Items left with their jobs.
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_items WHERE job_id NOT IN (SELECT id FROM production_jobs)"), 0);
  // Of the 42 jobs in kScope, 41 have one item and the new one has two; "x0" adds one, 44 in all.
  // production_items has no foreign key to its jobs, so pruning has to delete the items itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_items"), 42 - 1 + 2 + 1);
}

TEST_F(ProductionTest, PruningBreaksTiesOfOneSecondByInsertionOrder) {
  // All 41 share one created_at, so time cannot rank them. The new job takes one of the forty
  // places and the 39 inserted last take the rest: t2 to t40.
  insert_jobs(kScope, "t", 41, "done", [](int) { return 5000; });
  ASSERT_TRUE(ok(create_production_job(ws(), kScope, "new", "batch", "{}", kTwoItems)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs"), 40);
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs WHERE id IN ('t0', 't1')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_jobs WHERE id IN ('t2', 't40')"), 2);
}

TEST_F(ProductionTest, ListingNewestFirstWithClampedLimits) {
  insert_jobs(kScope, "j", 120, "running", [](int i) { return 1000 + i; });
  // Limits are clamped to 1..100: 500 gives 100 jobs and 0 gives one, the newest, j119 at 1119.
  EXPECT_EQ(ok(list_production_jobs(ws(), kScope, 500)).size(), 100u);
  auto one_job = ok(list_production_jobs(ws(), kScope, 0));
  ASSERT_EQ(one_job.size(), 1u);
  EXPECT_EQ(one_job[0].id, "j119");
  EXPECT_TRUE(ok(list_production_jobs(ws(), kOtherScope, 10)).empty());
}

}  // namespace
