/*
 * Sends picture jobs to an HTTP picture service and turns its answers into picture bytes or an
 * ImageAiError kind. generate posts JSON, while edit and cut_out post a multipart form; all of
 * them go through send, which hands a received answer to read_picture_answer. That step maps the
 * status, decodes an inline picture or follows a link through links_, and checks the size. Photos
 * are shrunk before upload, and a mask is fitted to the shrunk photo. An engine comes from create,
 * which sets up the HTTP client and link reader that the other methods rely on.
 */
#include "imageai/cloud.hpp"

#include "imageai/cloud_answer.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "imageai/comfy.hpp"
#include "imageai/profiles.hpp"
#include "imageai/workflows.hpp"
#include "json/value.hpp"
#include "media/codec.hpp"
#include "pelmora/http.hpp"

namespace imageai {

// One part of a multipart form. filename and content_type are set for pictures and stay empty for
// plain text fields.
struct CloudFormPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

namespace {

using Kind = ImageAiError::Kind;
using nlohmann::json;
constexpr std::string_view kLog = "studio_imageai::cloud";

core::Unexpected<ImageAiError> fail(Kind k) { return core::unexpected(ImageAiError::of(k)); }

bool picture_fits(std::string_view p) { return !p.empty() && p.size() <= kPictureLimit; }

}  // namespace

bool endpoint_is_remote(std::string_view endpoint) noexcept { return !endpoint.starts_with("http://127.0.0.1:"); }

// Reduces a requested size to one of three shapes by its ratio: 1200x1000 is 1.2 and becomes
// landscape, 800x1000 is 0.8 and becomes portrait, 1100x1000 is 1.1 and becomes square. A zero
// height counts as 1 to avoid dividing by zero.
std::string pick_size(std::uint32_t width, std::uint32_t height) {
  const float ratio = static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
  if (ratio > 1.18f) return "1536x1024";
  if (ratio < 0.85f) return "1024x1536";
  return "1024x1024";
}

// Judges by the leading bytes, not by a name. JPEG is the fallback, so unknown or very short data
// is labelled as JPEG too.
std::pair<std::string, std::string> photo_file_type(std::string_view bytes) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "\x89PNG") return {"photo.png", "image/png"};
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "RIFF") return {"photo.webp", "image/webp"};
  return {"photo.jpg", "image/jpeg"};
}

// Hands back the original bytes when they can't be decoded, already fit within 1536 pixels, or
// fail to encode again. Callers therefore can't take the result for a readable picture; edit
// checks it with picture_size.
std::string shrink_for_upload(std::string_view photo) {
  auto decoded = media::decode_picture_bytes(photo);
  if (!decoded) return std::string(photo);
  const media::Image& img = decoded->image;
  if (std::max(img.width(), img.height()) <= 1536) return std::string(photo);
  const media::PixelRect fit = media::fit_box(img.width(), img.height(), 1536);
  // JPEG has no alpha channel, so a picture with transparency stays at four channels and goes out
  // as PNG, and others become three-channel JPEG.
  const bool alpha = img.has_alpha();
  media::Image small = media::resize(media::convert(img, alpha ? 4 : 3), fit.width, fit.height, media::Filter::Lanczos3);
  auto encoded = alpha ? media::encode_png(small) : media::encode_jpeg(small, 92);
  return encoded ? std::move(*encoded) : std::string(photo);
}

media::Image mask_to_alpha(const media::Image& grey) {
  const media::Image g = grey.channels() == 1 ? grey : media::convert(grey, 1);
  media::Image out(g.width(), g.height(), 4);
  for (std::uint32_t y = 0; y < g.height(); ++y) {
    const std::uint8_t* src = g.row(y);
    std::uint8_t* dst = out.row(y);
    // The mask is inverted into alpha: white 255 becomes 0 (transparent), black 0 becomes 255
    // (opaque), and 200 becomes 55. This loop writes the alpha byte alone, at offset 3 of each
    // pixel.
    for (std::uint32_t x = 0; x < g.width(); ++x) dst[4 * x + 3] = static_cast<std::uint8_t>(255 - src[x]);
  }
  return out;
}

