#pragma once
// The seam where a component's own error becomes an IpcError at the command boundary.
//
// A component error that has a code text equal to an IpcError code ("workspace.db",
// "media.too_large", "engine.timeout", ...) converts through that text, so the component code and
// the IpcError code are the same text. A code that has no IpcError counterpart, or that names a
// variant with fields (whose numbers a text cannot give), becomes "app.unknown".
//
// The error gives its code either as a member `code()` or as a free function `error_code(e)`
// found beside the error type.

#include <concepts>
#include <string_view>

#include "ipc/ipc_error.hpp"

namespace ipc {

template <class E>
concept ErrorWithMemberCode = requires(const E& e) {
  { e.code() } -> std::convertible_to<std::string_view>;
};

template <class E>
concept ErrorWithFreeCode = requires(const E& e) {
  { error_code(e) } -> std::convertible_to<std::string_view>;
};

template <class E>
concept ComponentError = ErrorWithMemberCode<E> || ErrorWithFreeCode<E>;

template <ComponentError E>
IpcError to_ipc_error(const E& error) noexcept {
  if constexpr (ErrorWithMemberCode<E>) {
    return ipc_error_from_code(std::string_view(error.code()));
  } else {
    return ipc_error_from_code(std::string_view(error_code(error)));
  }
}

}  // namespace ipc
