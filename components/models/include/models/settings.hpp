#pragma once
// The model state's settings: read afresh on every use. A value that is absent, null or does not
// decode counts as the empty default; a failure of the store itself (Io, Db) is told apart, so that
// a command answers it and a background step skips its write instead of writing an empty list
// over a value it could not read.

#include <optional>
#include <string_view>

#include "models/host.hpp"
#include "pelmora/errors.hpp"
#include "workspace/settings.hpp"

namespace models {

// "workspace.io", "workspace.db", "workspace.data" or "workspace.newer_schema"; logs the code at
// Error under studio_lib::commands.
Error workspace_error(const workspace::WorkspaceError& error);
// The cloud client's kind as the command error.
Error client_error(pelmora::ClientErrorKind kind) noexcept;

// The value of `key`; none when absent, null or undecodable; the store's failure as the error.
template <class T>
workspace::WsResult<std::optional<T>> read_setting(const Workspace& ws, std::string_view key) {
  auto text = workspace::get_setting_text(ws, key);
  if (!text) return workspace::fail(std::move(text).error());
  if (!*text) return std::optional<T>();
  auto value = pjson::optional_from_text<T>(**text);
  if (!value) return std::optional<T>();
  return std::move(*value);
}

// The value of `key`, or T{} for anything else (readers that never fail).
template <class T>
T setting_or_empty(const Workspace& ws, std::string_view key) {
  auto read = read_setting<T>(ws, key);
  if (!read || !*read) return T{};
  return std::move(**read);
}

// The value of `key` (T{} when absent or undecodable), or the store's failure.
template <class T>
workspace::WsResult<T> setting_for_update(const Workspace& ws, std::string_view key) {
  auto read = read_setting<T>(ws, key);
  if (!read) return workspace::fail(std::move(read).error());
  return *read ? std::move(**read) : T{};
}

// Reads `key` (T{} when absent, null or undecodable), lets `change(T&) -> bool` change it, and
// writes it back when `change` says it changed, all in one transaction so that concurrent
// updaters in this and other programs lose nothing. False when the store failed.
template <class T, class F>
bool update_setting_leniently(const Workspace& ws, std::string_view key, F&& change) {
  bool unchanged = false;
  auto done = workspace::update_setting_text(ws, key, [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
    T value{};
    if (text) {
      if (auto read = pjson::optional_from_text<T>(*text); read && *read) value = std::move(**read);
    }
    if (!change(value)) {
      unchanged = true;
      return workspace::fail(workspace::WorkspaceError::data("unchanged"));
    }
    return pjson::to_text(value);
  });
  return done.has_value() || unchanged;
}

}  // namespace models
