#pragma once
// Small steps the photo work and the photo commands share: the progress event, seeds, the fixed
// first placement and a stored one read back, colours, engine labels, relative path texts,
// enlarging small photos, the harmonize prompt and the attempt a harmonize builds on, marks mapped
// into a picture, reading a session with its pictures, recomposing an attempt at its format, and
// exporting a picture to a file the person chose.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "media/compose.hpp"
#include "media/image.hpp"
#include "media/marks.hpp"
#include "records/photo.hpp"
#include "workspace/photo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::uint64_t kPhotoImportLimit = 209715200;
inline constexpr int kComposeQuality = 90;
inline constexpr int kExportJpegQuality = 75;
inline constexpr std::size_t kHarmonizePromptChars = 1200;

// Where the progress of one job goes: the job id and the front end (none: no events).
struct ProgressSink {
  AppHandle* app = nullptr;
  std::string job_id;
  // A step event with the state alone, or with the carousel's slide numbers.
  void step(std::string_view state, std::optional<std::uint32_t> slide = std::nullopt,
            std::optional<std::uint32_t> slides = std::nullopt) const;
};

// Writes the record with all seven members and sends it to every window; never fails.
void emit_photo_studio_progress(AppHandle& app, const PhotoProgress& progress);

// The last eight bytes of a fresh version-4 UUID read big-endian, shifted right by 12 bits.
std::uint64_t random_backdrop_seed();

// `x` 0.5, no lift, `scale` 1, no shadow.
media::Placement first_attempt_placement() noexcept;
// The stored placement value, or the first-attempt placement when it does not read.
media::Placement read_stored_placement(const nlohmann::json& stored);
nlohmann::json placement_json(const media::Placement& p);

// Exactly "#" and six hexadecimal digits (either case).
std::optional<media::Rgb> parse_color_hex7(std::string_view text) noexcept;

struct EngineLabel {
  std::string provider;
  std::string place;  // "this_pc" or "remote"
};
// The engine that serves the task, and where it runs.
EngineLabel engine_info(const imageai::ImageEngine& engine, imageai::ImageTask task);
inline EngineLabel engine_place_label(const imageai::ImageEngine& engine, imageai::ImageTask task) {
  return engine_info(engine, task);
}

// The path relative to `base` with "/" separators, or the whole path when it lies elsewhere.
std::string relative_path_text(const std::filesystem::path& base, const std::filesystem::path& path);

// The photo enlarged by an engine of this PC when 0.8 × the larger target side exceeds its larger
// side and the result is larger both ways; otherwise the bytes as given. Never fails.
std::string enlarge_small_photo(imageai::ImageEngine& engine, const std::string& photo, std::uint32_t width,
                                std::uint32_t height);

// The fixed instruction, then " The owner adds: " and the trimmed note cut to keep 1200 characters.
std::string harmonize_prompt(std::string_view note);
inline constexpr std::string_view kHarmonizeInstruction =
    "Make the product belong to the picture: match the light, colour temperature and reflections of the scene on "
    "and around the product, and paint a soft natural contact shadow where it touches the floor. Change only the "
    "area around the product, never the product itself: keep its shape, colours, texture, labels and any text "
    "exactly as they are. Add nothing new to the scene.";

// From `start` down its harmonize parents to the first attempt that is no harmonize (or whose
// parent is not listed): its cut-out and backdrop hold the product once.
const workspace::PhotoAttempt& harmonize_base_attempt(std::span<const workspace::PhotoAttempt> attempts,
                                                      const workspace::PhotoAttempt& start);

// A mark given in fractions of the canvas, in fractions of the picture the canvas is cut from: the
// canvas shows the largest centred window of its own shape inside the picture, as the composer
// crops a backdrop. Nothing is clipped; a mark outside the canvas stays outside the window.
media::Mark map_mark_into_picture(const media::Mark& mark, std::uint32_t picture_w, std::uint32_t picture_h,
                                  std::uint32_t canvas_w, std::uint32_t canvas_h);

// Whole files, for the photo work's own files.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The session's project folder under the workspace's projects folder; none when refused.
std::optional<std::filesystem::path> session_folder(const workspace::Workspace& ws, std::string_view project_id);

// The session and its attempts with their pictures' paths and sizes where the files read.
core::Result<PhotoSessionView, CommandError> read_photo_session(const workspace::Workspace& ws,
                                                                std::string_view scope_key,
                                                                std::string_view session_id);

// The attempt's cut-out on its backdrop at its placement and its format's size, as a new JPEG in
// the session's outputs; no logo, no row.
core::Result<media::Rendered, CommandError> compose_attempt_for_format(const workspace::Workspace& ws,
                                                                       std::string_view scope_key,
                                                                       std::string_view session_id,
                                                                       std::uint32_t attempt);

// The picture written to `dest` as PNG or JPEG ("jpeg" read as "jpg"), never into or below one of
// the forbidden folders, never through a link at `dest`; every refusal is "export.write_failed".
core::Result<void, CommandError> export_picture_file(const std::filesystem::path& source,
                                                     const std::filesystem::path& dest,
                                                     std::span<const std::filesystem::path> forbidden);
inline core::Result<void, CommandError> export_picture(const std::filesystem::path& source,
                                                       const std::filesystem::path& dest,
                                                       std::span<const std::filesystem::path> forbidden) {
  return export_picture_file(source, dest, forbidden);
}

}  // namespace studio
