#pragma once
// The one error of the record engine: a message text as the reader writes it, and for readers of
// JSON text the line and column where reading stopped.

#include <cstddef>
#include <string>
#include <utility>

namespace pjson {

class JsonError {
 public:
  JsonError() = default;
  explicit JsonError(std::string message) : message_(std::move(message)) {}
  JsonError(std::string message, std::size_t line, std::size_t column)
      : message_(std::move(message)), line_(line), column_(column), positioned_(true) {}

  // The message alone, as "missing field `id`".
  const std::string& message() const noexcept { return message_; }
  bool has_position() const noexcept { return positioned_; }
  // Line from 1; column in bytes from 1 (0 only for an empty text).
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

  // The full text: the message followed by " at line L column C" when the error has a position.
  std::string text() const {
    if (!positioned_) return message_;
    return message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
  }

  friend bool operator==(const JsonError&, const JsonError&) = default;

 private:
  std::string message_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
  bool positioned_ = false;
};

}  // namespace pjson
