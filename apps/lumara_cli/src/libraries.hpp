#pragma once
// The libraries the program loads when one of their functions is first called: where one cannot be
// loaded then (missing, a file of its name that is not a library, one without a function called
// of it, a process near its data or address-space limit), its stand-in ends the process. A request
// that will call them has them loaded here first, every function called of them looked up, and
// answers that failure. The pictures' own libraries (the decoders, the codec library, the PNG
// writer's) are media's to load, as each picture is decoded or written.

#include <span>
#include <string>

#include "core/result.hpp"
#include "media/libraries.hpp"
#include "psd/document.hpp"

namespace lumara_cli {

// What reading `doc` calls of them: zlib where it is to be `drawn` and stores a channel or its
// composite compressed (ZIP) or embeds a layered document,
// and the colour library where the drawing converts its colours (a document not in RGB, one that
// keeps a profile of its own, or one embedding a layered document, whose own colours may be
// converted). Where one cannot be loaded, the answer's sentence, as media::load_library words it:
// "the picture libraries cannot be loaded: <library> cannot be loaded: <the loader's reason>" or
// "... <library> has no function <function>". Each library is loaded once; the answer is kept.
core::Result<void, std::string> load_reading_libraries(const psd::Document& doc, bool drawn);

// The libraries load_reading_libraries loads, each with every function the layered file's reader
// and the drawing call of it.
std::span<const media::LibraryCalls> reading_library_calls();

// Why the picture at `path` was not decoded: the sentence of a library it needs that cannot be
// loaded, as above, or "\"<path>\" is not a picture: <the decoder's error>".
std::string not_decoded(const std::string& path, const media::MediaError& error);

}  // namespace lumara_cli
