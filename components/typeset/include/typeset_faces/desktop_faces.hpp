#pragma once
// The faces of the families every Windows and Mac desktop has, as design files name them: what a
// name says of one, for the text setter (which sets such a face in a twin or stand-in) and for
// whoever needs to know whether a name is one of them. Pure: no font is read.

#include <optional>
#include <string>
#include <string_view>

namespace typeset {

// The family, weight and slant a name gives: a family ("Arial", "Segoe UI"), a family and a style
// ("Arial Bold Italic") or a PostScript name ("Arial-BoldMT", "TimesNewRomanPSMT", "Tahoma-Bold").
// Names that only begin like a family ("ArialNarrow-Bold", "Tahomax") are none of them.
struct DesktopFace {
  std::string_view family;  // "Times New Roman"
  int weight = 400;
  bool italic = false;
  bool named_style = false;  // the name gave a style, not only the family
  // The style follows the family after a hyphen, as PostScript names write it ("Arial-Bold"), not
  // run on ("ArialBold") or after a space ("Arial Bold").
  bool hyphenated = false;
};
std::optional<DesktopFace> desktop_face(std::string_view name);

// The weight and slant the style words that end a face's name give, whatever its family: the part
// after its last hyphen, space or underscore ("NowhereSans-BoldItalic", "Nowhere_Black"), or its
// last two or three such parts ("Nowhere Sans Light Italic", "Nowhere Semi Bold"). None when the
// name ends in no style word ("Vazir-Bold-FD", "NowhereSans") or is nothing else ("Bold").
struct FaceStyle {
  int weight = 400;
  bool italic = false;
  friend bool operator==(const FaceStyle&, const FaceStyle&) = default;
};
std::optional<FaceStyle> face_style(std::string_view name);

// A weight and slant in the style words faces are named with: "Bold Italic", "Light", "Regular",
// "Italic" (the nearest word for a weight between two).
std::string style_words(int weight, bool italic);

}  // namespace typeset
