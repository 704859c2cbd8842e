#pragma once
// The routed picture-engine handle a job obtains: up to three engines behind one face (the cut-out
// or default engine, a generator, an editor), with the checks every engine applies before it sends
// anything (picture size, the person's consent for engines off this PC, the prompt rules).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imageai/error.hpp"
#include "json/describe.hpp"

namespace imageai {

enum class ImageTask : std::uint8_t { Cutout = 0, Generate = 1, Edit = 2 };

// How an engine edits a picture: with a mask, by instruction only (marks drawn into the picture),
// or not at all.
enum class EditKind : std::uint8_t { Mask, Instruction, None };

// The person's agreement that exactly this picture may leave the PC for this engine.
struct PhotoConsent {
  std::string engine;  // the engine's `name`
  std::string sha256;  // lower-case hexadecimal SHA-256 of the picture bytes
  friend bool operator==(const PhotoConsent&, const PhotoConsent&) = default;
};

struct TaskEngine {
  std::string provider;
  bool remote = false;
  friend bool operator==(const TaskEngine&, const TaskEngine&) = default;
};

struct EngineCapabilities {
  std::string provider;
  std::string place;  // "this_pc" or "remote"
  bool cutout = false;
  bool generate = false;
  EditKind edit = EditKind::None;
  std::optional<std::uint64_t> free_vram_mb;
  // 0 when the editor takes a mask, 1 when marks must be drawn into the picture, 2 without editor.
  int edit_mask_mode() const noexcept { return edit == EditKind::Mask ? 0 : edit == EditKind::Instruction ? 1 : 2; }
  friend bool operator==(const EngineCapabilities&, const EngineCapabilities&) = default;
};

struct GenerateRequest {
  std::string prompt;
  std::uint64_t seed = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct EditRequest {
  std::string image;
  std::optional<std::string> mask;  // PNG, white where the picture may change
  std::string prompt;
  std::uint64_t seed = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float strength = 0;
  bool by_reference = false;  // set for a backdrop edit: keep the subject, give it the prompt's look
};

struct OutpaintRequest {
  std::string image;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::string prompt;
  std::uint64_t seed = 0;
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // padding added on each side
  std::uint32_t width = 0;                                  // the padded size
  std::uint32_t height = 0;
};

// Largest picture an engine takes for a cut-out or an enlargement.
inline constexpr std::size_t kMaxEnginePictureBytes = 25 * 1024 * 1024;
inline constexpr std::uint32_t kMinGenerateSide = 256;
inline constexpr std::uint32_t kMaxGenerateSide = 2048;
inline constexpr std::size_t kMaxPromptChars = 1200;

// One picture engine. The raw operations (`cut_out` to `upscale`) do the work on encoded picture
// bytes; the checked forms apply the checks every engine shares, in one place, and then call the
// raw operation: picture 1 byte to 25 MiB, the prompt rule, sides of 256 to 2048, a strength of
// 0.05 to 1, a mask that decodes, the person's consent for an engine off this PC, and photos
// turned upright before a cut-out or an enlargement. An engine may replace any of them.
class ImageEngine {
 public:
  virtual ~ImageEngine() = default;
  // The engine's name, used in consent records and cache keys.
  virtual std::string name() const = 0;
  // True when the engine sends pictures off this PC.
  virtual bool is_remote() const = 0;
  // The engine that serves a task and whether it is remote, to record where a picture was made.
  virtual TaskEngine describe_task(ImageTask task) const = 0;
  virtual ImageAiResult<EngineCapabilities> capabilities() = 0;
  // Background removal: PNG bytes.
  virtual ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) = 0;
  virtual ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                              std::uint32_t height) = 0;
  virtual ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) = 0;
  virtual ImageAiResult<std::string> outpaint(const OutpaintRequest& request) = 0;
  virtual ImageAiResult<std::string> upscale(std::string_view picture) = 0;

  // ConsentRequired unless the engine works on this PC or the consent names this engine and the
  // SHA-256 of exactly these bytes.
  virtual ImageAiResult<void> check_consent(std::string_view picture, const std::optional<PhotoConsent>& consent) const;
  virtual ImageAiResult<std::string> checked_cutout(std::string_view picture, const std::optional<PhotoConsent>& consent);
  virtual ImageAiResult<std::string> checked_upscale(std::string_view picture, const std::optional<PhotoConsent>& consent);
  virtual ImageAiResult<std::string> checked_generate(const GenerateRequest& request);
  // The consent is tested on the bytes sent, unless the request is an edit by reference of a
  // backdrop the studio made.
  virtual ImageAiResult<std::string> checked_edit(const EditRequest& request, const std::optional<PhotoConsent>& consent);
};

// SHA-256 of the bytes as lower-case hexadecimal.
std::string imageai_sha256_hex(std::string_view bytes);

// Refuses (InvalidPrompt) a prompt that is empty after trimming, longer than 1200 characters, or
// that asks for lettering or marks ("logo", "watermark", "caption", "text that says", "with the
// text", and their Persian words), compared in lower case. A mention the prompt rules out passes:
// one after "no", "without", "not", "never", "بدون" or "بی" (articles and "any" between), also as
// a later item of a list joined by "or" or commas ("no text, letters or logos").
ImageAiResult<void> check_image_prompt(std::string_view prompt);
// Whether the prompt holds one of those words of lettering or marks, compared in lower case.
bool mentions_lettering(std::string_view prompt);

// The checks before a picture goes to an engine's cut-out or enlargement: 1 byte to 25 MiB
// (InvalidImage), and for an engine off this PC a consent naming the engine and these bytes
// (ConsentRequired).
ImageAiResult<void> check_engine_picture(const ImageEngine& engine, std::string_view picture,
                                         const std::optional<PhotoConsent>& consent);

// The consent for exactly these bytes, or none when the engine works on this PC.
std::optional<PhotoConsent> consent_for(const ImageEngine& engine, std::string_view picture);

// The checks of an edit request before any engine sees it: the prompt rule, the picture's size,
// sides of 256 to 2048, a strength of 0.05 to 1 (not a number fails), and a mask that is not
// empty and decodes.
ImageAiResult<void> check_edit_request(const EditRequest& request);
// The checks of a generate request: the prompt rule, then sides of 256 to 2048.
ImageAiResult<void> check_generate_request(const GenerateRequest& request);

// The picture turned upright by its stored EXIF orientation and encoded again (JPEG of quality 95
// without alpha, PNG with alpha); the bytes unchanged when it is upright already, its format is not
// recognised, or anything fails.
std::string apply_exif_orientation(std::string_view picture);

}  // namespace imageai

template <>
struct pjson::DescribeEnum<imageai::EditKind> {
  static constexpr auto desc = pjson::enumeration<imageai::EditKind>("EditKind", "mask", "instruction", "none");
};

template <>
struct pjson::Describe<imageai::EngineCapabilities> {
  using R = imageai::EngineCapabilities;
  static constexpr auto desc = pjson::record<R>(
      "EngineCapabilities", pjson::Unknown::Skip, pjson::fld<&R::provider>("provider"), pjson::fld<&R::place>("place"),
      pjson::fld<&R::cutout>("cutout"), pjson::fld<&R::generate>("generate"), pjson::fld<&R::edit>("edit"),
      pjson::fld<&R::free_vram_mb>("free_vram_mb", pjson::optional_default));
};
