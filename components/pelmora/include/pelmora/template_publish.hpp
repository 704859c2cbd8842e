#pragma once
// Publishing into the tenant's desktop template store: the upload tickets and their checks, the
// upload of a file straight to the object store through a ticket, the templates the tenant
// manages, and the receipt of a publication or withdrawal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "pelmora/client.hpp"
#include "pelmora/media_records.hpp"
#include "pelmora/template_receipt.hpp"
#include "pelmora/template_store.hpp"

namespace core {
class Runtime;
}

namespace pelmora {

// A checked upload ticket: exactly the four header pairs content-type, content-length,
// if-none-match and x-amz-checksum-sha256, in this order.
struct UploadTicket {
  Url url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string sha256;
  std::string content_type;
  std::uint64_t bytes = 0;
};

struct UploadTickets {
  UploadTicket source;
  UploadTicket reference;
};

// Why an upload through a ticket failed: a client error kind (8 when the upload could not be
// made or the store answered otherwise), or one of three codes that go on from the kinds.
struct TicketUploadError {
  enum Code : std::uint8_t {
    FileChanged = 42,     // the file no longer has the size or digest the ticket names
    FileUnreadable = 43,  // the file could not be read
    TicketRefused = 44,   // the store refused the ticket (400, 401, 403)
  };
  std::uint8_t code = kind_number(ClientErrorKind::Unavailable);

  // The client error kind, or none for the three codes of the upload itself.
  std::optional<ClientErrorKind> kind() const noexcept {
    if (code < kClientErrorKindCount) return static_cast<ClientErrorKind>(code);
    return std::nullopt;
  }
  friend bool operator==(const TicketUploadError&, const TicketUploadError&) = default;
};

// The manifest's "/template_id" when it is a valid cloud key.
std::optional<std::string> manifest_template_id(const nlohmann::json& manifest);

// POST ".../upload-tickets" with {"expected_generation", "manifest", "reference_bytes"} (members in
// byte order): a manifest with a template id and a generation of at most 1000 (0: a template the
// store does not hold yet), else kind 0 and nothing sent. Both tickets checked.
ClientResult<UploadTickets> request_upload_tickets(const CloudClient& c, const nlohmann::json& manifest,
                                                   const TemplateObjects& objects, std::uint64_t expected_generation);
// PUT, the four expected headers exactly (names in lower case), the size, digest and content type,
// 1 to 64 bytes of expiry and a storage URL; else kind 10.
ClientResult<UploadTicket> check_upload_ticket(const RawTicket& ticket, std::uint64_t size, std::string_view digest,
                                               std::string_view content_type);

// The standard Base64 of the 32 bytes that a lower-case hexadecimal digest stands for (44
// characters, one "=" at the end); empty for a text that is not such a digest.
std::string sha256_base64(std::string_view digest_hex);

// A header the upload builder prepared, with or without a value.
using PreparedHeader = std::pair<std::string, std::optional<std::string>>;
// The pairs that go onto an upload request, in their order: "content-length" (the body gives it)
// and pairs without a value are dropped.
std::vector<std::pair<std::string, std::string>> upload_header_pairs(const std::vector<PreparedHeader>& prepared);
// PUT to the ticket's address with its headers (through upload_header_pairs) and the bytes.
HttpRequest build_upload_request(const UploadTicket& ticket, std::string bytes);

// Reads the file, checks its size and digest against the ticket (42 before anything is sent), and
// PUTs the very bytes it checked with a client of its own (no user agent, no session headers, 600
// s in all; `profile` is the ticket profile except in tests). 200, 201, 204 and 412 (the store
// holds the object already) are success; 400, 401 and 403 are 44; anything else is kind 8.
core::Result<void, TicketUploadError> upload_to_ticket(core::Runtime& runtime, const std::filesystem::path& file,
                                                       const UploadTicket& ticket,
                                                       const HttpProfile& profile = ticket_profile());

// A managed template with a valid key, a digest and the status "ready", "revoked" or
// "storage_changed", checked in that order.
bool check_managed_template(const ManagedTemplate& t);
// GET ".../manage": at most 200 items, each with a valid key, a digest and the status "ready",
// "revoked" or "storage_changed"; one bad item is kind 10 for all.
ClientResult<Manage> fetch_managed_templates(const CloudClient& c);

// The receipt of a 200 answer to a publication or withdrawal, accepted only for the template id
// and status expected and a generation of 1 to 1000; else kind 10.
ClientResult<TemplateReceipt> read_template_receipt(std::string_view body, std::string_view template_id,
                                                    std::string_view expected_status);

// The operation id of a write to the store: the prefix ("tpl" to publish, "rvk" to withdraw), "-"
// and the first 32 lower-case hexadecimal digits of the SHA-256 of the compact JSON array
// [scope key, template id, revision, generation]. The same write gets the same id on every try.
std::string publish_operation_id(std::string_view prefix, std::string_view scope_key, std::string_view template_id,
                                 std::uint64_t revision, std::uint64_t expected_generation);

// POST ".../publish" with {"expected_generation", "manifest", "operation_id", "reference_bytes"}:
// a manifest with a valid template id, an operation id of at least 8 characters and a generation
// of at most 1000, else kind 0 and nothing sent. A 200 answer must be the receipt of that template
// with the status "ready".
ClientResult<TemplateReceipt> publish_template(const CloudClient& c, const nlohmann::json& manifest,
                                               std::string_view operation_id, std::uint64_t reference_bytes,
                                               std::uint64_t expected_generation);

// POST ".../{template_id}/revoke" with {"expected_generation", "operation_id"}: a valid key, an
// operation id of at least 8 characters and a generation of 1 to 1000, else kind 0 and nothing
// sent. A 200 answer must be the receipt of that template with the status "revoked".
ClientResult<TemplateReceipt> revoke_template(const CloudClient& c, std::string_view template_id,
                                              std::string_view operation_id, std::uint64_t expected_generation);

}  // namespace pelmora
