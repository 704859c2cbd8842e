/*
 * Publishes and revokes templates and lists the managed ones. Publishing takes three steps:
 * request_upload_tickets gets one ticket for the source and one for the reference,
 * upload_to_ticket sends a file to its ticket, and publish_template then announces the manifest.
 * Calls to the service go through media_request and accept only status 200. The upload uses its
 * own HttpClient and the ticket's headers, so the cloud client's token is not added to it. The
 * writes carry an expected generation and, for publish and revoke, an operation id.
 */
#include "pelmora/template_publish.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "calls.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

struct UploadTicketsRequest {
  std::uint64_t expected_generation = 0;
  nlohmann::json manifest;
  std::uint64_t reference_bytes = 0;
};

struct PublishRequest {
  std::uint64_t expected_generation = 0;
  nlohmann::json manifest;
  std::string operation_id;
  std::uint64_t reference_bytes = 0;
};

struct RevokeRequest {
  std::uint64_t expected_generation = 0;
  std::string operation_id;
};

// Asks for at least eight characters on top of the usual id rules; both publish_template and
// revoke_template test it before sending.
bool is_write_operation_id(std::string_view id) { return id.size() >= 8 && is_valid_cloud_id(id); }

// The whole file, or none when it cannot be opened or read. Only a regular file reached without a
// link in its place is read (a FIFO is refused without waiting for a writer).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (!file) return std::nullopt;
  const int fd = file->get();
  struct stat st {};
  // The size is taken from the open descriptor, not from the path, so it belongs to the file being
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::nullopt;
  // One byte more than the size: the read that finds the end needs room, and a file of the size
  // announced is then read without moving its bytes.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  // Counts the bytes read so far. For a file of 1000 bytes the buffer has 1001: the first read may
  // bring all 1000, the next is offered the one spare byte and returns 0, and the buffer is cut
  // back to 1000.
  std::size_t done = 0;
  while (true) {
    // A file that grew since its size was taken is read to its end (and then fails the size check).
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal interrupted the read before any byte came, so the same read is tried again with
      // done unchanged.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // The buffer has room at each read, so zero can only mean the end of the file and not a
    // request for no bytes.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::UploadTicketsRequest> {
  using T = pelmora::UploadTicketsRequest;
  static constexpr auto desc = pjson::record<T>(
      "UploadTicketsRequest", pjson::Unknown::Skip, pjson::fld<&T::expected_generation>("expected_generation"),
      pjson::fld<&T::manifest>("manifest"), pjson::fld<&T::reference_bytes>("reference_bytes"));
};

template <>
struct pjson::Describe<pelmora::PublishRequest> {
  using T = pelmora::PublishRequest;
  static constexpr auto desc = pjson::record<T>(
      "PublishRequest", pjson::Unknown::Skip, pjson::fld<&T::expected_generation>("expected_generation"),
      pjson::fld<&T::manifest>("manifest"), pjson::fld<&T::operation_id>("operation_id"),
      pjson::fld<&T::reference_bytes>("reference_bytes"));
};

template <>
struct pjson::Describe<pelmora::RevokeRequest> {
  using T = pelmora::RevokeRequest;
  static constexpr auto desc =
      pjson::record<T>("RevokeRequest", pjson::Unknown::Skip, pjson::fld<&T::expected_generation>("expected_generation"),
                       pjson::fld<&T::operation_id>("operation_id"));
};

