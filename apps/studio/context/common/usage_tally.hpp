#pragma once
// The usage tallies: per signed-in session (origin "/" tenant "/" brand), the language-model calls
// made on this PC not yet reported to the service, each batch under a run id. Process-wide, in
// memory only; the automatic sync reports and lowers them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/common/cloud_context.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct UsageTally {
  std::string llm_run;  // run id of the current batch of language-model calls; empty when none
  std::string img_run;  // run id of the current batch of GPU jobs; empty when none
  std::uint32_t llm_calls = 0;
  std::uint32_t gpu_jobs = 0;
  friend bool operator==(const UsageTally&, const UsageTally&) = default;
};

// kind "-" Unix seconds "-" 32 hexadecimal digits of a fresh UUID, at most 100 characters.
std::string usage_run_id(std::string_view kind);
// Adds one language-model call to the selected brand's session; nothing without a brand.
void count_llm_use(const workspace::Workspace& ws);
// A copy of the session's tally, when it has one.
std::optional<UsageTally> usage_tally(std::string_view session_key);
// Adds to the session's tally the GPU jobs finished since the last call, given the GPU queue's
// total of finished jobs (the first call counts every job since the program started).
void count_gpu_jobs(std::string_view session_key, std::uint64_t finished_total);
// After a report: lowers the session's counts by the units sent (not below 0); a count that
// reaches 0 drops its run id, so what came in meanwhile keeps its own.
void settle_usage_tally(std::string_view session_key, std::uint32_t llm_sent, std::uint32_t gpu_sent);

}  // namespace studio
