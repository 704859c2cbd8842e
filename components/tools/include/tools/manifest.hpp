#pragma once
// The tools manifest: the outside programs the studio checks for and installs, and the fonts it
// ships. The document is read strictly (no unknown, repeated or missing member) and then checked
// against the acceptance rules; any failure rejects the whole text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/describe.hpp"

namespace tools {

// The install source: a path under the program's resource folders, or an https address.
struct Bundled {
  std::string resource;
  friend bool operator==(const Bundled&, const Bundled&) = default;
};
struct Download {
  std::string url;
  friend bool operator==(const Download&, const Download&) = default;
};
using Install = std::variant<Bundled, Download>;

struct Tool {
  std::string id;
  std::string name;
  std::string purpose_fa;
  std::string version;
  std::string exe;
  std::string version_output;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::string licence;
  std::vector<std::string> known_paths;
  std::optional<Install> install;
  friend bool operator==(const Tool&, const Tool&) = default;
};

struct FontFile {
  std::string file;
  std::string full_name;
  std::string postscript_name;
  std::string sha256;
  std::uint64_t bytes = 0;
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

struct Font {
  std::string id;
  std::string family;
  std::string purpose_fa;
  std::vector<std::string> families;
  std::string licence;
  Install install;
  std::vector<FontFile> files;
  friend bool operator==(const Font&, const Font&) = default;
};

struct Manifest {
  std::string schema;
  std::vector<Tool> tools;
  std::vector<Font> fonts;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

inline constexpr std::string_view kManifestSchema = "pelmora.tools-manifest/1";
inline constexpr std::uint64_t kMaxToolBytes = 536870912;
inline constexpr std::uint64_t kMaxFontFileBytes = 33554432;

// The manifest when the text reads and meets every acceptance rule; nothing otherwise.
std::optional<Manifest> parse_tools_manifest(std::string_view text);

// The compiled-in manifest, parsed anew on every call. A build whose document does not parse stops.
Manifest load_tools_manifest();

}  // namespace tools

template <>
struct pjson::Describe<tools::Bundled> {
  using R = tools::Bundled;
  static constexpr auto desc = pjson::record<R>("Bundled", pjson::Unknown::Deny, pjson::fld<&R::resource>("resource"));
};
template <>
struct pjson::Describe<tools::Download> {
  using R = tools::Download;
  static constexpr auto desc = pjson::record<R>("Download", pjson::Unknown::Deny, pjson::fld<&R::url>("url"));
};
template <>
struct pjson::DescribeVariant<tools::Install> {
  static constexpr auto desc = pjson::variants<tools::Install>(
      "Install", pjson::internally("kind"), pjson::alt<tools::Bundled>("bundled"), pjson::alt<tools::Download>("download"));
};
template <>
struct pjson::Describe<tools::Tool> {
  using R = tools::Tool;
  static constexpr auto desc = pjson::record<R>(
      "Tool", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::purpose_fa>("purpose_fa"), pjson::fld<&R::version>("version"), pjson::fld<&R::exe>("exe"),
      pjson::fld<&R::version_output>("version_output"), pjson::fld<&R::sha256>("sha256"), pjson::fld<&R::bytes>("bytes"),
      pjson::fld<&R::licence>("licence"), pjson::fld<&R::known_paths>("known_paths", pjson::defaulted),
      pjson::fld<&R::install>("install", pjson::optional_default));
};
template <>
struct pjson::Describe<tools::FontFile> {
  using R = tools::FontFile;
  static constexpr auto desc = pjson::record<R>(
      "FontFile", pjson::Unknown::Deny, pjson::fld<&R::file>("file"), pjson::fld<&R::full_name>("full_name"),
      pjson::fld<&R::postscript_name>("postscript_name"), pjson::fld<&R::sha256>("sha256"), pjson::fld<&R::bytes>("bytes"));
};
template <>
struct pjson::Describe<tools::Font> {
  using R = tools::Font;
  static constexpr auto desc = pjson::record<R>(
      "Font", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::family>("family"),
      pjson::fld<&R::purpose_fa>("purpose_fa"), pjson::fld<&R::families>("families"), pjson::fld<&R::licence>("licence"),
      pjson::fld<&R::install>("install"), pjson::fld<&R::files>("files"));
};
template <>
struct pjson::Describe<tools::Manifest> {
  using R = tools::Manifest;
  static constexpr auto desc =
      pjson::record<R>("Manifest", pjson::Unknown::Deny, pjson::fld<&R::schema>("schema"), pjson::fld<&R::tools>("tools"),
                       pjson::fld<&R::fonts>("fonts", pjson::defaulted));
};
