#pragma once
// The calls the studio's background sync and secretary make on their own: the local AI usage
// report with the usage status it answers, the brand knowledge summary and the brand brain's
// readiness.

#include <cstdint>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/knowledge_records.hpp"
#include "pelmora/scenario_calls.hpp"
#include "pelmora/usage_records.hpp"

namespace pelmora {

// One entry of a usage report: work done on this PC under a batch reference.
struct UsageEvent {
  std::string kind;  // "local_llm_calls", "llm_tokens" or "local_images"
  std::uint32_t units = 0;
  std::string model;
  std::string ref;
  friend bool operator==(const UsageEvent&, const UsageEvent&) = default;
};

// 1 to 100 events, each of a reportable kind with 1 to 10000000 units and a model and reference of
// at most 100 characters.
bool valid_usage_events(const std::vector<UsageEvent>& events);

// POST of the events for the client's brand to the usage report. Events that break the rules are
// kind 0 and nothing is sent. The answer's "status" list (empty when absent; more than 400 entries
// or not an array is kind 10), entries that do not read left out.
ClientResult<std::vector<QuotaRow>> report_local_usage(const CloudClient& c, const std::vector<UsageEvent>& events);

// GET of the knowledge area's root: the summary with its counts and the person's switches.
ClientResult<KnowledgeView> fetch_knowledge_summary(const CloudClient& c);
// GET of the brain's readiness steps.
ClientResult<Readiness> fetch_brain_readiness(const CloudClient& c);

}  // namespace pelmora

// Written with the members in key order: kind, model, ref, units.
template <>
struct pjson::Describe<pelmora::UsageEvent> {
  using R = pelmora::UsageEvent;
  static constexpr auto desc = pjson::record<R>("UsageEvent", pjson::Unknown::Skip, pjson::fld<&R::kind>("kind"),
                                                pjson::fld<&R::model>("model"), pjson::fld<&R::ref>("ref"),
                                                pjson::fld<&R::units>("units"));
};
