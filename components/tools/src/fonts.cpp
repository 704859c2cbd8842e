/*
 * Checks whether the manifest's fonts are present and registered in a fonts folder, installs them
 * there, and copies bundled fonts below the tools folder. A file on disk is recognised by its
 * SHA-256 digest, while its registration is an entry in one JSON document that maps a value name
 * to a path. Installing picks a target name, fills a temporary file beside it, hands that to
 * verify_and_place and then registers the target. The family lookups compare names reduced to a
 * key, so spacing, hyphens and letter case do not matter there.
 */
#include "tools/fonts.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "json/engine.hpp"

namespace tools {
namespace {

namespace fs = std::filesystem;
using core::unexpected;
using Registrations = std::map<std::string, std::string>;

// Registrations are read, changed and written whole: one writer at a time in this process, so
// installs of two fonts at once keep both.
std::mutex g_registry_mutex;

// A document that does not open or does not parse reads as no registrations, which is also the
// state before the first install.
Registrations read_registrations(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  auto read = pjson::from_text<Registrations>(text.str());
  return read ? std::move(read).value() : Registrations{};
}

// Whether the registration names the file: the same path component by component, so repeated
// separators and "." parts are alike while letter case counts.
bool same_path(const std::string& registered, const fs::path& file) {
  // The comparison is textual: neither path has to exist and links are not resolved.
  // "/f/x/../a.ttf" equals "/f/a.ttf".
  return fs::path(registered).lexically_normal() == file.lexically_normal();
}

}  // namespace

FileFontRegistry::FileFontRegistry(fs::path fonts_folder) : file_(std::move(fonts_folder) / kFontRegistryFile) {}

// Takes no lock. register_path swaps the document in by a rename, so a reader opens either the old
// or the new one whole.
std::optional<std::string> FileFontRegistry::registered_path(std::string_view name) {
  Registrations r = read_registrations(file_);
  auto it = r.find(std::string(name));
  if (it == r.end()) return std::nullopt;
  return it->second;
}

core::Result<void, std::error_code> FileFontRegistry::register_path(std::string_view name, const fs::path& path) {
  std::lock_guard lock(g_registry_mutex);
  Registrations r = read_registrations(file_);
  r[std::string(name)] = path.string();
  // The temporary file sits in the registry's own folder, so the rename stays within one file
  // system. That folder must already exist; install_font creates it first.
  const fs::path temp = temporary_in(file_.parent_path());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << pjson::to_text(r) << '\n';
    out.close();
    // Tested after close, because buffered bytes may fail only when flushed. A failed open also
    // ends here, since the stream stays in its failed state.
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return unexpected(std::make_error_code(std::errc::io_error));
    }
  }
  std::error_code ec;
  fs::rename(temp, file_, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return unexpected(ec);
  }
  return {};
}

std::string_view font_status_name(FontStatus s) noexcept {
  switch (s) {
    case FontStatus::ready: return "ready";
    case FontStatus::missing: return "missing";
    case FontStatus::other: return "other";
    case FontStatus::corrupt: return "corrupt";
  }
  return "missing";
}

// Drops white space, hyphens and underscores, then lower-cases the rest: "Open Sans", "open-sans"
// and "OPEN_SANS" all become "opensans". A name made only of separators gives an empty key, which
// callers must not treat as a match.
std::string family_key(std::string_view family) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < family.size()) {
    const std::size_t at = pos;
    const char32_t c = core::next_scalar(family, pos);
    if (core::is_white_space(c) || c == U'-' || c == U'_') continue;
    kept.append(family.substr(at, pos - at));
  }
  return core::lower_full(kept);
}

bool font_matches_family(const Font& font, std::string_view family) {
  const std::string key = family_key(family);
  if (key.empty()) return false;
  for (const std::string& f : font.families)
    if (family_key(f) == key) return true;
  for (const FontFile& file : font.files)
    if (family_key(file.postscript_name) == key) return true;
  return false;
}

// The first match in manifest order wins, so the order of the fonts matters if two of them share a
// family name.
const Font* font_for_family(const std::vector<Font>& fonts, std::string_view family) {
  for (const Font& f : fonts)
    if (font_matches_family(f, family)) return &f;
  return nullptr;
}

