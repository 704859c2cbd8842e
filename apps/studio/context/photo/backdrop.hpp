#pragma once
// Generated backdrops of product photos: drawn by the image engine from a prompt and a seed, kept
// in a workspace-wide cache so that one request is never drawn twice, a post backdrop grown into a
// taller story backdrop by outpainting, the running estimate of how long one takes, and the
// attempt's backdrop file written with the brand's colour grade.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// One backdrop to draw.
struct BackdropSpec {
  std::string prompt;
  std::uint64_t seed = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr std::size_t kBackdropCacheFiles = 60;
inline constexpr std::string_view kBackdropSecondsKey = "backdrop_seconds";

// `cache/backdrops` of the workspace.
std::filesystem::path backdrop_cache_dir(const workspace::Workspace& ws);
// The cache key of a drawn backdrop: engine, model, prompt, width, height and seed joined by "|".
std::string drawn_backdrop_key(std::string_view engine, std::string_view model, const BackdropSpec& spec);
// The cache key of a widened backdrop: "outpaint", engine, model, the source prompt, the sizes
// "WxH" of source and target, the target prompt and seed, joined by "|".
std::string widened_backdrop_key(std::string_view engine, std::string_view model, const BackdropSpec& source,
                                 const BackdropSpec& target);
// The cache file of a key: its SHA-256 in lower-case hex with ".png".
std::filesystem::path backdrop_cache_file(const std::filesystem::path& cache, std::string_view key);

// The file's bytes when it exists, reads and decodes as a picture.
std::optional<std::string> read_cached_backdrop(const std::filesystem::path& file);
// Writes through a temporary file moved into place, then trims the folder to its 60 newest files;
// every failure is ignored.
void store_cached_backdrop(const std::filesystem::path& cache, const std::filesystem::path& file,
                           std::string_view bytes);
// The estimate becomes 0.4 × seconds + 0.6 × the previous one, or the seconds alone without one.
void update_backdrop_seconds(const workspace::Workspace& ws, double seconds);
// The bytes written to `target`, then graded by the brand book's grade unless it is neutral.
core::Result<void, CommandError> write_backdrop_file(const workspace::Workspace& ws, std::string_view scope_key,
                                                     std::string_view bytes, const std::filesystem::path& target);

// The backdrop of `spec` from the cache or the engine, written to `target`.
core::Result<void, CommandError> backdrop_step(const workspace::Workspace& ws, std::string_view scope_key,
                                               imageai::ImageEngine& engine, std::string_view model,
                                               const BackdropSpec& spec, const std::filesystem::path& target);
// The backdrop of `spec` grown from the cached post backdrop `source` when it has the same width and
// is lower; drawn whole otherwise or when widening fails.
core::Result<void, CommandError> widen_backdrop(const workspace::Workspace& ws, std::string_view scope_key,
                                                imageai::ImageEngine& engine, std::string_view model,
                                                const BackdropSpec& source, const BackdropSpec& spec,
                                                const std::filesystem::path& target);

}  // namespace studio
