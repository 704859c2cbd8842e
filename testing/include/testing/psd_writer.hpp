#pragma once
// Layered-picture files (PSD and PSB) written byte by byte for tests: the 26-byte header, the three
// length-prefixed sections (colour mode data, image resources, layer and mask information) and the
// image data with raw or PackBits planes. The writer checks nothing, so tests can also make files
// that lie about themselves. A resource block can carry data of a test's own (the fake photo engine
// keeps its description of a document there), and `find_psd_resource` reads it back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct PsdFile {
  bool psb = false;               // version 2: an 8-byte layer section length and 4-byte row counts
  std::uint16_t channels = 3;     // the header's channel count (planes are written as given)
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t depth = 8;        // bits per sample
  std::uint16_t color_mode = 3;   // 1 grey, 3 RGB, 4 CMYK, 9 Lab, ...
  std::string color_mode_data;
  std::string resources;          // the image resource section: blocks of `psd_resource_block`
  std::string layer_info;         // the layer and mask section, written as it stands
  std::uint16_t compression = 0;  // 0 raw, 1 PackBits; any other code is written before raw planes
  // Row counts of 2 or 4 bytes; 0 takes the version's own (2 for PSD, 4 for PSB).
  int row_count_bytes = 0;
  // The channel data, one plane a channel: height rows of width × depth / 8 bytes, 16-bit samples
  // big-endian.
  std::vector<std::string> planes;
};

// The whole file.
std::string psd_bytes(const PsdFile& file);
// Writes the file to `path`, replacing it.
void write_psd(const std::filesystem::path& path, const PsdFile& file);

// One row compressed with PackBits: runs of 3 to 128 equal bytes as repeat packets, the rest as
// literal packets of at most 128 bytes.
std::string packbits_encode(std::string_view row);

// Interleaved samples (`channels` per pixel, `bytes_per_sample` each) split into planes.
std::vector<std::string> planes_from_interleaved(std::string_view samples, std::uint32_t width, std::uint32_t height,
                                                 unsigned channels, unsigned bytes_per_sample = 1);
// One plane of `width` × `height` samples all equal to `value` (16-bit samples big-endian).
std::string flat_plane(std::uint32_t width, std::uint32_t height, std::uint16_t value, unsigned bytes_per_sample = 1);

// One image resource block: "8BIM", the id, the name as a Pascal string padded to an even length,
// the data's 4-byte length and the data padded to an even length.
std::string psd_resource_block(std::uint16_t id, std::string_view data, std::string_view name = {});
// The data of the first resource block with `id` in a file's image resource section, or none when
// the file is too short or malformed to tell.
std::optional<std::string> find_psd_resource(std::string_view file, std::uint16_t id);

}  // namespace testing_support
