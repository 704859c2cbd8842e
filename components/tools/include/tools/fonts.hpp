#pragma once
// The manifest's fonts for the current user: whether each is present and registered, installing
// its files into the user's fonts folder (fontconfig finds new files there by itself), and finding
// the font that provides a family a template asks for.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"
#include "tools/manifest.hpp"
#include "tools/tools.hpp"

namespace tools {

// Where each installed font file is recorded, by its value name ("<full name> (TrueType)").
class FontRegistry {
 public:
  virtual ~FontRegistry() = default;
  virtual std::optional<std::string> registered_path(std::string_view name) = 0;
  virtual core::Result<void, std::error_code> register_path(std::string_view name, const std::filesystem::path& path) = 0;
};

// The studio's registry: a JSON file beside the fonts ("pelmora-fonts.json" in the fonts folder),
// a map from value name to path, rewritten whole through a temporary file. A file that is absent
// or does not read counts as empty.
class FileFontRegistry final : public FontRegistry {
 public:
  explicit FileFontRegistry(std::filesystem::path fonts_folder);
  std::optional<std::string> registered_path(std::string_view name) override;
  core::Result<void, std::error_code> register_path(std::string_view name, const std::filesystem::path& path) override;
  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  std::filesystem::path file_;
};
inline constexpr std::string_view kFontRegistryFile = "pelmora-fonts.json";

enum class FontStatus : std::uint8_t { ready, missing, other, corrupt };
std::string_view font_status_name(FontStatus s) noexcept;

struct FontState {
  std::string id;
  std::string family;
  std::string purpose_fa;
  std::string licence;
  FontStatus state = FontStatus::missing;
  bool installable = false;
};

// The family with white space, "-" and "_" removed and the rest in Unicode lower case.
std::string family_key(std::string_view family);
bool font_matches_family(const Font& font, std::string_view family);
const Font* font_for_family(const std::vector<Font>& fonts, std::string_view family);
// The file of the font that stands for the family: the first whose PostScript name is the family
// (ASCII letters without regard to case); else the family's Regular face, the first file whose
// PostScript name without its "Regular" part has the family's key ("Montserrat-Regular" for
// "Montserrat", "Vazir-Regular-FD" for "Vazir FD", "Montserrat-Black" for "Montserrat Black").
// None when no file stands for it: a named instance of a font shipped as one file
// ("Vazirmatn-Bold" of the one variable Vazirmatn file) has no file of its own.
const FontFile* font_file_for_family(const Font& font, std::string_view family);

// "<stem>-PelmoraStudio.<ext>": the name a file takes when another font holds its plain name.
std::string studio_font_file_name(std::string_view file);
// "<full name, trimmed> (TrueType)".
std::string font_value_name(const FontFile& file);

bool is_font_file(const std::filesystem::path& p);
bool file_matches_sha256(const std::filesystem::path& p, std::string_view sha256);

FontStatus font_state(const Font& font, const std::filesystem::path& fonts_folder, FontRegistry& registry);
std::vector<FontState> list_font_states(const std::vector<Font>& fonts, const std::filesystem::path& fonts_folder,
                                        const std::vector<std::filesystem::path>& resource_dirs, FontRegistry& registry);
std::optional<std::filesystem::path> font_file_source(const Font& font, const FontFile& file,
                                                      const std::vector<std::filesystem::path>& resource_dirs);
core::Result<void, ToolError> install_font(const Font& font, const std::filesystem::path& fonts_folder,
                                           const std::vector<std::filesystem::path>& resource_dirs, FontRegistry& registry);

// The shipped fonts' files beside the workspace's own tools (<tools root>/fonts/<id>/), where the
// photo engine copied there finds them as it does beside the program: each bundled font whose files
// the resource folders hold, copied and checked like a tool; a file already in place is kept. A font
// the folders hold none of is passed over (not shipped with this program); `no_source` when they
// hold some of its files but not all, `io` when a folder or copy cannot be made, `hash_mismatch`
// for a shipped file that is not the manifest's.
core::Result<void, ToolError> place_shipped_fonts(const std::vector<Font>& fonts, const ToolPaths& paths);

}  // namespace tools
