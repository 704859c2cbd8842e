// The checks of the template store's answers and tickets, apart from the calls that send.
#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "calls.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/template_publish.hpp"
#include "pelmora/template_store.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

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

std::optional<std::string> manifest_template_id(const nlohmann::json& manifest) {
  const nlohmann::json* id = member(manifest, "template_id");
  if (id == nullptr || !id->is_string() || !is_valid_cloud_key(id->get_ref<const std::string&>())) return std::nullopt;
  return id->get<std::string>();
}

std::string sha256_base64(std::string_view digest_hex) {
  if (!is_sha256_hex(digest_hex)) return {};
  std::array<unsigned char, 32> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<unsigned char>(core::hex_value(digest_hex[2 * i]) << 4 | core::hex_value(digest_hex[2 * i + 1]));
  std::array<unsigned char, 45> out{};  // 44 characters and the terminating zero
  const int n = EVP_EncodeBlock(out.data(), raw.data(), static_cast<int>(raw.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

ClientResult<UploadTicket> check_upload_ticket(const RawTicket& ticket, std::uint64_t size, std::string_view digest,
                                               std::string_view content_type) {
  std::vector<std::pair<std::string, std::string>> expected{
      {"content-type", std::string(content_type)},
      {"content-length", std::to_string(size)},
      {"if-none-match", "*"},
      {"x-amz-checksum-sha256", sha256_base64(digest)},
  };
  if (ticket.headers.size() != expected.size()) return unexpected(K::InvalidResponse);
  for (const auto& [name, value] : expected) {
    auto it = ticket.headers.find(name);
    if (it == ticket.headers.end() || !it->second.is_string() || it->second.get_ref<const std::string&>() != value)
      return unexpected(K::InvalidResponse);
  }
  if (ticket.method != "PUT" || ticket.bytes != size || ticket.sha256 != digest || ticket.mime != content_type ||
      ticket.expires_at.empty() || ticket.expires_at.size() > 64)
    return unexpected(K::InvalidResponse);
  auto url = parse_storage_url(ticket.url);
  if (!url) return unexpected(K::InvalidResponse);
  return UploadTicket{std::move(*url), std::move(expected), ticket.sha256, std::string(content_type), size};
}

std::vector<std::pair<std::string, std::string>> upload_header_pairs(const std::vector<PreparedHeader>& prepared) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : prepared)
    if (name != "content-length" && value) out.emplace_back(name, *value);
  return out;
}

ClientResult<TemplateReceipt> read_template_receipt(std::string_view body, std::string_view template_id,
                                                    std::string_view expected_status) {
  auto receipt = read_template_receipt(body);
  if (!receipt || receipt->template_id != template_id || receipt->status != expected_status ||
      receipt->generation < 1 || receipt->generation > 1000)
    return unexpected(K::InvalidResponse);
  return std::move(*receipt);
}

bool check_managed_template(const ManagedTemplate& t) {
  return is_valid_cloud_key(t.template_id) && is_sha256_hex(t.manifest_sha256) &&
         (t.status == "ready" || t.status == "revoked" || t.status == "storage_changed");
}

}  // namespace pelmora
