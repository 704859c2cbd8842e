/*
 * Parses http and https URLs into the parts of a Url, resolves references against a base, and
 * reads and writes form-encoded pairs. parse_url() cleans the input, finds the scheme and passes
 * the cleaned string with a moving offset through the authority, path, query and fragment steps in
 * turn. Parts are normalised as they are stored: dot segments resolved, hosts in canonical form,
 * default ports dropped, reserved bytes escaped. href(), origin(), relative parsing and
 * is_loopback_host() rely on this and do not check the stored parts again, so code that fills in a
 * Url by hand must keep the same forms.
 */
#include "core/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/ascii.hpp"
#include "core/text.hpp"

namespace core {
namespace {

namespace ascii {

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

constexpr bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) noexcept { return is_alpha(c) || (c >= '0' && c <= '9'); }

void append_escape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

}  // namespace ascii

// Percent-encode sets, as a bit per ASCII byte; every byte above 0x7E is always encoded.
struct EncodeSet {
  std::array<bool, 128> enc{};
  // The comparison comes first and keeps the index inside the 128 entries. "%" is in none of the
  // sets below, so escapes already present in the input pass through and are not escaped twice.
  constexpr bool has(unsigned char b) const { return b > 0x7E || enc[b]; }
};

constexpr EncodeSet make_set(std::string_view extra) {
  EncodeSet s{};
  for (unsigned c = 0; c < 0x20; ++c) s.enc[c] = true;
  s.enc[0x7F] = true;
  for (char c : extra) s.enc[static_cast<unsigned char>(c)] = true;
  return s;
}

constexpr EncodeSet kFragmentSet = make_set(" \"<>`");
constexpr EncodeSet kSpecialQuerySet = make_set(" \"#<>'");
constexpr EncodeSet kPathSet = make_set(" \"#<>?`{}");
constexpr EncodeSet kUserinfoSet = make_set(" \"#<>?`{}^/:;=@[\\]|");

void encode_into(std::string& out, std::string_view in, const EncodeSet& set) {
  for (char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (set.has(b)) {
      ascii::append_escape(out, b);
    } else {
      out.push_back(ch);
    }
  }
}

// Decodes in one pass, so "%2541" becomes "%41" and stays there. A "%" without two hex digits
// after it is copied as it is. The result can hold arbitrary bytes, which is why callers check or
// repair its UTF-8.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && core::hex_value(in[i + 1]) >= 0 && core::hex_value(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(core::hex_value(in[i + 1]) * 16 + core::hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// The path keeps its escapes, so a dot written as "%2e" has to be recognised here in either case.
bool is_single_dot(std::string_view s) { return s == "." || ascii::iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii::iequals(s, ".%2e") || ascii::iequals(s, "%2e.") || ascii::iequals(s, "%2e%2e");
}

// --- IPv4 ---------------------------------------------------------------------------------------

// One number of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
// Values above 2^32 saturate (they are refused by the caller anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part is no number, but a bare "0x" passes this test, loses its prefix and yields 0.
  // "010" is octal and gives 8; "09" is refused because 9 is no octal digit.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : in) {
    int d = core::hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // Growth stops once the value reaches 2^40, so a long run of digits cannot overflow 64 bits;
    // the remaining digits are still checked against the radix.
    if (v < (std::uint64_t{1} << 40)) v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
  }
  return v;
}

// Yields at least one part, even for empty input, so callers may use back() at once. "a." gives
// "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host has to be an IPv4 address, looking at its last label and ignoring one
// trailing dot. Once this is true, parse_host() refuses the host if parse_ipv4() fails and does
// not fall back to a domain name.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::uint64_t nums[4];
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    nums[i] = *n;
  }
  const std::size_t n = parts.size();
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (nums[i] > 255) return std::nullopt;
  // The last of n numbers covers 5 - n bytes: below 2^32 when it stands alone, below 2^24 after
  // one other, below 256 as the fourth.
  if (nums[n - 1] >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t addr = nums[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) addr += nums[i] << (8 * (3 - i));
  return std::to_string((addr >> 24) & 255) + '.' + std::to_string((addr >> 16) & 255) + '.' +
         std::to_string((addr >> 8) & 255) + '.' + std::to_string(addr & 255);
}

