#pragma once
// The families every Windows and Mac desktop has, which design files name and a Linux desktop does
// not ship: the face a style naming one of them is set in when the family itself is not installed.
// Where Debian has a face drawn to the same metrics (the Liberation, Carlito and Caladea families,
// the twins fontconfig's metric aliases pick), the text is set in it; otherwise in an installed
// face that covers the text's script.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "typeset_faces/desktop_faces.hpp"

namespace typeset {

struct DesktopFamily {
  std::string_view family;  // "Times New Roman"
  // Folded (lower case, no spaces) leading parts of its faces' names, longest first.
  std::span<const std::string_view> stems;
  // The PostScript names of its faces: regular_name for the regular face, else
  // prefix + "Bold" / "Italic" / "BoldItalic" / ... + suffix ("Arial-BoldMT").
  std::string_view regular_name, prefix, suffix;
  std::string_view twin;  // the metric-compatible family on Debian; empty when there is none
  // Installed families tried in order for Latin text and for text in the Arabic script.
  std::span<const std::string_view> latin, arabic;
  int min_weight = 0;  // a face heavier than its name says (Impact)
  int width = 100;     // the width of the stand-in wanted
};

// The family of exactly that name (ASCII case and spaces do not count).
const DesktopFamily* desktop_family(std::string_view family);

// The PostScript name the family's face of that weight and slant has on the desktops that ship it.
std::string desktop_face_name(const DesktopFamily& family, int weight, bool italic);

// Whether the text has a letter of the Arabic script (Persian text).
bool has_arabic_script(std::string_view utf8);

}  // namespace typeset
