#pragma once
// How the command table reads an argument's JSON value into its declared type and writes a
// command's result and error as the reply text: all through the record engine.
//
// Paths from the page
// -------------------
// A file-system path that the page names is never taken as a plain text: a text with an embedded
// NUL reaches the system calls cut short ("/data/a\u0000.json" passes a ".json" check and then
// writes "/data/a"), and an empty or relative text resolves against whatever folder the process
// happens to be in. Every argument, and every member of an argument record, that holds a path is
// declared as a `PagePath`, whose reading refuses such texts once, before the command runs:
//
//   AbsolutePath   refused when empty, holding a NUL, or not starting with "/"
//   RelativePath   refused when empty, holding a NUL, starting with "/", or with a "." or ".."
//                  segment (it could leave the folder it is resolved under)
//
// The registration names what a refused path answers (see `arg` in command_table.hpp):
//
//   t.sync("save_export_file", &save_export_file,
//          arg<AbsolutePath>("path", bad_path(ipc::IpcError::ExportWriteFailed)), arg<std::string>("text"));
//   t.task("library_thumb", &library_thumb, arg<AbsolutePath>("folder", bad_path(ipc::IpcError::MediaInvalidGrant)),
//          arg<RelativePath>("relPath", bad_path_codes()));
//   t.task("save_settings", &save_settings, ..., arg<Settings>("settings", bad_path(ipc::IpcError::MediaInvalidGrant)));
//
// `bad_path(e)` answers the command's own error `e` for every refusal; `bad_path_codes()` answers
// the path code of the refusal ("path.empty", "path.invalid_character" for a NUL,
// "path.not_relative", "path.traversal"); without either, a refusal is an ordinary argument that
// does not read, answered with the shell's invalid-arguments text. The body gets the checked path
// and does nothing for a refused one: nothing is written, granted or stored. The checks here are
// the common floor; a command whose rules go further (a folder that must exist, a granted folder,
// the full safe-path rules for relative paths) checks those itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/try.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"

namespace studio {

// The error of every native command.
using CommandError = ipc::IpcError;

// A command's refusal: `return refusal(IpcError::TemplateUnavailable);` in a body answering
// core::Result<T, CommandError>.
inline core::Unexpected<CommandError> refusal(CommandError e) noexcept { return core::unexpected(e); }

// ---- Paths from the page

enum class PathForm : std::uint8_t { Absolute, Relative };

// Why a path from the page was refused.
enum class PathRefusal : std::uint8_t {
  Empty,        // no characters
  Nul,          // an embedded NUL
  NotAbsolute,  // an absolute path was needed
  NotRelative,  // a relative path was needed
  Escapes,      // a "." or ".." segment in a relative path
};

// None when `text` is a path of the form; else the first rule it breaks, in the order above.
std::optional<PathRefusal> check_page_path(std::string_view text, PathForm form) noexcept;
// "empty path", "path contains a NUL character", "path is not absolute", "path is not relative",
// "path has a `.` or `..` segment".
std::string_view path_refusal_text(PathRefusal refusal) noexcept;
// "path.empty", "path.invalid_character", "path.not_relative" (also for NotAbsolute), "path.traversal".
CommandError path_refusal_code(PathRefusal refusal) noexcept;

// A path the page named, of the form F; only ever holds a text that passed `check_page_path`.
template <PathForm F>
class PagePath {
 public:
  static constexpr PathForm form = F;

  PagePath() = default;

  // The checked path, or the refusal.
  static core::Result<PagePath, PathRefusal> from_text(std::string text) {
    if (auto refused = check_page_path(text, F)) return core::unexpected(*refused);
    PagePath p;
    p.text_ = std::move(text);
    return p;
  }

  // The text as the page sent it (no NUL in it).
  const std::string& text() const noexcept { return text_; }
  std::filesystem::path path() const { return std::filesystem::path(text_); }

  friend bool operator==(const PagePath&, const PagePath&) = default;

 private:
  std::string text_;
};

using AbsolutePath = PagePath<PathForm::Absolute>;
using RelativePath = PagePath<PathForm::Relative>;

// What a command answers for a refused path (see the header comment).
struct BadPath {
  enum class Answer : std::uint8_t { ShellText, CommandError, PathCode };
  Answer answer = Answer::ShellText;
  CommandError error;
};
constexpr BadPath bad_path(CommandError e) noexcept { return {BadPath::Answer::CommandError, e}; }
constexpr BadPath bad_path_codes() noexcept { return {BadPath::Answer::PathCode, CommandError()}; }

namespace detail {
// The reading of one command argument notes here the first path refused inside it, so that the
// command table can answer the command's own error. Scopes are per thread; outside a scope (a
// record read from storage) a refused path is only a reading failure.
class PathRefusalScope {
 public:
  PathRefusalScope() noexcept;
  ~PathRefusalScope();
  PathRefusalScope(const PathRefusalScope&) = delete;
  PathRefusalScope& operator=(const PathRefusalScope&) = delete;
  const std::optional<PathRefusal>& refusal() const noexcept { return refusal_; }

 private:
  friend void note_path_refusal(PathRefusal refusal) noexcept;
  std::optional<PathRefusal> refusal_;
  PathRefusalScope* outer_;
};
void note_path_refusal(PathRefusal refusal) noexcept;

// The reader's messages for a PagePath: a value that is not a string ("invalid type: integer `3`,
// expected an absolute path"), and a refused text ("refused path: empty path"), which is also
// noted in the current scope.
std::string page_path_type_message(const nlohmann::json& value, PathForm form);
std::string refused_page_path(PathRefusal refusal);
}  // namespace detail

namespace codec {

// Reads `v` as T by T's declaration; the error is the reader's message.
template <class T>
core::Result<T, pjson::JsonError> read(const nlohmann::json& v) {
  return pjson::from_value<T>(v);
}

// The reply text of a command's result: compact JSON in the declaration order of its records (a
// value tree result keeps its members by name). A result that has no JSON form gives the writer's
// message.
template <class T>
core::Result<std::string, pjson::JsonError> write(const T& v) {
  std::string out;
  PELMORA_TRY(pjson::append_text(v, out));
  return out;
}

// The rejection value of a command's error: {"code": ..., "params": {...}}, as a value tree.
nlohmann::json write_error(const CommandError& e);
// The same written as text, members by name.
std::string write_error_text(const CommandError& e);

}  // namespace codec
}  // namespace studio

template <studio::PathForm F>
struct pjson::Codec<studio::PagePath<F>> {
  static std::string read(const nlohmann::json& value, studio::PagePath<F>& out) {
    if (!value.is_string()) return studio::detail::page_path_type_message(value, F);
    auto checked = studio::PagePath<F>::from_text(value.get_ref<const std::string&>());
    if (!checked) return studio::detail::refused_page_path(checked.error());
    out = std::move(*checked);
    return {};
  }
  static nlohmann::json write(const studio::PagePath<F>& value) { return value.text(); }
  static constexpr std::string_view expected = F == studio::PathForm::Absolute ? "an absolute path" : "a relative path";
};