// Tries the PostScript name as written first, ignoring ASCII case, so "Montserrat-Bold" picks that
// very face. Only then are keys compared with "Regular" left out. The result can be null even for
// a font that font_matches_family accepts, because the font's families list is not consulted here.
const FontFile* font_file_for_family(const Font& font, std::string_view family) {
  for (const FontFile& file : font.files)
    if (core::ascii_iequals(file.postscript_name, family)) return &file;
  // A family shipped as one file per style (Montserrat's eighteen) names its Regular face.
  const std::string key = family_key(family);
  // Splits the name at hyphens and leaves out parts that are exactly "Regular":
  // "Montserrat-Regular" gives "montserrat", while "Montserrat-Italic" gives "montserratitalic"
  // and so does not answer to the bare family.
  const auto without_regular = [](std::string_view name) {
    std::string kept;
    while (!name.empty()) {
      const auto hyphen = name.find('-');
      const std::string_view part = name.substr(0, hyphen);
      if (!core::ascii_iequals(part, "Regular")) kept.append(part);
      name = hyphen == std::string_view::npos ? std::string_view{} : name.substr(hyphen + 1);
    }
    return family_key(kept);
  };
  // A file named just "Regular" reduces to an empty key, so without this test an empty family name
  // would select it.
  if (!key.empty())
    for (const FontFile& file : font.files)
      if (without_regular(file.postscript_name) == key) return &file;
  return nullptr;
}

// Splits at the last dot: "A.b.ttf" becomes "A.b-PelmoraStudio.ttf". An empty or non-UTF-8 stem or
// extension is replaced, so ".ttf" becomes "font-PelmoraStudio.ttf". font_state and install_font
// both derive the name here and must agree on it.
std::string studio_font_file_name(std::string_view file) {
  const auto dot = file.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1);
  if (stem.empty() || !core::is_valid_utf8(stem)) stem = "font";
  if (ext.empty() || !core::is_valid_utf8(ext)) ext = "ttf";
  return std::string(stem) + "-PelmoraStudio." + std::string(ext);
}

// The registry key. Installing writes under it and font_state looks it up, so a change in its form
// makes existing registrations unfindable.
std::string font_value_name(const FontFile& file) {
  return std::string(core::trim_white_space(file.full_name)) + " (TrueType)";
}

// A cheap test of kind, not of content: at least 1024 bytes and a known four-byte start. The
// digest decides whether it is the expected file.
bool is_font_file(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  std::ifstream in(p, std::ios::binary);
  char head[4];
  if (!in || !in.read(head, 4)) return false;
  if (ec || size < 1024) return false;
  const std::string_view h(head, 4);
  // The length 4 is given because the literal starts with a zero byte, at which a plain conversion
  // would stop.
  return h == std::string_view("\x00\x01\x00\x00", 4) || h == "OTTO" || h == "true" || h == "ttcf";
}

bool file_matches_sha256(const fs::path& p, std::string_view sha256) {
  if (!is_file(p)) return false;
  auto digest = sha256_file(p);
  return digest && *digest == sha256;
}

// Ready needs each file verified and registered under the path found. Corrupt returns at once, and
// other outranks missing: if file one is verified but unregistered, file two is a different real
// font and file three is absent, the status goes missing, other, and stays other.
FontStatus font_state(const Font& font, const fs::path& fonts_folder, FontRegistry& registry) {
  FontStatus status = FontStatus::ready;
  auto not_in_order = [&] {
    if (status != FontStatus::other) status = FontStatus::missing;
  };
  for (const FontFile& file : font.files) {
    const fs::path plain = fonts_folder / file.file;
    const fs::path studio = fonts_folder / studio_font_file_name(file.file);
    std::optional<fs::path> taken;
    if (file_matches_sha256(plain, file.sha256)) taken = plain;
    else if (file_matches_sha256(studio, file.sha256)) taken = studio;
    if (taken) {
      const auto registered = registry.registered_path(font_value_name(file));
      if (!registered || !same_path(*registered, *taken)) not_in_order();
      continue;
    }
    // Reached when neither name holds the expected bytes. Only the plain name is judged further; a
    // damaged file under the studio name counts as absent.
    if (is_file(plain)) {
      if (!is_font_file(plain)) return FontStatus::corrupt;
      status = FontStatus::other;
    } else {
      not_in_order();
    }
  }
  return status;
}

// Gives nothing for a downloaded font. The file found is not verified here; the copies made from
// it go through verify_and_place.
std::optional<fs::path> font_file_source(const Font& font, const FontFile& file, const std::vector<fs::path>& resource_dirs) {
  const auto* bundled = std::get_if<Bundled>(&font.install);
  if (bundled == nullptr) return std::nullopt;
  for (const fs::path& dir : resource_dirs)
    if (fs::path p = dir / bundled->resource / file.file; is_file(p)) return p;
  return std::nullopt;
}

