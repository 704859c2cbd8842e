/*
 * Reads the records of the home screen from JSON answers and tidies the names shown there. Choice
 * values fall back to a default when they can't be used, whereas whole records go through
 * read_answer and can return an error. Names are cleaned in stages: characters first, then
 * spacing, and for pet names the length.
 */
#include "pelmora/home_records.hpp"

#include "answer_result.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace pelmora {
namespace {

constexpr bool is_direction_mark(char32_t c) noexcept {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string scene_value(const nlohmann::json* value) {
  return pjson::from_answer_with<std::string>(rules::scene_value, value).value_or("daily");
}

// The match is exact. The fallback is returned without being checked against `allowed`, so the
// caller must pass a value it can handle.
std::string json_choice_or(const nlohmann::json* value, std::span<const std::string_view> allowed, std::string_view fallback) {
  const auto text = pjson::from_answer_with<std::string>(rules::text<24>, value);
  if (text)
    for (std::string_view a : allowed)
      if (a == *text) return *text;
  return std::string(fallback);
}

// Invalid UTF-8 is converted rather than refused, so the loop can decode any input. Other
// characters keep their original bytes.
std::string normalise_display_chars(std::string_view text) {
  const std::string valid = core::is_valid_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(valid, pos);
    // White space is tested before control characters, so one that is both becomes a space; the
    // other order would drop it and join the words on either side.
    if (core::is_white_space(c)) out.push_back(' ');
    else if (!core::is_control(c) && !is_direction_mark(c)) out.append(valid, start, pos - start);
  }
  return out;
}

std::string clean_display_name(std::string_view text) {
  // The words are views into this string, so it needs a name that outlives the loop.
  const std::string normal = normalise_display_chars(text);
  std::string out;
  for (std::string_view word : core::split_white_space(normal)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

void clean_pet_name(std::string& name) {
  // The cut to 24 characters comes after cleaning, so dropped marks and extra spaces don't use up
  // the limit.
  name = std::string(core::truncate_scalars(clean_display_name(name), 24));
}

ClientResult<TodayScene> read_today_scene(const nlohmann::json& answer) { return read_answer<TodayScene>(answer); }
ClientResult<SceneChoice> read_scene_choice(const nlohmann::json& answer) {
  return read_answer<SceneChoice>(answer);
}
ClientResult<PetSettings> read_pet_settings(const nlohmann::json& answer) {
  return read_answer<PetSettings>(answer);
}
ClientResult<SecretarySummary> read_secretary_summary(const nlohmann::json& answer) {
  return read_answer<SecretarySummary>(answer);
}

}  // namespace pelmora
