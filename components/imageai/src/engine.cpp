#include "imageai/engine.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"

namespace imageai {
namespace {

// ASCII letters lower-cased; other bytes (the Persian words have no case) unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

constexpr std::array<std::string_view, 8> kBannedPromptWords = {
    "logo", "watermark", "caption", "text that says", "with the text", "لوگو", "نوشته", "واترمارک"};

}  // namespace

std::string imageai_sha256_hex(std::string_view bytes) { return core::sha256_hex(bytes); }

ImageAiResult<void> check_image_prompt(std::string_view prompt) {
  const auto invalid = core::unexpected(ImageAiError::of(ImageAiError::Kind::InvalidPrompt));
  if (!core::is_valid_utf8(prompt)) return invalid;
  const std::string_view trimmed = core::trim_white_space(prompt);
  if (trimmed.empty() || core::scalar_count(prompt) > kMaxPromptChars) return invalid;
  if (mentions_lettering(prompt)) return invalid;
  return {};
}

bool mentions_lettering(std::string_view prompt) {
  const std::string lower = ascii_lower(prompt);
  for (std::string_view word : kBannedPromptWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

ImageAiResult<void> check_engine_picture(const ImageEngine& engine, std::string_view picture,
                                         const std::optional<PhotoConsent>& consent) {
  if (picture.empty() || picture.size() > kMaxEnginePictureBytes)
    return core::unexpected(ImageAiError::of(ImageAiError::Kind::InvalidImage));
  if (!engine.is_remote()) return {};
  if (!consent || consent->engine != engine.name() || consent->sha256 != imageai_sha256_hex(picture))
    return core::unexpected(ImageAiError::of(ImageAiError::Kind::ConsentRequired));
  return {};
}

std::optional<PhotoConsent> consent_for(const ImageEngine& engine, std::string_view picture) {
  if (!engine.is_remote()) return std::nullopt;
  return PhotoConsent{engine.name(), imageai_sha256_hex(picture)};
}

}  // namespace imageai
