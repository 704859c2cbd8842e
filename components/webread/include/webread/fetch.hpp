#pragma once
// The one way the studio reads the public web: a GET of a page or a picture the person asked for.
// The address is checked and moved to HTTPS before anything is sent; every hop is resolved, every
// address it resolves to must be public, and the connection goes only to an address that passed;
// redirects are followed here, at most three; bodies are capped; page bodies become text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/network.hpp"
#include "core/result.hpp"
#include "core/url.hpp"

namespace webread {

// The kinds of failure of a read and of the readers built on it, in their fixed order: kind k is
// the command error numbered 302 + k.
enum class WebError : std::uint8_t {
  UrlInvalid,
  Blocked,
  Unreachable,
  Timeout,
  NotFound,
  Refused,
  NotText,
  Redirects,
  Robots,
  Empty,
  LoginRequired,
  TargetInvalid,
};

// "web.url_invalid" … "social.target_invalid".
std::string_view web_error_code(WebError e) noexcept;

inline constexpr const char* kUserAgent = "PelmoraStudio/0.1.0 (reads a page its owner asked for)";

struct FetchOptions {
  std::chrono::milliseconds timeout{20'000};  // the whole read, every hop included
  std::size_t max_bytes = 1'500'000;          // a page's cap; a picture's is at least 3,000,000
  std::shared_ptr<const core::Network> network;  // the program's own network when empty
};

enum class ReadKind : std::uint8_t { Page, Image };

struct FetchedPage {
  core::Url url;              // the final address: https, no port, no fragment
  std::uint16_t status = 0;   // 200-299
  std::string content_type;   // the raw header; empty when missing or not visible ASCII
  std::string text;           // the decoded body of a page read
  std::string bytes;          // the raw body of a picture read
  bool truncated = false;     // a page body cut at the cap
};

struct CheckedUrl {
  core::Url url;
  std::string host;  // lower case, no trailing dots
};

// Tests an address before any network use and normalises it: https, no port, no fragment.
core::Result<CheckedUrl, WebError> check_public_url(std::string_view text);

// The reader without a deadline of its own beyond `deadline` (steady clock).
core::Result<FetchedPage, WebError> fetch(std::string_view url, const FetchOptions& options, ReadKind kind,
                                          std::chrono::steady_clock::time_point deadline);

// Reads a page (text kinds, `max_bytes`) or a picture (picture kinds, at least 3,000,000 bytes)
// under the deadline of now plus `options.timeout`. Blocks; run it where blocking is allowed.
core::Result<FetchedPage, WebError> fetch_page(std::string_view url, const FetchOptions& options);
core::Result<FetchedPage, WebError> fetch_image(std::string_view url, const FetchOptions& options);

// The media type of a Content-Type value: up to its first ";", trimmed, lower-cased.
std::string media_type(std::string_view content_type);

// A page body as text: the charset of the Content-Type, else one named in the first 2048 bytes,
// else UTF-8 when the body is valid UTF-8, else windows-1256; a byte order mark overrides a label.
// `cut` says the reader cut the body at its cap: an incomplete UTF-8 character at its end is then
// dropped before the body is judged, so a cut Persian page stays UTF-8.
std::string decode_body(std::string_view body, std::string_view content_type, bool cut = false);

// The label after a sniffed "charset=" (quotes already skipped): letters, digits, "-" and "_".
std::string sniff_label(std::string_view after);

}  // namespace webread
