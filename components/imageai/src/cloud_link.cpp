// The picture behind a link of a cloud picture service's answer, read over the public web only.

#include <curl/curl.h>

#include <memory>

#include "core/log.hpp"
#include "core/network.hpp"
#include "core/url.hpp"
#include "imageai/cloud.hpp"
#include "imageai/comfy.hpp"

namespace imageai {

namespace {

using Kind = ImageAiError::Kind;
constexpr long kConnectTimeoutMs = 15000;

struct LinkBody {
  std::string bytes;
  bool over = false;  // more than kPictureLimit + 1 bytes came; the rest was not read
};

// Keeps at most kPictureLimit + 1 bytes. The extra byte lets the caller tell a picture that is too
// large from one exactly at the limit. Returning less than n makes curl stop the transfer with
// CURLE_WRITE_ERROR. The stored size can't pass the cap, so room doesn't wrap below zero.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<LinkBody*>(user);
  const std::size_t n = size * count;
  const std::size_t room = kPictureLimit + 1 - body.bytes.size();
  if (n > room) {
    body.bytes.append(data, room);
    body.over = true;
    return 0;
  }
  body.bytes.append(data, n);
  return n;
}

// Fills why for each Failed result and leaves it empty for Unreachable and Timeout;
// read_picture_answer relies on this to choose between logging a reason and passing the kind on.
ImageAiResult<std::string> read_link(const core::Network& network, std::chrono::milliseconds timeout,
                                     const std::string& link, std::string& why) {
  const auto url = core::parse_url(link);
  if (!url || url->scheme != "https" || !url->username.empty() || !url->password.empty()) {
    why = "its picture link is not an https address";
    return core::unexpected(ImageAiError::of(Kind::Failed));
  }
  std::string host = url->host;
  // An IPv6 host in a URL stands in brackets, which are not part of the address: "[2001:db8::1]"
  // becomes "2001:db8::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto route = network.route(host, url->port_or_default());
  if (!route) {
    if (route.error() == core::NetworkError::Unresolved) return core::unexpected(ImageAiError::of(Kind::Unreachable));
    why = "its picture link leads to an address that is not public";
    return core::unexpected(ImageAiError::of(Kind::Failed));
  }

  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return core::unexpected(ImageAiError::of(Kind::Unreachable));
  CURL* e = easy.get();
  core::CurlRoute keep;
  LinkBody body;
  const std::string href = url->href();
  // No key, no proxy, no redirect: the connection goes to the checked address only.
  const bool ok = network.apply(e, *route, keep) && curl_easy_setopt(e, CURLOPT_URL, href.c_str()) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  // If one option fails to apply, nothing is sent, so a request can't go out without the https,
  // redirect or time limits.
  if (!ok) return core::unexpected(ImageAiError::of(Kind::Unreachable));

  const CURLcode rc = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // A write error caused by on_body's own stop is not a failure here: the oversized body goes back
  // and the caller's size check rejects it.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.over)) {
    // Status 0 means no HTTP response came at all. With a 2xx status the transfer broke off
    // midway; an error status such as 404 falls through to the check below.
    if (status == 0)
      return core::unexpected(ImageAiError::of(rc == CURLE_OPERATION_TIMEDOUT ? Kind::Timeout : Kind::Unreachable));
    if (status < 300) {
      why = "its picture link broke off";
      return core::unexpected(ImageAiError::of(Kind::Failed));
    }
  }
  // A redirect is not followed, so it is no picture either.
  if (status < 200 || status > 299) {
    why = "its picture link did not answer";
    return core::unexpected(ImageAiError::of(Kind::Failed));
  }
  return std::move(body.bytes);  // the caller refuses more than kPictureLimit bytes
}

}  // namespace

// The returned reader shares ownership of the network, so it can outlive the caller's pointer. A
// null network selects the system one.
PictureLinkReader network_link_reader(std::shared_ptr<const core::Network> network, std::chrono::milliseconds timeout) {
  if (!network) network = core::Network::system();
  return [network = std::move(network), timeout](const std::string& url, std::string& why) {
    return read_link(*network, timeout, url, why);
  };
}

}  // namespace imageai
