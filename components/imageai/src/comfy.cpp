/*
 * Talks to a ComfyUI server on this computer: it reads free video memory, uploads input pictures
 * and runs workflow graphs. A run is queued with a POST, then its history entry is polled until
 * the output node lists an image, which is fetched from "/view". JSON answers and pictures use
 * separate HTTP clients because their size caps differ. Unreachable generally stands for a request
 * that got no usable response, and Failed for an answer that can't be used.
 */
#include "imageai/comfy.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/value.hpp"
#include "pelmora/http.hpp"

namespace imageai {
namespace {

using Kind = ImageAiError::Kind;

core::Unexpected<ImageAiError> fail(Kind k) { return core::unexpected(ImageAiError::of(k)); }

// The most a JSON answer of the server may hold: "/object_info" of an installation with many node
// packs runs to several MiB.
constexpr std::size_t kJsonAnswerCap = 64U * 1024U * 1024U;

std::shared_ptr<const pelmora::HttpClient> make_http(std::chrono::milliseconds timeout, std::size_t cap) {
  pelmora::HttpProfile profile;
  profile.total_timeout = timeout;
  profile.body_cap = cap;
  profile.compressed = false;
  return pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
}

// Empty text is not a number, so create refuses an address that ends right after the colon.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts whole numbers from zero up; -1, 3.5 and the text "3" give nothing.
std::optional<std::uint64_t> whole_non_negative(const nlohmann::json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

}  // namespace

std::optional<ComfyClient> ComfyClient::create(std::string_view url, ComfyTimings timings) {
  if (!core::is_valid_utf8(url)) return std::nullopt;
  std::string_view text = core::trim_white_space(url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  bool accepted = false;
  for (std::string_view prefix : {std::string_view("http://127.0.0.1:"), std::string_view("http://localhost:")})
    if (text.starts_with(prefix) && is_digits(text.substr(prefix.size()))) accepted = true;
  if (!accepted) return std::nullopt;
  auto json = make_http(timings.request, kJsonAnswerCap);
  auto pictures = make_http(timings.request, kPictureLimit);
  if (!json || !pictures) return std::nullopt;
  return ComfyClient(std::string(text), std::move(json), std::move(pictures), timings);
}

ImageAiResult<nlohmann::json> ComfyClient::get_json(std::string_view path) const {
  auto answer = json_->perform(pelmora::HttpRequest("GET", base_ + std::string(path)));
  if (!answer) return fail(answer.error() == pelmora::HttpFailure::Oversized ? Kind::Failed : Kind::Unreachable);
  if (answer->status >= 400) return fail(Kind::Failed);
  auto value = pjson::parse_value(answer->body);
  if (!value) return fail(Kind::Failed);
  return std::move(*value);
}

// Gives the best single device in MiB, not the sum over devices, and 0 when none is readable. A
// device with 2147483648 bytes free and a torch total of 4294967296 counts as 6442450944 bytes, or
// 6144 MiB.
std::uint64_t free_vram_mb_of_stats(const nlohmann::json& stats) {
  const nlohmann::json* devices = member(stats, "devices");
  if (devices == nullptr || !devices->is_array()) return 0;
  std::uint64_t best = 0;
  for (const auto& device : *devices) {
    auto free = whole_non_negative(member(device, "vram_free"));
    if (!free) continue;
    const std::uint64_t torch = whole_non_negative(member(device, "torch_vram_total")).value_or(0);
    // Adding could wrap around for huge reported values, so the sum is capped at the largest
    // 64-bit number.
    const std::uint64_t sum = torch > UINT64_MAX - *free ? UINT64_MAX : *free + torch;
    best = std::max(best, sum);
  }
  return best / 1048576U;
}

ImageAiResult<std::uint64_t> ComfyClient::free_vram_from_stats() const {
  auto stats = PELMORA_TRY(get_json("/system_stats"));
  return free_vram_mb_of_stats(stats);
}

ImageAiResult<std::string> ComfyClient::upload_image(std::string_view bytes) const {
  pelmora::HttpRequest request("POST", base_ + "/upload/image");
  // A fresh uuid in the name, together with overwrite set to false, keeps uploads from replacing
  // one another.
  request.form.push_back({"image", std::string(bytes), "studio-" + core::uuid_v4() + ".png", "image/png"});
  request.form.push_back({"type", "input", std::nullopt, std::nullopt});
  request.form.push_back({"overwrite", "false", std::nullopt, std::nullopt});
  auto answer = json_->perform(request);
  if (!answer) {
    if (answer.error() == pelmora::HttpFailure::Unfinished) return fail(Kind::InvalidImage);
    return fail(answer.error() == pelmora::HttpFailure::Oversized ? Kind::Failed : Kind::Unreachable);
  }
  if (answer->status >= 400) return fail(Kind::Failed);
  auto value = pjson::parse_value(answer->body);
  if (!value) return fail(Kind::Failed);
  // The name in the answer is returned, not the one sent, because the server decides what the file
  // is called and a graph has to refer to it by that name.
  const nlohmann::json* name = member(*value, "name");
  if (name == nullptr || !name->is_string()) return fail(Kind::Failed);
  return name->get<std::string>();
}

// Blocks the calling thread until a picture arrives, an error occurs or longest_wait has passed.
ImageAiResult<std::string> ComfyClient::run_prompt(const nlohmann::json& graph, std::string_view output_node) const {
  std::string id = core::uuid_v4();
  // Members in ascending key order, as every object the studio writes.
  nlohmann::json body = nlohmann::json::object();
  body["client_id"] = std::string(kComfyClientId);
  body["prompt"] = graph;
  body["prompt_id"] = id;
  pelmora::HttpRequest queue("POST", base_ + "/prompt");
  queue.header("Content-Type", "application/json");
  queue.body = pjson::value_to_text(body);
  auto queued = json_->perform(queue);
  if (!queued) return fail(queued.error() == pelmora::HttpFailure::Oversized ? Kind::Failed : Kind::Unreachable);
  if (queued->status >= 400) return fail(Kind::Failed);
  auto answer = pjson::parse_value(queued->body);
  if (!answer) return fail(Kind::Failed);
  // The server may assign its own id. The history is stored under that id, so it replaces ours
  // before the path is built.
  if (const nlohmann::json* given = member(*answer, "prompt_id"); given != nullptr && given->is_string())
    id = given->get<std::string>();

  const auto started = std::chrono::steady_clock::now();
  const std::string history_path = "/history/" + id;
  for (;;) {
    // A failed history request ends the wait at once instead of being tried again.
    auto history = PELMORA_TRY(get_json(history_path));
    // No entry under the id means the run isn't finished, so polling goes on. An entry without
    // images for output_node is also polled until the time limit.
    if (const nlohmann::json* entry = member(history, id); entry != nullptr) {
      const nlohmann::json* status = member(*entry, "status");
      const nlohmann::json* status_str = status != nullptr ? member(*status, "status_str") : nullptr;
      if (status_str != nullptr && status_str->is_string() && status_str->get_ref<const std::string&>() == "error")
        return fail(Kind::Failed);
      const nlohmann::json* outputs = member(*entry, "outputs");
      const nlohmann::json* node = outputs != nullptr ? member(*outputs, output_node) : nullptr;
      const nlohmann::json* images = node != nullptr ? member(*node, "images") : nullptr;
      // Only the first image of the node is fetched, even if the graph made several.
      if (images != nullptr && images->is_array() && !images->empty()) return fetch_picture(images->front());
    }
    // The time is checked after the history, so even a very short limit gets one look. On expiry
    // the server is asked to interrupt its work; that answer is ignored, since the result is
    // Timeout either way.
    if (std::chrono::steady_clock::now() - started > timings_.longest_wait) {
      (void)json_->perform(pelmora::HttpRequest("POST", base_ + "/interrupt"));
      return fail(Kind::Timeout);
    }
    std::this_thread::sleep_for(timings_.poll);
  }
}

// Takes an image entry from the history. filename is required; a missing subfolder becomes empty
// and a missing type becomes "output".
ImageAiResult<std::string> ComfyClient::fetch_picture(const nlohmann::json& image) const {
  const nlohmann::json* filename = member(image, "filename");
  if (filename == nullptr || !filename->is_string()) return fail(Kind::Failed);
  const nlohmann::json* subfolder = member(image, "subfolder");
  const nlohmann::json* type = member(image, "type");
  pelmora::HttpRequest view("GET", base_ + "/view");
  view.query = {{"filename", filename->get<std::string>()},
                {"subfolder", subfolder != nullptr && subfolder->is_string() ? subfolder->get<std::string>() : ""},
                {"type", type != nullptr && type->is_string() ? type->get<std::string>() : "output"}};
  view.read_body = pelmora::ReadBody::OnSuccess;
  auto answer = pictures_->perform(view);
  // Too large means InvalidImage here, unlike in the JSON calls, because the oversized body is the
  // picture itself.
  if (!answer) return fail(answer.error() == pelmora::HttpFailure::Oversized ? Kind::InvalidImage : Kind::Unreachable);
  if (answer->status >= 400) return fail(Kind::Failed);
  if (answer->body.empty() || answer->body.size() > kPictureLimit) return fail(Kind::InvalidImage);
  return std::move(answer->body);
}

}  // namespace imageai
