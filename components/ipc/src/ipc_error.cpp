/*
 * Checks the error table while compiling and turns dotted codes such as "send.busy" back into
 * variants at run time. The static assertions pin the order, form and uniqueness on which the rest
 * depends, since a variant's number is also its index into the table and the code array. A hash
 * index built during compilation maps a code to that number, and both public lookups go through
 * it. One reports a miss as an empty optional, the other folds it into "app.unknown". The debug
 * text goes from a value to its name and numbers.
 */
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
static_assert(kTableLines == kIpcErrorCount, "the table holds exactly 334 variants");

// The lookups cast a position in the code array to IpcErrorVariant, so a gap or swap in the
// numbers would give a wrong variant without a failure at run time.
constexpr bool indices_contiguous() {
  for (std::size_t i = 0; i < kIpcErrorCount; ++i)
    if (kIpcErrorTable[i].index != i) return false;
  return true;
}
static_assert(indices_contiguous(), "variant numbers run 0 to 333 in table order");

constexpr bool is_lower_or_underscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// Lower-case ASCII letters and underscores, one dot between a non-empty area and a non-empty
// reason, 7 to 30 bytes; only the areas "brand_book" and "brand_memory" hold an underscore.
constexpr bool code_form_ok(std::string_view code) {
  if (code.size() < kMinCodeLength || code.size() > kMaxCodeLength) return false;
  const std::size_t dot = code.find('.');
  // npos has to be ruled out before the dot splits the text. A dot in the first or last place
  // leaves an empty part, on which front() and back() below must not be called.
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
    // With a field_count of 2, slots 0 and 1 must have a name and slot 2 must be empty; a gap
    // before the count or a name past it fails.
    for (std::size_t i = 0; i < kMaxErrorFields; ++i)
      if (e.fields[i].empty() != (i >= e.field_count)) return false;
  }
  return with_fields == 9;
}
static_assert(fields_consistent(), "exactly nine variants carry fields, each named in its slot");

static_assert(ipc_error_code(IpcError{}) == "app.unknown");
static_assert(ipc_error_code(IpcError::SendBusy) == "send.busy");
// Each named builder fills exactly the fields of its variant.
static_assert(IpcError::brief_too_long(1).params().size() == 1);
static_assert(IpcError::template_download_limit(1).params().size() == 1);
static_assert(IpcError::batch_too_large(1, 2, 3).params().size() == 3);
static_assert(IpcError::assistant_request_too_long(1).params().size() == 1);
static_assert(IpcError::image_ai_gpu_busy(1, 2).params().size() == 2);
static_assert(IpcError::image_ai_gpu_held_by_text_model(1, 2).params().size() == 2);
static_assert(IpcError::photo_carousel_size(1, 2).params().size() == 2);
static_assert(IpcError::curate_side_too_large(1, 2, 3).params().size() == 3);
static_assert(IpcError::curate_area_too_large(1, 2, 3).params().size() == 3);

// ---- Lookup by code ------------------------------------------------------------------------------

// An open-addressing table over all 334 codes, built at compile time. The hash reads the length
// and five bytes, so a lookup costs a few loads and one comparison with a single candidate.
constexpr std::size_t kSlots = 1024;
constexpr std::uint16_t kEmpty = 0xFFFF;

constexpr std::uint32_t code_hash(std::string_view s) noexcept {
  const auto b = [s](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  const std::size_t n = s.size();  // at least kMinCodeLength
  std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
  // These reads need the minimum length: for an empty text n - 3 would wrap to a huge index. For
  // "path.io" n is 7 and the bytes used are 'p', 'h', '.', 'i' and, further down, 'o'.
  h ^= b(0) | (b(n / 2) << 8) | (b(n - 3) << 16) | (b(n - 2) << 24);
  h *= 0x85EBCA6Bu;
  h ^= (h >> 13) ^ (b(n - 1) * 0xC2B2AE35u);
  h *= 0x27D4EB2Fu;
  return h ^ (h >> 16);
}

struct CodeIndex {
  std::array<std::uint16_t, kSlots> slots{};
  std::size_t longest_probe = 0;
};

constexpr CodeIndex kCodeIndex = [] {
  CodeIndex index;
  for (auto& s : index.slots) s = kEmpty;
  for (std::size_t i = 0; i < kIpcErrorCount; ++i) {
    // The mask replaces a modulo and works only because kSlots is a power of two. A taken slot
    // sends the code on to the next one, and from 1023 the step wraps to 0.
    std::size_t slot = code_hash(kIpcErrorCodes[i]) & (kSlots - 1);
    std::size_t probe = 1;
    while (index.slots[slot] != kEmpty) {
      slot = (slot + 1) & (kSlots - 1);
      ++probe;
    }
    index.slots[slot] = static_cast<std::uint16_t>(i);
    if (probe > index.longest_probe) index.longest_probe = probe;
  }
  return index;
}();
// A probe of 1 means that the first slot was free. A lookup that hits repeats the walk of the
// insertion, so it visits at most 8 slots; codes that cluster more stop the build.
static_assert(kCodeIndex.longest_probe <= 8, "the code hash spreads the codes well");

}  // namespace

namespace {

// The variant number of a code among all 334, or -1.
inline int lookup(std::string_view code) noexcept {
  // Turns away lengths that no code has before code_hash reads by position.
  if (code.size() < kMinCodeLength || code.size() > kMaxCodeLength) return -1;
  std::size_t slot = code_hash(code) & (kSlots - 1);
  // Ends without a counter because 334 codes in 1024 slots leave free ones, and a free slot proves
  // that the code was never inserted. The step must match the one that filled the index.
  for (;;) {
    const std::uint16_t v = kCodeIndex.slots[slot];
    if (v == kEmpty) return -1;
    if (kIpcErrorCodes[v] == code) return v;
    slot = (slot + 1) & (kSlots - 1);
  }
}

}  // namespace

std::optional<IpcErrorVariant> find_ipc_error_variant(std::string_view code) noexcept {
  const int v = lookup(code);
  if (v < 0) return std::nullopt;
  return static_cast<IpcErrorVariant>(v);
}

// A miss and the code "app.unknown" give the same result; find_ipc_error_variant tells them apart.
IpcError ipc_error_from_code(std::string_view code) noexcept {
  const int v = lookup(code);
  // The fields of a variant that carries numbers cannot come from a text.
  if (v < 0 || kIpcErrorTable[static_cast<std::size_t>(v)].field_count != 0) return IpcError{};
  return IpcError::with_params(static_cast<IpcErrorVariant>(v));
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
    // A 32-bit number has at most 10 digits, so the buffer suffices. to_chars writes no
    // terminating NUL, hence the append up to r.ptr.
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, values[i]);
    out.append(digits, r.ptr);
  }
  out += " }";
  return out;
}

}  // namespace ipc
