/*
 * Sends three calls for the shared documents of a team: read a page, store one document, delete
 * one. Each function checks its arguments first and answers InvalidOrigin without sending anything
 * when one is refused, then passes on any error of the request unchanged, and last checks the
 * fields it needs from the answer. A push or delete carries the revision the caller expects and
 * returns the revision read from the answer. No state is kept between calls, so the caller holds
 * the revisions and the page position.
 */
#include "pelmora/document_calls.hpp"

#include <cmath>
#include <limits>

#include "calls.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

struct PushBody {
  std::int64_t expected_revision = 0;
  nlohmann::json body;
};

struct DeleteBody {
  std::int64_t expected_revision = 0;
};

// Kind and id go into the path as they are, without escaping, so callers must have checked both
// first; push_document and delete_document do so before they build the URL.
std::string document_url(const CloudClient& c, std::string_view kind, std::string_view id) {
  return documents_api_url(c, "/" + std::string(kind) + "/" + std::string(id));
}

}  // namespace
}  // namespace pelmora

// A specialisation must stand in a namespace that encloses pjson, so pelmora is closed before it
// and reopened after. It also has to come before the json_request call that uses the type.
template <>
struct pjson::Describe<pelmora::PushBody> {
  using T = pelmora::PushBody;
  static constexpr auto desc =
      pjson::record<T>("PushBody", pjson::Unknown::Skip, PELMORA_F(T, expected_revision), PELMORA_F(T, body));
};

template <>
struct pjson::Describe<pelmora::DeleteBody> {
  using T = pelmora::DeleteBody;
  static constexpr auto desc = pjson::record<T>("DeleteBody", pjson::Unknown::Skip, PELMORA_F(T, expected_revision));
};

namespace pelmora {

ClientResult<DocumentsPage> fetch_documents_page(const CloudClient& c, std::string_view kind, double since) {
  // isfinite is needed beside the sign test because NaN < 0 is false and would slip through.
  if (!is_team_document_kind(kind) || !std::isfinite(since) || since < 0) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(
      c, calls::get(documents_api_url(c, ""), {{"kind", std::string(kind)}, {"since", plain_decimal(since)}}));
  if (!answer) return unexpected(answer.error());
  auto items = calls::read_kept<SharedDocument, kMaxDocumentsPage, 0>(*answer, "items");
  if (!items) return unexpected(items.error());
  const nlohmann::json* next = member(*answer, "next");
  // When "next" is absent or not a number the caller gets its own position back: a call with since
  // 5 and no "next" returns 5, so reading never jumps back to the start.
  return DocumentsPage{std::move(*items), next != nullptr && next->is_number() ? next->get<double>() : since};
}

ClientResult<std::int64_t> push_document(const CloudClient& c, std::string_view kind, std::string_view id,
                                         std::int64_t expected_revision, const nlohmann::json& document) {
  // An expected revision of 0 is accepted here, while delete_document starts at 1. The size limit
  // counts the bytes of the serialised text, and stands last so that refused arguments cost no
  // serialising.
  if (!is_team_document_kind(kind) || !is_valid_cloud_id(id) || expected_revision < 0 || !document.is_object() ||
      pjson::value_to_text(document).size() > kMaxDocumentText)
    return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(
      c, calls::json_request("PUT", document_url(c, kind, id), PushBody{expected_revision, document}));
  if (!answer) return unexpected(answer.error());
  const std::uint64_t revision = json_positive_int(member(*answer, "revision"));
  // 0 stands for a missing or unusable revision, so an answer without a positive one is an error
  // even though the request itself succeeded.
  if (revision == 0) return unexpected(K::InvalidResponse);
  return static_cast<std::int64_t>(revision);
}

ClientResult<std::int64_t> delete_document(const CloudClient& c, std::string_view kind, std::string_view id,
                                           std::int64_t expected_revision) {
  if (!is_team_document_kind(kind) || !is_valid_cloud_id(id) || expected_revision < 1)
    return unexpected(K::InvalidOrigin);
  auto answer =
      send_and_read_json(c, calls::json_request("DELETE", document_url(c, kind, id), DeleteBody{expected_revision}));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* revision = member(*answer, "revision");
  // An unsigned value above the signed maximum would wrap in the conversion below:
  // 9223372036854775808 would come out negative. Fractions such as 2.0 are refused too, but 0
  // passes here, unlike in push_document.
  if (revision == nullptr || !revision->is_number_integer() ||
      (revision->is_number_unsigned() &&
       revision->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
    return unexpected(K::InvalidResponse);
  return revision->get<std::int64_t>();
}

}  // namespace pelmora
