#pragma once
// The tenant's activity log: one page of entries under a filter, and the service's check of the
// log's chain.

#include <cstdint>
#include <optional>
#include <string>

#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/order_records.hpp"

namespace pelmora {

// The filter of one page; texts are sent when not empty (at most 100 characters each, else kind 0),
// times when finite, `after` when above 0, `limit` clamped to 1..100 (50 when none: absent or null).
struct AuditQuery {
  std::string action;
  std::string actor;
  std::string result;
  std::string via;
  std::string q;
  std::optional<double> since;
  std::optional<double> until;
  std::optional<std::int64_t> after;
  std::optional<std::uint32_t> limit;
  bool all_brands = false;  // false: the selected brand's entries only
};

// GET the tenant's "audit": "items" an array of at most 200 entries that must all read; "next" an
// integer or none.
ClientResult<AuditPageView> fetch_audit_page(const CloudClient& c, const AuditQuery& query);
// GET the tenant's "audit/verify": `ok` for JSON true, `checked` an integer of at least 1 (else 0),
// `reason` 1 to 48 of "a".."z" and "_" (else none).
ClientResult<AuditVerifyView> verify_audit(const CloudClient& c);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::AuditQuery> {
  using T = pelmora::AuditQuery;
  static constexpr auto desc = pjson::record<T>(
      "AuditQuery", pjson::Unknown::Skip, pjson::fld<&T::action>("action", pjson::defaulted),
      pjson::fld<&T::actor>("actor", pjson::defaulted), pjson::fld<&T::result>("result", pjson::defaulted),
      pjson::fld<&T::via>("via", pjson::defaulted), pjson::fld<&T::q>("q", pjson::defaulted),
      pjson::fld<&T::since>("since", pjson::optional_default), pjson::fld<&T::until>("until", pjson::optional_default),
      pjson::fld<&T::after>("after", pjson::optional_default),
      pjson::fld<&T::limit>("limit", pjson::optional_default),
      pjson::fld<&T::all_brands>("all_brands", pjson::defaulted));
};
