#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"
#include "lines.hpp"

// The line loop on two file descriptors; nothing here knows what a line means.

namespace ondrix {

namespace {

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

bool is_blank_line(std::string_view line) noexcept { return core::trim_white_space(line).empty(); }

core::Result<void, LoopError> serve_lines(int in_fd, int out_fd, LineHandler handler, void* context) {
  // Lines are cut out of a buffer that each read appends to; a line longer than the buffer grows
  // it, by the string's own amortised growth, so a long line costs time in proportion to its length
  // (no limit of our own: a line that cannot be held is a read failure).
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<char> chunk(kChunk);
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
        ssize_t n;
        do n = ::read(in_fd, chunk.data(), chunk.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) return core::unexpected(LoopError::Read);
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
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