// --- IPv6 ---------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  // Index of the first piece after "::", or -1 while none was seen. The "::" itself takes up one
  // zero piece, so `piece` is advanced before it is stored.
  int compress = -1;
  std::size_t p = 0;
  // Reads as -1 past the end, so the lookahead below needs no bounds checks of its own.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    // Input is left but all eight pieces are used.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros in each gap undecided.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && core::hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(core::hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal byte of an embedded IPv4 address, so
      // they are read again from their start.
      p -= static_cast<std::size_t>(length);
      // The four bytes fill two pieces, so at least two must be free.
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          int d = at(p) - '0';
          // The first digit replaces the -1 marker; a digit after a leading 0 is refused, so "01"
          // fails while "0" passes.
          if (v4 == -1)
            v4 = d;
          else if (v4 == 0)
            return std::nullopt;
          else
            v4 = v4 * 10 + d;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        a[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(a[static_cast<std::size_t>(piece)] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ":" must have something after it, so "1:" fails; "1::" passes because the next
      // turn of the loop sees the second colon.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    a[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end and leaves zeros in the gap, last piece first. For
  // "1::2", `compress` is 2 and `piece` is 3, so one swap puts a[2] into a[7]. Without "::",
  // exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[static_cast<std::size_t>(piece)], a[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return a;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    // Starting from a length of 1 leaves a lone zero piece written as "0", and the strict
    // comparison keeps the first of two equally long runs.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier piece one colon is already written, so one more completes the "::"; at
      // the start both are needed. The remaining zeros of the run are then skipped.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", a[static_cast<std::size_t>(i)]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- Host ---------------------------------------------------------------------------------------

const UIDNA* idna() {
  // Opened once, on the first host that needs it, and kept. A failed open is kept too: later calls
  // return null as well, and domain_to_ascii() refuses those hosts.
  static const UIDNA* instance = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? u : nullptr;
  }();
  return instance;
}

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off, as URL hosts use it.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Letters, digits, "-" and "." map to themselves (capitals to small letters) and pass every
  // check, unless a label is an "xn--" label that must be decoded: no need to ask ICU.
  bool plain = !domain.empty();
  for (char c : domain)
    plain = plain && (ascii::is_alnum(c) || c == '-' || c == '.');
  if (plain) {
    std::string out = domain;
    for (auto& c : out) c = ascii::lower(c);
    for (std::size_t at = 0;;) {
      // Checked at the start of each label. After a trailing dot `at` equals the size, which
      // compare() accepts as an empty rest.
      if (out.compare(at, 4, "xn--") == 0) break;  // an ACE label: ICU decodes and checks it
      const std::size_t dot = out.find('.', at);
      if (dot == std::string::npos) return out;
      at = dot + 1;
    }
  }
  const UIDNA* u = idna();
  // The size limit keeps the lengths passed to ICU, including the buffer of four times the size
  // plus 64, within int32_t.
  if (u == nullptr || domain.size() > 0x7FFFFFF) return std::nullopt;
  // ICU reports these length and hyphen errors in `info.errors`; they are masked out, and what
  // remains refuses the host.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n = uidna_nameToASCII_UTF8(u, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow `n` is the length needed, so the second attempt has room. A second overflow
      // ends the loop and refuses the domain.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err) || (info.errors & ~kIgnored) != 0 || n <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

bool is_forbidden_domain_byte(unsigned char b) {
  if (b <= 0x20 || b == 0x7F) return true;
  switch (b) {
    case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '|': case '%':
      return true;
    default:
      return false;
  }
}

// Fills in `host` and `host_kind`, or returns false and leaves both untouched. Brackets select
// IPv6; the rest is decoded, mapped to ASCII and then judged as IPv4 or a domain.
bool parse_host(std::string_view in, Url& url) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return false;
    auto v6 = parse_ipv6(in.substr(1, in.size() - 2));
    if (!v6) return false;
    url.host = serialize_ipv6(*v6);
    url.host_kind = HostKind::Ipv6;
    return true;
  }
  const std::string domain = percent_decode(in);
  if (!core::is_valid_utf8(domain)) return false;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return false;
  // This runs on the decoded and mapped name, so a delimiter hidden by an escape is found: "a%2Fb"
  // decodes to "a/b" and is refused.
  for (char c : *ascii)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return false;
  // Tested after the mapping, because ICU turns full-width digits into ASCII ones that can form an
  // address.
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return false;
    url.host = std::move(*v4);
    url.host_kind = HostKind::Ipv4;
    return true;
  }
  url.host = std::move(*ascii);
  url.host_kind = HostKind::Domain;
  return true;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::uint16_t Url::port_or_default() const noexcept {
  if (port) return *port;
  return scheme == "https" ? 443 : 80;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ':' + std::to_string(*port);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ':' + password;
    out += '@';
  }
  out += host;
  if (port) out += ':' + std::to_string(*port);
  out += path;
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

