#pragma once
// The fonts text is set in: the system's fonts and the studio's own folders (the fonts it ships and
// installs), found through one fontconfig configuration that belongs to the library.
//
// A style's font is named by PostScript name, family, full name or family and style. Every named
// instance of a variable font answers to these names as a face of its own. A name that matches no
// installed face is missing, with one exception: the families of other desktops that design files
// name (Arial, Tahoma, Times New Roman, ...) are set in their metric twin where Debian ships one,
// else in an installed face that covers the text's script, and the choice says so. Only characters
// the face has no glyph for are drawn from another installed face.
//
// A FontLibrary, and every layout set with it, is used from one thread at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "typeset/error.hpp"

namespace typeset {

// One installed face.
struct FontFace {
  std::string family;           // the family name the face was found under
  std::string postscript_name;  // empty when the face has none
  std::string style;            // "Regular", "Bold Italic", ...
  std::string full_name;
  std::filesystem::path file;
  int index = 0;  // the face's index in its file (with a named instance of a variable font)
  int weight = 400;  // 100 (thin) to 900 (black), the OpenType scale
  bool italic = false;
  int width = 100;  // 50 (ultra-condensed) to 200 (ultra-expanded), 100 normal
  // A named instance's axis positions ("wght=700"), set when the face is drawn; empty otherwise.
  std::string variations;

  friend bool operator==(const FontFace&, const FontFace&) = default;
};

struct FontOptions {
  // The fonts of the system's configuration (its folders, the user's fonts folder and its rules).
  bool system_fonts = true;
  // Further folders whose fonts are added (searched below them); a folder that does not exist is
  // passed over, as the user's fonts folder before anything was installed there.
  std::vector<std::filesystem::path> folders;
  // The configuration becomes the process's default one, for a program in which this library is
  // fontconfig's only user: Pango's font map then starts on it instead of loading the system's
  // configuration a second time on a thread of its own and waiting for it.
  bool process_default = false;
};

class FontLibrary {
 public:
  static TypesetResult<FontLibrary> open(const FontOptions& options);

  FontLibrary(FontLibrary&&) noexcept;
  FontLibrary& operator=(FontLibrary&&) noexcept;
  ~FontLibrary();

  // The installed faces of the family, or else of the face whose PostScript name or else full name
  // (or family and style) is the given name (case and spaces do not matter), lightest first; empty
  // when none is installed.
  std::vector<FontFace> faces(std::string_view family) const;

  // The face a style naming `name` is set in: the face of that PostScript name, else the most
  // regular face of that family, else the face of that full name; none when it is not installed.
  std::optional<FontFace> find(std::string_view name) const;

  // The face a style naming `name` is set in, for a run of `text`: find()'s face, else for a family
  // of other desktops its twin or stand-in (its weight and slant kept), with a note that names the
  // face used ("Arial is set in Liberation Sans, same metrics"); none when nothing can set it.
  struct Choice {
    FontFace face;
    std::string note;  // empty when the face is the one named
  };
  std::optional<Choice> choose(std::string_view name, std::string_view text = {}) const;

  // The name a style gives to set `family` at about this weight and slant: the PostScript name (else
  // the full name) of the family's nearest installed face, or for a family of other desktops that
  // is not installed, the PostScript name of its face there ("Arial-BoldMT"). None when `family`
  // is no family.
  std::optional<std::string> face_name(std::string_view family, int weight, bool italic) const;

  // Adds the fonts of a folder after opening (a font the studio has just installed).
  TypesetResult<void> add_folder(const std::filesystem::path& folder);

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  explicit FontLibrary(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Loads the libraries that set and draw text where the program loads them when first called, not
// at its start, so that a thread of its own can pay for that while the program does other work.
// Safe from any thread; nothing more where they are loaded already. Unavailable names a library
// that cannot be loaded (no room left to map it): texts are then not set, and the process goes on.
TypesetResult<void> load_text_libraries();

}  // namespace typeset
