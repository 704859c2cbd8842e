/*
 * Builds an article cover in stages that hand work files to one another inside the job folder.
 * make_article_cover fits the photo to the canvas, blends the brand colour over the lower rows and
 * saves that as the base picture, then has the photo engine set the title on it. The titled
 * picture, or the base if the title stage failed, is rendered into the outputs folder and stamped
 * with the logo. The title box is worked out from the logo's rectangle before the logo is drawn,
 * so both steps must place the logo alike.
 */
#include "context/posts/article_cover.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "context/brand/brand_identity.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/media.hpp"
#include "lumara/engine.hpp"
#include "lumara/session.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "media/render.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
constexpr std::string_view kTarget = "studio_lib::commands::cover";
// Both work paths are relative to the job folder: the engine session is started on that folder and
// gets them as they are, while make_article_cover joins them to it.
constexpr std::string_view kBase = "work/cover-base.png";
constexpr std::string_view kTitled = "work/cover-titled.png";
constexpr double kFirstSize = 48;
constexpr double kSmallestSize = 20;
constexpr std::string_view kFonts[] = {"Vazirmatn", "Vazir", "Tahoma"};

// The weights add up to 1, so the result stays between the two inputs. For photo 200 and brand 31
// it is 24 + 27.28 = 51.28, rounded to 51.
std::uint8_t band_mix(std::uint8_t photo, std::uint8_t brand) {
  const double v = std::round(photo * 0.12 + brand * 0.88);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// The title set in the band; the work picture is "work/cover-titled.png" when this succeeds.
core::Result<void, CommandError> set_title(const workspace::Workspace& ws, const std::filesystem::path& job_folder,
                                           std::string_view title, media::Rgb colour, media::PixelRect box) {
  auto found = lumara::locate_engine(lumara::EngineSearch::from_environment(ws.root()));
  if (!found) return core::unexpected(engine_error_to_ipc(found.error()));
  lumara::EngineSettings settings;
  settings.location = std::move(*found);
  auto session = lumara::start_session(settings, job_folder);
  if (!session) return core::unexpected(engine_error_to_ipc(session.error()));
  const auto fail = [](const lumara::EngineError& e) { return core::unexpected(engine_error_to_ipc(e)); };
  if (auto r = lumara::session_new_document(*session, kCoverWidth, kCoverHeight); !r) return fail(r.error());
  if (auto r = lumara::session_request(*session, "doc.place", {{"path", kBase}}); !r) return fail(r.error());
  // The fallback stands when no family has a face and also when the lookups fail, so trouble with
  // the font list doesn't end the title step.
  std::string_view family = "Tahoma";
  for (std::string_view f : kFonts) {
    auto faces = lumara::session_list_fonts(*session, f);
    if (faces && !faces->empty()) {
      family = f;
      break;
    }
  }
  const nlohmann::json create = {{"box", {box.x, box.y, box.width, box.height}},
                                 {"text", core::trim_white_space(title)},
                                 {"font", family},
                                 {"size", kFirstSize},
                                 {"color", media::hex_color(colour)},
                                 {"align", "right"},
                                 {"name", "title"}};
  auto created = lumara::session_execute(*session, "type.create", create);
  if (!created) return fail(created.error());
  const auto layer_it = created->is_object() ? created->find("layer") : created->end();
  // The calls below address the text by this id, so an answer without an unsigned "layer" ends the
  // title step here.
  if (layer_it == created->end() || !layer_it->is_number_unsigned()) return core::unexpected(Ipc::Unknown);
  const std::uint64_t layer = layer_it->get<std::uint64_t>();
  const std::string text(core::trim_white_space(title));
  // Each miss shrinks the text by a tenth: 48, 43.2, 38.88, 34.99 and so on. The loop ends when
  // the text fits or the size is no longer above 20, so even a very long title takes a bounded
  // number of engine calls.
  for (double size = kFirstSize; size > kSmallestSize;) {
    auto fits = lumara::session_text_info(*session, layer, text);
    if (!fits) return fail(fits.error());
    if (*fits) break;
    size *= 0.9;
    if (auto r = lumara::session_execute(*session, "type.setStyle", {{"layer", layer}, {"size", size}}); !r)
      return fail(r.error());
  }
  if (auto r = lumara::session_save_png(*session, kTitled); !r) return fail(r.error());
  // A failed close counts as a failed title even though the picture is already saved; the caller
  // then uses the base.
  if (auto r = lumara::session_close_document(*session); !r) return fail(r.error());
  return {};
}

}  // namespace

// A missing identity, an empty colour list and an entry not written as "#rrggbb" all give the
// default, so a cover never fails for want of a colour. The short form "#abc" isn't expanded.
media::Rgb cover_brand_colour(const workspace::Workspace& ws, std::string_view scope_key) {
  const auto identity = read_brand_identity(ws, scope_key);
  if (!identity || identity->colors.empty()) return kCoverDefaultColour;
  const std::string& first = identity->colors.front();
  if (first.size() != 7 || first.front() != '#') return kCoverDefaultColour;
  return media::hex_color_parse(first).value_or(kCoverDefaultColour);
}

