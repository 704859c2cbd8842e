#pragma once
// The client of the tenant's desktop template store (the media API under
// "{origin}/api/t/{tenant}/media/v1/desktop-templates"): the catalogue fetched with an entity tag,
// the checks of a catalogue entry, of a template's detail and of its download tickets, and the
// request for those tickets. A template is two stored objects, the layered source (PSD) and its
// reference render (PNG), each named by its SHA-256 and size.
//
// Like every cloud call these block: run them as a job of the runtime's blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pelmora/client.hpp"
#include "pelmora/media_records.hpp"
#include "pelmora/url.hpp"

namespace pelmora {

inline constexpr std::string_view kSourceContentType = "image/vnd.adobe.photoshop";
inline constexpr std::string_view kReferenceContentType = "image/png";
inline constexpr std::size_t kMaxEntityTag = 200;
inline constexpr std::size_t kMaxManifestText = 262144;

// An answer of the media API, whatever its status.
struct MediaResponse {
  std::uint16_t status = 0;
  std::optional<std::string> etag;  // the first "ETag", when at most 200 bytes of 0x20..0x7E or tab
  std::string body;                 // at most 1 MiB
};

// The catalogue of a 200 answer, with that answer's own tag.
struct FreshCatalog {
  DesktopCatalog catalog;
  std::optional<std::string> etag;
};
// A 304 to a list made with a stored tag: the stored catalogue still holds.
struct CatalogNotModified {};
using CatalogFetch = std::variant<FreshCatalog, CatalogNotModified>;

// What a download and an upload need to know of a template's two objects.
struct TemplateObjects {
  std::string source_sha256;
  std::string reference_sha256;
  std::uint64_t source_bytes = 0;
  std::uint64_t reference_bytes = 0;
  friend bool operator==(const TemplateObjects&, const TemplateObjects&) = default;
};

// A checked download ticket.
struct DownloadTicket {
  Url url;
  std::string sha256;
  std::string expires_at;
  std::string content_type;
  std::uint64_t bytes = 0;
};

struct DownloadTickets {
  DownloadTicket source;
  DownloadTicket reference;
  std::uint64_t generation = 0;  // the generation asked for
};

// Sends with the bearer token and "X-Business-Id" only: no via header, no idempotency key. No
// status is an error here; a failure to send or read is kind 8, a body above 1 MiB kind 10.
ClientResult<MediaResponse> media_request(const CloudClient& c, HttpRequest request);

// The catalogue. A stored tag goes out as "If-None-Match" when it is at most 200 bytes and a valid
// header value; a 304 to that is NotModified. A 200 answer is checked whole (kind 10 for any
// fault); other statuses (a 304 to an unconditional list included) go through media_error_kind.
ClientResult<CatalogFetch> list_desktop_templates(const CloudClient& c, const std::optional<std::string>& previous_tag);

// The rules of one catalogue entry, in the order of its members.
bool check_catalog_item(const DesktopTemplateItem& item);
// Generation at least 1, a digest, the manifest's "/template_id" equal to the id asked for and
// objects that read_template_objects accepts.
bool check_template_detail(const DesktopTemplateDetail& detail, std::string_view template_id);
// The detail of a 200 answer's body; kind 10 when it does not read.
ClientResult<DesktopTemplateDetail> read_template_detail(std::string_view body);
// The objects the manifest and the detail name: source size 26 to 150 MiB, reference 8 to 20 MiB,
// both digests lower-case hexadecimal; else kind 10.
ClientResult<TemplateObjects> read_template_objects(const DesktopTemplateDetail& detail);
// The manifest as compact JSON, object members in byte order; kind 10 above 262,144 bytes.
ClientResult<std::string> manifest_json_text(const DesktopTemplateDetail& detail);

// POST ".../{template_id}/download-tickets" for a valid key and a generation of 1 to 1000 (else
// kind 0, nothing sent); kind 11 for tickets of another generation; each ticket checked.
ClientResult<DownloadTickets> request_download_tickets(const CloudClient& c, std::string_view template_id,
                                                       std::uint64_t expected_generation, const TemplateObjects& objects);
// GET, no headers, the expected size, digest and content type, 1 to 64 bytes of expiry and a
// storage URL; else kind 10.
ClientResult<DownloadTicket> check_download_ticket(const RawTicket& ticket, std::string_view content_type,
                                                   std::uint64_t expected_size, std::string_view expected_digest);

}  // namespace pelmora
