/*
 * Looks up files stored Brotli-compressed in a table and unpacks them on each request, and gathers
 * the policy hashes that apply to a page. A missing path and damaged data both give an empty
 * optional.
 */
#include "platform/packed_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace platform {

std::optional<std::string> brotli_decompress(std::string_view packed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  // A first guess that doubles when it is too small: 2000 packed bytes start with 8000, then
  // 16000. The floor of 4096 keeps the size above zero, which doubling needs.
  out.resize(std::max<std::size_t>(packed.size() * 4, 4096));
  std::size_t avail_in = packed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  std::size_t written = 0;
  for (;;) {
    // Worked out anew each round, because growing `out` may move its buffer; the input position
    // carries over.
    std::size_t avail_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or the stream ended early
  }
}

std::optional<std::string> PackedFileTable::get(std::string_view path) const {
  // The binary search needs `files_` sorted by path in this same byte order, or entries that exist
  // are missed.
  const auto it = std::lower_bound(files_.begin(), files_.end(), path,
                                   [](const PackedFile& f, std::string_view p) { return f.path < p; });
  if (it == files_.end() || it->path != path) return std::nullopt;
  return brotli_decompress(it->packed);
}

std::vector<PolicyHash> PackedFileTable::policy_hashes(std::string_view html_path) const {
  // The global hashes come first and are all that an unknown page gets; duplicates are kept.
  std::vector<PolicyHash> out(global_.begin(), global_.end());
  for (const auto& page : pages_) {
    if (page.page == html_path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace platform
