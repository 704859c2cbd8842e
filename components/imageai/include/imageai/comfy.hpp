#pragma once
// The client of a ComfyUI server on the loopback interface: the graphics card's free memory, the
// node catalogue, uploads of input pictures, and one prompt graph queued, waited for and its
// picture fetched. It knows nothing of workflows; every call blocks and runs on a blocking worker.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "imageai/engine.hpp"
#include "imageai/error.hpp"

namespace pelmora {
class HttpClient;
}

namespace imageai {

// What one picture engine can do right now, as the front end sees it.
using EngineStatus = EngineCapabilities;

// Largest picture taken from or handed to an engine: 25 MiB.
inline constexpr std::size_t kPictureLimit = 26214400;
// The client id of every prompt the studio queues.
inline constexpr std::string_view kComfyClientId = "pelmora-studio";

struct ComfyTimings {
  std::chrono::milliseconds request{60000};       // each request, and reading its answer
  std::chrono::milliseconds poll{500};            // between two looks at the prompt's history
  std::chrono::milliseconds longest_wait{300000}; // then the prompt is interrupted
};

class ComfyClient {
 public:
  // A client for "http://127.0.0.1:<digits>" or "http://localhost:<digits>" (white space around
  // and trailing slashes removed); none for any other address or when no HTTP client can be made.
  static std::optional<ComfyClient> create(std::string_view url, ComfyTimings timings = {});

  const std::string& base() const noexcept { return base_; }

  // GET of base + path (a path starting with "/"): Unreachable when nothing answers, Failed for a
  // status of 400 or more or a body that is not JSON.
  ImageAiResult<nlohmann::json> get_json(std::string_view path) const;
  // The free card memory of "/system_stats" in MiB: the largest vram_free + torch_vram_total of
  // the devices whose vram_free is a non-negative integer; 0 without such a device.
  ImageAiResult<std::uint64_t> free_vram_from_stats() const;
  // Stores the picture in the server's input folder as "studio-<uuid>.png" and gives the name the
  // server gave it.
  ImageAiResult<std::string> upload_image(std::string_view bytes) const;
  // Queues the graph, looks at its history at once and then every poll interval, and gives the
  // first picture the output node saved. A prompt the server marks "error" is Failed; one without
  // a picture after the longest wait is interrupted once and is Timeout. A picture announced or
  // read above 25 MiB, or empty, is InvalidImage.
  ImageAiResult<std::string> run_prompt(const nlohmann::json& graph, std::string_view output_node) const;

 private:
  ComfyClient(std::string base, std::shared_ptr<const pelmora::HttpClient> json,
              std::shared_ptr<const pelmora::HttpClient> pictures, ComfyTimings timings)
      : base_(std::move(base)), json_(std::move(json)), pictures_(std::move(pictures)), timings_(timings) {}
  ImageAiResult<std::string> fetch_picture(const nlohmann::json& image) const;

  std::string base_;
  std::shared_ptr<const pelmora::HttpClient> json_;      // answers of any JSON size up to 64 MiB
  std::shared_ptr<const pelmora::HttpClient> pictures_;  // bodies held to kPictureLimit
  ComfyTimings timings_;
};

// The free-memory figure of a "/system_stats" answer, in MiB.
std::uint64_t free_vram_mb_of_stats(const nlohmann::json& stats);

}  // namespace imageai
