#pragma once
// A cloud picture service speaking the images API ("/v1/images/generations" as JSON,
// "/v1/images/edits" as a multipart form, a bearer key, the picture as base64 or a link), as one
// picture engine: generation, edits with an optional mask, and cut-outs by the edit model.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageai/engine.hpp"
#include "imageai/error.hpp"
#include "media/image.hpp"

namespace core {
class Network;
}  // namespace core

namespace pelmora {
class HttpClient;
struct HttpAnswer;
}  // namespace pelmora

namespace imageai {

struct CloudFormPart;

inline constexpr std::string_view kCutoutPrompt =
    "Remove the background completely and return only the main subject on a fully transparent background. Keep "
    "the person, the clothing and the product exactly as they are: same shape, colours, fabric, pattern, details "
    "and proportions. Do not add, remove or redraw anything, no text, no logo, no shadow.";
// The most a JSON answer of the service may hold.
inline constexpr std::size_t kCloudAnswerCap = 40U * 1024U * 1024U;

// Reads the picture behind an "https://" link of an answer: at most kPictureLimit + 1 bytes, no key,
// no proxy, no redirect, only from public addresses. Unreachable when nothing answers, Failed for a
// status of 400 or more or a body that broke off (with the reason in `why`).
using PictureLinkReader = std::function<ImageAiResult<std::string>(const std::string& url, std::string& why)>;

struct CloudTimings {
  std::chrono::milliseconds request{180000};
};

// The reader an engine uses unless it is given another: through `network` (the program's own when
// null), where every address a host resolves to must be public, within `timeout`.
PictureLinkReader network_link_reader(std::shared_ptr<const core::Network> network = nullptr,
                                      std::chrono::milliseconds timeout = CloudTimings{}.request);

class CloudEngine final : public ImageEngine {
 public:
  // The endpoint trimmed of white space and trailing "/": "https://..." or "http://127.0.0.1:...";
  // none otherwise, or when no HTTP client can be made. Without `links`, picture links are read
  // by `network_link_reader` on the program's own network.
  static std::optional<CloudEngine> create(std::string name, std::string_view endpoint, std::optional<std::string> key,
                                           std::optional<std::string> generate_model,
                                           std::optional<std::string> edit_model, CloudTimings timings = {},
                                           PictureLinkReader links = {});

  const std::string& endpoint() const noexcept { return endpoint_; }
  std::string name() const override { return name_; }
  // True unless the endpoint is plain HTTP on 127.0.0.1.
  bool is_remote() const override;
  TaskEngine describe_task(ImageTask) const override { return {name_, is_remote()}; }
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                      std::uint32_t height) override;
  ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> outpaint(const OutpaintRequest& request) override;
  ImageAiResult<std::string> upscale(std::string_view picture) override;

  // The picture of one answer of the service: the status table, then "data"[0]."b64_json" or an
  // "https://" "url".
  ImageAiResult<std::string> read_picture_answer(const pelmora::HttpAnswer& answer, bool timed_out_reading) const;

 private:
  CloudEngine() = default;
  ImageAiResult<std::string> send(const std::string& path, const std::string& json_body,
                                  std::vector<CloudFormPart> form) const;

  std::string name_;
  std::string endpoint_;
  std::optional<std::string> key_;
  std::optional<std::string> generate_model_;
  std::optional<std::string> edit_model_;
  std::shared_ptr<const pelmora::HttpClient> http_;
  CloudTimings timings_;
  PictureLinkReader links_;
};

// True unless the endpoint begins with "http://127.0.0.1:".
bool endpoint_is_remote(std::string_view endpoint) noexcept;
// "1536x1024" above a ratio of 1.18, "1024x1536" below 0.85, else "1024x1024".
std::string pick_size(std::uint32_t width, std::uint32_t height);
// The photo scaled to fit 1536 × 1536 (Lanczos) and encoded again (JPEG 92 without alpha, PNG with
// alpha); unchanged when it does not decode, already fits, or cannot be encoded.
std::string shrink_for_upload(std::string_view photo);
// Black pixels whose alpha is 255 minus the grey of the mask: white (the part to change) becomes
// fully transparent.
media::Image mask_to_alpha(const media::Image& grey);
// The file name and content type of a photo by its first bytes.
std::pair<std::string, std::string> photo_file_type(std::string_view bytes);

}  // namespace imageai