namespace pelmora {

ClientResult<UploadTickets> request_upload_tickets(const CloudClient& c, const nlohmann::json& manifest,
                                                   const TemplateObjects& objects, std::uint64_t expected_generation) {
  // Generation 0 is allowed here and in publish_template, while revoke_template needs at least 1.
  // The upper bound of 1000 is the same in all three.
  if (!manifest_template_id(manifest) || expected_generation > 1000) return unexpected(K::InvalidOrigin);
  auto answer = media_request(c, calls::json_request("POST", templates_api_url(c, "/upload-tickets"),
                                                     UploadTicketsRequest{expected_generation, manifest,
                                                                          objects.reference_bytes}));
  if (!answer) return unexpected(answer.error());
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  auto raw = pjson::from_text<Raw>(answer->body, pjson::Mode::Bytes);
  if (!raw) return unexpected(K::InvalidResponse);
  // Each ticket is checked against the size, hash and content type of the local object it is meant
  // for. Both must pass, or the caller gets neither.
  auto source = check_upload_ticket(raw->files.source, objects.source_bytes, objects.source_sha256, kSourceContentType);
  if (!source) return unexpected(source.error());
  auto reference =
      check_upload_ticket(raw->files.reference, objects.reference_bytes, objects.reference_sha256, kReferenceContentType);
  if (!reference) return unexpected(reference.error());
  return UploadTickets{std::move(*source), std::move(*reference)};
}

HttpRequest build_upload_request(const UploadTicket& ticket, std::string bytes) {
  std::vector<PreparedHeader> prepared;
  // The ticket is const and may be used again, so its headers are copied before they are reshaped
  // and moved into the request.
  for (const auto& [name, value] : ticket.headers) prepared.emplace_back(name, value);
  HttpRequest request("PUT", ticket.url.href());
  for (auto& [name, value] : upload_header_pairs(prepared)) request.header(std::move(name), std::move(value));
  request.body = std::move(bytes);
  // upload_to_ticket looks only at the status, so the body of the answer is not wanted.
  request.read_body = ReadBody::Never;
  return request;
}

core::Result<void, TicketUploadError> upload_to_ticket(core::Runtime& runtime, const std::filesystem::path& file,
                                                       const UploadTicket& ticket, const HttpProfile& profile) {
  auto bytes = read_whole_file(file);
  if (!bytes) return unexpected(TicketUploadError{TicketUploadError::FileUnreadable});
  // Compares the cheap size first and hashes only when it matches. The bytes tested are the same
  // ones sent below, so a change to the file after this point cannot alter the upload.
  if (bytes->size() != ticket.bytes || core::sha256_hex(*bytes) != ticket.sha256)
    return unexpected(TicketUploadError{TicketUploadError::FileChanged});
  // The error type holds either one of its own file and ticket codes or the number of a
  // ClientErrorKind, as here.
  const TicketUploadError unavailable{kind_number(K::Unavailable)};
  auto http = HttpClient::create(runtime, profile);
  if (!http) return unexpected(unavailable);
  auto answer = http->perform(build_upload_request(ticket, std::move(*bytes)));
  if (!answer) return unexpected(unavailable);
  switch (answer->status) {
    // 412 is the HTTP answer to a precondition that did not hold. It is taken as done, like the
    // three success codes, so the caller can go on to the next step.
    case 200: case 201: case 204: case 412:
      return {};
    // These say that the ticket itself was turned down, and are kept apart from other statuses
    // such as 404 or 500, which are reported as unavailable.
    case 400: case 401: case 403:
      return unexpected(TicketUploadError{TicketUploadError::TicketRefused});
    default:
      return unexpected(unavailable);
  }
}

ClientResult<Manage> fetch_managed_templates(const CloudClient& c) {
  auto answer = media_request(c, HttpRequest("GET", templates_api_url(c, "/manage")));
  if (!answer) return unexpected(answer.error());
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  auto manage = pjson::from_text<Manage>(answer->body, pjson::Mode::Bytes);
  // A list of 200 items passes and one of 201 is refused whole, not cut. In the same way a single
  // item that fails its check below rejects the entire answer.
  if (!manage || manage->items.size() > 200) return unexpected(K::InvalidResponse);
  for (const ManagedTemplate& t : manage->items)
    if (!check_managed_template(t)) return unexpected(K::InvalidResponse);
  return std::move(*manage);
}

// Builds the id from the facts alone, with no clock or random part, so repeating the same
// operation gives the same id and a new revision or generation gives another.
std::string publish_operation_id(std::string_view prefix, std::string_view scope_key, std::string_view template_id,
                                 std::uint64_t revision, std::uint64_t expected_generation) {
  // The JSON array keeps the borders between the parts: "a" with "bc" and "ab" with "c" hash
  // differently, which plain joining would not ensure.
  const nlohmann::json facts = nlohmann::json::array(
      {std::string(scope_key), std::string(template_id), revision, expected_generation});
  // Keeps 32 of the 64 hex digits, so the prefix "pub" gives an id of 36 characters. The prefix
  // itself is not hashed.
  return std::string(prefix) + "-" + core::sha256_hex(pjson::to_text(facts)).substr(0, 32);
}

ClientResult<TemplateReceipt> publish_template(const CloudClient& c, const nlohmann::json& manifest,
                                               std::string_view operation_id, std::uint64_t reference_bytes,
                                               std::uint64_t expected_generation) {
  const auto id = manifest_template_id(manifest);
  if (!id || !is_write_operation_id(operation_id) || expected_generation > 1000) return unexpected(K::InvalidOrigin);
  auto answer = media_request(
      c, calls::json_request("POST", templates_api_url(c, "/publish"),
                             PublishRequest{expected_generation, manifest, std::string(operation_id), reference_bytes}));
  if (!answer) return unexpected(answer.error());
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  // The receipt is read against the id taken from the manifest that was sent and the state
  // expected after publishing.
  return read_template_receipt(answer->body, *id, "ready");
}

ClientResult<TemplateReceipt> revoke_template(const CloudClient& c, std::string_view template_id,
                                              std::string_view operation_id, std::uint64_t expected_generation) {
  // All arguments are tested before the id becomes part of the url, and a bad one gives
  // InvalidOrigin without any request.
  if (!is_valid_cloud_key(template_id) || !is_write_operation_id(operation_id) || expected_generation < 1 ||
      expected_generation > 1000)
    return unexpected(K::InvalidOrigin);
  auto answer = media_request(c, calls::json_request("POST", templates_api_url(c, "/" + std::string(template_id) + "/revoke"),
                                                     RevokeRequest{expected_generation, std::string(operation_id)}));
  if (!answer) return unexpected(answer.error());
  if (answer->status != 200) return unexpected(media_error_kind(answer->status, answer->body));
  // Uses the same reader as publishing, but with the state "revoked" and the id the caller passed
  // in.
  return read_template_receipt(answer->body, template_id, "revoked");
}

}  // namespace pelmora
