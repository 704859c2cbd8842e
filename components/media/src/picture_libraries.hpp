#pragma once
// The libraries media calls, each with every function it calls of it, loaded and looked up before
// any of them is called (media/libraries.hpp): the PNG and JPEG decoders, libwebp and its demuxer,
// zlib and libdeflate (the PNG writer, the stored-PNG reader), the colour library and the codec
// library (whose own tree, from its loaders' libraries to GLib, loads and binds with it).

#include <cstdint>
#include <initializer_list>

#include "media/libraries.hpp"

namespace media::detail {

enum class Library : std::uint8_t { Png, Jpeg, Webp, WebpDemux, Deflate, Zlib, Colour, Codec };
inline constexpr Library kLibraries[] = {Library::Png,     Library::Jpeg, Library::Webp,   Library::WebpDemux,
                                         Library::Deflate, Library::Zlib, Library::Colour, Library::Codec};

// Its name and the functions media calls of it (for those a header inlines, the ones they call).
const LibraryCalls& calls_of(Library library) noexcept;

// load_library of each in turn, each loaded once in the process and its answer kept: the first
// that cannot be loaded answers.
MediaResult<void> loaded(std::initializer_list<Library> libraries);

}  // namespace media::detail
