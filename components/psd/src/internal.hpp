#pragma once
// What the reader's parts share: the layer record reader, the tagged blocks and the interpretation
// of the blocks that carry a layer's kind.

#include <map>
#include <string>
#include <vector>

#include "cursor.hpp"
#include "psd/document.hpp"
#include "psd/numbers.hpp"
#include "psd/reader.hpp"

namespace psd::detail {

// Blocks whose data is not copied out of the source (deep layer data, embedded files).
bool source_only_key(std::string_view key) noexcept;
// Keys whose length is 8 bytes in a PSB file.
bool long_length_key(std::string_view key) noexcept;

// Reads tagged blocks until fewer than a block header's bytes are left. False when a block runs
// past the range.
bool read_blocks(Cursor& c, bool psb, std::vector<TaggedBlock>& out);

// Collects, per block key, how many layers keep it as stored without reading it.
struct Unread {
  std::map<std::string, std::size_t> keys;
  void note(const std::string& key) { ++keys[key]; }
};

// Reads the blocks of a layer into its fields and kind. A block that fails to read is kept as
// bytes and named in `warnings`; only limits end the read of the document.
core::Result<void, Error> interpret_blocks(Layer& layer, const Document& doc, const Limits& limits, Unread& unread,
                                           std::vector<std::string>& warnings);

// A text block ('TySh') read into its model; a damaged engine data is reported in `engine_error`,
// the descriptor's numbers not taken as stored in `checks` when given, and style runs' colours given
// in a form not read (black stands in for them) in `unread_colours` when given.
core::Result<TextData, Error> read_text(std::string_view data, std::uint64_t at, const Limits& limits,
                                        std::string* engine_error, NumberChecks* checks = nullptr,
                                        std::vector<std::string>* unread_colours = nullptr);
core::Result<SmartObject, Error> read_smart(const TaggedBlock& b, const Limits& limits);
// The text and placement blocks written again from the model, or nullopt when they still hold it.
std::optional<std::string> regenerate_text(const TextData& t, const TaggedBlock& b);
std::optional<std::string> regenerate_smart(const SmartObject& so, const TaggedBlock& b);

// A shape's vector stroke ('vstk'); `ppi` turns points into pixels where the block does not say its
// resolution. A descriptor that cannot be read is Unsupported (kept as stored) but over a limit.
// The descriptor of a block that holds one after its version: one over a limit ends the
// document's read (TooLarge), one not well formed or cut short is Unsupported.
core::Result<Descriptor, Error> block_descriptor(const TaggedBlock& b, const Limits& limits);

core::Result<VectorStroke, Error> read_vector_stroke(const TaggedBlock& b, double ppi, const Limits& limits,
                                                     NumberChecks& n);

// The linked files of a global 'lnk2'/'lnkD'/'lnk3' block.
core::Result<void, Error> read_linked_files(const TaggedBlock& block, Document& doc, const Limits& limits);

// Writes one layer record (without its channel data) from the layer's fields; `channel_lengths`
// gives the stored length of each of its channels in order.
std::string write_record(const Layer& layer, bool psb, const std::vector<std::uint64_t>& channel_lengths,
                         const std::vector<std::int16_t>& channel_ids);
// The block data regenerated from the model for the keys it owns, or nullopt to keep the stored data.
std::optional<std::string> regenerate_block(const Layer& layer, const TaggedBlock& block);
void write_block(std::string& out, const TaggedBlock& block, std::string_view data, bool psb);

}  // namespace psd::detail
