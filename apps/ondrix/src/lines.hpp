#pragma once
// The line loop of ondrix's standard streams: lines in, at most one reply per line out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ondrix {

enum class LoopError : std::uint8_t { Read, InvalidText, Write };

// Anything that turns a line into at most one reply text.
using LineHandler = std::optional<std::string> (*)(void* context, std::string_view line);

// Reads lines from `in_fd` and writes each reply, with a line feed, to `out_fd` in one write.
// Lines that hold only white space are skipped; a line that is not UTF-8 ends the loop.
core::Result<void, LoopError> serve_lines(int in_fd, int out_fd, LineHandler handler, void* context);

// True for a text made only of Unicode white space (or empty), as valid UTF-8.
bool is_blank_line(std::string_view line) noexcept;

}  // namespace ondrix
