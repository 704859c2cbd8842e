#pragma once
// URLs of the special schemes http and https, parsed by the WHATWG URL rules that browsers use:
// tabs and newlines removed, backslash read as slash, host names mapped to ASCII (UTS #46 through
// ICU), IPv4 short forms ("127.1", "0x7f.1", "2130706433") normalised, IPv6 compressed and
// bracketed, dot segments ("..", ".%2e", "%2E%2e") resolved, and the percent-encode sets applied.
// Any other scheme is refused: the studio never needs them. A relative reference parses only
// against a base URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6 };

struct Url {
  std::string scheme;    // "http" or "https"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::string host;      // ASCII; an IPv6 address keeps its brackets
  HostKind host_kind = HostKind::Domain;
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  std::string path;                   // always starts with "/"
  std::optional<std::string> query;   // without "?"; present but empty for a bare "?"
  std::optional<std::string> fragment;

  // The scheme's default port (80 or 443) when no other is given.
  std::uint16_t port_or_default() const noexcept;
  // The whole URL in its normalised form.
  std::string href() const;
  // scheme "://" host [":" port], the port only when it is not the default.
  std::string origin() const;
};

// Parses an absolute http or https URL; no value when the text does not parse.
std::optional<Url> parse_url(std::string_view input);

// Parses `input` against `base`, as a link of a page at `base` is followed: "/a", "a/b", "../c",
// "?q", "#f", "//host/p" and an absolute URL all give a URL; "http:x" against an http base is a
// relative path. Any scheme other than http and https gives no value.
std::optional<Url> parse_url(std::string_view input, const Url& base);

// The name and value pairs of an application/x-www-form-urlencoded text (a URL's query): split at
// "&", empty pieces skipped, each split at its first "=", "+" read as a space, percent-escapes
// decoded; bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

// The pairs written as application/x-www-form-urlencoded text: letters, digits, "*-._" kept,
// a space as "+", every other byte as a percent-escape; pairs joined by "&".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The host is loopback: "localhost", an IPv4 address whose first number is 127, or the IPv6
// address ::1 (the IPv4-mapped form of 127.0.0.1 is not).
bool is_loopback_host(const Url& url) noexcept;

}  // namespace core
