#pragma once
// The one error of the photo engine driver. Its message is its text form; its code is what the
// callers send to the front end (a carried path error reports its own code).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/safe_path.hpp"

namespace lumara {

struct EngineError {
  enum class Kind : std::uint8_t {
    Missing,          // no engine found, or its version output unreadable
    VersionMismatch,  // `text` the version found, `required` the one required
    Start,            // `text` the reason
    Timeout,
    Crashed,
    Protocol,     // `text` the detail
    Rejected,     // `text` the reason
    FontMissing,  // `text` the font family
    OutputFormat,
    Path,  // `path`
    Io,    // `text` the system error's text
    // `text` the engine's refusal of work that this machine kept it from doing (a library that
    // cannot be loaded, text libraries that cannot start, memory, its own folders): no verdict on
    // the file, which goes through once the machine is mended.
    Unavailable,
  };

  Kind kind = Kind::Io;
  std::string text;
  std::string required;
  core::PathError path;

  static EngineError missing() { return {Kind::Missing, {}, {}, {}}; }
  static EngineError version_mismatch(std::string found, std::string required) {
    return {Kind::VersionMismatch, std::move(found), std::move(required), {}};
  }
  static EngineError start(std::string reason) { return {Kind::Start, std::move(reason), {}, {}}; }
  static EngineError timeout() { return {Kind::Timeout, {}, {}, {}}; }
  static EngineError crashed() { return {Kind::Crashed, {}, {}, {}}; }
  static EngineError protocol(std::string detail) { return {Kind::Protocol, std::move(detail), {}, {}}; }
  static EngineError rejected(std::string reason) { return {Kind::Rejected, std::move(reason), {}, {}}; }
  static EngineError font_missing(std::string family) { return {Kind::FontMissing, std::move(family), {}, {}}; }
  static EngineError output_format() { return {Kind::OutputFormat, {}, {}, {}}; }
  static EngineError from_path(core::PathError e) { return {Kind::Path, {}, {}, std::move(e)}; }
  static EngineError io(std::string text) { return {Kind::Io, std::move(text), {}, {}}; }
  static EngineError unavailable(std::string text) { return {Kind::Unavailable, std::move(text), {}, {}}; }
  // The engine's refusal in its own words, by whose it is (refusal_cause): the machine's is
  // Unavailable, a write the file system failed Io, any other (the file's, the request's) Rejected.
  static EngineError refused(std::string text);

  // "engine.missing", ..., "template.font_missing", ..., the path error's own code, "engine.io",
  // "engine.unavailable".
  std::string_view code() const noexcept;
  // "Lumara 0.9.0 is installed but 0.8.2 is required", "file error: ...", ...
  std::string message() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

template <class T>
using EngineResult = core::Result<T, EngineError>;

// ---- whose a refusal is ----
//
// The engine refuses work in sentences. Most are about the file or the request (a file that is no
// layered document, a layer that is not there, a document over the engine's limits): the same
// file is refused the same way on any machine. The rest say that this machine kept the engine from
// its work, in the phrases below, wherever the door's own words put them (at the start of the
// sentence or of a clause after ": ", a refusal's or a warning's: "\"a.psd\" cannot be opened: the
// picture libraries cannot be loaded: libz.so.1 has no function inflate", "layer \"Title\": it
// cannot be set (typeset.unavailable: the fonts cannot be read: ...)").
enum class RefusalCause : std::uint8_t {
  File,           // none of the phrases: the file's, or the request's
  Library,        // a library that cannot be loaded, named after the phrase
  TextLibraries,  // the text libraries cannot start their thread, or stopped under it
  Fonts,          // the font library could not start (its configuration, the fonts' folders)
  Memory,         // an allocation failed
  Folders,        // the engine's own folders cannot be opened
  Write,          // a file the engine writes could not be written (a full disk)
};

struct RefusalPhrase {
  std::string_view phrase;
  RefusalCause cause;
};
// The machine's phrases, in the order they are looked for: the first found gives the cause.
inline constexpr RefusalPhrase kMachinePhrases[] = {
    {"the picture libraries cannot be loaded: ", RefusalCause::Library},
    {"the font library cannot be loaded: ", RefusalCause::Library},
    {"the text libraries stopped", RefusalCause::TextLibraries},
    {"the text libraries' thread cannot be started", RefusalCause::TextLibraries},
    {"the fonts cannot be read: ", RefusalCause::Fonts},
    {"out of memory", RefusalCause::Memory},
    {"the working folder cannot be read: ", RefusalCause::Folders},
    {"the read root cannot be opened: ", RefusalCause::Folders},
    {"the write root cannot be opened: ", RefusalCause::Folders},
};
// A write the file system failed: the file's name in quotes, then this, then the system's reason.
inline constexpr std::string_view kFailedWrite = "\" could not be written: ";

// Whose the engine's words are: a refusal's, or the reason a warning gives.
RefusalCause refusal_cause(std::string_view words) noexcept;
// "file", "library", "text_libraries", "fonts", "memory", "folders", "write".
std::string_view refusal_cause_key(RefusalCause cause) noexcept;
// The words from the machine's phrase on, to the end of their clause (a ")" that closes them);
// empty where they hold none.
std::string_view machine_words(std::string_view words) noexcept;

// The libraries the engine loads as it needs them, each by the name programs link it by. A
// refusal's library is told by its place here from 1 (0: none of these), which callers may keep
// and send: the list only grows at its end.
inline constexpr std::string_view kEngineLibraries[] = {
    "libz.so.1",        "libdeflate.so.0",     "libpng16.so.16",      "libjpeg.so.62",        "libwebp.so.7",
    "libwebpdemux.so.2", "liblcms2.so.2",      "libvips.so.42",       "libfreetype.so.6",     "libfontconfig.so.1",
    "libglib-2.0.so.0", "libgobject-2.0.so.0", "libharfbuzz.so.0",    "libcairo.so.2",        "libpango-1.0.so.0",
    "libpangoft2-1.0.so.0", "libpangocairo-1.0.so.0"};
// The library the words name after their Library phrase, as they name it; none for another cause.
std::optional<std::string_view> refused_library(std::string_view words) noexcept;
// Its place in kEngineLibraries from 1; 0 for a library not there, or none.
std::uint32_t engine_library_number(std::string_view library) noexcept;
// The name at that place; none for 0 or past the list.
std::optional<std::string_view> engine_library_name(std::uint32_t number) noexcept;

}  // namespace lumara