std::optional<CloudEngine> CloudEngine::create(std::string name, std::string_view endpoint, std::optional<std::string> key,
                                               std::optional<std::string> generate_model,
                                               std::optional<std::string> edit_model, CloudTimings timings,
                                               PictureLinkReader links) {
  if (!core::is_valid_utf8(endpoint)) return std::nullopt;
  std::string_view text = core::trim_white_space(endpoint);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const bool https = text.starts_with("https://");
  const bool loopback = text.size() >= 17 && text.starts_with("http://127.0.0.1:");
  if (!https && !loopback) return std::nullopt;
  pelmora::HttpProfile profile;
  profile.total_timeout = timings.request;
  profile.body_cap = kCloudAnswerCap;
  profile.compressed = false;
  auto http = pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
  if (!http) return std::nullopt;
  CloudEngine e;
  e.name_ = std::move(name);
  e.endpoint_ = std::string(text);
  e.key_ = std::move(key);
  e.generate_model_ = std::move(generate_model);
  e.edit_model_ = std::move(edit_model);
  e.http_ = std::move(http);
  e.timings_ = timings;
  // Without a reader from the caller, links are read over the system network with the same time
  // limit as a request.
  e.links_ = links ? std::move(links) : network_link_reader(nullptr, timings.request);
  return e;
}

bool CloudEngine::is_remote() const { return endpoint_is_remote(endpoint_); }

ImageAiResult<EngineCapabilities> CloudEngine::capabilities() {
  EngineCapabilities s;
  s.provider = name_;
  s.place = is_remote() ? "remote" : "this_pc";
  s.cutout = edit_model_.has_value();
  s.generate = generate_model_.has_value();
  // The edit kind comes from the model's profile, the same lookup edit makes, so what is reported
  // here matches what edit accepts.
  s.edit = edit_model_ ? profile_for_model(*edit_model_).edit : EditKind::None;
  return s;
}

ImageAiResult<std::string> CloudEngine::send(const std::string& path, const std::string& json_body,
                                             std::vector<CloudFormPart> form) const {
  pelmora::HttpRequest request("POST", endpoint_ + path);
  if (key_) request.header("Authorization", "Bearer " + *key_, true);
  // An empty form selects the JSON body; with form parts json_body is ignored. The form is taken
  // by value so that large pictures can be moved into the request.
  if (form.empty()) {
    request.header("Content-Type", "application/json");
    request.body = json_body;
  } else {
    for (auto& p : form) request.form.push_back({std::move(p.name), std::move(p.data), std::move(p.filename), std::move(p.content_type)});
  }
  const auto started = std::chrono::steady_clock::now();
  auto answer = http_->perform(request);
  // A transport failure does not say whether time ran out, so the elapsed time decides: with a 60
  // s limit, a failure after 60 s is Timeout and one after 2 s is Unreachable.
  const bool timed_out = std::chrono::steady_clock::now() - started >= timings_.request;
  if (!answer) {
    if (answer.error() == pelmora::HttpFailure::Oversized) {
      core::log::warn(kLog, "cloud picture service {} answered without a picture: the answer is too large", name_);
      return fail(Kind::Failed);
    }
    if (answer.error() == pelmora::HttpFailure::Transport && timed_out) return fail(Kind::Timeout);
    return fail(Kind::Unreachable);
  }
  return read_picture_answer(*answer, false);
}

ImageAiResult<std::string> CloudEngine::read_picture_answer(const pelmora::HttpAnswer& answer,
                                                            bool timed_out_reading) const {
  const int status = answer.status;
  const auto refused = [&](Kind k) {
    core::log::warn(kLog, "cloud picture service {} answered {}", name_, status);
    return fail(k);
  };
  if (status < 200 || status > 299) {
    // Refused has an effect beyond the message: cut_out tries again with fewer fields when it sees
    // this kind.
    if (status == 400 || status == 422) return refused(Kind::Refused);
    if (status == 401 || status == 403) return refused(Kind::AccessDenied);
    if (status == 408 || status == 504 || status == 524) return refused(Kind::Timeout);
    if (status == 429 || status == 503) return refused(Kind::Busy);
    return refused(Kind::Failed);
  }
  const auto without = [&](std::string_view reason) {
    core::log::warn(kLog, "cloud picture service {} answered {} without a picture: {}", name_, status, reason);
    return fail(Kind::Failed);
  };
  if (timed_out_reading) {
    core::log::warn(kLog, "cloud picture service {} did not finish its answer", name_);
    return fail(Kind::Timeout);
  }
  PictureInAnswer found = picture_in_answer(answer.body);
  switch (found.kind) {
    case PictureInAnswer::Kind::Bytes:
      if (!picture_fits(found.value)) return fail(Kind::InvalidImage);
      return std::move(found.value);
    case PictureInAnswer::Kind::BadBase64: return fail(Kind::InvalidImage);
    case PictureInAnswer::Kind::None: return without(found.value);
    // A link is the one case that leaves the switch; the code below fetches it.
    case PictureInAnswer::Kind::Link: break;
  }
  std::string why;
  auto picture = links_(found.value, why);
  if (!picture) {
    // A filled reason is logged and becomes Failed. An empty one means the reader's own error
    // kind, such as Timeout, is passed on.
    if (!why.empty()) return without(why);
    return core::unexpected(picture.error());
  }
  if (!picture_fits(*picture)) return fail(Kind::InvalidImage);
  return std::move(*picture);
}

