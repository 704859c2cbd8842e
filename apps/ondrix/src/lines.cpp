#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "core/text.hpp"
#include "lines.hpp"

// The line loop on two file descriptors; nothing here knows what a line means.

namespace ondrix {

namespace {

// One code point at `i` (advanced past it); the text is valid UTF-8.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool is_blank_line(std::string_view line) noexcept {
  for (std::size_t i = 0; i < line.size();)
    if (!is_white_space(next_code_point(line, i))) return false;
  return true;
}

core::Result<void, LoopError> serve_lines(int in_fd, int out_fd, LineHandler handler, void* context) {
  // Lines are cut out of a buffer that takes as much as each read gives; a line longer than the
  // buffer grows it (no limit of our own: a line that cannot be held is a read failure).
  constexpr std::size_t kChunk = 64 * 1024;
  std::string buffer;
  std::string reply;
  std::size_t start = 0;      // the first byte of the next line
  std::size_t scan_from = 0;  // bytes before this hold no line feed
  bool at_end = false;
  try {
    for (;;) {
      const std::size_t found = buffer.find('\n', scan_from);
      std::string_view line;
      if (found != std::string::npos) {
        line = std::string_view(buffer).substr(start, found - start);
        start = scan_from = found + 1;
      } else if (at_end) {
        if (start == buffer.size()) return {};
        line = std::string_view(buffer).substr(start);  // the last line has no line feed
        start = scan_from = buffer.size();
      } else {
        if (start > 0) {
          buffer.erase(0, start);
          start = 0;
        }
        scan_from = buffer.size();
        const std::size_t old = buffer.size();
        const std::size_t room = std::max(kChunk, old);
        buffer.resize(old + room);
        ssize_t n;
        do n = ::read(in_fd, buffer.data() + old, room);
        while (n < 0 && errno == EINTR);
        buffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) return core::unexpected(LoopError::Read);
        at_end = n == 0;
        continue;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!core::is_valid_utf8(line)) return core::unexpected(LoopError::InvalidText);
      if (is_blank_line(line)) continue;
      auto answer = handler(context, line);
      if (!answer) continue;
      reply = std::move(*answer);
      reply.push_back('\n');
      if (!write_all(out_fd, reply.data(), reply.size())) return core::unexpected(LoopError::Write);
    }
  } catch (const std::bad_alloc&) {
    return core::unexpected(LoopError::Read);
  } catch (const std::length_error&) {
    return core::unexpected(LoopError::Read);
  }
}

}  // namespace ondrix
