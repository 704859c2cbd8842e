/*
 * Answers a request path with a file from a packed table, falling back to the table's index page
 * when the path matches nothing. serve_packed decodes the path, picks the entry, then asks
 * content_type_for for its type. For an HTML entry it also calls policy_with_hashes, which parses
 * the policy into directives, adds the entry's script and style hashes and writes the text back
 * out. The functions keep no state between calls.
 */
#include "platform/app_scheme.hpp"

#include <array>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "core/log.hpp"

namespace platform {
namespace {

bool ends_with(std::string_view s, std::string_view tail) noexcept {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Cuts at each ';' and then at blanks, so "default-src 'self';; img-src a b" gives two directives,
// the second with sources a and b. Empty parts are dropped and the order is kept.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto semi = policy.find(';');
    std::string_view part = core::trim_ascii_space(policy.substr(0, semi));
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    if (part.empty()) continue;
    Directive d;
    bool first = true;
    while (!part.empty()) {
      const auto sp = part.find_first_of(" \t");
      std::string_view tok = part.substr(0, sp);
      part = sp == std::string_view::npos ? std::string_view{} : core::trim_ascii_space(part.substr(sp));
      if (tok.empty()) continue;
      if (first) {
        d.name.assign(tok);
        first = false;
      } else {
        d.sources.emplace_back(tok);
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

void add_sources(std::vector<Directive>& policy, std::string_view directive, const std::vector<std::string_view>& add) {
  // Without hashes the directive must not be created: a new script-src would take the place of
  // default-src for scripts.
  if (add.empty()) return;
  Directive* d = nullptr;
  for (auto& x : policy) {
    if (x.name == directive) d = &x;
  }
  if (d == nullptr) {
    policy.push_back(Directive{std::string(directive), {}});
    // Taken only after push_back, which may move the elements; the vector does not grow again
    // while d is in use.
    d = &policy.back();
  }
  auto has = [&](std::string_view s) {
    for (const auto& x : d->sources) {
      if (x == s) return true;
    }
    return false;
  };
  if (!has("'self'")) d->sources.emplace_back("'self'");
  for (auto s : add) {
    if (!has(s)) d->sources.emplace_back(s);
  }
}

}  // namespace

// With "default-src 'self'" and one script hash H the result is "default-src 'self'; script-src
// 'self' H"; style-src stays absent.
std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes) {
  auto directives = parse_policy(policy);
  std::vector<std::string_view> scripts, styles;
  for (const auto& h : hashes) (h.kind == PolicyHashKind::Script ? scripts : styles).push_back(h.source);
  add_sources(directives, "script-src", scripts);
  add_sources(directives, "style-src", styles);
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::string_view content_type_for(std::string_view path, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kByExtension{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".avif", "image/avif"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  }};
  // Only the last component counts, so "/v1.2/readme" has no extension and is judged by its bytes.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    core::ascii_lower_in_place(ext);
    for (const auto& [e, type] : kByExtension) {
      if (e == ext) return type;
    }
  }
  auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  // RIFF also begins other formats, so bytes 8 to 11 decide; the length test keeps substr(8, 4)
  // from throwing on short content.
  if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("wOF2")) return "font/woff2";
  const std::string_view head = core::trim_ascii_space(bytes.substr(0, 512));
  if (head.substr(0, 14) == "<!DOCTYPE html" || head.substr(0, 14) == "<!doctype html" || head.substr(0, 5) == "<html")
    return "text/html";
  return "application/octet-stream";
}

AppResponse serve_packed(const PackedFileTable& table, std::string_view policy, std::string_view request_path) {
  AppResponse res;
  std::string_view p = request_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::optional<std::string> decoded = percent_decode(p);
  // Moving the text out leaves the optional engaged, so the later test of decoded still tells
  // whether the decoding succeeded.
  std::string path = decoded ? std::move(*decoded) : std::string();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);

  std::optional<std::string> bytes;
  std::string found;
  if (!path.empty() && decoded) {
    const std::string base = "/" + path;
    // For "/help/" this tries "/help", "/help.html" and "/help/index.html"; the first one packed
    // wins.
    for (const std::string& candidate : {base, base + ".html", base + "/index.html"}) {
      bytes = table.get(candidate);
      if (bytes) {
        found = candidate;
        break;
      }
    }
    if (!bytes) core::log::debug("platform::app_scheme", "{} not packed; answering with index.html", core::log::outside(base));
  }
  if (!bytes) {
    bytes = table.get("/index.html");
    if (bytes) found = "/index.html";
  }
  if (!bytes) return res;

  res.status = 200;
  res.path = found;
  // Reads the bytes, so it has to run before they are moved into the body.
  res.content_type = std::string(content_type_for(found, *bytes));
  res.body = std::move(*bytes);
  // Hashes are looked up by the entry served, so a fallback answer carries those of index.html.
  if (ends_with(found, ".html")) res.content_security_policy = policy_with_hashes(policy, table.policy_hashes(found));
  return res;
}

}  // namespace platform
