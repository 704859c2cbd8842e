/*
 * Checks requests before an image engine runs them, and turns pictures upright for it. The
 * checked_* methods wrap the engine's own cut_out, upscale, generate and edit: they test prompt,
 * sizes and consent, then pass the work on. Consent ties a remote engine's name to the digest of
 * the exact picture bytes, so it has to be tested before a picture is re-encoded. The prompt test
 * cuts the text into tokens and looks backwards from each banned word for a negation.
 */
#include "imageai/engine.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "media/codec.hpp"

namespace imageai {
namespace {

// Entries are searched for in a prompt already lowered by ascii_lower, so the Latin ones must be
// written in lower case.
constexpr std::array<std::string_view, 8> kBannedPromptWords = {
    "logo", "watermark", "caption", "text that says", "with the text", "لوگو", "نوشته", "واترمارک"};

// A prompt may rule lettering out ("no logos", "without a watermark", "بدون لوگو"); only a prompt that
// asks for it is refused. The prompt is cut into words, commas and stops (other punctuation, line
// ends); spaces, tabs, hyphens and the zero-width non-joiner only part words.
struct PromptToken {
  enum class Kind { Word, Comma, Stop } kind;
  std::size_t begin;
  std::size_t end;
  std::string_view text;
};

constexpr std::string_view kZwnj = "\u200C";
constexpr std::string_view kArabicComma = "\u060C";
constexpr std::array<std::string_view, 2> kArabicStops = {"\u061B", "\u061F"};  // semicolon, question mark

// The length of the word-parting mark at `i`, and what it is; 0 when a word byte is there.
std::size_t mark_at(std::string_view s, std::size_t i, PromptToken::Kind& kind) {
  const std::string_view rest = s.substr(i);
  const unsigned char c = static_cast<unsigned char>(s[i]);
  kind = PromptToken::Kind::Word;  // a mark that only parts words
  // Hyphen and comma have to be handled before the punctuation test below, which would otherwise
  // make them stops.
  if (c == ' ' || c == '\t' || c == '-') return 1;
  if (rest.starts_with(kZwnj)) return kZwnj.size();
  if (c == ',') return kind = PromptToken::Kind::Comma, 1;
  if (rest.starts_with(kArabicComma)) return kind = PromptToken::Kind::Comma, kArabicComma.size();
  kind = PromptToken::Kind::Stop;
  // The apostrophe counts as a word byte, so "don't" stays one word. The limit of 0x80 keeps parts
  // of multi-byte characters away from ispunct.
  if (c < 0x80 && c != '\'' && (c < ' ' || std::ispunct(c))) return 1;
  for (std::string_view stop : kArabicStops)
    if (rest.starts_with(stop)) return stop.size();
  return 0;
}

// Tokens hold byte offsets and views into s, so s must outlive them. "no logos, please" gives the
// words [0,2) and [3,8), a comma at [8,9) and the word [10,16).
std::vector<PromptToken> prompt_tokens(std::string_view s) {
  std::vector<PromptToken> out;
  std::size_t word = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    PromptToken::Kind kind{};
    const std::size_t mark = mark_at(s, i, kind);
    if (mark == 0) {
      if (word == std::string_view::npos) word = i;
      ++i;
      continue;
    }
    if (word != std::string_view::npos) out.push_back({PromptToken::Kind::Word, word, i, s.substr(word, i - word)});
    word = std::string_view::npos;
    if (kind != PromptToken::Kind::Word) out.push_back({kind, i, i + mark, s.substr(i, mark)});
    i += mark;
  }
  if (word != std::string_view::npos) out.push_back({PromptToken::Kind::Word, word, s.size(), s.substr(word)});
  return out;
}

template <std::size_t N>
bool is_one_of(const PromptToken& t, const std::array<std::string_view, N>& words) {
  return t.kind == PromptToken::Kind::Word && std::find(words.begin(), words.end(), t.text) != words.end();
}

constexpr std::array<std::string_view, 6> kNegations = {"no", "without", "not", "never", "بدون", "بی"};
constexpr std::array<std::string_view, 5> kFillers = {"a", "an", "the", "any", "هیچ"};
constexpr std::array<std::string_view, 3> kOrWords = {"or", "nor", "یا"};

// Whether the words before the mention that starts token `at` and ends before byte `end` rule it out:
// a negation, then words joined by "or" or commas down to it ("no text, letters or logos"). A mention
// reached over a comma must end its list item ("no people, logo in the corner" asks for a logo), and
// a mention of several words must follow the negation itself.
bool ruled_out(const std::vector<PromptToken>& tokens, std::size_t at, std::size_t end, bool one_word) {
  bool need_item = false;
  bool over_comma = false;
  for (std::size_t j = at; j-- > 0;) {
    const PromptToken& t = tokens[j];
    if (is_one_of(t, kFillers)) continue;
    if (is_one_of(t, kNegations)) {
      if (need_item) return false;
      if (!over_comma) return true;
      // Searched by end rather than by index, because a mention may cover several tokens or stop
      // inside one, as "logo" does in "logos".
      const auto next = std::find_if(tokens.begin() + at, tokens.end(), [&](const PromptToken& n) { return n.begin >= end; });
      return next == tokens.end() || next->kind != PromptToken::Kind::Word || is_one_of(*next, kOrWords);
    }
    const bool joins = t.kind == PromptToken::Kind::Comma || is_one_of(t, kOrWords);
    // Items and joining marks must alternate. Two plain words in a row, as in "no big red logo",
    // or two joiners break the list, and the mention then counts as asked for.
    if (t.kind == PromptToken::Kind::Stop || !one_word || need_item == joins) return false;
    need_item = joins;
    over_comma = over_comma || t.kind == PromptToken::Kind::Comma;
  }
  return false;
}

// Whether the lower-cased prompt asks for lettering or marks: a mention of one of the words that starts
// a word and is not ruled out, or one inside a word.
bool asks_for_lettering(std::string_view lower) {
  const std::vector<PromptToken> tokens = prompt_tokens(lower);
  for (std::string_view word : kBannedPromptWords) {
    for (std::size_t pos = lower.find(word); pos != std::string::npos; pos = lower.find(word, pos + 1)) {
      const auto at = std::find_if(tokens.begin(), tokens.end(), [&](const PromptToken& t) { return t.begin == pos; });
      const bool one_word = word.find(' ') == std::string_view::npos;
      if (at == tokens.end() || at->kind != PromptToken::Kind::Word ||
          !ruled_out(tokens, static_cast<std::size_t>(at - tokens.begin()), pos + word.size(), one_word))
        return true;
    }
  }
  return false;
}

}  // namespace

