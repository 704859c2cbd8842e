/*
 * Maps an error's kind to a fixed code, which message() puts before any detail.
 */
#include "layers/error.hpp"

namespace layers {

std::string_view LayersError::code() const noexcept {
  switch (kind) {
    case Kind::InvalidScene: return "layers.invalid_scene";
    case Kind::Encode: return "layers.encode";
    case Kind::Io: return "layers.io";
  }
  // Reached only when kind holds a value outside the cases above.
  return "layers.invalid_scene";
}

std::string LayersError::message() const {
  std::string m(code());
  if (!detail.empty()) m += ": " + detail;
  return m;
}

}  // namespace layers
