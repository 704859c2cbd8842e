#pragma once
// The documents of the fake photo engine: a PSD (or PSB) of an 8-bit RGB white canvas whose image
// resource 4000 holds the layer tree as JSON, made with the fixture writer of psd_writer.hpp. The
// fake engine reads them and writes them; tests make their fixtures the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// The image resource that holds the layer tree.
inline constexpr std::uint16_t kFakeTreeResource = 4000;

// A document of `width` × `height` whose resource 4000 holds `tree_json` (an object with a
// "layers" array in the form of the engine's inspection, members of the fake's own besides).
// `version` 1 writes a PSD, 2 a PSB.
std::string fake_psd(std::uint32_t width, std::uint32_t height, std::string_view tree_json, int version = 1);

struct FakePsd {
  int version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 0, height = 0;
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;
  std::string tree_json;  // the data of resource 4000; "" when there is none
};

// The header and the tree of a document, or none when the bytes are no PSD or PSB.
std::optional<FakePsd> read_fake_psd(std::string_view bytes);

}  // namespace testing_support
