#pragma once
// An image engine double for tests: each operation answers from its own script, first in first out,
// and every call is recorded. An operation whose script is empty answers `Failed`. Like a real
// engine, `cut_out` and `upscale` first check the picture size and, when the engine is remote, the
// consent; `generate` checks the prompt and the size.
//
// Header-only, so that pelmora_testing does not link the image AI component; include it from tests
// that link `pelmora::imageai`.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/try.hpp"
#include "imageai/engine.hpp"

namespace test {

class FakeImageEngine final : public imageai::ImageEngine {
 public:
  using Answer = imageai::ImageAiResult<std::string>;

  struct Call {
    std::string operation;                         // "cut_out", "generate", "edit", "outpaint", "upscale"
    std::string picture;                           // the picture (or the prompt of "generate")
    std::optional<imageai::PhotoConsent> consent;  // as given
  };

  explicit FakeImageEngine(std::string name = "fake-engine", bool remote = false)
      : name_(std::move(name)), remote_(remote) {}

  // Script the next answers of one operation.
  void script_cut_out(Answer a) { push(cut_out_, std::move(a)); }
  void script_generate(Answer a) { push(generate_, std::move(a)); }
  void script_edit(Answer a) { push(edit_, std::move(a)); }
  void script_outpaint(Answer a) { push(outpaint_, std::move(a)); }
  void script_upscale(Answer a) { push(upscale_, std::move(a)); }
  void set_capabilities(imageai::ImageAiResult<imageai::EngineCapabilities> c) {
    std::lock_guard lock(mutex_);
    capabilities_ = std::move(c);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t count(std::string_view operation) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Call& c : calls_) n += c.operation == operation ? 1 : 0;
    return n;
  }

  // The outpaint requests received, in order.
  std::vector<imageai::OutpaintRequest> outpaints() const {
    std::lock_guard lock(mutex_);
    return outpaints_;
  }

  std::string name() const override { return name_; }
  bool is_remote() const override { return remote_; }
  imageai::TaskEngine describe_task(imageai::ImageTask) const override {
    return {name_, remote_};
  }
  imageai::ImageAiResult<imageai::EngineCapabilities> capabilities() override {
    std::lock_guard lock(mutex_);
    return capabilities_;
  }
  Answer cut_out(std::string_view picture, const std::optional<imageai::PhotoConsent>& consent) override {
    record("cut_out", picture, consent);
    PELMORA_TRY(imageai::check_engine_picture(*this, picture, consent));
    return pop(cut_out_);
  }
  Answer generate(std::string_view prompt, std::uint64_t, std::uint32_t width, std::uint32_t height) override {
    record("generate", prompt, std::nullopt);
    PELMORA_TRY(imageai::check_image_prompt(prompt));
    if (width < imageai::kMinGenerateSide || width > imageai::kMaxGenerateSide || height < imageai::kMinGenerateSide ||
        height > imageai::kMaxGenerateSide)
      return core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::InvalidImage));
    return pop(generate_);
  }
  Answer edit(const imageai::EditRequest& request, const std::optional<imageai::PhotoConsent>& consent) override {
    record("edit", request.image, consent);
    return pop(edit_);
  }
  Answer outpaint(const imageai::OutpaintRequest& request) override {
    record("outpaint", request.image, std::nullopt);
    {
      std::lock_guard lock(mutex_);
      outpaints_.push_back(request);
    }
    return pop(outpaint_);
  }
  Answer upscale(std::string_view picture) override {
    record("upscale", picture, std::nullopt);
    PELMORA_TRY(imageai::check_engine_picture(*this, picture, std::nullopt));
    return pop(upscale_);
  }

 private:
  void push(std::deque<Answer>& script, Answer a) {
    std::lock_guard lock(mutex_);
    script.push_back(std::move(a));
  }
  Answer pop(std::deque<Answer>& script) {
    std::lock_guard lock(mutex_);
    if (script.empty()) return core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Failed));
    Answer a = std::move(script.front());
    script.pop_front();
    return a;
  }
  void record(std::string operation, std::string_view picture, const std::optional<imageai::PhotoConsent>& consent) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(operation), std::string(picture), consent});
  }

  std::string name_;
  bool remote_;
  mutable std::mutex mutex_;
  std::deque<Answer> cut_out_, generate_, edit_, outpaint_, upscale_;
  imageai::ImageAiResult<imageai::EngineCapabilities> capabilities_{
      imageai::EngineCapabilities{"fake", "this_pc", true, true, imageai::EditKind::Mask, std::nullopt}};
  std::vector<Call> calls_;
  std::vector<imageai::OutpaintRequest> outpaints_;
};

}  // namespace test
