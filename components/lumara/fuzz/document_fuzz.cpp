// The one-shot document reader and the layer walks over whatever it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lumara/layers.hpp"
#include "lumara/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = lumara::parse_document_info(text);
  if (!doc) return 0;
  for (const auto& e : lumara::flatten_layers(*doc)) {
    const auto path = lumara::find_layer_path(*doc, e.layer->id);
    if (!path || !lumara::layer_at(*doc, *path)) __builtin_trap();
  }
  // The session's path over the same text must not crash either.
  if (const auto value = pjson::parse_value(text)) (void)lumara::deserialize_document_info_from_value(*value);
  return 0;
}
