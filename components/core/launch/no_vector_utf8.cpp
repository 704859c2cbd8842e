// No vector UTF-8 check, for the launcher slice and for a program that is started for every request
// (the photo engine): it answers "not known" and `valid_utf8_prefix` walks the text itself, which
// gives the same answer for every text. Such a program reads a few short texts per start, where
// loading the vector library costs far more than the walk.
#include <simdjson.h>

namespace simdjson {

bool validate_utf8(const char* /*buf*/, size_t /*len*/) noexcept { return false; }

}  // namespace simdjson
