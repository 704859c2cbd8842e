/*
 * Checks canvas sizes, picks a fresh file path in a folder and writes finished renders there,
 * passing the first error on to the caller.
 */
#include "media/canvas.hpp"

#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"

namespace media {

// Both ends are allowed: 1 and 8192 pass, 0 and 8193 do not.
MediaResult<void> check_canvas_size(std::uint32_t width, std::uint32_t height) {
  if (width < 1 || width > 8192 || height < 1 || height > 8192) return core::unexpected(MediaError::invalid_canvas());
  return {};
}

// Only works out a path and creates nothing; the random name keeps renders in one folder apart.
// The folder itself is checked before the name is joined to it.
MediaResult<std::filesystem::path> canvas_target(const std::filesystem::path& folder) {
  auto name = core::validate_relative_path(core::uuid_v4() + ".jpg");
  if (!name) return core::unexpected(MediaError::from_path(std::move(name.error())));
  if (auto c = core::check_not_reparse_point(folder); !c) return core::unexpected(MediaError::from_path(std::move(c.error())));
  auto path = core::join_under_root(folder, *name);
  if (!path) return core::unexpected(MediaError::from_path(std::move(path.error())));
  return std::move(*path);
}

// Size and hash are taken from `bytes`, not read back; width and height are recorded as the caller
// gives them.
MediaResult<Rendered> save_canvas(const std::filesystem::path& target, std::string_view bytes, std::uint32_t width,
                                  std::uint32_t height, bool upscaled, ColorHandling color) {
  PELMORA_TRY(write_file_atomic(target, bytes));
  return Rendered{target, width, height, upscaled, color, media_sha256_hex(bytes), bytes.size()};
}

MediaResult<Rendered> save_canvas_jpeg(const std::filesystem::path& folder, const Image& rgb, int quality,
                                       bool upscaled, ColorHandling color) {
  // Encoding comes first, so a picture that fails to encode leaves no file.
  auto jpeg = PELMORA_TRY(encode_jpeg(rgb, quality));
  auto target = PELMORA_TRY(canvas_target(folder));
  return save_canvas(target, jpeg, rgb.width(), rgb.height(), upscaled, color);
}

}  // namespace media
