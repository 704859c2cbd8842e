/*
 * Fetches pages of the tenant's audit log and the outcome of its verification. The page request
 * turns the query's filters into parameters and leaves the reading to read_audit_page. The
 * verification answer is read field by field, so an odd field falls back to a default and does not
 * fail the call.
 */
#include "pelmora/activity_calls.hpp"

#include <algorithm>
#include <cmath>

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

constexpr std::uint32_t kAuditPageDefault = 50;  // entries asked for when the query names no limit

// Accepts 1 to 48 bytes of lower-case ASCII letters and underscores: "bad_link" passes, while "Bad
// link" and "step2" do not.
bool is_reason(std::string_view text) {
  return !text.empty() && text.size() <= 48 &&
         std::all_of(text.begin(), text.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; });
}

}  // namespace

ClientResult<AuditPageView> fetch_audit_page(const CloudClient& c, const AuditQuery& query) {
  calls::Query q;
  if (!query.all_brands) q.emplace_back("business", c.business_id);
  const std::pair<const char*, const std::string*> texts[] = {{"action", &query.action},
                                                              {"actor", &query.actor},
                                                              {"result", &query.result},
                                                              {"via", &query.via},
                                                              {"q", &query.q}};
  for (const auto& [name, value] : texts) {
    if (value->empty()) continue;
    // One filter above 100 scalars refuses the whole call before anything is sent; exactly 100 is
    // still accepted.
    if (core::scalar_count(*value) > 100) return unexpected(K::InvalidOrigin);
    q.emplace_back(name, *value);
  }
  if (query.since && std::isfinite(*query.since)) q.emplace_back("since", plain_decimal(*query.since));
  if (query.until && std::isfinite(*query.until)) q.emplace_back("until", plain_decimal(*query.until));
  if (query.after && *query.after > 0) q.emplace_back("after", std::to_string(*query.after));
  // Clamped to 1 through 100, so 0 asks for one entry and 250 for a hundred.
  q.emplace_back("limit", std::to_string(std::clamp<std::uint32_t>(query.limit.value_or(kAuditPageDefault), 1, 100)));
  return calls::send_read(c, calls::get(tenant_api_url(c, "audit"), std::move(q)), &read_audit_page);
}

ClientResult<AuditVerifyView> verify_audit(const CloudClient& c) {
  auto answer = send_and_read_json(c, calls::get(tenant_api_url(c, "audit/verify")));
  if (!answer) return unexpected(answer.error());
  AuditVerifyView view;
  const nlohmann::json* ok = member(*answer, "ok");
  // Nothing but a JSON true counts: a missing field, 1 or "true" gives false. The type test must
  // come first, because get<bool> throws on other types.
  view.ok = ok != nullptr && ok->is_boolean() && ok->get<bool>();
  view.checked = static_cast<std::int64_t>(json_positive_int(member(*answer, "checked")));
  const nlohmann::json* reason = member(*answer, "reason");
  // Text that fails is_reason is dropped and view.reason keeps its initial value, so free text
  // from the answer does not reach the caller.
  if (reason != nullptr && reason->is_string() && is_reason(reason->get_ref<const std::string&>()))
    view.reason = reason->get<std::string>();
  return view;
}

}  // namespace pelmora
