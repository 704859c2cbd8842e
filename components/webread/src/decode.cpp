// Page bodies to text: the charset label of the header or the body, byte order marks, and the
// decoders of the WHATWG Encoding Standard (UTF-8 and UTF-16 here, the others through ICU).
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "webread/fetch.hpp"

namespace webread {
namespace {

#include "encoding_labels.inc"

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The encoding a label names, or none.
std::optional<std::string_view> encoding_of(std::string_view label) {
  while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
  // Labels compare without ASCII case, so " UTF-8 " becomes the key utf-8. The binary search needs
  // kLabels sorted by lower-case label in byte order; an entry put in the wrong place may not be
  // found.
  const std::string key = core::ascii_lower(label);
  auto it = std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  if (it == std::end(kLabels) || it->first != key) return std::nullopt;
  return it->second;
}

// Joins the bytes into 16-bit units and holds a lead surrogate in `lead` until the next unit
// decides its fate. Big-endian D8 3D DE 00 gives 0xD83D and 0xDE00, so 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600.
std::string decode_utf16(std::string_view body, bool big_endian) {
  std::string out;
  out.reserve(body.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  for (; i + 1 < body.size(); i += 2) {
    const auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
    const char16_t unit = big_endian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
    if (lead) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        core::append_utf8(out, 0x10000 + ((static_cast<char32_t>(*lead) - 0xD800) << 10) + (unit - 0xDC00));
        lead.reset();
        continue;
      }
      // The unit after an unpaired lead is not swallowed: D83D 0041 gives U+FFFD and then the
      // letter A, because control goes on to the tests below.
      core::append_utf8(out, core::kReplacementChar);
      lead.reset();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      core::append_utf8(out, core::kReplacementChar);
    } else {
      core::append_utf8(out, unit);
    }
  }
  // A lone lead surrogate or an odd byte at the end is one replacement character.
  if (lead || i < body.size()) core::append_utf8(out, core::kReplacementChar);
  return out;
}

// ICU calls this for bytes it cannot convert. Reasons above UCNV_IRREGULAR are notices of a reset,
// close or clone, with no bytes to replace. For the others, clearing *err marks the error as
// handled; left set, it would end the conversion at the first bad byte.
void to_u_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                      UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kFffd = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, err);
}

std::string decode_icu(std::string_view body, std::string_view converter) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(std::string(converter).c_str(), &err), ucnv_close);
  if (U_FAILURE(err) || !conv) return core::utf8_lossy(body);
  ucnv_setToUCallBack(conv.get(), &to_u_replacement, nullptr, nullptr, nullptr, &err);
  std::string out;
  out.reserve(body.size() * 2);
  const char* src = body.data();
  const char* const end = body.data() + body.size();
  UChar buf[4096];
  // Converts up to 4096 units a round. `src` keeps its place between rounds, while err must be
  // cleared because ICU calls return at once on a failed status. U_BUFFER_OVERFLOW_ERROR means
  // only that more output waits; another status, success or failure, ends the loop with what has
  // been decoded.
  for (;;) {
    UChar* target = buf;
    err = U_ZERO_ERROR;
    // The flush argument is true because the whole input is present: a sequence left incomplete at
    // the end is then reported as an error instead of being held for a later call.
    ucnv_toUnicode(conv.get(), &target, buf + 4096, &src, end, nullptr, true, &err);
    for (UChar* p = buf; p < target; ++p) {
      char32_t c = *p;
      if (c >= 0xD800 && c <= 0xDBFF && p + 1 < target && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
        ++p;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = core::kReplacementChar;
      }
      core::append_utf8(out, c);
    }
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
  }
  return out;
}

std::string decode_with(std::string_view encoding, std::string_view body) {
  if (encoding == "utf-8") return core::utf8_lossy(body);
  if (encoding == "utf-16le") return decode_utf16(body, false);
  if (encoding == "utf-16be") return decode_utf16(body, true);
  if (encoding == "replacement") return body.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "x-user-defined") {
    std::string out;
    for (char ch : body) {
      const auto b = static_cast<unsigned char>(ch);
      // Bytes from 0x80 up land in the private use area: 0x80 gives U+F780 and 0xFF gives U+F7FF.
      core::append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{0xF780u + b - 0x80u});
    }
    return out;
  }
  for (const auto& [name, converter] : kConverters)
    if (name == encoding) return decode_icu(body, converter);
  return core::utf8_lossy(body);
}

