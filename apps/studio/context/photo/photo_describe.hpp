#pragma once
// One product photo described by a vision model: the small JPEG sent, the measured tone of the
// photo's centre, the two prompts (English for the vision model on this PC, Persian otherwise) and
// the reading of the answer. Used by the catalogue's analysis and by the backdrop prompt writer.

#include <filesystem>
#include <string>
#include <string_view>

#include "context/photo/described_cache.hpp"
#include "context/localai/image_engines.hpp"
#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::uint32_t kVisionBox = 448;
inline constexpr int kVisionJpegQuality = 75;
inline constexpr std::uint32_t kToneBox = 64;

// "data:image/jpeg;base64," and the Base64 of the photo, upright, fitted within 448 × 448, as an
// RGB JPEG: "media.io" when it cannot be read or encoded, "media.decode" when it does not decode.
core::Result<std::string, ipc::IpcError> photo_data_url(const std::filesystem::path& photo);

// "#rrggbb", the average of the central half (in each direction) of the photo fitted within
// 64 × 64; empty when the photo does not decode.
std::string photo_tone(const std::filesystem::path& photo);

// The two prompt texts of a description: the English ones while the vision model on this PC runs.
struct DescribePrompt {
  std::string system;
  std::string user;
};
DescribePrompt describe_prompt(bool english, std::string_view note);

// The facts of one photo, with its tone. `photo` is an absolute path already checked by the
// caller; without `consent` no model off this PC sees it. The model call's error, or
// "catalog.vision_unavailable" when the answer holds no usable facts.
core::Result<PhotoFacts, ipc::IpcError> describe_photo(const workspace::Workspace& ws, const Secrets& secrets,
                                                       models::RoutingHost& host, const ImageEngines& engines,
                                                       const std::filesystem::path& photo, std::string_view note,
                                                       bool consent);

}  // namespace studio
