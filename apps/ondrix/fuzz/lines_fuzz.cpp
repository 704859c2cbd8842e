// libFuzzer harness of the line loop: any bytes on the input pipe. Every line handed on is one
// valid UTF-8 line without its line feed and not blank (a second carriage return before the line
// feed stays in the line); the loop ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "lines.hpp"

namespace {

std::optional<std::string> check_line(void*, std::string_view line) {
  if (line.find('\n') != std::string_view::npos || !core::is_valid_utf8(line) ||
      ondrix::is_blank_line(line))
    std::abort();
  return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 60000) return 0;  // one pipe's worth, written before the loop reads
  int in[2];
  if (::pipe(in) != 0) return 0;
  if (size > 0 && ::write(in[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(in[1]);
  static const int null_out = ::open("/dev/null", O_WRONLY);
  (void)ondrix::serve_lines(in[0], null_out, check_line, nullptr);
  ::close(in[0]);
  return 0;
}
