#pragma once
// Deflate blocks the PNG writer makes or mends itself, beside the ones zlib and libdeflate write:
//  - blocks of literals and runs, coded with Huffman codes made for each block (`LiteralCoder`):
//    filtered photos whose detail is grain, where matching finds only chance repeats of three to
//    five bytes that cost more than the literals they replace, code smaller so, at a fraction of
//    any matcher's time;
//  - the end of a whole raw deflate stream found (`stream_end`), so that a stream libdeflate wrote
//    at once can be made to go on: its last block no longer the final one, then brought to a byte
//    boundary (`continue_stream`), as zlib's sync flush leaves its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace media::deflate {

// Room for compressed bytes, grown with realloc and never cleared: only the pages written are
// touched.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_), used_(other.used_) {
    other.data_ = nullptr;
    other.size_ = other.used_ = 0;
  }
  ~Buffer() { std::free(data_); }
  // At least `more` bytes of room after the used ones; false where memory is short.
  bool reserve(std::size_t more);
  void release();
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* end() { return data_ + used_; }
  std::size_t used() const { return used_; }
  std::size_t room() const { return size_ - used_; }
  void commit(std::size_t n) { used_ += n; }
  void resize(std::size_t used) { used_ = used; }
  // Gives back what is not used.
  void shrink();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, used_ = 0;
};

// Blocks of literals and runs (each a repeat of the byte before, at distance one, of at least
// kShortestRun bytes: shorter ones cost more than their literals where the bytes are grain), each
// block coded with its own Huffman codes. The bytes go in chunks of kBlockBytes, each cut in
// kParts: each span of parts that halves the chunk, again and again, goes as one block where its
// halves at their best cost no less. Every call starts a new set of blocks; a run never reaches
// before the bytes it is given (nor before a part of a chunk).
class LiteralCoder {
 public:
  static constexpr std::size_t kShortestRun = 8;
  // Two stored blocks' worth, so that noise (which goes as it is) fills its stored blocks.
  static constexpr std::size_t kBlockBytes = 2 * 65535;

  // The size in bits of the bytes coded as one chunk of `write`'s, the blocks' headers included
  // (what `write` makes of them, for up to kBlockBytes).
  std::uint64_t measure(const std::uint8_t* data, std::size_t size);
  // The bytes that the runs of the chunk last measured or written cover.
  std::size_t run_bytes() const;
  // The bytes appended to `out` in blocks, none of them final, and then an empty stored block that
  // ends the stream on a byte boundary. False where memory is short.
  bool write(const std::uint8_t* data, std::size_t size, Buffer& out);

 private:
  struct Run {
    std::uint32_t at, length;
  };
  struct Part {
    std::size_t at = 0, size = 0;
    std::uint32_t freq[286] = {};
    std::uint32_t runs = 0;
    std::vector<Run> found;
  };
  static constexpr std::size_t kParts = 16;
  void scan(const std::uint8_t* data, std::size_t size);
  std::uint64_t plan();
  std::uint64_t merge(std::size_t first, std::size_t last);
  std::uint64_t plan_chunk(const std::uint8_t* data, std::size_t size);
  std::uint64_t best_blocks(std::size_t first, std::size_t count, std::size_t node);

  std::uint32_t freq_[286] = {};
  std::uint32_t runs_ = 0;  // run tokens (each up to 258 bytes)
  std::vector<Run> found_;
  Part parts_[kParts];
  bool split_[2 * kParts] = {};  // by node of the halving's tree, of the chunk last planned
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // of parts, each a block
  std::uint8_t lit_len_[286] = {}, dist_len_[30] = {}, cl_len_[19] = {};
  std::uint16_t lit_code_[286] = {}, dist_code_[30] = {}, cl_code_[19] = {};
  int lits_ = 257, dists_ = 1, cls_ = 4;
  std::vector<std::uint16_t> lengths_;  // the code lengths' own symbols, each with its extra bits
};

// In a raw deflate stream, the bit at which its final block starts and the bit after that block's
// end; none where `size` bytes hold no whole stream. The bytes must be readable kReadPast past
// `size` (the reader takes words, and may read a header's bits past the end before it finds so).
inline constexpr std::size_t kReadPast = 32;
struct StreamEnd {
  std::size_t final_block = 0, end = 0;
};
std::optional<StreamEnd> stream_end(const std::uint8_t* data, std::size_t size);

// The whole raw deflate stream that ends `out` (it starts at `from`) made one that goes on: its
// final block marked as not final, and an empty stored block after it that ends on a byte
// boundary. False where it is no whole stream or memory is short.
bool continue_stream(Buffer& out, std::size_t from);

}  // namespace media::deflate
