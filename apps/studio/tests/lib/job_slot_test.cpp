// The job slot every registry runs its jobs under: start refusals (busy key, full slot, an entry
// turned away), the job's own end against a successor, cancel and take, and the rule that an
// exception escaping a job's body is an error, never a success.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ipc/ipc_error.hpp"
#include "lib/job_slot.hpp"

namespace studio {
namespace {

using ipc::IpcError;
using ipc::IpcErrorVariant;

std::string code_of(const IpcError& e) { return std::string(ipc::ipc_error_code(e)); }

TEST(JobSlot, StartRefusesABusyKeyAFullSlotAndAnEntryTurnedAway) {
  // Room for two jobs, with one error for a key in use and another for a full slot. The second
  // start of "a" meets the key error while a place is still free; "c" meets the limit once "a" and
  // "b" run.
  JobSlot<int> slot(2, IpcError(IpcErrorVariant::TemplateDownloadBusy), IpcError::template_download_limit(2));
  const auto a = slot.start("a", "job-a", 7);
  ASSERT_TRUE(a);
  EXPECT_FALSE((*a)->load());
  EXPECT_EQ(code_of(slot.start("a", "job-a2").error()), "template.download_busy");
  const CancelToken given = new_cancel_token();
  EXPECT_EQ(*slot.start("b", "job-b", 0, given), given) << "a token the caller made is the job's";
  EXPECT_EQ(code_of(slot.start("c", "job-c").error()), "template.download_limit");

  // An entry turned away by the admission answers its error and leaves no entry.
  JobSlot<> one(1, IpcError(IpcErrorVariant::CatalogBusy));
  const auto refused =
      one.start({}, "x", {}, nullptr, [](const auto&) -> core::Result<void, IpcError> { return core::unexpected(IpcError(IpcErrorVariant::WorkspaceIo)); });
  EXPECT_EQ(code_of(refused.error()), "workspace.io");
  EXPECT_FALSE(one.holds());
  // With room for one job, an entry left behind by the refused start would make this one fail.
  ASSERT_TRUE(one.start({}, "y"));
  EXPECT_EQ(one.running(), "y");
  // The refused job-a2 did not overwrite the running entry: the extra value given with job-a is
  // still there.
  EXPECT_EQ(slot.entry("a")->extra, 7);
}

TEST(JobSlot, FinishCancelTakeAndSnapshot) {
  JobSlot<> slot(kUnboundedJobs, IpcError(IpcErrorVariant::BatchBusy));
  const CancelToken a = *slot.start("a", "1");
  const CancelToken b = *slot.start("b", "2");

  // cancel answers the id of the job it signalled and sets that job's token; an unknown key
  // answers nothing.
  EXPECT_EQ(slot.cancel("a"), "1");
  EXPECT_TRUE(a->load());
  EXPECT_FALSE(slot.cancel("none"));
  EXPECT_EQ(slot.snapshot(), (std::vector<JobStatus>{{"a", "1", true}, {"b", "2", false}})) << "a cancel keeps the entry";

  // finish needs the key and the job id to match. The entry of job "1" survives the call with
  // "old", which the next line shows by ending it.
  EXPECT_FALSE(slot.finish("a", "old")) << "an old job does not end its successor";
  EXPECT_TRUE(slot.finish("a", "1"));
  EXPECT_FALSE(slot.status("a"));

  // The predicate decides about the entry: false leaves it in place, true removes it and sets its
  // token, so the body of a taken job sees a cancel.
  EXPECT_FALSE(slot.take_if("b", [](auto&) { return false; }));
  EXPECT_FALSE(b->load()) << "a take refused leaves the token alone";
  const auto taken = slot.take_if("b", [](auto&) { return true; });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->job_id, "2");
  EXPECT_TRUE(b->load());

  const CancelToken c = *slot.start("c", "3");
  {
    JobSlotGuard guard(slot, "3", "c");
  }
  EXPECT_FALSE(slot.holds("c")) << "the guard ends the job when it goes";
  // A normal end is no cancel, so the token stays unset, unlike after a take.
  EXPECT_FALSE(c->load());
  (void)slot.start("d", "4");
  // "d" is the sole entry left: "a" was finished, "b" taken and "c" ended by the guard.
  const auto all = slot.take_all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].entry.cancel->load());
  EXPECT_TRUE(slot.snapshot().empty());
}

TEST(RunJobBody, AnEscapedExceptionIsAnErrorNeverASuccess) {
  struct Case {
    const char* what;
    std::function<core::Result<int, IpcError>()> body;
    std::string want;  // the value as text, or the error's code
  };
  // The last case throws an int, which a handler for std::exception alone would let through.
  const std::vector<Case> cases = {
      {"a value", [] { return core::Result<int, IpcError>(4); }, "4"},
      {"an error of its own", [] { return core::Result<int, IpcError>(core::unexpected(IpcError(IpcErrorVariant::BatchBusy))); }, "batch.busy"},
      {"a standard exception", []() -> core::Result<int, IpcError> { throw std::runtime_error("disk"); }, "app.unknown"},
      {"anything else thrown", []() -> core::Result<int, IpcError> { throw 3; }, "app.unknown"},
  };
  for (const auto& c : cases) {
    const auto got = run_job_body("test", c.body);
    // One text column serves both outcomes: a result of 4 reads "4", an error reads as its code.
    EXPECT_EQ(got ? std::to_string(*got) : code_of(got.error()), c.want) << c.what;
  }
  bool ran = false;
  // A body that returns nothing counts as a success once it has run to its end; the same kind of
  // body that throws is an error below.
  EXPECT_TRUE(run_job_body("test", [&] { ran = true; }));
  EXPECT_TRUE(ran);
  const auto thrown = run_job_body("test", [] { throw std::logic_error("x"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(code_of(thrown.error()), "app.unknown");
}

}  // namespace
}  // namespace studio
