#pragma once
// The font library's fontconfig configuration and the Pango font map and contexts over it.

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <map>
#include <optional>
#include <string>

#include "typeset/fonts.hpp"

namespace typeset {

struct FontLibrary::Impl {
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
  // One context per paragraph direction: a context's base direction is shared by its layouts.
  PangoContext* ltr = nullptr;
  PangoContext* rtl = nullptr;
  // Names already looked up (found or not), dropped when a folder is added.
  mutable std::map<std::string, std::optional<FontFace>, std::less<>> found;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();
};

// The Pango description that selects the face.
PangoFontDescription* describe_face(const FontFace& face);

}  // namespace typeset
