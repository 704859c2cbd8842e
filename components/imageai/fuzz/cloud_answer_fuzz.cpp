// The body of a cloud picture service's answer: reading it may not crash, and a picture it yields
// is never larger than the base64 text it came from allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imageai/cloud_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto found = imageai::picture_in_answer(text);
  if (found.kind == imageai::PictureInAnswer::Kind::Bytes && found.value.size() > size) std::abort();
  if (found.kind == imageai::PictureInAnswer::Kind::Link && !found.value.starts_with("https://")) std::abort();
  if (auto bytes = imageai::decode_base64(text); bytes && bytes->size() != size / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0))
    std::abort();
  return 0;
}
