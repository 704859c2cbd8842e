#pragma once
// The picture libraries a program links to be loaded when one of their functions is first called
// (the engine does): a library that cannot be loaded then, or lacks a function called of it, ends
// the process there. Loaded here first with every function the caller calls of it looked up, the
// same failure is an error of what needed the library, and the process goes on.

#include <span>

#include "media/error.hpp"

namespace media {

// A library by the name programs are linked to it by, and the functions a caller calls of it.
struct LibraryCalls {
  const char* name;
  std::span<const char* const> functions;
};

// Loads `library` as a program that loads it on first call does (bound at once, into the
// program's scope, with the libraries it needs) and looks each of its functions up. Decode where
// it cannot be: "the picture libraries cannot be loaded: <name> cannot be loaded: <the loader's
// reason>" (no such file, a file that is not a library, a library it needs that cannot be), or
// "the picture libraries cannot be loaded: <name> has no function <function>". Nothing is kept:
// the caller keeps the answer.
MediaResult<void> load_library(const LibraryCalls& library);

// Whether `error` is load_library's, as a decoding or an encoding that needed the library answers.
bool library_not_loaded(const MediaError& error) noexcept;

}  // namespace media
