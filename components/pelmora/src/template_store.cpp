/*
 * Lists desktop templates and requests download tickets, both through media_request, which adds
 * the token and business id and maps transport failures. The catalogue can be asked for
 * conditionally: the tag of an earlier answer is sent back, and a 304 then means that the caller's
 * copy still holds. Tickets are bound to one generation and to the sizes and hashes the caller
 * already knows.
 */
#include "pelmora/template_store.hpp"

#include <unordered_set>

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

struct DownloadTicketsRequest {
  std::uint64_t expected_generation = 0;
};

// Applied both to tags that arrive and to those sent back, so a tag kept from one answer can be
// used in the next request.
bool is_kept_tag(std::string_view tag) { return tag.size() <= kMaxEntityTag && is_valid_header_value(tag); }
}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::DownloadTicketsRequest> {
  static constexpr auto desc = pjson::record<pelmora::DownloadTicketsRequest>(
      "DownloadTicketsRequest", pjson::Unknown::Skip,
      pjson::fld<&pelmora::DownloadTicketsRequest::expected_generation>("expected_generation"));
};

namespace pelmora {

// Success means only that an answer came. A 404 or 500 is returned like a 200, so each caller must
// test the status itself.
ClientResult<MediaResponse> media_request(const CloudClient& c, HttpRequest request) {
  request.header("Authorization", "Bearer " + c.token, /*sensitive=*/true);
  request.header("X-Business-Id", c.business_id);
  // Bodies of error answers are needed too, because callers pass them to media_error_kind.
  request.read_body = ReadBody::Always;
  if (!c.http) return unexpected(K::Unavailable);
  auto answer = c.http->perform(request);
  // An oversized answer did come from the other side, so it counts as invalid; the remaining
  // transport failures become Unavailable.
  if (!answer) return unexpected(answer.error() == HttpFailure::Oversized ? K::InvalidResponse : K::Unavailable);
  MediaResponse out{answer->status, std::nullopt, std::move(answer->body)};
  // Only the first "ETag" counts; one that is too long or holds other bytes is no tag at all.
  if (const std::string* tag = answer->header("ETag"); tag != nullptr && is_kept_tag(*tag)) out.etag = *tag;
  return out;
}

ClientResult<CatalogFetch> list_desktop_templates(const CloudClient& c, const std::optional<std::string>& previous_tag) {
  HttpRequest request("GET", templates_api_url(c, ""));
  // A tag with CR or LF would make the request unsendable; the list then goes unconditionally.
  const bool conditional = previous_tag && is_kept_tag(*previous_tag);
  if (conditional) request.header("If-None-Match", *previous_tag);
  auto answer = media_request(c, std::move(request));
  if (!answer) return unexpected(answer.error());
  // A 304 makes sense only if a tag was sent. Without one it falls through to the next test and is
  // an error.
  if (answer->status == 304 && conditional) return CatalogFetch(CatalogNotModified{});
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  auto catalog = pjson::from_text<DesktopCatalog>(answer->body, pjson::Mode::Bytes);
  if (!catalog) return unexpected(K::InvalidResponse);
  if (catalog->items.size() > 200) return unexpected(K::InvalidResponse);
  if (catalog->catalog_version.empty() || catalog->catalog_version.size() > 128) return unexpected(K::InvalidResponse);
  // Holds views into the catalogue's items, so the catalogue must not be changed or moved until
  // the loop is done.
  std::unordered_set<std::string_view> seen;
  for (const DesktopTemplateItem& item : catalog->items)
    if (!check_catalog_item(item) || !seen.insert(item.template_id).second) return unexpected(K::InvalidResponse);
  return CatalogFetch(FreshCatalog{std::move(*catalog), std::move(answer->etag)});
}

ClientResult<DownloadTickets> request_download_tickets(const CloudClient& c, std::string_view template_id,
                                                       std::uint64_t expected_generation, const TemplateObjects& objects) {
  if (!is_valid_cloud_key(template_id) || expected_generation < 1 || expected_generation > 1000)
    return unexpected(K::InvalidOrigin);
  auto answer = media_request(
      c, calls::json_request("POST", templates_api_url(c, "/" + std::string(template_id) + "/download-tickets"),
                             DownloadTicketsRequest{expected_generation}));
  if (!answer) return unexpected(answer.error());
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  auto tickets = pjson::from_text<RawTickets>(answer->body, pjson::Mode::Bytes);
  if (!tickets) return unexpected(K::InvalidResponse);
  // Tested before the tickets themselves, so a caller that expected generation 4 and meets 5 gets
  // TemplateChanged, not a complaint about a size or hash.
  if (tickets->generation != expected_generation) return unexpected(K::TemplateChanged);
  auto source = check_download_ticket(tickets->files.source, kSourceContentType, objects.source_bytes,
                                      objects.source_sha256);
  if (!source) return unexpected(source.error());
  auto reference = check_download_ticket(tickets->files.reference, kReferenceContentType, objects.reference_bytes,
                                         objects.reference_sha256);
  if (!reference) return unexpected(reference.error());
  return DownloadTickets{std::move(*source), std::move(*reference), expected_generation};
}

}  // namespace pelmora
