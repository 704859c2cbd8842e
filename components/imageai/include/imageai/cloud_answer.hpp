#pragma once
// The body of a cloud picture service's 2xx answer: the picture as base64 in "data"[0]."b64_json",
// a link in "data"[0]."url", or why neither is there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imageai {

struct PictureInAnswer {
  enum class Kind : std::uint8_t {
    Bytes,      // `value` holds the decoded picture (not yet checked for size)
    BadBase64,  // "b64_json" is text that is not standard base64 with padding
    Link,       // `value` holds an "https://" link
    None,       // `value` holds the reason: "the answer is not JSON", "an error inside a success" or
                // "no picture in the answer"
  };
  Kind kind = Kind::None;
  std::string value;
};

PictureInAnswer picture_in_answer(std::string_view body);

// Standard base64 with padding; none for any other character, a length not a multiple of four or
// misplaced padding.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace imageai
