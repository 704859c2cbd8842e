/*
 * Finds the picture in a cloud service's JSON answer: inline base64 in the first entry of "data"
 * comes first, then an https link, otherwise a reason in words. The value of the result holds
 * bytes, a link or that reason, depending on its kind.
 */
#include "imageai/cloud_answer.hpp"

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "json/value.hpp"

namespace imageai {
namespace {

// Gives null for a non-object as well as for a missing name, so lookups need no type check first.
// The pointer is into v, which must stay alive.
const nlohmann::json* member(const nlohmann::json& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  static constexpr auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only as the last one or two characters of the whole text. "TWE=" has
      // one, so it yields the two bytes "Ma"; "TQ==" yields just "M".
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // a character after padding
      v[k] = table[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

PictureInAnswer picture_in_answer(std::string_view text) {
  auto body = pjson::parse_value(text);
  if (!body) return {PictureInAnswer::Kind::None, "the answer is not JSON"};
  const nlohmann::json* data = member(*body, "data");
  const nlohmann::json* entry = data != nullptr && data->is_array() && !data->empty() ? &data->front() : nullptr;
  if (const auto* b64 = entry != nullptr ? member(*entry, "b64_json") : nullptr; b64 != nullptr && b64->is_string()) {
    auto bytes = decode_base64(b64->get_ref<const std::string&>());
    // Broken base64 ends the search; a "url" in the same entry is not tried.
    if (!bytes) return {PictureInAnswer::Kind::BadBase64, {}};
    return {PictureInAnswer::Kind::Bytes, std::move(*bytes)};
  }
  // A link that isn't https is treated as no picture at all.
  if (const auto* url = entry != nullptr ? member(*entry, "url") : nullptr;
      url != nullptr && url->is_string() && url->get_ref<const std::string&>().starts_with("https://"))
    return {PictureInAnswer::Kind::Link, url->get<std::string>()};
  return {PictureInAnswer::Kind::None,
          member(*body, "error") != nullptr ? "an error inside a success" : "no picture in the answer"};
}

}  // namespace imageai
