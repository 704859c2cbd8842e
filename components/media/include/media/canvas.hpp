#pragma once
// The record every render returns and the canvas file step: a new file named by a random UUID in
// an output folder that is no link, written atomically, with its digest and length.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/describe.hpp"
#include "media/color.hpp"
#include "media/error.hpp"
#include "media/image.hpp"

namespace media {

struct Rendered {
  std::filesystem::path path;  // the written file
  std::uint32_t width = 0;     // the canvas size
  std::uint32_t height = 0;
  bool upscaled = false;       // the picture had to be enlarged
  ColorHandling color = ColorHandling::AssumedSrgb;
  std::string sha256;          // of the written bytes
  std::uint64_t bytes = 0;
  friend bool operator==(const Rendered&, const Rendered&) = default;
};

// Each side 1..8192, else InvalidCanvas.
MediaResult<void> check_canvas_size(std::uint32_t width, std::uint32_t height);

// Steps 1 and 2 of the canvas file step: "<uuid>.jpg" joined under `folder`, which must not itself
// be a link (a folder that does not exist yet passes). A refusal is Path.
MediaResult<std::filesystem::path> canvas_target(const std::filesystem::path& folder);
// Steps 3 and 4: the bytes written to `target` with `write_file_atomic` (Io on failure) and the
// record filled from the bytes in memory.
MediaResult<Rendered> save_canvas(const std::filesystem::path& target, std::string_view bytes, std::uint32_t width,
                                  std::uint32_t height, bool upscaled, ColorHandling color);
// The whole step after encoding: an 8-bit RGB picture encoded as JPEG at `quality` (clamped to
// 1..100), then the target checked and the file written.
MediaResult<Rendered> save_canvas_jpeg(const std::filesystem::path& folder, const Image& rgb, int quality,
                                       bool upscaled, ColorHandling color);

}  // namespace media

template <>
struct pjson::Describe<media::Rendered> {
  using R = media::Rendered;
  static constexpr auto desc =
      pjson::record<R>("Rendered", pjson::Unknown::Skip, pjson::fld<&R::path>("path"), pjson::fld<&R::width>("width"),
                       pjson::fld<&R::height>("height"), pjson::fld<&R::upscaled>("upscaled"),
                       pjson::fld<&R::color>("color"), pjson::fld<&R::sha256>("sha256"), pjson::fld<&R::bytes>("bytes"));
};
