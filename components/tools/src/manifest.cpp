/*
 * Turns manifest text into a Manifest or rejects it whole. The text must be UTF-8, read strictly
 * as JSON and carry the expected schema, after which each tool and font passes its own check and
 * ids are tested for repeats. The rules matter beyond this code, because ids and file names become
 * parts of paths when tools and fonts are installed.
 */
#include "tools/manifest.hpp"

#include <cstdlib>
#include <set>

#include "core/log.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "manifest_text.hpp"

namespace tools {
namespace {

// The id becomes a folder name below the tools folder, so separators and dots are refused.
bool valid_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// 64 hexadecimal digits of either case: the reader's rule. Installs compare the lower-case digest
// they compute, so a digest written in capitals never matches a file.
bool valid_digest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool has_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// A bundled resource must stay relative. ".." is refused anywhere, so "a..b" fails as well as
// "a/../b".
bool valid_install(const Install& install) {
  if (const auto* b = std::get_if<Bundled>(&install))
    return !b->resource.empty() && b->resource.find("..") == std::string::npos && b->resource[0] != '/' &&
           b->resource[0] != '\\';
  return std::get<Download>(install).url.starts_with("https://");
}

bool ends_in_ttf(std::string_view file) {
  // Without this test the subtraction below would wrap for short names.
  if (file.size() < 4) return false;
  std::string tail(file.substr(file.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".ttf";
}

// An absent install is accepted: such a tool can be found on the system but not installed.
bool valid_tool(const Tool& t) {
  return valid_id(t.id) && !t.exe.empty() && !has_any(t.exe, "/:\\") && valid_digest(t.sha256) && t.bytes >= 1 &&
         t.bytes <= kMaxToolBytes && !t.licence.empty() && (!t.install || valid_install(*t.install));
}

bool valid_font_file(const FontFile& f) {
  return !f.file.empty() && !has_any(f.file, "/:\\") && f.file.find("..") == std::string::npos && ends_in_ttf(f.file) &&
         !core::trim_white_space(f.full_name).empty() && !core::trim_white_space(f.postscript_name).empty() &&
         valid_digest(f.sha256) && f.bytes >= 1 && f.bytes <= kMaxFontFileBytes;
}

// An empty file list is refused, since font_state starts from ready and would report such a font
// as ready.
bool valid_font(const Font& f) {
  if (!valid_id(f.id) || f.family.empty() || f.families.empty() || f.licence.empty() || f.files.empty()) return false;
  if (!valid_install(f.install)) return false;
  for (const FontFile& file : f.files)
    if (!valid_font_file(file)) return false;
  return true;
}

}  // namespace

std::optional<Manifest> parse_tools_manifest(std::string_view text) {
  if (!core::is_valid_utf8(text)) return std::nullopt;
  auto read = pjson::from_text<Manifest>(text, pjson::Mode::Bytes);
  if (!read) return std::nullopt;
  const Manifest& m = *read;
  if (m.schema != kManifestSchema) return std::nullopt;
  // The set holds views into the strings of the parsed manifest, so that must not be moved or
  // changed while ids are being compared.
  std::set<std::string_view> ids;
  for (const Tool& t : m.tools)
    if (!ids.insert(t.id).second || !valid_tool(t)) return std::nullopt;
  // Uniqueness holds within each list: a tool and a font may share an id.
  ids.clear();
  for (const Font& f : m.fonts)
    if (!ids.insert(f.id).second || !valid_font(f)) return std::nullopt;
  return std::move(read).value();
}

Manifest load_tools_manifest() {
  auto m = parse_tools_manifest(kToolsManifestText);
  if (!m) {
    core::log::error("tools", "tools/manifest.json is valid (checked by a test)");
    std::abort();
  }
  return std::move(*m);
}

}  // namespace tools
