#pragma once
// What ICU says of a code point above ASCII that a found string shows as `\u{…}`: control, format,
// surrogate, private-use, unassigned, line, paragraph and space separators, and Grapheme_Extend.
// The generator of the engine's table and the test that holds the table to ICU share it.

#include <unicode/uchar.h>

namespace pjson::tools {

inline bool icu_escaped(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

}  // namespace pjson::tools
