/*
 * Keeps one count of calls and one run id per session key in a single map for the whole process.
 * count_llm_use makes and updates the entries, usage_tally hands out copies, and both hold the
 * same mutex.
 */
#include "context/usage_tally.hpp"

#include <map>
#include <mutex>

#include "context/cloud_context.hpp"
#include "core/text.hpp"

namespace studio {
namespace {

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
  if (id.size() > 100) id.resize(100);
  return id;
}

void count_llm_use(const workspace::Workspace& ws) {
  auto key = session_key(ws);
  if (!key) return;
  Tallies& t = tallies();
  std::lock_guard lock(t.mutex);
  UsageTally& tally = t.by_session[*key];
  // The id is made at a count of zero, so later uses keep it; stopping at UINT32_MAX prevents a
  // wrap to zero and with it a second id.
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

}  // namespace studio
