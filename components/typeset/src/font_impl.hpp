#pragma once
// The font library's fontconfig configuration and the Pango font map and contexts over it.

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "typeset/fonts.hpp"

namespace typeset {

struct FontLibrary::Impl {
  FcConfig* config = nullptr;
  // The Pango font map over the configuration and one context per paragraph direction (a
  // context's base direction is shared by its layouts), made when a text is first set: looking
  // fonts up needs fontconfig alone, not Pango and cairo. Null when Pango has no FreeType map.
  PangoContext* context(bool rtl) const;
  mutable PangoFontMap* map = nullptr;
  mutable PangoContext* ltr = nullptr;
  mutable PangoContext* rtl = nullptr;
  // Every scalable face the configuration holds, with the names it answers to (folded: ASCII lower
  // case, no spaces); made at the first look-up and after a folder is added.
  struct Indexed {
    FontFace face;
    std::vector<std::string> families;  // as the file gives them
    std::vector<std::string> family_keys;
    std::string postscript_key;
    std::vector<std::string> name_keys;  // full names, and each family with each style
  };
  mutable std::optional<std::vector<Indexed>> index;
  const std::vector<Indexed>& faces() const;
  // Names already looked up (found or not), dropped when a folder is added.
  mutable std::map<std::string, std::optional<FontFace>, std::less<>> found;
  // The faces chosen for names no installed face answers to, by name and whether the text is in
  // the Arabic script; dropped with `found`.
  mutable std::map<std::pair<std::string, bool>, std::optional<FontLibrary::Choice>> chosen;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();
};

// The Pango description that selects the face.
PangoFontDescription* describe_face(const FontFace& face);

}  // namespace typeset
