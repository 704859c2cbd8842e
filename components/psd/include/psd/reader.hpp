#pragma once
// Reading a layered file: the structure first (cheap: no pixel is decoded), then the channels of
// any layer or of the composite on demand.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "psd/document.hpp"
#include "psd/error.hpp"
#include "psd/source.hpp"

namespace psd {

// Every limit is checked before the memory it guards is taken.
struct Limits {
  std::uint64_t max_pixels = 400'000'000;  // canvas, a layer, a mask
  std::uint32_t max_side = 300'000;        // PSB's own bound (PSD: 30,000)
  std::uint32_t max_layers = 20'000;
  unsigned max_group_depth = 100;
  DescriptorLimits descriptor;
  // False: the layer and mask section is passed over, its layer count's sign alone read (which
  // tells whether the composite has a transparency), for a file drawn from its composite alone.
  bool layers = true;
};

// Reads the structure of a file held in memory. Version 1 or 2 is taken from the header, never
// from a file name.
//
// Every tagged block is kept as stored (Layer::blocks, Document::global_blocks) and written back
// unchanged unless the model owns it and the layer changed. What the reader does not read into the
// model is named in Document::warnings, in these forms:
//   block 'KEY' kept as stored, not read (N places)        one line per key, layers and global, for
//                                                          keys known not to change the picture
//   block 'vstk' not read (N places): the vector stroke is not drawn
//   block 'KEY' not read (N places): what it changes in the picture is not drawn   every other key
//   layer "NAME" (id N): block 'artb' not read (REASON): what it changes in the picture is not drawn   ('abdd' too)
//   layer "NAME" (id N): block 'KEY' not read (REASON); kept as stored
//   layer "NAME" (id N): block 'lfx2' not read (REASON); its effects are not drawn   ('lfxs', 'lmfx' too)
//   layer "NAME" (id N): the text engine data could not be read (REASON); styles and fonts are unknown, kept as stored
//   layer "NAME" (id N): block 'KEY' has numbers out of range, drawn within range: KIND 'FIELD', ...
//   layer "NAME" (id N): the adjustment has numbers out of range, drawn within range: KIND 'FIELD', ...
//   group "NAME" has no end marker; read as an empty group
//   a group end marker has no group header; its layers are read one level up
//   the file holds no stored composite
// Their phrases, and whether each leaves something out of the picture, are psd/phrases.hpp's.
// A structure that points past its block, or breaks a limit, is an Error, not a warning. A
// descriptor's number that is not a number or lies outside its field's range (psd/numbers.hpp) is
// a warning: the value drawn is the field's default or the stored one brought within range.
//
// A mapped source is read in place: only the pages the structure lies on are touched, and a file
// cut short while it is read gives Source::changed_error(). The same holds for the decoders below
// and for the writer, which read the document's source again.
core::Result<Document, Error> read_document(SourcePtr source, const Limits& limits = {});
core::Result<Document, Error> read_document(std::shared_ptr<const std::string> bytes, const Limits& limits = {});
core::Result<Document, Error> read_document(std::string bytes, const Limits& limits = {});
// The file mapped (Source::of_path) and read.
core::Result<Document, Error> read_document_file(const std::string& path, const Limits& limits = {});

// Decoded samples of one channel: rows of `width` samples, `depth / 8` bytes each (16-bit
// samples big-endian, as stored).
struct Plane {
  std::int16_t id = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> samples;
};

struct Planes {
  Rect rect;            // where the colour channels sit on the canvas
  std::uint16_t depth = 8;
  std::vector<Plane> channels;  // in stored order; masks have their own size
  const Plane* find(std::int16_t id) const noexcept;
};

// Decodes one channel of a layer (raw, RLE, ZIP; ZIP with prediction at 8, 16 and 32 bits).
core::Result<Plane, Error> decode_channel(const Document& doc, const Layer& layer, const ChannelInfo& ch,
                                          const Limits& limits = {});
core::Result<Planes, Error> decode_layer(const Document& doc, const Layer& layer, const Limits& limits = {});
// The rows of one channel of a layer, decoded one at a time from a chosen row down, each as
// decode_channel gives it, so that a reader that shrinks or copies a layer never holds the whole
// channel. Raw and RLE channels start at any row at little cost; a ZIP channel is inflated from
// its top, the rows above the first one read and dropped. The document (its source) must outlive
// the reader.
class ChannelRows {
 public:
  static core::Result<ChannelRows, Error> open(const Document& doc, const Layer& layer, const ChannelInfo& ch,
                                               std::uint32_t first = 0, const Limits& limits = {});
  ChannelRows(ChannelRows&&) noexcept;
  ChannelRows& operator=(ChannelRows&&) noexcept;
  ~ChannelRows();

  std::uint32_t width() const noexcept;
  std::uint32_t height() const noexcept;
  std::size_t row_bytes() const noexcept;
  // The next row, row_bytes() bytes, into `out`; past the last row it fails.
  core::Result<void, Error> next(std::uint8_t* out);

  // Whether a channel so compressed starts at any row without decoding the rows above it.
  static bool starts_anywhere(Compression c) noexcept { return c == Compression::Raw || c == Compression::Rle; }

 private:
  struct State;
  explicit ChannelRows(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The stored composite, one plane per file channel.
core::Result<Planes, Error> decode_composite(const Document& doc, const Limits& limits = {});

// Whether the colours of a composite that has a transparency channel are matted with white: design
// programs store each colour blended over white by its transparency (a pixel of transparency a keeps
// no colour below white's share, 1 - a), other writers the colours as they are. Matted colours are
// told by that floor: no partly transparent pixel of `colours` (planes of `pixels` samples of
// `bytes` bytes, 1 or 2, big-endian) lies below it (by more than a level's rounding), where colours
// as they are fall below it at their first dark edge. Pixels quite transparent or quite opaque say
// nothing (writers leave the colours of the quite transparent ones as they were).
bool matted_with_white(std::span<const std::uint8_t* const> colours, const std::uint8_t* alpha, std::size_t pixels,
                       unsigned bytes) noexcept;

// PackBits: decodes packets from `src` until `want` bytes are written to `dst` or the input ends.
// The count written, or -1 when a packet runs past the input.
std::ptrdiff_t unpack_bits(const unsigned char* src, std::size_t n, unsigned char* dst, std::size_t want) noexcept;
// Appends the PackBits form of `row` to `out`.
void pack_bits(std::string_view row, std::string& out);

}  // namespace psd
