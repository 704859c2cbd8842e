/*
 * Fetches brain notes, approvals, decisions, actions and playbooks, and puts together the research
 * and knowledge views. Simple calls go through brain_get with a clamped limit and one reader.
 * Research cuts two lists out of one answer, and knowledge sends two or three requests in turn to
 * fill one view. In both, the first failure ends the call and no partial view is returned. State
 * names and search text are checked before sending and refused with ContentRejected.
 */
#include "pelmora/brain_calls.hpp"

#include <algorithm>

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

constexpr std::size_t kMaxKnowledgeQuery = 300;

calls::Query limit_query(std::uint32_t limit) { return {{"limit", std::to_string(brain_limit(limit))}}; }

// GET of a brain path with the query, read by `read`.
template <class Read>
auto brain_get(const CloudClient& c, std::string_view suffix, calls::Query query, Read read) {
  return calls::send_read(c, calls::get(brain_api_url(c, suffix), std::move(query)), read);
}

// The entries of `name` (an array of at most `max_len`, else kind 10) that `read` accepts, at most
// `kept` of them.
template <class T>
ClientResult<std::vector<T>> research_list(const nlohmann::json& answer, std::string_view name, std::size_t max_len,
                                           std::size_t kept, std::optional<T> (*read)(const nlohmann::json&)) {
  const nlohmann::json* list = member(answer, name);
  // max_len judges the answer and kept trims the result: a list longer than max_len refuses the
  // whole answer, while one between the two is read and cut.
  if (list == nullptr || !list->is_array() || list->size() > max_len) return unexpected(K::InvalidResponse);
  std::vector<T> out;
  for (const nlohmann::json& entry : *list) {
    // Counts accepted entries, not visited ones. With kept at 400, a list of 450 whose first 100
    // are refused still yields 350, and 450 good ones yield the first 400.
    if (out.size() == kept) break;
    if (auto one = read(entry)) out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace

// Brings a limit into 1 through 50, so 0 becomes 1 and 200 becomes 50. The list requests and the
// knowledge search share it.
std::uint32_t brain_limit(std::uint32_t limit) noexcept { return std::clamp<std::uint32_t>(limit, 1, 50); }

ClientResult<BrainStatus> fetch_brain_status(const CloudClient& c) { return brain_get(c, "", {}, &read_brain_status); }

ClientResult<ContactPolicy> fetch_contact_policy(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "contact-policy")), &read_contact_policy);
}

ClientResult<BrainNotes> fetch_brain_notes(const CloudClient& c, std::uint32_t limit, bool all) {
  calls::Query query = limit_query(limit);
  // Without the flag no state is sent, which leaves the choice of entries to the service.
  if (all) query.emplace_back("state", "all");
  return brain_get(c, "/notes", std::move(query), &read_brain_notes);
}

ClientResult<BrainApprovals> fetch_brain_approvals(const CloudClient& c, std::uint32_t limit, bool all) {
  calls::Query query = limit_query(limit);
  if (all) query.emplace_back("state", "all");
  return brain_get(c, "/approvals", std::move(query), &read_brain_approvals);
}

ClientResult<BrainDecisions> fetch_brain_decisions(const CloudClient& c, std::uint32_t limit, bool actions) {
  calls::Query query = limit_query(limit);
  if (actions) query.emplace_back("include", "actions");
  return brain_get(c, "/decisions", std::move(query), &read_brain_decisions);
}

ClientResult<BrainActions> fetch_brain_actions(const CloudClient& c, std::string_view state, std::uint32_t limit) {
  // Unlike in fetch_knowledge, "all" is sent as a value here, so the parameter is present in each
  // request.
  if (!str_in_list(state, {"all", "done", "intent", "failed", "unknown", "cancelled", "dispatching"}))
    return unexpected(K::ContentRejected);
  calls::Query query = limit_query(limit);
  query.emplace_back("state", std::string(state));
  return brain_get(c, "/actions", std::move(query), &read_brain_actions);
}

ClientResult<BrainPlaybooks> fetch_brain_playbooks(const CloudClient& c) {
  return brain_get(c, "/playbooks", {}, &read_brain_playbooks);
}

ClientResult<ResearchOverview> fetch_research(const CloudClient& c) {
  auto answer = send_and_read_json(c, calls::get(workspace_api_url(c, "research")));
  if (!answer) return unexpected(answer.error());
  // Both bounds are 45, so an accepted competitor list is never cut; evidence may hold 500
  // entries, of which at most 400 are kept.
  auto competitors = research_list<ResearchCompetitor>(*answer, "competitors", 45, 45, &read_research_competitor);
  if (!competitors) return unexpected(competitors.error());
  auto evidence = research_list<ResearchFinding>(*answer, "evidence", 500, 400, &read_research_evidence);
  if (!evidence) return unexpected(evidence.error());
  return ResearchOverview{std::move(*competitors), std::move(*evidence)};
}

ClientResult<KnowledgeView> fetch_knowledge(const CloudClient& c, std::string_view state, std::string_view query,
                                            std::uint32_t limit) {
  if (!str_in_list(state, {"all", "stale", "retired", "approved", "candidate", "suspended", "needs_scope"}))
    return unexpected(K::ContentRejected);
  // Control characters go before the trim, so that blanks they had shielded at either end are
  // trimmed too. The length is then measured on the cleaned text, and a query that is too long is
  // refused, not cut.
  const std::string q(core::trim_white_space(strip_control_chars(query)));
  if (core::scalar_count(q) > kMaxKnowledgeQuery) return unexpected(K::ContentRejected);

  auto summary = send_and_read_json(c, calls::get(knowledge_api_url(c, "")));
  if (!summary) return unexpected(summary.error());
  // The summary supplies the view that the later steps fill in, so it has to be read first.
  auto view = read_knowledge_summary(*summary);
  if (!view) return unexpected(view.error());

  calls::Query item_query = limit_query(limit);
  // Here "all" is expressed by leaving the parameter out.
  if (state != "all") item_query.emplace_back("state", std::string(state));
  auto items_answer = send_and_read_json(c, calls::get(knowledge_api_url(c, "/items"), std::move(item_query)));
  if (!items_answer) return unexpected(items_answer.error());
  auto items = read_knowledge_items(*items_answer);
  if (!items) return unexpected(items.error());
  view->items = std::move(*items);

  // A query that is blank after cleaning skips the third request and leaves view->search as the
  // summary reader set it. The search repeats the clamped limit but not the state, which narrows
  // the item list alone.
  if (!q.empty()) {
    auto found = send_and_read_json(
        c, calls::get(knowledge_api_url(c, "/search"), {{"q", q}, {"limit", std::to_string(brain_limit(limit))}}));
    if (!found) return unexpected(found.error());
    auto search = read_knowledge_search(q, *found);
    if (!search) return unexpected(search.error());
    view->search = std::move(*search);
  }
  return view;
}

}  // namespace pelmora
