// The layered-file reader, the channel decoders and the writer over whatever the reader accepts:
// an unchanged document must come back byte for byte, and a rewritten record must read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "psd/adjustments.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  psd::Limits limits;
  limits.max_pixels = 1U << 20;
  limits.max_layers = 2000;
  auto doc = psd::read_document(bytes, limits);
  if (!doc) return 0;
  std::size_t decoded = 0;
  const auto decode = [&](const auto& self, const std::vector<psd::Layer>& layers) -> void {
    for (const auto& l : layers) {
      if (decoded++ < 64) (void)psd::decode_layer(*doc, l, limits);
      (void)psd::read_adjustment(l, limits.descriptor);
      (void)psd::read_gradient_fill(l, limits.descriptor);
      (void)psd::read_pattern_fill(l, limits.descriptor);
      (void)psd::read_blending_ranges(l.blending_ranges);
      self(self, l.children);
    }
  };
  decode(decode, doc->layers);
  (void)psd::decode_composite(*doc, limits);
  (void)psd::read_patterns(*doc, 1U << 20);
  const auto same = psd::write_document(*doc);
  if (!same || *same != *bytes) __builtin_trap();
  if (!doc->layers.empty()) {
    doc->layers.front().modified = true;
    doc->layers.front().name += "x";
    if (const auto out = psd::write_document(*doc)) {
      const auto again = psd::read_document(*out, limits);
      if (!again || again->layers.empty() || again->layers.front().name != doc->layers.front().name) __builtin_trap();
    }
  }
  return 0;
}
