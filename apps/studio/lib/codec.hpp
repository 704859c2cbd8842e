#pragma once
// How the command table reads an argument's JSON value into its declared type and writes a
// command's result and error as the reply value: all through the record engine.

#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"

namespace studio {

// The error of every native command.
using CommandError = ipc::IpcError;

namespace codec {

// Reads `v` as T by T's declaration; the error is the reader's message.
template <class T>
core::Result<T, pjson::JsonError> read(const nlohmann::json& v) {
  return pjson::from_value<T>(v);
}

// The reply value of a command's result: its value tree (objects ordered by key). A result that
// has no JSON form gives the writer's message.
template <class T>
core::Result<nlohmann::json, pjson::JsonError> write(T&& v) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, nlohmann::json>) {
    return nlohmann::json(std::forward<T>(v));
  } else {
    return pjson::try_to_value(v);
  }
}

// The rejection value of a command's error: {"code": ..., "params": {...}}.
nlohmann::json write_error(const CommandError& e);

}  // namespace codec
}  // namespace studio
