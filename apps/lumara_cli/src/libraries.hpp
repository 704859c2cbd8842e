#pragma once
// The libraries the program loads when one of their functions is first called: where one cannot be
// mapped then (a process near its data or address-space limit), its stand-in ends the process. A
// request that will call them has them loaded here first, checked, and answers that failure.

#include <string>

#include "core/result.hpp"

namespace lumara_cli {

enum class Calls {
  Reading,  // a layered document's channels and colours: zlib and libdeflate, the colour library
  Writing,  // a PNG: zlib and libdeflate
  Placing,  // a PNG or JPEG picture: libpng, libjpeg
};

// Loads what `calls` needs (nothing where it is loaded already); where a library cannot be, the
// answer's sentence: "the picture libraries cannot be loaded: <library> cannot be loaded: <the
// loader's reason>", as media::load_decoder words it for the libraries it loads.
core::Result<void, std::string> load_libraries(Calls calls);

}  // namespace lumara_cli
