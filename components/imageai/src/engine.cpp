#include "imageai/engine.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "media/codec.hpp"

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

namespace {

core::Unexpected<ImageAiError> invalid(ImageAiError::Kind k) { return core::unexpected(ImageAiError::of(k)); }

bool picture_fits(std::string_view picture) { return !picture.empty() && picture.size() <= kMaxEnginePictureBytes; }
bool side_fits(std::uint32_t side) { return side >= kMinGenerateSide && side <= kMaxGenerateSide; }

}  // namespace

ImageAiResult<void> check_generate_request(const GenerateRequest& request) {
  if (auto ok = check_image_prompt(request.prompt); !ok) return ok;
  if (!side_fits(request.width) || !side_fits(request.height)) return invalid(ImageAiError::Kind::InvalidImage);
  return {};
}

ImageAiResult<void> check_edit_request(const EditRequest& request) {
  if (auto ok = check_image_prompt(request.prompt); !ok) return ok;
  const bool strength_fits = request.strength >= 0.05f && request.strength <= 1.0f;  // false for NaN
  const bool mask_fits = !request.mask || (!request.mask->empty() && media::picture_size(*request.mask).has_value());
  if (!picture_fits(request.image) || !side_fits(request.width) || !side_fits(request.height) || !strength_fits ||
      !mask_fits)
    return invalid(ImageAiError::Kind::InvalidImage);
  return {};
}

ImageAiResult<void> ImageEngine::check_consent(std::string_view picture, const std::optional<PhotoConsent>& consent) const {
  if (!is_remote()) return {};
  if (!consent || consent->engine != name() || consent->sha256 != imageai_sha256_hex(picture))
    return invalid(ImageAiError::Kind::ConsentRequired);
  return {};
}

ImageAiResult<std::string> ImageEngine::checked_cutout(std::string_view picture, const std::optional<PhotoConsent>& consent) {
  if (!picture_fits(picture)) return invalid(ImageAiError::Kind::InvalidImage);
  if (auto ok = check_consent(picture, consent); !ok) return core::unexpected(ok.error());
  return cut_out(apply_exif_orientation(picture), consent);
}

ImageAiResult<std::string> ImageEngine::checked_upscale(std::string_view picture, const std::optional<PhotoConsent>& consent) {
  if (!picture_fits(picture)) return invalid(ImageAiError::Kind::InvalidImage);
  if (auto ok = check_consent(picture, consent); !ok) return core::unexpected(ok.error());
  return upscale(apply_exif_orientation(picture));
}

ImageAiResult<std::string> ImageEngine::checked_generate(const GenerateRequest& request) {
  if (auto ok = check_generate_request(request); !ok) return core::unexpected(ok.error());
  return generate(request.prompt, request.seed, request.width, request.height);
}

ImageAiResult<std::string> ImageEngine::checked_edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) {
  if (auto ok = check_edit_request(request); !ok) return core::unexpected(ok.error());
  if (!request.by_reference)
    if (auto ok = check_consent(request.image, consent); !ok) return core::unexpected(ok.error());
  return edit(request, consent);
}

std::string apply_exif_orientation(std::string_view picture) {
  const auto orientation = media::picture_orientation(picture);
  if (!orientation || *orientation <= 1 || *orientation > 8) return std::string(picture);
  constexpr media::DecodeLimits kLimits{0, 0, 536870912};
  auto decoded = media::decode_picture_bytes(picture, kLimits);  // turned upright while decoding
  if (!decoded) return std::string(picture);
  media::MediaResult<std::string> encoded = decoded->image.has_alpha()
                                                ? media::encode_png(media::convert(std::move(decoded->image), 4))
                                                : media::encode_jpeg(media::convert(std::move(decoded->image), 3), 95);
  return encoded ? std::move(*encoded) : std::string(picture);
}

}  // namespace imageai
