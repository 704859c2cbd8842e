#pragma once
// The reference pictures this process knows to be good, shared by the reference check and the
// reference encoder.

#include <cstdint>
#include <string>

namespace tmpl {

// Notes that the PNG bytes of digest `sha256` decode, within the reference limits, to a picture of
// `width` × `height`: `check_reference_file` then takes that size instead of decoding them.
void remember_good_reference(std::string sha256, std::uint64_t width, std::uint64_t height);

}  // namespace tmpl
