#pragma once
// Character-level helpers of the brand book model. Texts may come from anywhere (a caption a model
// wrote, a book built in code), so every walk goes through `Scalars`, which reads ill-formed UTF-8
// lossily instead of past the end.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace brand::detail {

// A view of `text` that is valid UTF-8: the text itself, or its lossy copy.
class Scalars {
 public:
  explicit Scalars(std::string_view text) {
    if (core::is_valid_utf8(text)) {
      view_ = text;
    } else {
      copy_ = core::utf8_lossy(text);
      view_ = copy_;
    }
  }
  Scalars(const Scalars&) = delete;
  Scalars& operator=(const Scalars&) = delete;

  std::string_view view() const { return view_; }

  // Calls f(c, start, end) for each scalar, with its byte range in view().
  template <class F>
  void each(F&& f) const {
    std::size_t pos = 0;
    while (pos < view_.size()) {
      const std::size_t start = pos;
      const char32_t c = core::next_scalar(view_, pos);
      f(c, start, pos);
    }
  }

 private:
  std::string copy_;
  std::string_view view_;
};

// Emoji as the text checks count them: U+2600..U+27BF, U+2B50 and U+1F000..U+1FAFF.
constexpr bool is_emoji(char32_t c) noexcept {
  return (c >= 0x2600 && c <= 0x27BF) || c == 0x2B50 || (c >= 0x1F000 && c <= 0x1FAFF);
}

inline constexpr char32_t kZeroWidthNonJoiner = 0x200C;

}  // namespace brand::detail
