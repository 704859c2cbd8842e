#pragma once
// The cover of a website article: the product photo on a 1200 × 630 canvas, a band of the brand's
// colour along the bottom, the title set in the band by the photo engine when it is there, and the
// brand logo stamped on top.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "media/canvas.hpp"
#include "media/color.hpp"
#include "media/geometry.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::uint32_t kCoverWidth = 1200;
inline constexpr std::uint32_t kCoverHeight = 630;
inline constexpr std::uint32_t kCoverBandTop = 415;
inline constexpr media::Rgb kCoverDefaultColour{31, 31, 31};
inline constexpr media::Rgb kCoverDarkText{17, 17, 17};

// The brand colour: the identity's first colour, or #1f1f1f.
media::Rgb cover_brand_colour(const workspace::Workspace& ws, std::string_view scope_key);
// White when it contrasts with the band at least as well as #111111, else #111111.
media::Rgb cover_text_colour(media::Rgb band);
// Every pixel of the rows from 415 down replaced by 12% of itself and 88% of the brand colour.
void paint_cover_band(media::Image& rgb, media::Rgb brand);
// The title box [x, 439, width, 167] beside the logo's rectangle on the canvas, if any.
media::PixelRect cover_title_box(const std::optional<media::PixelRect>& logo);

// Makes the cover from the photo in `job_folder` (work files in its "work", the result in its
// "outputs"); the title step is skipped, with a warning, when the photo engine is missing or fails.
core::Result<media::Rendered, CommandError> make_article_cover(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               const std::filesystem::path& photo,
                                                               std::string_view title,
                                                               const std::filesystem::path& job_folder);

}  // namespace studio
