#pragma once
// How the command table reads an argument's JSON value into its declared type and writes a
// command's result and error as the reply value. Every argument and result goes through here.

#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace studio {

// The error of every native command, sent to the page as {"code", "params"}.
struct CommandError {
  std::string code;
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

namespace codec {

// Message of the found value in a reading error ("string \"x\"", "integer `3`", "map", ...).
std::string found_text(const nlohmann::json& v);

core::Result<bool, std::string> read_bool(const nlohmann::json& v);
core::Result<std::string, std::string> read_string(const nlohmann::json& v);

template <class T>
inline constexpr bool dependent_false = false;

// Reads `v` as T; the error is the reader's message.
template <class T>
core::Result<T, std::string> read(const nlohmann::json& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(v);
  } else {
    static_assert(dependent_false<T>, "no reader for this argument type");
  }
}

// Writes a command's result as the reply value.
template <class T>
nlohmann::json write(T&& v) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, nlohmann::json> || std::is_same_v<V, bool> || std::is_same_v<V, std::string>) {
    return nlohmann::json(std::forward<T>(v));
  } else if constexpr (requires { v.has_value(); *v; }) {
    return v.has_value() ? write(*std::forward<T>(v)) : nlohmann::json(nullptr);
  } else {
    static_assert(dependent_false<V>, "no writer for this result type");
  }
}

nlohmann::json write_error(const CommandError& e);
// The error answered when a command body ends in an unexpected exception.
CommandError unknown_error();

}  // namespace codec
}  // namespace studio
