/*
 * Recognizes links to social network profiles and extracts the handle. The network table is parsed
 * once from JSON text and shared by all calls. detect_social_link finds the network by host, then
 * read_handle applies the extraction style which that table entry names; display_handle uses the
 * same table to format a handle for showing.
 */
#include "webread/social.hpp"

#include <cstdio>
#include <cstdlib>

#include "json/engine.hpp"
#include "webread/contacts.hpp"

namespace webread {
namespace detail {
std::string_view social_networks_text();
}  // namespace detail

namespace {

struct File {
  std::vector<Network> networks;
};

// Folds only A to Z; other bytes must be identical.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto piece = path.substr(0, slash);
    // Empty pieces are skipped, so "//a//b/" gives "a" and "b", and callers may read the first
    // character of any segment.
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<std::string> digits_candidate(std::string_view text) {
  const std::string folded = to_ascii_digits(text);
  // Measured after folding, so digits of other scripts count as one character each, not by their
  // UTF-8 bytes.
  if (folded.size() < 8) return std::nullopt;
  for (char c : folded)
    if (c < '0' || c > '9') return std::nullopt;
  return folded;
}

std::optional<std::string> read_handle(const Network& n, const core::Url& url) {
  const auto segs = segments_of(url.path);
  if (n.handle == "first") {
    if (segs.empty()) return std::nullopt;
    for (const auto& r : n.reserved)
      if (iequals_ascii(segs[0], r)) return std::nullopt;
    // Strips every leading '@' and trailing ".php": "@@shop.php" gives "shop", while ".php" alone
    // becomes empty and is no handle.
    std::string_view h = segs[0];
    while (!h.empty() && h.front() == '@') h.remove_prefix(1);
    while (h.size() >= 4 && h.substr(h.size() - 4) == ".php") h.remove_suffix(4);
    if (h.empty()) return std::nullopt;
    return std::string(h);
  }
  if (n.handle == "phone") {
    std::optional<std::string> path_candidate;
    if (!segs.empty()) path_candidate = digits_candidate(segs[0]);
    if (path_candidate) return path_candidate;
    if (url.query) {
      for (const auto& [key, value] : core::form_decode(*url.query)) {
        // The first "phone" parameter decides, even when its value is not a usable number.
        if (key == "phone") return digits_candidate(value);
      }
    }
    return std::nullopt;
  }
  if (n.handle == "after") {
    if (segs.size() < 2 || n.after.empty()) return std::nullopt;
    // Stops one short of the end, so a marker word in last place has no handle. With the marker
    // "in", the path "/x/in/ali" gives "ali".
    for (std::size_t i = 0; i + 1 < segs.size(); ++i)
      for (const auto& w : n.after)
        if (iequals_ascii(segs[i], w)) return std::string(segs[i + 1]);
    return std::nullopt;
  }
  if (n.handle == "youtube") {
    if (segs.empty()) return std::nullopt;
    if (segs[0].front() == '@') return std::string(segs[0]);
    if (segs.size() >= 2 && (segs[0] == "c" || segs[0] == "user" || segs[0] == "channel")) return std::string(segs[1]);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace
}  // namespace webread

// Tells the JSON reader how to fill File, and must stand before social_networks, which parses that
// type.
template <>
struct pjson::Describe<webread::File> {
  using T = webread::File;
  static constexpr auto desc = pjson::record<T>("File", pjson::Unknown::Skip, pjson::fld<&T::networks>("networks"));
};

namespace webread {

const std::vector<Network>& social_networks() {
  // Runs on the first call only, and C++ makes other threads wait until it ends. Text that cannot
  // be parsed aborts the program, so callers never see a half-built table.
  static const std::vector<Network> networks = [] {
    auto file = pjson::from_text<File>(detail::social_networks_text());
    if (!file) {
      std::fprintf(stderr, "social-networks.json: %s\n", file.error().message().c_str());
      std::abort();
    }
    return std::move(file->networks);
  }();
  return networks;
}

std::optional<SocialLink> detect_social_link(const core::Url& url) {
  // Trailing dots and capitals are removed from a copy, while the returned link keeps the URL's
  // own form. Table hosts are compared exactly, so they must be lower case.
  std::string host = url.host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  for (auto& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (host.empty()) return std::nullopt;
  for (const auto& n : social_networks()) {
    for (const auto& h : n.hosts) {
      // Accepts the host itself or a subdomain. For "site.test", "m.site.test" matches, but
      // "mysite.test" does not, as the character before the suffix is not a dot.
      const bool match = host == h || (host.size() > h.size() && host.compare(host.size() - h.size(), h.size(), h) == 0 &&
                                       host[host.size() - h.size() - 1] == '.');
      if (!match) continue;
      auto handle = read_handle(n, url);
      // The first matching host settles the outcome: without a handle, or with one over 80 bytes,
      // later networks are not tried.
      if (!handle || handle->size() > 80) return std::nullopt;
      return SocialLink{n.id, n.label_fa, std::move(*handle), url.href(), n.public_read};
    }
  }
  return std::nullopt;
}

std::string display_handle(std::string_view network, std::string_view handle) {
  for (const auto& n : social_networks()) {
    if (n.id != network) continue;
    if (!n.at) break;
    while (!handle.empty() && handle.front() == '@') handle.remove_prefix(1);
    // Existing '@' signs were stripped first, so exactly one is shown. Unknown networks and those
    // without the at flag return the handle unchanged.
    return "@" + std::string(handle);
  }
  return std::string(handle);
}

}  // namespace webread
