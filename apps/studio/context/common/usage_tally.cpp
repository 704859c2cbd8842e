/*
 * Keeps the per-session counts in one process-wide map behind a mutex. Counting opens a run id
 * when a count leaves 0, a report reads a copy, and settling takes off what was sent. The GPU side
 * turns the queue's running total into increases by remembering the last total seen.
 */
#include "context/common/usage_tally.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "context/common/cloud_context.hpp"
#include "core/text.hpp"

namespace studio {
namespace {

std::atomic<std::uint64_t> g_gpu_jobs_seen{0};

struct Tallies {
  std::mutex mutex;
  std::map<std::string, UsageTally, std::less<>> by_session;
};
Tallies& tallies() {
  static auto* t = new Tallies;  // process-wide, never destroyed
  return *t;
}

}  // namespace

std::string usage_run_id(std::string_view kind) {
  std::string uuid = core::uuid_v4();
  std::erase(uuid, '-');
  std::string id = std::string(kind) + "-" + std::to_string(core::unix_now()) + "-" + uuid;
  // With kind "llm" and ten-digit seconds the id has 3 + 1 + 10 + 1 + 32 = 47 characters, so the
  // cut matters only for long kinds.
  if (id.size() > 100) id.resize(100);
  return id;
}

void count_llm_use(const workspace::Workspace& ws) {
  auto key = session_key(ws);
  if (!key) return;
  Tallies& t = tallies();
  std::lock_guard lock(t.mutex);
  UsageTally& tally = t.by_session[*key];
  if (tally.llm_calls == 0) tally.llm_run = usage_run_id("llm");
  if (tally.llm_calls < UINT32_MAX) ++tally.llm_calls;
}

std::optional<UsageTally> usage_tally(std::string_view session_key) {
  Tallies& t = tallies();
  std::lock_guard lock(t.mutex);
  const auto it = t.by_session.find(session_key);
  if (it == t.by_session.end()) return std::nullopt;
  return it->second;
}

void count_gpu_jobs(std::string_view session_key, std::uint64_t finished_total) {
  // The swap is one atomic step: with 5 seen and 8 finished, 3 are added, and an equal or lower
  // total adds nothing. The seen total is shared by the sessions, so the increase goes to the
  // session named in this call.
  const std::uint64_t seen = g_gpu_jobs_seen.exchange(finished_total);
  if (seen >= finished_total) return;
  const std::uint64_t added = std::min<std::uint64_t>(finished_total - seen, UINT32_MAX);
  Tallies& t = tallies();
  std::lock_guard lock(t.mutex);
  auto it = t.by_session.find(session_key);
  if (it == t.by_session.end()) it = t.by_session.emplace(std::string(session_key), UsageTally{}).first;
  UsageTally& tally = it->second;
  if (tally.gpu_jobs == 0) tally.img_run = usage_run_id("img");
  // Adds in 64 bits so that the sum can't wrap before it is capped.
  tally.gpu_jobs = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{tally.gpu_jobs} + added, UINT32_MAX));
}

void settle_usage_tally(std::string_view session_key, std::uint32_t llm_sent, std::uint32_t gpu_sent) {
  Tallies& t = tallies();
  std::lock_guard lock(t.mutex);
  const auto it = t.by_session.find(session_key);
  if (it == t.by_session.end()) return;
  UsageTally& tally = it->second;
  const auto lower = [](std::uint32_t& count, std::string& run, std::uint32_t sent) {
    if (sent == 0) return;
    // A count of 3 with 3 sent drops to 0 and loses its run id; 5 with 3 sent leaves 2 under the
    // same id.
    if (count <= sent) {
      count = 0;
      run.clear();
    } else {
      count -= sent;
    }
  };
  lower(tally.llm_calls, tally.llm_run, llm_sent);
  lower(tally.gpu_jobs, tally.img_run, gpu_sent);
}

}  // namespace studio