std::string imageai_sha256_hex(std::string_view bytes) { return core::sha256_hex(bytes); }

// Encoding is tested first, as the later steps read the text as UTF-8. The length limit counts the
// whole prompt, including the outer spaces that trimming removes for the emptiness test.
ImageAiResult<void> check_image_prompt(std::string_view prompt) {
  const auto invalid = core::unexpected(ImageAiError::of(ImageAiError::Kind::InvalidPrompt));
  if (!core::is_valid_utf8(prompt)) return invalid;
  const std::string_view trimmed = core::trim_white_space(prompt);
  if (trimmed.empty() || core::scalar_count(prompt) > kMaxPromptChars) return invalid;
  if (asks_for_lettering(core::ascii_lower(prompt))) return invalid;
  return {};
}

// A plain search that pays no heed to negation: "no logo" is true here, though check_image_prompt
// accepts it.
bool mentions_lettering(std::string_view prompt) {
  const std::string lower = core::ascii_lower(prompt);
  for (std::string_view word : kBannedPromptWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

ImageAiResult<void> check_engine_picture(const ImageEngine& engine, std::string_view picture,
                                         const std::optional<PhotoConsent>& consent) {
  if (picture.empty() || picture.size() > kMaxEnginePictureBytes)
    return core::unexpected(ImageAiError::of(ImageAiError::Kind::InvalidImage));
  if (!engine.is_remote()) return {};
  // Consent given for another engine, or for a picture differing by a single byte, does not count.
  if (!consent || consent->engine != engine.name() || consent->sha256 != imageai_sha256_hex(picture))
    return core::unexpected(ImageAiError::of(ImageAiError::Kind::ConsentRequired));
  return {};
}

// Makes the record that the consent checks later compare, so it must be given the same bytes that
// will be submitted. A local engine needs none, hence nullopt.
std::optional<PhotoConsent> consent_for(const ImageEngine& engine, std::string_view picture) {
  if (!engine.is_remote()) return std::nullopt;
  return PhotoConsent{engine.name(), imageai_sha256_hex(picture)};
}

namespace {

core::Unexpected<ImageAiError> invalid(ImageAiError::Kind k) { return core::unexpected(ImageAiError::of(k)); }

bool picture_fits(std::string_view picture) { return !picture.empty() && picture.size() <= kMaxEnginePictureBytes; }
bool side_fits(std::uint32_t side) { return side >= kMinGenerateSide && side <= kMaxGenerateSide; }

}  // namespace

// The prompt is judged first, so a request wrong in both ways reports InvalidPrompt.
ImageAiResult<void> check_generate_request(const GenerateRequest& request) {
  if (auto ok = check_image_prompt(request.prompt); !ok) return ok;
  if (!side_fits(request.width) || !side_fits(request.height)) return invalid(ImageAiError::Kind::InvalidImage);
  return {};
}

ImageAiResult<void> check_edit_request(const EditRequest& request) {
  if (auto ok = check_image_prompt(request.prompt); !ok) return ok;
  const bool strength_fits = request.strength >= 0.05f && request.strength <= 1.0f;  // false for NaN
  // A mask is optional, but one that is given must be non-empty and have a readable picture size.
  const bool mask_fits = !request.mask || (!request.mask->empty() && media::picture_size(*request.mask).has_value());
  if (!picture_fits(request.image) || !side_fits(request.width) || !side_fits(request.height) || !strength_fits ||
      !mask_fits)
    return invalid(ImageAiError::Kind::InvalidImage);
  return {};
}

// Compares against the bytes it is given, so callers must pass the picture as submitted, before
// any change to its orientation.
ImageAiResult<void> ImageEngine::check_consent(std::string_view picture, const std::optional<PhotoConsent>& consent) const {
  if (!is_remote()) return {};
  if (!consent || consent->engine != name() || consent->sha256 != imageai_sha256_hex(picture))
    return invalid(ImageAiError::Kind::ConsentRequired);
  return {};
}

ImageAiResult<std::string> ImageEngine::checked_cutout(std::string_view picture, const std::optional<PhotoConsent>& consent) {
  if (!picture_fits(picture)) return invalid(ImageAiError::Kind::InvalidImage);
  // Must come before apply_exif_orientation: a re-encoded picture has another digest, and a valid
  // consent would then be rejected. checked_upscale keeps the same order.
  PELMORA_TRY(check_consent(picture, consent));
  return cut_out(apply_exif_orientation(picture), consent);
}

ImageAiResult<std::string> ImageEngine::checked_upscale(std::string_view picture, const std::optional<PhotoConsent>& consent) {
  if (!picture_fits(picture)) return invalid(ImageAiError::Kind::InvalidImage);
  PELMORA_TRY(check_consent(picture, consent));
  return upscale(apply_exif_orientation(picture));
}

ImageAiResult<std::string> ImageEngine::checked_generate(const GenerateRequest& request) {
  PELMORA_TRY(check_generate_request(request));
  return generate(request.prompt, request.seed, request.width, request.height);
}

ImageAiResult<std::string> ImageEngine::checked_edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) {
  PELMORA_TRY(check_edit_request(request));
  // With by_reference set, the consent is not compared here; edit() receives both the request and
  // the consent in either case.
  if (!request.by_reference) PELMORA_TRY(check_consent(request.image, consent));
  return edit(request, consent);
}

// Orientation 1 is already upright, so only 2 to 8 cause a decode and re-encode; other or absent
// values return the bytes untouched, which spares them another lossy JPEG pass. If decoding or
// encoding fails, the original bytes are returned, so a caller cannot assume the result is
// upright.
std::string apply_exif_orientation(std::string_view picture) {
  const auto orientation = media::picture_orientation(picture);
  if (!orientation || *orientation <= 1 || *orientation > 8) return std::string(picture);
  constexpr media::DecodeLimits kLimits{0, 0, 536870912};
  auto decoded = media::decode_picture_bytes(picture, kLimits);  // turned upright while decoding
  if (!decoded) return std::string(picture);
  // JPEG cannot store transparency, so pictures with an alpha channel become PNG. The output
  // format may therefore differ from the input's.
  media::MediaResult<std::string> encoded = decoded->image.has_alpha()
                                                ? media::encode_png(media::convert(std::move(decoded->image), 4))
                                                : media::encode_jpeg(media::convert(std::move(decoded->image), 3), 95);
  return encoded ? std::move(*encoded) : std::string(picture);
}

}  // namespace imageai
