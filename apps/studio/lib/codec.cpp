/*
 * Checks the paths a page names and turns refusals and command errors into the texts and codes
 * sent back. A refused path leaves the JSON reader only as a message, so its reason also travels
 * through a thread-local scope, where the code that opened the scope can read it afterwards.
 */
#include "lib/codec.hpp"

#include "ipc/ipc_error_json.hpp"
#include "lib/call.hpp"

namespace studio {

// ---- Paths from the page

std::optional<PathRefusal> check_page_path(std::string_view text, PathForm form) noexcept {
  if (text.empty()) return PathRefusal::Empty;
  // Tested before the form, so a relative text holding a NUL reports Nul even where an absolute
  // path was wanted.
  if (text.find('\0') != std::string_view::npos) return PathRefusal::Nul;
  if (form == PathForm::Absolute) {
    if (text.front() != '/') return PathRefusal::NotAbsolute;
    return std::nullopt;
  }
  if (text.front() == '/') return PathRefusal::NotRelative;
  // Walks the segments between slashes: "a/../b" gives "a", then ".." and is refused. Without a
  // further slash, `end` becomes the text's size and `start` passes it, which ends the loop. Empty
  // segments, as in "a//b" or "a/", are accepted.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    if (segment == "." || segment == "..") return PathRefusal::Escapes;
    start = end + 1;
  }
  return std::nullopt;
}

std::string_view path_refusal_text(PathRefusal refusal) noexcept {
  switch (refusal) {
    case PathRefusal::Empty: return "empty path";
    case PathRefusal::Nul: return "path contains a NUL character";
    case PathRefusal::NotAbsolute: return "path is not absolute";
    case PathRefusal::NotRelative: return "path is not relative";
    case PathRefusal::Escapes: return "path has a `.` or `..` segment";
  }
  return "empty path";
}

CommandError path_refusal_code(PathRefusal refusal) noexcept {
  switch (refusal) {
    case PathRefusal::Empty: return CommandError::PathEmpty;
    case PathRefusal::Nul: return CommandError::PathInvalidCharacter;
    case PathRefusal::NotAbsolute:
    case PathRefusal::NotRelative: return CommandError::PathNotRelative;
    case PathRefusal::Escapes: return CommandError::PathTraversal;
  }
  return CommandError::PathEmpty;
}

namespace detail {

namespace {
thread_local PathRefusalScope* current_scope = nullptr;
}

// Scopes nest on one thread: each remembers the one it covers and puts it back when destroyed, so
// they must end in reverse order of creation.
PathRefusalScope::PathRefusalScope() noexcept : outer_(current_scope) { current_scope = this; }
PathRefusalScope::~PathRefusalScope() { current_scope = outer_; }

void note_path_refusal(PathRefusal refusal) noexcept {
  // Only the innermost scope is written, and its first refusal stays when later paths are refused
  // too.
  if (current_scope != nullptr && !current_scope->refusal_) current_scope->refusal_ = refusal;
}

std::string page_path_type_message(const nlohmann::json& value, PathForm form) {
  return "invalid type: " + pjson::found_text(value) + ", expected " +
         (form == PathForm::Absolute ? "an absolute path" : "a relative path");
}

// The returned text is never empty, which the path reader relies on, since an empty message means
// success there.
std::string refused_page_path(PathRefusal refusal) {
  note_path_refusal(refusal);
  return "refused path: " + std::string(path_refusal_text(refusal));
}

}  // namespace detail

// ---- Answers

void Responder::reject(const nlohmann::json& value) { reject_text(pjson::value_to_text(value)); }

void Responder::reject_message(std::string_view message) { reject_text(pjson::to_text(std::string(message))); }

namespace codec {

// The rejection of a command: the error's code and its fields by name, in the sorted tree form.
nlohmann::json write_error(const CommandError& e) { return ipc::ipc_error_to_value(e); }

std::string write_error_text(const CommandError& e) { return pjson::value_to_text(write_error(e)); }

}  // namespace codec
}  // namespace studio
