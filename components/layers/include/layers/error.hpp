#pragma once
// The one error of the drawing: a scene it cannot draw, a picture it cannot encode, a file it
// cannot write.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace layers {

struct LayersError {
  enum class Kind : std::uint8_t { InvalidScene, Encode, Io };
  Kind kind = Kind::InvalidScene;
  std::string detail;

  // "layers.invalid_scene", "layers.encode", "layers.io".
  std::string_view code() const noexcept;
  std::string message() const;
  friend bool operator==(const LayersError&, const LayersError&) = default;
};

template <class T>
using LayersResult = core::Result<T, LayersError>;

}  // namespace layers
