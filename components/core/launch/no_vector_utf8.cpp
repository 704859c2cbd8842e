// The launcher slice has no vector UTF-8 check: it answers "not known" and `valid_utf8_prefix`
// walks the text itself, which gives the same answer for every text. A launcher reads one small
// file per start, where loading the vector library costs far more than the walk.
#include <simdjson.h>

namespace simdjson {

bool validate_utf8(const char* /*buf*/, size_t /*len*/) noexcept { return false; }

}  // namespace simdjson
