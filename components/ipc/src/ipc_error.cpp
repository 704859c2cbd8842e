#include "ipc/ipc_error.hpp"

#include <algorithm>
#include <charconv>

namespace ipc {
namespace {

// ---- Checks of the table, at compile time -------------------------------------------------------

constexpr std::size_t kTableLines = 0
#define IPC_ERROR(index, name, code) +1
#include "ipc/error_table.inc"
    ;
static_assert(kTableLines == kIpcErrorCount, "the table holds exactly 330 variants");

constexpr bool indices_contiguous() {
  for (std::size_t i = 0; i < kIpcErrorCount; ++i)
    if (kIpcErrorTable[i].index != i) return false;
  return true;
}
static_assert(indices_contiguous(), "variant numbers run 0 to 329 in table order");

constexpr bool is_lower_or_underscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// Lower-case ASCII letters and underscores, one dot between a non-empty area and a non-empty
// reason, 7 to 30 bytes; only the areas "brand_book" and "brand_memory" hold an underscore.
constexpr bool code_form_ok(std::string_view code) {
  if (code.size() < kMinCodeLength || code.size() > kMaxCodeLength) return false;
  const std::size_t dot = code.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == code.size()) return false;
  const std::string_view area = code.substr(0, dot);
  const std::string_view reason = code.substr(dot + 1);
  for (char c : area)
    if (!is_lower_or_underscore(c)) return false;
  for (char c : reason)
    if (!is_lower_or_underscore(c)) return false;
  if (area.find('_') != std::string_view::npos && area != "brand_book" && area != "brand_memory") return false;
  if (area.front() == '_' || reason.front() == '_' || reason.back() == '_') return false;
  return true;
}

constexpr bool all_codes_well_formed() {
  for (const auto& e : kIpcErrorTable)
    if (!code_form_ok(e.code)) return false;
  return true;
}
static_assert(all_codes_well_formed(), "every code has the dotted lower-case form of 7 to 30 bytes");

constexpr bool all_unique(const std::array<std::string_view, kIpcErrorCount>& texts) {
  auto sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
static_assert(all_unique(kIpcErrorCodes), "codes are unique");
static_assert(all_unique(kIpcErrorNames), "names are unique");

constexpr bool fields_consistent() {
  std::size_t with_fields = 0;
  for (const auto& e : kIpcErrorTable) {
    if (e.field_count > kMaxErrorFields) return false;
    if (e.field_count != 0) ++with_fields;
    for (std::size_t i = 0; i < kMaxErrorFields; ++i)
      if (e.fields[i].empty() != (i >= e.field_count)) return false;
  }
  return with_fields == 7;
}
static_assert(fields_consistent(), "exactly seven variants carry fields, each named in its slot");

static_assert(ipc_error_code(IpcError{}) == "app.unknown");
static_assert(ipc_error_code(IpcError::SendBusy) == "send.busy");
static_assert(IpcError::batch_too_large(1, 2, 3).params().size() == 3);

// ---- Lookup by code ------------------------------------------------------------------------------

// Every variant number, ordered by code length and then by code bytes, so that a lookup searches
// only among the codes of the text's own length.
constexpr std::array<std::uint16_t, kIpcErrorCount> kByLength = [] {
  std::array<std::uint16_t, kIpcErrorCount> order{};
  for (std::size_t i = 0; i < kIpcErrorCount; ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) {
    const std::string_view ca = kIpcErrorCodes[a], cb = kIpcErrorCodes[b];
    if (ca.size() != cb.size()) return ca.size() < cb.size();
    return ca < cb;
  });
  return order;
}();

// kLengthStart[n - kMinCodeLength] is the first position in kByLength of a code of n bytes.
constexpr std::array<std::uint16_t, kMaxCodeLength - kMinCodeLength + 2> kLengthStart = [] {
  std::array<std::uint16_t, kMaxCodeLength - kMinCodeLength + 2> start{};
  std::size_t pos = 0;
  for (std::size_t n = kMinCodeLength; n <= kMaxCodeLength + 1; ++n) {
    while (pos < kIpcErrorCount && kIpcErrorCodes[kByLength[pos]].size() < n) ++pos;
    start[n - kMinCodeLength] = static_cast<std::uint16_t>(pos);
  }
  return start;
}();

}  // namespace

std::optional<IpcErrorVariant> find_ipc_error_variant(std::string_view code) noexcept {
  if (code.size() < kMinCodeLength || code.size() > kMaxCodeLength) return std::nullopt;
  const std::size_t bucket = code.size() - kMinCodeLength;
  const auto* first = kByLength.data() + kLengthStart[bucket];
  const auto* last = kByLength.data() + kLengthStart[bucket + 1];
  const auto* it = std::lower_bound(first, last, code,
                                    [](std::uint16_t v, std::string_view text) { return kIpcErrorCodes[v] < text; });
  if (it == last || kIpcErrorCodes[*it] != code) return std::nullopt;
  return static_cast<IpcErrorVariant>(*it);
}

IpcError ipc_error_from_code(std::string_view code) noexcept {
  const auto v = find_ipc_error_variant(code);
  // The fields of a variant that carries numbers cannot come from a text.
  if (!v || ipc_error_has_fields(*v)) return IpcError{};
  return IpcError::with_params(*v);
}

std::string error_debug_text(const IpcError& e) {
  std::string out(ipc_error_name(e.variant()));
  const auto names = ipc_error_field_names(e.variant());
  if (names.empty()) return out;
  const auto values = e.params();
  out += " { ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += names[i];
    out += ": ";
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, values[i]);
    out.append(digits, r.ptr);
  }
  out += " }";
  return out;
}

}  // namespace ipc
