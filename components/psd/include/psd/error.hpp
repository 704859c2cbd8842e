#pragma once
// The one error of the layered-file reader and writer.

#include <cstdint>
#include <string>
#include <string_view>

namespace psd {

enum class ErrorCode {
  NotLayered,   // not a PSD/PSB file (signature or version)
  Unsupported,  // a valid file this reader does not handle (depth, mode, compression)
  Damaged,      // cut short, a length that points past its section, inconsistent structure
  TooLarge,     // over a limit: pixels, layers, nesting, descriptor depth
  Invalid,      // the caller asked for something the document cannot hold
};

struct Error {
  ErrorCode code = ErrorCode::Damaged;
  std::string message;      // English, for logs and the engine's answer
  std::uint64_t offset = 0;  // byte offset in the file where reading stopped (0 when not known)
  friend bool operator==(const Error&, const Error&) = default;
};

// "psd.not_layered", "psd.unsupported", "psd.damaged", "psd.too_large", "psd.invalid".
std::string_view error_code_name(ErrorCode c) noexcept;

}  // namespace psd
