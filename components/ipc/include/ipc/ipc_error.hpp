#pragma once
// IpcError: the one error of every native command. A value is one of 334 variants, each named
// outside by a dotted code ("send.busy", "batch.too_large"), plus at most three unsigned 32-bit
// fields for the nine variants that carry numbers. It owns nothing and is copied freely.
//
// Everything here comes from one table, ipc/error_table.inc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ipc {

inline constexpr std::size_t kIpcErrorCount = 334;
inline constexpr std::size_t kMaxErrorFields = 3;
// Bounds of a code's length in bytes.
inline constexpr std::size_t kMinCodeLength = 7;
inline constexpr std::size_t kMaxCodeLength = 30;

enum class IpcErrorVariant : std::uint16_t {
#define IPC_ERROR(index, name, code) name = index,
#include "ipc/error_table.inc"
};

// One line of the table.
struct IpcErrorInfo {
  std::uint16_t index;
  std::string_view name;
  std::string_view code;
  std::uint8_t field_count;
  std::array<std::string_view, kMaxErrorFields> fields;  // the first field_count are used
};

namespace detail {
constexpr std::string_view field_slot(std::string_view name) { return name == "_" ? std::string_view{} : name; }
}  // namespace detail

inline constexpr std::array<IpcErrorInfo, kIpcErrorCount> kIpcErrorTable = {{
#define IPC_ERROR(index, name, code) IpcErrorInfo{index, #name, code, 0, {}},
#define IPC_ERROR_FIELDS(index, name, code, count, f1, f2, f3) \
  IpcErrorInfo{index, #name, code, count, {detail::field_slot(#f1), detail::field_slot(#f2), detail::field_slot(#f3)}},
#include "ipc/error_table.inc"
}};

// The codes and the names by variant number.
inline constexpr std::array<std::string_view, kIpcErrorCount> kIpcErrorCodes = [] {
  std::array<std::string_view, kIpcErrorCount> out{};
  for (std::size_t i = 0; i < kIpcErrorCount; ++i) out[i] = kIpcErrorTable[i].code;
  return out;
}();
inline constexpr std::array<std::string_view, kIpcErrorCount> kIpcErrorNames = [] {
  std::array<std::string_view, kIpcErrorCount> out{};
  for (std::size_t i = 0; i < kIpcErrorCount; ++i) out[i] = kIpcErrorTable[i].name;
  return out;
}();

constexpr const IpcErrorInfo& ipc_error_info(IpcErrorVariant v) noexcept {
  return kIpcErrorTable[static_cast<std::size_t>(v)];
}
constexpr std::string_view ipc_error_code(IpcErrorVariant v) noexcept { return ipc_error_info(v).code; }
constexpr std::string_view ipc_error_name(IpcErrorVariant v) noexcept { return ipc_error_info(v).name; }
constexpr bool ipc_error_has_fields(IpcErrorVariant v) noexcept { return ipc_error_info(v).field_count != 0; }
// The field names of a variant in declaration order (empty for the 325 without fields).
constexpr std::span<const std::string_view> ipc_error_field_names(IpcErrorVariant v) noexcept {
  const IpcErrorInfo& info = ipc_error_info(v);
  return std::span<const std::string_view>(info.fields.data(), info.field_count);
}
// The variant of a number, when it is below 334.
constexpr std::optional<IpcErrorVariant> ipc_error_variant_at(std::uint64_t index) noexcept {
  if (index >= kIpcErrorCount) return std::nullopt;
  return static_cast<IpcErrorVariant>(index);
}

// The storage of a value's fields: three slots, the first ones in declaration order as many as the
// variant has, the rest zero.
struct ErrorFields {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  friend constexpr bool operator==(const ErrorFields&, const ErrorFields&) noexcept = default;
};

// A value's field values in declaration order.
class FieldValues {
 public:
  constexpr FieldValues(const ErrorFields& f, std::size_t count) noexcept
      : values_{f.first, f.second, f.third}, count_(count) {}
  constexpr std::size_t size() const noexcept { return count_; }
  constexpr bool empty() const noexcept { return count_ == 0; }
  constexpr std::uint32_t operator[](std::size_t i) const noexcept { return values_[i]; }
  constexpr const std::uint32_t* begin() const noexcept { return values_.data(); }
  constexpr const std::uint32_t* end() const noexcept { return values_.data() + count_; }

 private:
  std::array<std::uint32_t, kMaxErrorFields> values_;
  std::size_t count_;
};

namespace detail {
struct IpcErrorAccess;
}  // namespace detail

class IpcError {
 public:
  using enum IpcErrorVariant;  // IpcError::SendBusy and so on
  using Params = std::array<std::uint32_t, kMaxErrorFields>;

  // "app.unknown".
  constexpr IpcError() noexcept = default;

  // A variant without fields: `IpcError e = IpcError::SendBusy;`, `core::unexpected(IpcError::SendBusy)`.
  // The nine variants with fields are built with the named builders below; naming one here
  // fails to compile where the value is a constant and leaves its fields at zero otherwise.
  constexpr IpcError(IpcErrorVariant v) noexcept : number_(static_cast<std::uint32_t>(v)) {  // NOLINT(google-explicit-constructor)
    if (std::is_constant_evaluated() && ipc_error_has_fields(v)) {
      [[maybe_unused]] const int built_with_named_builder = variant_with_fields_needs_its_builder();
    }
  }

  // Any variant with its fields in declaration order, for code that is driven by the table
  // (readers, tests). Slots past the variant's field count are ignored and kept at zero.
  static constexpr IpcError with_params(IpcErrorVariant v, Params params = {}) noexcept {
    const std::size_t n = ipc_error_info(v).field_count;
    return IpcError(v, ErrorFields{n > 0 ? params[0] : 0u, n > 1 ? params[1] : 0u, n > 2 ? params[2] : 0u});
  }

  // The nine variants with fields.
  static constexpr IpcError brief_too_long(std::uint32_t limit) noexcept {
    return with_params(BriefTooLong, {limit});
  }
  static constexpr IpcError template_download_limit(std::uint32_t limit) noexcept {
    return with_params(TemplateDownloadLimit, {limit});
  }
  static constexpr IpcError batch_too_large(std::uint32_t rows, std::uint32_t columns, std::uint32_t chars) noexcept {
    return with_params(BatchTooLarge, {rows, columns, chars});
  }
  static constexpr IpcError assistant_request_too_long(std::uint32_t limit) noexcept {
    return with_params(AssistantRequestTooLong, {limit});
  }
  static constexpr IpcError image_ai_gpu_busy(std::uint32_t free_mb, std::uint32_t need_mb) noexcept {
    return with_params(ImageAiGpuBusy, {free_mb, need_mb});
  }
  static constexpr IpcError image_ai_gpu_held_by_text_model(std::uint32_t free_mb, std::uint32_t need_mb) noexcept {
    return with_params(ImageAiGpuHeldByTextModel, {free_mb, need_mb});
  }
  static constexpr IpcError photo_carousel_size(std::uint32_t min, std::uint32_t max) noexcept {
    return with_params(PhotoCarouselSize, {min, max});
  }
  static constexpr IpcError curate_side_too_large(std::uint32_t width, std::uint32_t height, std::uint32_t limit) noexcept {
    return with_params(CurateSideTooLarge, {width, height, limit});
  }
  static constexpr IpcError curate_area_too_large(std::uint32_t width, std::uint32_t height, std::uint32_t limit) noexcept {
    return with_params(CurateAreaTooLarge, {width, height, limit});
  }

  constexpr IpcErrorVariant variant() const noexcept { return static_cast<IpcErrorVariant>(number_); }
  constexpr std::size_t index() const noexcept { return number_; }
  // The field values in declaration order (empty for a variant without fields).
  constexpr FieldValues params() const noexcept { return FieldValues(fields_, ipc_error_info(variant()).field_count); }
  // A field by name, when the variant has it.
  constexpr std::optional<std::uint32_t> param(std::string_view field) const noexcept {
    const auto names = ipc_error_field_names(variant());
    const FieldValues values = params();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == field) return values[i];
    return std::nullopt;
  }

  friend constexpr bool operator==(const IpcError&, const IpcError&) noexcept = default;

 private:
  // Not constexpr: reaching it in a constant expression is a compile error.
  static int variant_with_fields_needs_its_builder() noexcept { return 0; }

  friend struct detail::IpcErrorAccess;  // the JSON declaration reaches the storage

  constexpr IpcError(IpcErrorVariant v, const ErrorFields& fields) noexcept
      : number_(static_cast<std::uint32_t>(v)), fields_(fields) {}

  // The variant number, held in a full word so that a value is four aligned words.
  std::uint32_t number_ = static_cast<std::uint32_t>(IpcErrorVariant::Unknown);
  ErrorFields fields_{};
};

static_assert(sizeof(IpcError) == 16);

// The code of a value; a static text, whatever the fields hold. Never fails.
constexpr std::string_view ipc_error_code(const IpcError& e) noexcept { return ipc_error_code(e.variant()); }

// The value of a code text: the variant without fields whose code equals the text byte for byte
// (no trimming, case counts). Any other text, the codes of the nine variants with fields
// included, gives "app.unknown". Never fails, never allocates.
IpcError ipc_error_from_code(std::string_view code) noexcept;
// The same function under the name that the stored-row readers use.
inline IpcError deserialize_ipc_error_variant(std::string_view code) noexcept { return ipc_error_from_code(code); }

// The variant whose code equals the text, among all 334 (with fields included), or nothing.
std::optional<IpcErrorVariant> find_ipc_error_variant(std::string_view code) noexcept;

// The debug form for log lines: `SendBusy`, `BatchTooLarge { rows: 500, columns: 64, chars: 500 }`.
std::string error_debug_text(const IpcError& e);

}  // namespace ipc
