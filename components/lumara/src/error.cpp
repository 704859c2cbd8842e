/*
 * Turns engine failures into a code and a message, and sorts the engine's refusal texts by cause.
 * The sorting looks for the phrases of kMachinePhrases in table order, and refusal_cause,
 * machine_words and refused_library all stop at the first entry that fits, so they agree on which
 * phrase decides. EngineError::refused uses that cause to choose the kind of the error. The last
 * two functions translate between a library's name and its number in kEngineLibraries.
 */
#include "lumara/error.hpp"

#include <array>

namespace lumara {

namespace {
// Indexed by the number of a Kind, so the entries must stand in the enum's order. Path never reads
// its slot, because code() answers that kind from the path error.
constexpr std::array<std::string_view, 12> kCodes = {
    "engine.missing",  "engine.version_mismatch", "engine.start",          "engine.timeout",
    "engine.crashed",  "engine.protocol",         "engine.rejected",       "template.font_missing",
    "engine.output_format", "",                   "engine.io",             "engine.unavailable",
};

// Where `phrase` begins a clause of `words`: at its start, or right after ": " or "(". npos where
// it does not.
std::size_t clause_at(std::string_view words, std::string_view phrase) noexcept {
  for (std::size_t at = words.find(phrase); at != std::string_view::npos; at = words.find(phrase, at + 1)) {
    // The test of `at >= 2` keeps `at - 2` from wrapping below zero. In "a: b" the phrase "b" is
    // found at 3, and the two characters from 1 are ": ", so it counts.
    if (at == 0 || words[at - 1] == '(' || (at >= 2 && words.substr(at - 2, 2) == ": ")) return at;
  }
  return std::string_view::npos;
}
}  // namespace

std::string_view EngineError::code() const noexcept {
  if (kind == Kind::Path) return path.code();
  return kCodes[static_cast<std::size_t>(kind)];
}

std::string EngineError::message() const {
  switch (kind) {
    case Kind::Missing: return "Lumara was not found on this PC";
    case Kind::VersionMismatch: return "Lumara " + text + " is installed but " + required + " is required";
    case Kind::Start: return "Lumara could not be started: " + text;
    case Kind::Timeout: return "Lumara did not answer in time";
    case Kind::Crashed: return "Lumara stopped unexpectedly";
    case Kind::Protocol: return "unexpected answer from Lumara: " + text;
    case Kind::Rejected: return "Lumara refused the request: " + text;
    case Kind::FontMissing: return "font `" + text + "` is not installed, so the text was not drawn";
    case Kind::OutputFormat: return "the engine writes PNG only; use a .png path";
    case Kind::Path: return path.message();
    case Kind::Io: return "file error: " + text;
    case Kind::Unavailable: return "Lumara could not do its work on this machine: " + text;
  }
  return {};
}

EngineError EngineError::refused(std::string text) {
  switch (refusal_cause(text)) {
    // A refusal without a known phrase is blamed on the request; the machine causes below share
    // the Unavailable kind, which session_request reports to the machine faults.
    case RefusalCause::File: return rejected(std::move(text));
    case RefusalCause::Write: return io(std::move(text));
    case RefusalCause::Library:
    case RefusalCause::TextLibraries:
    case RefusalCause::Fonts:
    case RefusalCause::Memory:
    case RefusalCause::Folders: break;
  }
  return unavailable(std::move(text));
}

RefusalCause refusal_cause(std::string_view words) noexcept {
  // Machine phrases are tried before the failed write, so a text that holds both gets the machine
  // cause.
  for (const RefusalPhrase& p : kMachinePhrases)
    if (clause_at(words, p.phrase) != std::string_view::npos) return p.cause;
  // Unlike the phrases above, this one counts anywhere in the text, not only where a clause
  // begins.
  if (words.find(kFailedWrite) != std::string_view::npos) return RefusalCause::Write;
  return RefusalCause::File;
}

std::string_view refusal_cause_key(RefusalCause cause) noexcept {
  switch (cause) {
    case RefusalCause::File: return "file";
    case RefusalCause::Library: return "library";
    case RefusalCause::TextLibraries: return "text_libraries";
    case RefusalCause::Fonts: return "fonts";
    case RefusalCause::Memory: return "memory";
    case RefusalCause::Folders: return "folders";
    case RefusalCause::Write: return "write";
  }
  return "file";
}

std::string_view machine_words(std::string_view words) noexcept {
  for (const RefusalPhrase& p : kMachinePhrases) {
    const std::size_t at = clause_at(words, p.phrase);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = words.substr(at);
    // Without a ')' find gives npos and the whole rest is kept. The result is a view into `words`
    // and lives no longer than its text.
    return rest.substr(0, rest.find(')'));
  }
  return {};
}

std::optional<std::string_view> refused_library(std::string_view words) noexcept {
  for (const RefusalPhrase& p : kMachinePhrases) {
    const std::size_t at = clause_at(words, p.phrase);
    if (at == std::string_view::npos) continue;
    // The first phrase that fits settles the matter, even if a Library phrase further down the
    // table would fit too.
    if (p.cause != RefusalCause::Library) return std::nullopt;
    std::string_view rest = words.substr(at + p.phrase.size());
    // The name must follow the phrase directly and runs to the first space, colon, semicolon or
    // ')'. If one of these comes first, the name is empty and none is returned.
    rest = rest.substr(0, rest.find_first_of(" :;)"));
    if (rest.empty()) return std::nullopt;
    return rest;
  }
  return std::nullopt;
}

std::uint32_t engine_library_number(std::string_view library) noexcept {
  // Numbers are the index plus one, which leaves 0 free to mean an unknown library.
  for (std::size_t i = 0; i < std::size(kEngineLibraries); ++i)
    if (kEngineLibraries[i] == library) return static_cast<std::uint32_t>(i + 1);
  return 0;
}

std::optional<std::string_view> engine_library_name(std::uint32_t number) noexcept {
  // Zero is turned away first, since `number - 1` would wrap around.
  if (number == 0 || number > std::size(kEngineLibraries)) return std::nullopt;
  return kEngineLibraries[number - 1];
}

}  // namespace lumara