std::vector<FontState> list_font_states(const std::vector<Font>& fonts, const fs::path& fonts_folder,
                                        const std::vector<fs::path>& resource_dirs, FontRegistry& registry) {
  std::vector<FontState> out;
  for (const Font& f : fonts) {
    FontState s{f.id, f.family, f.purpose_fa, f.licence, font_state(f, fonts_folder, registry), false};
    // Ready and other keep installable false. A download counts as installable without touching
    // the network, while a bundled font needs a source for each file: one absent out of eighteen
    // makes it false.
    if (s.state == FontStatus::missing || s.state == FontStatus::corrupt) {
      s.installable = std::holds_alternative<Download>(f.install);
      if (!s.installable) {
        s.installable = true;
        for (const FontFile& file : f.files)
          if (!font_file_source(f, file, resource_dirs)) {
            s.installable = false;
            break;
          }
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Works file by file and stops at the first failure, leaving earlier files placed and registered.
// A repeated call finds those in place and copies only the rest.
core::Result<void, ToolError> install_font(const Font& font, const fs::path& fonts_folder,
                                           const std::vector<fs::path>& resource_dirs, FontRegistry& registry) {
  std::error_code ec;
  if (fs::create_directories(fonts_folder, ec); ec) return unexpected(ToolError::io);
  for (const FontFile& file : font.files) {
    const fs::path plain = fonts_folder / file.file;
    const fs::path studio = fonts_folder / studio_font_file_name(file.file);
    fs::path target = plain;
    // Keeps a different real font from being overwritten: if "A.ttf" is one, the target becomes
    // "A-PelmoraStudio.ttf". If "A.ttf" is a 200-byte fragment, it fails is_font_file and is
    // replaced under its own name.
    if (file_matches_sha256(studio, file.sha256)) target = studio;
    else if (is_file(plain) && !file_matches_sha256(plain, file.sha256) && is_font_file(plain)) target = studio;

    const bool in_place = file_matches_sha256(target, file.sha256) && fs::file_size(target, ec) == file.bytes && !ec;
    if (!in_place) {
      const fs::path temp = temporary_in(fonts_folder);
      auto drop = [&](ToolError e) -> core::Result<void, ToolError> {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return unexpected(e);
      };
      if (const auto* d = std::get_if<Download>(&font.install)) {
        // Trailing slashes go, so that "x//" and "A.ttf" join as "x/A.ttf".
        std::string url = d->url;
        while (url.ends_with('/')) url.pop_back();
        if (auto got = download_file(url + "/" + file.file, temp, file.bytes); !got) return drop(got.error());
      } else {
        auto source = font_file_source(font, file, resource_dirs);
        // Returns without drop, since the temporary file has not been made yet.
        if (!source) return unexpected(ToolError::no_source);
        if (fs::copy_file(*source, temp, fs::copy_options::overwrite_existing, ec); ec) return drop(ToolError::io);
      }
      if (auto placed = verify_and_place(temp, target, file.bytes, file.sha256); !placed) return placed;
    }
    // Comes last, so a registration is written only for a verified file. It also runs for files
    // already in place, which restores a lost entry without copying.
    if (auto reg = registry.register_path(font_value_name(file), target); !reg) return unexpected(ToolError::io);
  }
  return {};
}

// Places bundled fonts without registering them. Files whose digest already matches are skipped,
// so a repeated call copies nothing.
core::Result<void, ToolError> place_shipped_fonts(const std::vector<Font>& fonts, const ToolPaths& paths) {
  std::error_code ec;
  for (const Font& font : fonts) {
    const auto* bundled = std::get_if<Bundled>(&font.install);
    if (bundled == nullptr) continue;
    // A font none of whose files the program's folders hold is not shipped with this program; one
    // they hold in part is shipped damaged, and its face missing would leave titles unset.
    const bool shipped = std::any_of(font.files.begin(), font.files.end(), [&](const FontFile& file) {
      return font_file_source(font, file, paths.resource_dirs).has_value();
    });
    if (!shipped) continue;
    // Only the last component of the resource is used: "fonts/vazir" lands in
    // <tools_root>/fonts/vazir.
    const fs::path folder = paths.tools_root / "fonts" / fs::path(bundled->resource).filename();
    for (const FontFile& file : font.files) {
      const fs::path target = folder / file.file;
      if (file_matches_sha256(target, file.sha256)) continue;
      auto source = font_file_source(font, file, paths.resource_dirs);
      if (!source) return unexpected(ToolError::no_source);
      if (fs::create_directories(folder, ec); ec) return unexpected(ToolError::io);
      const fs::path temp = temporary_in(folder);
      if (fs::copy_file(*source, temp, fs::copy_options::overwrite_existing, ec); ec) {
        fs::remove(temp, ec);
        return unexpected(ToolError::io);
      }
      if (auto placed = verify_and_place(temp, target, file.bytes, file.sha256); !placed) return placed;
    }
  }
  return {};
}

}  // namespace tools