ImageAiResult<std::string> CloudEngine::generate(std::string_view prompt, std::uint64_t, std::uint32_t width,
                                                 std::uint32_t height) {
  if (!generate_model_) return core::unexpected(ImageAiError::workflow_unavailable("image generation model"));
  // Members in this order: model, n, prompt, size.
  std::string body = "{\"model\":";
  // Each text goes through the JSON writer, so quotes and line breaks in a prompt are escaped and
  // can't break the hand-built object.
  pjson::append_value_text(json(*generate_model_), body);
  body += ",\"n\":1,\"prompt\":";
  pjson::append_value_text(json(prompt_with_suffix(prompt)), body);
  body += ",\"size\":";
  pjson::append_value_text(json(pick_size(width, height)), body);
  body += "}";
  return send("/v1/images/generations", body, {});
}

ImageAiResult<std::string> CloudEngine::edit(const EditRequest& request, const std::optional<PhotoConsent>&) {
  const EditKind kind = edit_model_ ? profile_for_model(*edit_model_).edit : EditKind::None;
  if (!edit_model_ || kind == EditKind::None) return core::unexpected(ImageAiError::workflow_unavailable("image edit model"));
  const std::string photo = shrink_for_upload(request.image);
  // Measured after shrinking, because the mask below has to match the picture that is really sent,
  // not the one the caller gave.
  auto size = media::picture_size(photo);
  if (!size) return fail(Kind::InvalidImage);
  const auto [file, type] = photo_file_type(photo);
  std::vector<CloudFormPart> form{{"model", *edit_model_, std::nullopt, std::nullopt},
                                  {"prompt", prompt_with_suffix(request.prompt), std::nullopt, std::nullopt},
                                  {"n", "1", std::nullopt, std::nullopt},
                                  {"size", pick_size(request.width, request.height), std::nullopt, std::nullopt},
                                  {"image", photo, file, type}};
  // A mask is sent just for models whose profile edits by mask; for other edit kinds it is dropped
  // and the prompt alone guides the edit.
  if (kind == EditKind::Mask && request.mask) {
    auto mask = media::decode_picture_bytes(*request.mask);
    if (!mask) return fail(Kind::InvalidImage);
    media::Image grey = media::convert(std::move(mask->image), 1);
    if (grey.width() != size->width || grey.height() != size->height)
      grey = media::resize(grey, size->width, size->height, media::Filter::Triangle);
    auto png = media::encode_png(mask_to_alpha(grey));
    if (!png) return fail(Kind::InvalidImage);
    form.push_back({"mask", std::move(*png), std::string("mask.png"), std::string("image/png")});
  }
  return send("/v1/images/edits", {}, std::move(form));
}

ImageAiResult<std::string> CloudEngine::cut_out(std::string_view picture, const std::optional<PhotoConsent>&) {
  if (!edit_model_) return core::unexpected(ImageAiError::workflow_unavailable("image edit model"));
  const std::string photo = shrink_for_upload(picture);
  const auto size = media::picture_size(photo);
  const auto [file, type] = photo_file_type(photo);
  // Builds a new form for each try, because send consumes the one it gets; the photo is copied
  // from the captured string.
  const auto attempt = [&](bool full) {
    std::vector<CloudFormPart> form{{"model", *edit_model_, std::nullopt, std::nullopt},
                                    {"prompt", std::string(kCutoutPrompt), std::nullopt, std::nullopt},
                                    {"background", "transparent", std::nullopt, std::nullopt},
                                    {"n", "1", std::nullopt, std::nullopt},
                                    {"image", photo, file, type}};
    if (full) {
      form.push_back({"output_format", "png", std::nullopt, std::nullopt});
      form.push_back({"quality", "medium", std::nullopt, std::nullopt});
      // An unreadable size only leaves this field out here, whereas edit stops with InvalidImage.
      if (size) form.push_back({"size", pick_size(size->width, size->height), std::nullopt, std::nullopt});
    }
    return send("/v1/images/edits", {}, std::move(form));
  };
  auto first = attempt(true);
  // Only Refused (status 400 or 422) is tried again, this time without output_format, quality and
  // size, which a service may not accept. Timeout or Busy goes straight back to the caller.
  if (!first && first.error().kind == Kind::Refused) return attempt(false);
  return first;
}

ImageAiResult<std::string> CloudEngine::outpaint(const OutpaintRequest&) {
  return core::unexpected(ImageAiError::workflow_unavailable("outpaint workflow"));
}

ImageAiResult<std::string> CloudEngine::upscale(std::string_view) {
  return core::unexpected(ImageAiError::workflow_unavailable("upscale model"));
}

}  // namespace imageai
