// Fuzzes the readers of cloud answers: the session answer, the error body's code and the value tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "answers.hpp"
#include "pelmora/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool session = pelmora::read_session(body).has_value();
  const auto code = pelmora::problem_code(body);
  if (code) {
    (void)pelmora::kind_for_status(409, *code);
    (void)pelmora::failed_answer_line(409, code, "/api/session");
  }
  // Whatever reads as a record is also one well-formed JSON value.
  const bool value = pelmora::read_json_value(body).has_value();
  if ((session || code) && !value) std::abort();
  return 0;
}