// The encoding a byte order mark at the start names, and the mark's length.
std::optional<std::pair<std::string_view, std::size_t>> bom_of(std::string_view body) {
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return std::pair{std::string_view("utf-8"), 3};
  if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE") return std::pair{std::string_view("utf-16le"), 2};
  if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF") return std::pair{std::string_view("utf-16be"), 2};
  return std::nullopt;
}

// A body cut inside a UTF-8 character loses that character's first bytes.
std::string_view drop_cut_character(std::string_view body) {
  // Steps back over at most three continuation bytes, the most a UTF-8 character has, to reach a
  // lead byte. For a tail E2 82, back is 1 and need is 3, so 2 < 3 and both bytes go; for E2 82
  // AC, 3 < 3 fails and the body stays whole. A byte that cannot start a longer character gives
  // need 0, and nothing is dropped.
  std::size_t back = 0;
  while (back < 3 && back < body.size() && (static_cast<unsigned char>(body[body.size() - 1 - back]) & 0xC0) == 0x80)
    ++back;
  if (back >= body.size()) return body;
  const auto lead = static_cast<unsigned char>(body[body.size() - 1 - back]);
  const std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (need != 0 && back + 1 < need) return body.substr(0, body.size() - 1 - back);
  return body;
}

}  // namespace

std::string sniff_label(std::string_view after) {
  std::size_t n = 0;
  while (n < after.size()) {
    const char c = after[n];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) break;
    ++n;
  }
  return std::string(after.substr(0, n));
}

std::string decode_body(std::string_view body, std::string_view content_type, bool cut) {
  // This has to come before the UTF-8 test below: half a character at the cut would make an
  // unlabelled UTF-8 body invalid and send it to windows-1256.
  if (cut) body = drop_cut_character(body);
  std::optional<std::string> label;
  if (const auto semi = content_type.find(';'); semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    while (!label) {
      const auto next = rest.find(';');
      std::string_view part = rest.substr(0, next);
      while (!part.empty() && is_ascii_space(part.front())) part.remove_prefix(1);
      while (!part.empty() && is_ascii_space(part.back())) part.remove_suffix(1);
      if (part.rfind("charset=", 0) == 0) {
        std::string_view v = part.substr(8);
        while (!v.empty() && v.front() == '"') v.remove_prefix(1);
        while (!v.empty() && v.back() == '"') v.remove_suffix(1);
        label = std::string(v);
      }
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
  }
  // The body is scanned only when the header gave no charset parameter. A header label that
  // encoding_of does not know still counts as given, and the body then goes to the UTF-8 test.
  if (!label) {
    const std::string head = core::utf8_lossy(body.substr(0, 2048));
    std::string lower;
    lower.reserve(head.size());
    for (std::size_t i = 0; i < head.size();) {
      const std::size_t at = i;
      const char32_t c = core::next_scalar(head, i);
      if (c < 0x80) {
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      } else {
        lower.append(head, at, i - at);
      }
    }
    if (auto at = lower.find("charset="); at != std::string::npos) {
      std::size_t p = at + 8;
      while (p < lower.size() && (lower[p] == '\'' || lower[p] == '"')) ++p;
      std::string found = sniff_label(std::string_view(lower).substr(p));
      if (!found.empty()) label = std::move(found);
    }
  }
  if (label) {
    if (auto encoding = encoding_of(*label)) {
      // A byte order mark outranks the label, and its bytes are removed so that they do not show
      // up as text.
      if (auto bom = bom_of(body)) return decode_with(bom->first, body.substr(bom->second));
      return decode_with(*encoding, body);
    }
  }
  // Without a known label, a body that is valid UTF-8, plain ASCII included, is taken as it
  // stands; only an invalid one reaches the mark test and the windows-1256 fallback.
  if (core::is_valid_utf8(body)) {
    while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    return std::string(body);
  }
  if (auto bom = bom_of(body)) return decode_with(bom->first, body.substr(bom->second));
  return decode_with("windows-1256", body);
}

}  // namespace webread
