#pragma once
// Renders of a picture to a file of an exact pixel size: cropped to fill a canvas around a focus
// point, fitted whole with bands of the edge colours, or fitted to a template slot; and the test
// that tells an SVG logo from a raster picture.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "media/canvas.hpp"
#include "media/geometry.hpp"

namespace media {

// The picture flattened on white, converted to sRGB, cropped by `fit_rect` around the focus (the
// centre when none) and resampled with Lanczos3 to W × H when the crop is not that size; saved as
// a new JPEG in `folder`. The folder is checked before decoding.
MediaResult<Rendered> render_to_canvas_file(const std::filesystem::path& source, std::uint32_t width,
                                            std::uint32_t height, std::optional<Focus> focus,
                                            const std::filesystem::path& folder, int quality);
// The whole picture scaled to fit W × H, the free bands filled with the average colour of the
// picture's nearest edge strip (1/40 of its side, at least one row or column); a new JPEG in
// `folder`.
MediaResult<Rendered> render_fit_to_canvas_file(const std::filesystem::path& source, std::uint32_t width,
                                                std::uint32_t height, const std::filesystem::path& folder,
                                                int quality);
// The picture fitted to a slot's W × H box (whole and centred on transparency with `fit_whole`,
// else cropped around the focus) and written as PNG to `target`.
MediaResult<Rendered> render_slot_picture(const std::filesystem::path& source, std::uint32_t width,
                                          std::uint32_t height, bool fit_whole, std::optional<Focus> focus,
                                          const std::filesystem::path& target);

// The per-channel mean (truncated) of the rows [first, end) of an 8-bit RGB picture; black when
// the range is empty.
Rgb average_rows_color(const Image& rgb, std::uint32_t first, std::uint32_t end);

// Whether the first 2048 bytes, read as UTF-8 with bad sequences replaced and ASCII lower-cased,
// contain "<svg".
bool looks_like_svg(std::string_view bytes);

}  // namespace media