namespace {

// The input as the parser reads it: leading and trailing C0 controls and spaces removed, tabs and
// newlines dropped everywhere.
std::optional<std::string> clean_input(std::string_view raw) {
  if (!is_valid_utf8(raw)) return std::nullopt;
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string in;
  in.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  return in;
}

// The length of the scheme when `in` starts with one followed by ":", else 0.
std::size_t scheme_length(std::string_view in) {
  if (in.empty() || !ascii::is_alpha(in[0])) return 0;
  std::size_t p = 0;
  while (p < in.size() && (ascii::is_alnum(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.')) ++p;
  // Text without the ":" has no scheme. With it, "example.com:80" counts as the scheme
  // "example.com", so parse_url() refuses it.
  return p < in.size() && in[p] == ':' ? p : 0;
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

// The authority from `p` (after the slashes) up to the first "/", "\", "?" or "#": credentials,
// host and port into `url`. Moves `p` to the end of the authority.
bool parse_authority(const std::string& in, std::size_t& p, Url& url) {
  std::size_t end = p;
  while (end < in.size() && !is_slash(in[end]) && in[end] != '?' && in[end] != '#') ++end;
  std::string_view authority(in.data() + p, end - p);
  p = end;
  // The last "@" ends the credentials. Earlier ones belong to them and are escaped: "a@b@h" gives
  // the user name "a%40b" and the host "h".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
    // The first ":" splits name from password, so "u:p:q" has the password "p%3Aq".
    auto colon = info.find(':');
    encode_into(url.username, info.substr(0, colon), kUserinfoSet);
    if (colon != std::string_view::npos) encode_into(url.password, info.substr(colon + 1), kUserinfoSet);
  }
  // Host and port: the port follows the first ":" outside brackets.
  std::size_t colon = std::string_view::npos;
  // Colons inside "[...]" belong to an IPv6 address and do not start a port.
  bool brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') brackets = true;
    if (authority[i] == ']') brackets = false;
    if (authority[i] == ':' && !brackets) {
      colon = i;
      break;
    }
  }
  std::string_view host = authority.substr(0, colon);
  if (host.empty()) return false;
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    std::uint32_t value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, which also keeps `value` from overflowing on long input.
      if (value > 65535) return false;
    }
    if (!port.empty()) {
      const std::uint32_t def = url.scheme == "https" ? 443 : 80;
      // An empty port and the default port both leave `url.port` unset, which relies on `url`
      // coming in without one.
      if (value != def) url.port = static_cast<std::uint16_t>(value);
    }
  }
  return parse_host(host, url);
}

// Declared ahead because parse_path_on() ends by calling it.
void parse_query_and_fragment(const std::string& in, std::size_t p, Url& url);

// The path from `p` on, segment by segment after `segments` (already encoded), then the query and
// the fragment.
void parse_path_on(const std::string& in, std::size_t p, std::vector<std::string> segments, Url& url) {
  std::string buffer;
  for (;;) {
    const char c = p < in.size() ? in[p] : '\0';
    const bool eof = p >= in.size();
    if (eof || is_slash(c) || c == '?' || c == '#') {
      const bool slash = !eof && is_slash(c);
      if (is_double_dot(buffer)) {
        // With nothing left to remove, ".." is dropped, so a path cannot climb above the root.
        if (!segments.empty()) segments.pop_back();
        // A final dot segment leaves an empty one in its place to keep the closing slash:
        // "/a/b/.." becomes "/a/", not "/a".
        if (!slash) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      // The string may have been moved from, and clear() gives it a known state again.
      buffer.clear();
      // Leaves `p` on the "?", the "#" or the end, where parse_query_and_fragment() expects it.
      if (!slash) break;
      ++p;
      continue;
    }
    encode_into(buffer, std::string_view(&in[p], 1), kPathSet);
    ++p;
  }
  url.path.clear();
  for (const auto& s : segments) {
    url.path += '/';
    url.path += s;
  }
  parse_query_and_fragment(in, p, url);
}

// The query ("?" at `p`) and the fragment ("#"), each absent when its mark is.
void parse_query_and_fragment(const std::string& in, std::size_t p, Url& url) {
  // Old values go first, because a relative reference arrives here with the query copied from its
  // base.
  url.query.reset();
  url.fragment.reset();
  if (p < in.size() && in[p] == '?') {
    ++p;
    // The first "#" ends the query; further "?" characters stay in it as data.
    std::size_t hash = in.find('#', p);
    std::string q;
    encode_into(q, std::string_view(in).substr(p, hash == std::string::npos ? std::string::npos : hash - p),
                kSpecialQuerySet);
    url.query = std::move(q);
    p = hash == std::string::npos ? in.size() : hash;
  }
  if (p < in.size() && in[p] == '#') {
    std::string f;
    encode_into(f, std::string_view(in).substr(p + 1), kFragmentSet);
    url.fragment = std::move(f);
  }
}

// Authority, path, query and fragment of an http or https URL from `p`, past the scheme's ":".
std::optional<Url> parse_after_scheme(const std::string& in, std::size_t p, std::string scheme) {
  Url url;
  url.scheme = std::move(scheme);
  // Any run of slashes and backslashes leads to the authority.
  while (p < in.size() && is_slash(in[p])) ++p;
  if (!parse_authority(in, p, url)) return std::nullopt;
  if (p < in.size() && is_slash(in[p])) ++p;
  parse_path_on(in, p, {}, url);
  return url;
}

// Splits a stored path without its first slash: "/a/b/" gives "a", "b" and an empty segment. The
// result has at least one entry, which parse_url() relies on when it removes the last.
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

bool is_form_kept(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '*' || b == '-' ||
         b == '.' || b == '_';
}

}  // namespace

std::optional<Url> parse_url(std::string_view raw) {
  auto in = clean_input(raw);
  if (!in) return std::nullopt;
  const std::size_t n = scheme_length(*in);
  if (n == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < n; ++i) scheme.push_back(ascii::lower((*in)[i]));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return parse_after_scheme(*in, n + 1, std::move(scheme));
}

// Resolves a reference against `base`, which must come from an earlier parse. The cases are tried
// from the most complete form to the least, and each keeps more of the base than the one before.
std::optional<Url> parse_url(std::string_view raw, const Url& base) {
  auto cleaned = clean_input(raw);
  if (!cleaned) return std::nullopt;
  const std::string& in = *cleaned;
  std::size_t p = 0;
  if (const std::size_t n = scheme_length(in); n != 0) {
    std::string scheme;
    for (std::size_t i = 0; i < n; ++i) scheme.push_back(ascii::lower(in[i]));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // Another scheme is an absolute URL; the base's own scheme leaves a reference relative to the
    // base ("http:x", "http:/x", "http://host/x").
    if (scheme != base.scheme) return parse_after_scheme(in, n + 1, std::move(scheme));
    p = n + 1;
  }
  // The copy brings along the credentials, host and port, which the cases below leave as they are.
  // The base's fragment is not inherited.
  Url url = base;
  url.fragment.reset();
  if (p + 1 < in.size() && is_slash(in[p]) && is_slash(in[p + 1])) {
    return parse_after_scheme(in, p, base.scheme);  // "//host/path": the base's scheme only
  }
  if (p < in.size() && is_slash(in[p])) {
    // A rooted path replaces the base's path and, through parse_query_and_fragment(), its query.
    parse_path_on(in, p + 1, {}, url);
    return url;
  }
  if (p >= in.size()) return url;  // the base without its fragment
  if (in[p] == '?') {
    parse_query_and_fragment(in, p, url);
    return url;
  }
  if (in[p] == '#') {
    parse_query_and_fragment(in, p, url);
    // parse_query_and_fragment() has just cleared the query, so it is put back afterwards.
    url.query = base.query;
    return url;
  }
  auto segments = path_segments(base.path);
  // A relative path replaces what follows the base's last slash: "c" against "/a/b" starts from
  // "a" and gives "/a/c". The kept segments are already escaped and are not encoded again.
  segments.pop_back();
  parse_path_on(in, p, std::move(segments), url);
  return url;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  // "+" becomes a space before the escapes are decoded, so that "%2B" still yields a real plus
  // sign. Bytes that do not form UTF-8 are replaced, not refused.
  auto decode = [](std::string_view s) {
    std::string plus(s);
    for (auto& c : plus)
      if (c == '+') c = ' ';
    return utf8_lossy(percent_decode(plus));
  };
  while (!query.empty()) {
    // Pieces are split before decoding, so an escaped "&" or "=" stays inside its value.
    // "a=1+2&&b" gives "a" with "1 2" and "b" with an empty value; the empty piece is skipped.
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    out.emplace_back(decode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? std::string{} : decode(piece.substr(eq + 1)));
  }
  return out;
}

// The counterpart of form_decode(): the name "a b" with the value "1&2" becomes "a+b=1%262".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  auto put = [&out](std::string_view s) {
    for (char ch : s) {
      const auto b = static_cast<unsigned char>(ch);
      if (is_form_kept(b)) {
        out.push_back(ch);
      } else if (b == ' ') {
        out.push_back('+');
      } else {
        ascii::append_escape(out, b);
      }
    }
  };
  for (const auto& [name, value] : pairs) {
    // Non-empty output means an earlier pair exists, since even a pair of empty strings writes its
    // "=".
    if (!out.empty()) out.push_back('&');
    put(name);
    out.push_back('=');
    put(value);
  }
  return out;
}

bool is_loopback_host(const Url& url) noexcept {
  if (url.host_kind == HostKind::Domain) return url.host == "localhost";
  if (url.host_kind == HostKind::Ipv4) return url.host.rfind("127.", 0) == 0;
  return url.host == "[::1]";
}

}  // namespace core
