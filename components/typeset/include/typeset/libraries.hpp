#pragma once
// The libraries the text setter calls, each by the name programs link it by, with every function
// it calls of it. A program that loads them when one of their functions is first called (the
// engine does) ends there where one cannot be loaded or lacks a function called of it: the text
// setter loads each first, in this order (each after those it needs), and looks every function up,
// so that such a library is the error of what needed it and the process goes on.

#include <span>

namespace typeset {

struct TextLibraryCalls {
  const char* name;
  std::span<const char* const> functions;
  bool setting;  // false: the font library and what it needs, loaded to find fonts; true: the
                 // libraries that shape, lay out and draw text, loaded only to set one
};

std::span<const TextLibraryCalls> text_library_calls() noexcept;

}  // namespace typeset
