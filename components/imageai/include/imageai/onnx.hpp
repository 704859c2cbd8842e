#pragma once
// Background removal inside the program: a segmentation model in ONNX form run on the processor by
// ONNX Runtime, which is loaded from a file at run time (no header or library at build time). The
// runtime is loaded once per process and its outcome kept; a remover holds one session and runs one
// removal at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageai/engine.hpp"
#include "imageai/error.hpp"
#include "media/image.hpp"

namespace imageai {

// The model's input side and the largest photo taken (width times height).
inline constexpr std::uint32_t kRemoverSide = 1024;
inline constexpr std::uint64_t kRemoverMaxPixels = 40000000;

namespace onnx_detail {
struct Runtime;
struct Session;
}  // namespace onnx_detail

// One load of the runtime library: the first `load` decides, later ones give the same outcome
// whatever path they name. The program uses the process-wide one (`init_onnx_runtime`).
class OnnxRuntimeOnce {
 public:
  OnnxRuntimeOnce();
  ~OnnxRuntimeOnce();
  OnnxRuntimeOnce(const OnnxRuntimeOnce&) = delete;
  OnnxRuntimeOnce& operator=(const OnnxRuntimeOnce&) = delete;

  // The ready runtime, or the text of the error that stopped it.
  core::Result<const onnx_detail::Runtime*, std::string> load(const std::filesystem::path& library);
  // How many times a library was opened (0 or 1).
  int attempts() const noexcept { return attempts_; }

 private:
  std::once_flag once_;
  std::unique_ptr<onnx_detail::Runtime> runtime_;
  std::string error_;
  int attempts_ = 0;
};

// Loads the library at `library` (any path: the version it reports must be 1.13 or newer) and
// commits an environment named "pelmora-studio", once per process.
core::Result<const onnx_detail::Runtime*, std::string> init_onnx_runtime(const std::filesystem::path& library);

class BackgroundRemover {
 public:
  BackgroundRemover(std::unique_ptr<onnx_detail::Session> session, bool half_input);
  ~BackgroundRemover();
  BackgroundRemover(const BackgroundRemover&) = delete;
  BackgroundRemover& operator=(const BackgroundRemover&) = delete;
  // True when the model's first input is a tensor of 16-bit floats.
  bool half_input() const noexcept { return half_input_; }
  // Runs the model on a 1 × 3 × 1024 × 1024 planar input of values in 0..1, one run at a time;
  // gives its first output as floats (16-bit outputs widened). Failed when a run ended abnormally
  // before, or the runtime reports an error.
  ImageAiResult<std::vector<float>> run(std::vector<float>& planar);

 private:
  std::unique_ptr<onnx_detail::Session> session_;
  bool half_input_ = false;
  std::mutex mutex_;
  bool broken_ = false;  // a run ended abnormally while it held the session
};

// Loads the runtime (the process-wide one) and the model: Unreachable when the runtime did not
// load, WorkflowUnavailable "background removal model" when the session cannot be built.
ImageAiResult<std::shared_ptr<BackgroundRemover>> load_background_remover(const std::filesystem::path& library,
                                                                         const std::filesystem::path& model);
// The same with a runtime load of the caller's.
ImageAiResult<std::shared_ptr<BackgroundRemover>> load_background_remover(OnnxRuntimeOnce& once,
                                                                         const std::filesystem::path& library,
                                                                         const std::filesystem::path& model);

// The photo (PNG, JPEG or WebP) as a PNG whose alpha keeps only the foreground the model finds:
// InvalidImage for a photo that does not decode or has more than 40,000,000 pixels, Failed when
// the model cannot run or gives no square mask, or the PNG cannot be written.
ImageAiResult<std::string> remove_background_onnx(BackgroundRemover& remover, std::string_view photo);

// The model's answer as a square grey mask of side × side bytes (see remove_background_onnx).
struct RemoverMask {
  std::uint32_t side = 0;
  std::vector<std::uint8_t> values;
};
// Values in 0..1 are taken as they are; when any lies outside (or is not a number) all are logits
// and go through the logistic function first. Then each is clamped to 0..1 and scaled to a byte.
// None when the count is not a square.
std::optional<RemoverMask> mask_from_output(const std::vector<float>& values);

// The separable triangle resampling of the remover: vertical pass into floats, then the horizontal
// pass, rounding only the final values. 8-bit pictures of any channel count.
media::Image triangle_resize(const media::Image& img, std::uint32_t width, std::uint32_t height);

// IEEE half precision of a float, rounding to nearest with ties to even.
std::uint16_t to_half(float v) noexcept;
float from_half(std::uint16_t h) noexcept;

// The engine "this-pc-cutout": background removal on this PC, nothing else.
class ThisPcCutoutEngine final : public ImageEngine {
 public:
  explicit ThisPcCutoutEngine(std::shared_ptr<BackgroundRemover> remover) : remover_(std::move(remover)) {}
  std::string name() const override { return "this-pc-cutout"; }
  bool is_remote() const override { return false; }
  TaskEngine describe_task(ImageTask) const override { return {"this-pc-cutout", false}; }
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                      std::uint32_t height) override;
  ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> outpaint(const OutpaintRequest& request) override;
  ImageAiResult<std::string> upscale(std::string_view picture) override;

 private:
  std::shared_ptr<BackgroundRemover> remover_;
};

}  // namespace imageai
