#include "pelmora/ticket_download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/ascii.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "pelmora/http.hpp"

namespace pelmora {
namespace {

constexpr const char* kNoProxy = "localhost,127.0.0.0/8,::1";
constexpr long kConnectMs = 10000;
constexpr long kTotalMs = 300000;
constexpr long kBufferBytes = 512 * 1024;

using Error = TicketDownloadError;

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct SListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

std::string_view trim_blanks(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct Transfer {
  Transfer(const DownloadTicket& t, const TicketDownloadOptions& o) : ticket(t), options(o) {}
  const DownloadTicket& ticket;
  const TicketDownloadOptions& options;
  CURL* easy = nullptr;
  int fd = -1;
  EVP_MD_CTX* digest = nullptr;
  std::uint64_t count = 0;
  bool head_checked = false;
  std::optional<Error> failure;  // set by a callback that stopped the transfer
  std::vector<std::pair<std::string, std::string>> headers;

  const std::string* header(std::string_view name) const noexcept {
    for (const auto& [k, v] : headers)
      if (core::ascii_iequals(k, name)) return &v;
    return nullptr;
  }
  bool canceled() const noexcept { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); }

  // The status and the head of the answer, once, before any byte of the body counts.
  std::optional<Error> check_head() {
    head_checked = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 400 || status == 401 || status == 403) return Error::Refused;
    if (status == 404) return Error::Unavailable;
    if (status != 200) return Error::Unreachable;
    const std::string* type = header("Content-Type");
    if (type == nullptr || !is_valid_header_value(*type) || *type != ticket.content_type) return Error::Invalid;
    if (header("Content-Encoding") != nullptr) return Error::Invalid;
    if (const std::string* length = header("Content-Length"); length != nullptr) {
      if (length->empty() || length->size() > 20) return Error::Invalid;
      std::uint64_t n = 0;
      for (const char c : *length) {
        if (c < '0' || c > '9') return Error::Invalid;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (n != ticket.bytes) return Error::Invalid;
    }
    return std::nullopt;
  }

  std::size_t on_body(const char* data, std::size_t size) {
    if (!head_checked) failure = check_head();
    if (!failure && canceled()) failure = Error::Canceled;
    if (failure) return CURL_WRITEFUNC_ERROR;
    if (size > ticket.bytes - count) {
      failure = Error::Invalid;
      return CURL_WRITEFUNC_ERROR;
    }
    count += size;
    if (EVP_DigestUpdate(digest, data, size) != 1) {
      failure = Error::LocalFile;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!core::write_all(fd, std::string_view(data, size))) {
      failure = Error::LocalFile;
      return CURL_WRITEFUNC_ERROR;
    }
    if (options.progress) options.progress(count);
    return size;
  }

  void on_header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      headers.clear();  // a new answer's head (after an interim one)
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1))));
  }
};

std::size_t body_cb(char* data, std::size_t size, std::size_t n, void* user) {
  return static_cast<Transfer*>(user)->on_body(data, size * n);
}
std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<Transfer*>(user)->on_header(std::string_view(data, size * n));
  return size * n;
}
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->canceled() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

core::Result<void, TicketDownloadError> download_ticket_file(const DownloadTicket& ticket,
                                                             const std::filesystem::path& target,
                                                             const TicketDownloadOptions& options) {
  if (options.cancel != nullptr && options.cancel->load()) return core::unexpected(Error::Canceled);
  core::UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return core::unexpected(Error::LocalFile);

  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!easy || !digest) return core::unexpected(Error::Unreachable);
  if (EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return core::unexpected(Error::LocalFile);

  std::unique_ptr<curl_slist, SListDeleter> headers(curl_slist_append(nullptr, "Accept-Encoding: identity"));
  if (!headers) return core::unexpected(Error::Unreachable);

  Transfer t(ticket, options);
  t.easy = easy.get();
  t.fd = file.get();
  t.digest = digest.get();
  const std::string href = ticket.url.href();
  CURL* e = easy.get();
  bool ok = curl_easy_setopt(e, CURLOPT_URL, href.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROXY, kNoProxy) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectMs) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kTotalMs) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferBytes) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &header_cb) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &body_cb) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &progress_cb) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (ok && options.ca_file) ok = curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str()) == CURLE_OK;
  if (!ok) return core::unexpected(Error::Unreachable);

  const CURLcode code = curl_easy_perform(e);
  if (t.failure) return core::unexpected(*t.failure);
  if (code == CURLE_ABORTED_BY_CALLBACK || t.canceled()) return core::unexpected(Error::Canceled);
  if (code != CURLE_OK) return core::unexpected(Error::Unreachable);
  if (!t.head_checked) {
    if (auto refused = t.check_head()) return core::unexpected(*refused);
  }

  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_DigestFinal_ex(digest.get(), md, &md_len) != 1) return core::unexpected(Error::LocalFile);
  const std::string hex = core::hex_lower(std::string_view(reinterpret_cast<const char*>(md), md_len));
  if (t.count != ticket.bytes || hex != ticket.sha256) return core::unexpected(Error::Invalid);
  if (::fsync(file.get()) != 0) return core::unexpected(Error::LocalFile);
  if (::close(file.release()) != 0) return core::unexpected(Error::LocalFile);
  return {};
}

}  // namespace pelmora
