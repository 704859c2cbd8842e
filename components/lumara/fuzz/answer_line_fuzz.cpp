// The classification of a session answer line, and the fit test over whatever parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value.hpp"
#include "lumara/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t id = data[0] % 4;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto a = lumara::classify_answer_line(line, id);
  using K = lumara::AnswerLine::Kind;
  if (a.kind == K::Accepted || a.kind == K::Refused) {
    // Only an answer carrying exactly this request's id is taken.
    const auto v = pjson::parse_value(line);
    if (!v || !v->is_object() || !(*v)["id"].is_number_unsigned() || (*v)["id"].get<std::uint64_t>() != id)
      __builtin_trap();
  }
  if (a.kind == K::Refused && a.text.empty() && !line.empty()) {
    // An empty refusal text is only possible when the engine sent an empty "error".
    const auto v = pjson::parse_value(line);
    if (!v || !(*v)["error"].is_string()) __builtin_trap();
  }
  if (const auto v = pjson::parse_value(line)) {
    (void)lumara::text_fits_box(*v, line);
    (void)lumara::text_fits_box(*v, "");
  }
  return 0;
}
