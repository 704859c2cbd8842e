#include "pelmora/template_store.hpp"

#include <cmath>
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

bool is_kept_tag(std::string_view tag) { return tag.size() <= kMaxEntityTag && is_valid_header_value(tag); }

bool is_format(std::string_view f) {
  if (f.empty() || f.size() > 40) return false;
  for (char c : f)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A JSON integer of at least 0 (a tree may hold one as signed or unsigned).
bool is_unsigned(const nlohmann::json* v) {
  return v != nullptr && (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0));
}
const std::string* string_at(const nlohmann::json* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::DownloadTicketsRequest> {
  static constexpr auto desc = pjson::record<pelmora::DownloadTicketsRequest>(
      "DownloadTicketsRequest", pjson::Unknown::Skip,
      pjson::fld<&pelmora::DownloadTicketsRequest::expected_generation>("expected_generation"));
};

namespace pelmora {

ClientResult<MediaResponse> media_request(const CloudClient& c, HttpRequest request) {
  request.header("Authorization", "Bearer " + c.token, /*sensitive=*/true);
  request.header("X-Business-Id", c.business_id);
  request.read_body = ReadBody::Always;
  if (!c.http) return unexpected(K::Unavailable);
  auto answer = c.http->perform(request);
  if (!answer) return unexpected(answer.error() == HttpFailure::Oversized ? K::InvalidResponse : K::Unavailable);
  MediaResponse out{answer->status, std::nullopt, std::move(answer->body)};
  // Only the first "ETag" counts; one that is too long or holds other bytes is no tag at all.
  if (const std::string* tag = answer->header("ETag"); tag != nullptr && is_kept_tag(*tag)) out.etag = *tag;
  return out;
}

bool check_catalog_item(const DesktopTemplateItem& item) {
  if (!is_valid_cloud_key(item.template_id)) return false;
  if (core::trim_white_space(item.title_fa).empty() || core::scalar_count(item.title_fa) > 200) return false;
  if (item.revision < 1 || item.revision > 100) return false;
  if (item.generation < 1) return false;
  if (item.status != "ready") return false;
  if (!is_sha256_hex(item.manifest_sha256)) return false;
  if (!std::isfinite(item.updated)) return false;
  if (item.formats.empty() || item.formats.size() > 16) return false;
  for (const std::string& f : item.formats)
    if (!is_format(f)) return false;
  return item.source_bytes >= 26 && item.source_bytes <= 157286400;
}

ClientResult<CatalogFetch> list_desktop_templates(const CloudClient& c, const std::optional<std::string>& previous_tag) {
  HttpRequest request("GET", templates_api_url(c, ""));
  // A tag with CR or LF would make the request unsendable; the list then goes unconditionally.
  const bool conditional = previous_tag && is_kept_tag(*previous_tag);
  if (conditional) request.header("If-None-Match", *previous_tag);
  auto answer = media_request(c, std::move(request));
  if (!answer) return unexpected(answer.error());
  if (answer->status == 304 && conditional) return CatalogFetch(CatalogNotModified{});
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  auto catalog = pjson::from_text<DesktopCatalog>(answer->body, pjson::Mode::Bytes);
  if (!catalog) return unexpected(K::InvalidResponse);
  if (catalog->items.size() > 200) return unexpected(K::InvalidResponse);
  if (catalog->catalog_version.empty() || catalog->catalog_version.size() > 128) return unexpected(K::InvalidResponse);
  std::unordered_set<std::string_view> seen;
  for (const DesktopTemplateItem& item : catalog->items)
    if (!check_catalog_item(item) || !seen.insert(item.template_id).second) return unexpected(K::InvalidResponse);
  return CatalogFetch(FreshCatalog{std::move(*catalog), std::move(answer->etag)});
}

ClientResult<DesktopTemplateDetail> read_template_detail(std::string_view body) {
  auto detail = pjson::from_text<DesktopTemplateDetail>(body, pjson::Mode::Bytes);
  if (!detail) return unexpected(K::InvalidResponse);
  return std::move(*detail);
}

ClientResult<TemplateObjects> read_template_objects(const DesktopTemplateDetail& detail) {
  const nlohmann::json* bytes = calls::at_path(detail.manifest, {"source", "bytes"});
  const std::string* source = string_at(calls::at_path(detail.manifest, {"source", "sha256"}));
  const std::string* reference = string_at(calls::at_path(detail.manifest, {"reference_render", "sha256"}));
  if (!is_unsigned(bytes) || source == nullptr || reference == nullptr) return unexpected(K::InvalidResponse);
  const auto source_bytes = bytes->get<std::uint64_t>();
  const bool ok = source_bytes >= 26 && source_bytes <= 157286400 && detail.reference_bytes >= 8 &&
                  detail.reference_bytes <= 20971520 && is_sha256_hex(*source) && is_sha256_hex(*reference);
  if (!ok) return unexpected(K::InvalidResponse);
  return TemplateObjects{*source, *reference, source_bytes, detail.reference_bytes};
}

bool check_template_detail(const DesktopTemplateDetail& detail, std::string_view template_id) {
  if (detail.generation < 1 || !is_sha256_hex(detail.manifest_sha256)) return false;
  const std::string* id = string_at(calls::at_path(detail.manifest, {"template_id"}));
  return id != nullptr && *id == template_id && read_template_objects(detail).has_value();
}

ClientResult<std::string> manifest_json_text(const DesktopTemplateDetail& detail) {
  std::string text = pjson::value_to_text(detail.manifest);
  if (text.size() > kMaxManifestText) return unexpected(K::InvalidResponse);
  return text;
}

ClientResult<DownloadTicket> check_download_ticket(const RawTicket& ticket, std::string_view content_type,
                                                   std::uint64_t expected_size, std::string_view expected_digest) {
  if (ticket.method != "GET" || !ticket.headers.empty() || ticket.bytes != expected_size ||
      ticket.sha256 != expected_digest || ticket.mime != content_type || ticket.expires_at.empty() ||
      ticket.expires_at.size() > 64)
    return unexpected(K::InvalidResponse);
  auto url = parse_storage_url(ticket.url);
  if (!url) return unexpected(K::InvalidResponse);
  return DownloadTicket{std::move(*url), ticket.sha256, ticket.expires_at, std::string(content_type), ticket.bytes};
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
