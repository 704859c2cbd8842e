/*
 * Sends counts of local usage to the service and fetches two read-only views, a knowledge summary
 * and a readiness state. A usage batch is checked as a whole before its request is built, so one
 * bad event keeps the entire batch from being sent. Rows found in the answer's status member go
 * back to the caller.
 */
#include "pelmora/sync_calls.hpp"

#include <algorithm>

#include "calls.hpp"
#include "core/text.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

constexpr std::size_t kMaxEvents = 100;
constexpr std::uint32_t kMaxUnits = 10000000;
constexpr std::size_t kMaxLabel = 100;

struct UsageReport {
  std::string business_id;
  std::vector<UsageEvent> events;
};

// The kind must match one of three fixed names exactly. Units run from 1 to kMaxUnits, so an event
// of zero units is refused, while an empty model or ref passes because only the upper length is
// tested.
bool valid_event(const UsageEvent& e) {
  const bool kind = e.kind == "local_llm_calls" || e.kind == "llm_tokens" || e.kind == "local_images";
  return kind && e.units >= 1 && e.units <= kMaxUnits && core::scalar_count(e.model) <= kMaxLabel &&
         core::scalar_count(e.ref) <= kMaxLabel;
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::UsageReport> {
  using R = pelmora::UsageReport;
  static constexpr auto desc = pjson::record<R>("UsageReport", pjson::Unknown::Skip,
                                                pjson::fld<&R::business_id>("business_id"), pjson::fld<&R::events>("events"));
};

namespace pelmora {

bool valid_usage_events(const std::vector<UsageEvent>& events) {
  return !events.empty() && events.size() <= kMaxEvents && std::all_of(events.begin(), events.end(), valid_event);
}

ClientResult<std::vector<QuotaRow>> report_local_usage(const CloudClient& c, const std::vector<UsageEvent>& events) {
  if (!valid_usage_events(events)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(
      c, calls::json_request("POST", usage_api_url(c, "report"), UsageReport{c.business_id, events}));
  if (!answer) return unexpected(answer.error());
  // An answer without status counts as success with no rows.
  if (!answer->is_object() || !answer->contains("status")) return std::vector<QuotaRow>{};
  // The list is wrapped again under the key items, the name read_items is given here.
  return read_items(nlohmann::json{{"items", (*answer)["status"]}});
}

ClientResult<KnowledgeView> fetch_knowledge_summary(const CloudClient& c) {
  return calls::send_read(c, calls::get(knowledge_api_url(c, "")), &read_knowledge_summary);
}

ClientResult<Readiness> fetch_brain_readiness(const CloudClient& c) {
  return calls::send_read(c, calls::get(brain_path_url(c, "readiness")), &read_readiness);
}

}  // namespace pelmora