media::Rgb cover_text_colour(media::Rgb band) {
  const media::Rgb white{255, 255, 255};
  return media::contrast_ratio(band, white) >= media::contrast_ratio(band, kCoverDarkText) ? white : kCoverDarkText;
}

// Needs an image of one byte per channel with at least three channels, which the caller provides
// by checking the depth and converting. An image no taller than the band's top row is left as it
// was.
void paint_cover_band(media::Image& rgb, media::Rgb brand) {
  for (std::uint32_t y = kCoverBandTop; y < rgb.height(); ++y) {
    for (std::uint32_t x = 0; x < rgb.width(); ++x) {
      std::uint8_t* p = rgb.at(x, y);
      p[0] = band_mix(p[0], brand.r);
      p[1] = band_mix(p[1], brand.g);
      p[2] = band_mix(p[2], brand.b);
    }
  }
}

media::PixelRect cover_title_box(const std::optional<media::PixelRect>& logo) {
  // Signed 64-bit values let right - left go negative beside a wide logo instead of wrapping to a
  // huge width.
  std::int64_t left = 60;
  std::int64_t right = 1140;
  // Only a logo whose lower edge reaches into the band takes room from the title; one that ends
  // higher leaves the full span from 60 to 1140.
  if (logo && std::int64_t{logo->y} + logo->height >= 416) {
    // The logo's centre picks the side, and the title keeps 30 pixels away from it. A logo at x
    // 1000, 140 wide, has its centre at 1070, so the box ends at 970 and is 910 wide.
    if (std::int64_t{logo->x} + logo->width / 2 >= 600) {
      right = std::min<std::int64_t>(1140, logo->x < 30 ? 0 : std::int64_t{logo->x} - 30);
    } else {
      left = std::max<std::int64_t>(60, std::int64_t{logo->x} + logo->width + 30);
    }
  }
  // At least 200 pixels are kept whatever the logo's size. For a logo at x 100, 1000 wide, the
  // right edge becomes 70 and only 10 pixels remain, so the box is widened to 200 and runs under
  // the logo.
  const std::int64_t width = right - left <= 200 ? 200 : right - left;
  // Rows 439 to 606 leave 24 free rows on each side within the band, which spans 415 to 630.
  return {static_cast<std::uint32_t>(left), 439, static_cast<std::uint32_t>(width), 167};
}

core::Result<media::Rendered, CommandError> make_article_cover(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               const std::filesystem::path& photo,
                                                               std::string_view title,
                                                               const std::filesystem::path& job_folder) {
  std::error_code ec;
  std::filesystem::create_directories(job_folder / "work", ec);
  if (ec) return core::unexpected(Ipc::MediaIo);
  const media::Rgb brand = cover_brand_colour(ws, scope_key);
  // The contrast is measured against the brand colour itself, which makes up 88% of each band
  // pixel.
  const media::Rgb text_colour = cover_text_colour(brand);

  auto canvas = media::render_to_canvas_file(photo, kCoverWidth, kCoverHeight, std::nullopt, job_folder / "work", 95);
  if (!canvas) return core::unexpected(media_error_to_ipc(canvas.error()));
  auto decoded = media::decode_picture_file(canvas->path);
  // The canvas file was only a way to the pixels now in memory. The overload with an error code
  // doesn't throw, and a failed removal is ignored.
  std::filesystem::remove(canvas->path, ec);
  // The band is mixed byte by byte, so a picture of any other depth is refused.
  if (!decoded || decoded->image.depth() != 8) return core::unexpected(Ipc::MediaDecode);
  media::Image rgb = media::convert(std::move(decoded->image), 3);
  paint_cover_band(rgb, brand);
  auto png = media::encode_png(rgb);
  if (!png) return core::unexpected(Ipc::MediaIo);
  if (auto w = media::write_file_atomic(job_folder / kBase, *png); !w) return core::unexpected(Ipc::MediaIo);

  const media::PixelRect box = cover_title_box(identity_logo_rect(ws, scope_key, kCoverWidth, kCoverHeight));
  std::string_view picture = kTitled;
  // The one stage whose failure is only logged: the base already is a complete cover apart from
  // its title.
  if (auto titled = set_title(ws, job_folder, title, text_colour, box); !titled) {
    core::log::warn(kTarget, "article cover without its title: {}", ipc::ipc_error_code(titled.error()));
    picture = kBase;
  }
  auto result = media::render_to_canvas_file(job_folder / picture, kCoverWidth, kCoverHeight, std::nullopt,
                                             job_folder / "outputs", 90);
  // The work pictures are removed before the result is tested, so that a failed render doesn't
  // leave them behind.
  std::filesystem::remove(job_folder / kBase, ec);
  std::filesystem::remove(job_folder / kTitled, ec);
  if (!result) return core::unexpected(media_error_to_ipc(result.error()));
  // The logo goes on last, over the rendered cover, so neither the band nor the title can cover
  // it.
  return stamp_brand_logo(ws, scope_key, *result, false);
}

}  // namespace studio
