// `info` and `run`: one document read from the working folder, described or changed and written to
// a new file there with the layered format's surgical writer.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "cli.hpp"
#include "cover.hpp"
#include "core/parallel_for.hpp"
#include "core/safe_path.hpp"
#include "core/try.hpp"
#include "document.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "layers/warp.hpp"
#include "libraries.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "params.hpp"
#include "paths.hpp"
#include "psd/facts.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"
#include "resident_pages.hpp"

namespace lumara_cli {

namespace {

Outcome<Roots> working_folder() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return core::unexpected("the working folder cannot be read: " + ec.message());
  return Roots::open(cwd, cwd);
}

Outcome<psd::Document> read_layered(const Roots& roots, const std::string& rel) {
  PELMORA_TRY(checked(rel));
  if (!has_extension(rel, "psd") && !has_extension(rel, "psb"))
    return core::unexpected("\"" + rel + "\" is not a layered document (.psd or .psb)");
  auto bytes = PELMORA_TRY(roots.map(rel));
  auto doc = psd::read_document(std::move(bytes));
  if (!doc) return core::unexpected("\"" + rel + "\" cannot be read: " + doc.error().message);
  return std::move(*doc);
}

psd::Layer* find_layer(std::vector<psd::Layer>& list, std::uint64_t id) {
  for (auto& l : list) {
    if (psd::engine_id(l) == id) return &l;
    if (psd::Layer* c = find_layer(l.children, id)) return c;
  }
  return nullptr;
}

// f(first, last) over the rows of a picture: a large one in bands of rows on several threads.
template <class F>
void by_bands_of_rows(const media::Image& picture, F f) {
  constexpr std::uint32_t kBandRows = 64;
  const std::uint32_t h = picture.height();
  if (std::uint64_t{picture.width()} * h < (std::uint64_t{1} << 20) || h < 2 * kBandRows) return f(0, h);
  core::in_parallel((h + kBandRows - 1) / kBandRows, 0, [&](std::size_t b) {
    const auto first = static_cast<std::uint32_t>(b * kBandRows);
    f(first, std::min(h, first + kBandRows));
  });
}

// Channel `c` of the RGBA picture (8 or 16 bits) as stored samples of `depth` bits (8 or 16).
std::vector<std::uint8_t> plane_of(const media::Image& rgba, int c, std::uint16_t depth) {
  const std::size_t bytes = depth / 8;
  std::vector<std::uint8_t> out(std::size_t{rgba.width()} * rgba.height() * bytes);
  by_bands_of_rows(rgba, [&](std::uint32_t first, std::uint32_t last) {
    std::size_t at = std::size_t{first} * rgba.width() * bytes;
    for (std::uint32_t y = first; y < last; ++y) {
      if (rgba.depth() == 16) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(rgba.row(y));
        for (std::uint32_t x = 0; x < rgba.width(); ++x) {
          const std::uint16_t v = row[x * 4 + c];
          if (bytes == 2) out[at++] = static_cast<std::uint8_t>(v >> 8);  // big-endian
          out[at++] = bytes == 2 ? static_cast<std::uint8_t>(v) : media::narrow16(v);
        }
        continue;
      }
      const std::uint8_t* row = rgba.row(y);
      for (std::uint32_t x = 0; x < rgba.width(); ++x) {
        const std::uint8_t v = row[x * 4 + c];
        out[at++] = v;
        if (bytes == 2) out[at++] = v;  // v × 257, big-endian
      }
    }
  });
  return out;
}

// The colour of the 8-bit RGBA picture over white, in place, as media::rgb_over_white gives it; the
// alpha stays as it was.
void over_white(media::Image& rgba) {
  by_bands_of_rows(rgba, [&rgba](std::uint32_t first, std::uint32_t last) {
    std::uint8_t* p = rgba.row(first);
    for (std::size_t i = 0, n = std::size_t{rgba.width()} * (last - first); i < n; ++i, p += 4) {
      const std::uint32_t a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + (255 - a) * 255 + 127) / 255);
    }
  });
}

// Whether the document's layers can take new pixels, checked before any picture is scaled.
Outcome<void> can_take_pictures(const psd::Document& doc) {
  if (doc.mode != psd::ColorMode::RGB && doc.mode != psd::ColorMode::Grayscale)
    return core::unexpected(std::string("pictures are placed only in RGB and grey documents"));
  if (doc.depth != 8 && doc.depth != 16) return core::unexpected(std::to_string(doc.depth) + "-bit documents cannot take a picture");
  return {};
}

// The colour channels of the 8-bit sRGB picture in the document's own colours.
Outcome<std::vector<std::vector<std::uint8_t>>> colour_planes(const psd::Document& doc, const media::Image& rgba) {
  auto planes = layers::document_colours(doc, rgba);
  if (!planes) return core::unexpected("the picture cannot take the document's colours: " + planes.error().message());
  return std::move(*planes);
}

// The colours pictures placed in the document are decoded into: its layers' own.
media::PictureSpace pictures_of(const psd::Document& doc) {
  const auto space = layers::document_space(doc);
  return space ? space->pictures() : media::PictureSpace{};
}

// New stored pixels for a layer: `placed` (RGBA in the document's colours, pictures_of) becomes
// its colour channels (a grey document's one), its transparency and its rectangle; its masks are
// kept as they are.
Outcome<void> set_pixels(const psd::Document& doc, psd::Layer& l, const layers::Placed& placed) {
  PELMORA_TRY(can_take_pictures(doc));
  std::vector<psd::Layer::NewChannel> planes;
  const int colours = doc.mode == psd::ColorMode::Grayscale ? 1 : 3;
  for (int c = 0; c < colours; ++c)
    planes.push_back(psd::Layer::NewChannel{static_cast<std::int16_t>(c), plane_of(placed.image, c, doc.depth)});
  planes.push_back(psd::Layer::NewChannel{psd::kTransparency, plane_of(placed.image, 3, doc.depth)});
  for (const auto& stored : l.channels) {
    if (stored.id != psd::kUserMask && stored.id != psd::kRealUserMask) continue;
    auto plane = psd::decode_channel(doc, l, stored);
    if (!plane) return core::unexpected("the mask of layer \"" + l.name + "\" cannot be read: " + plane.error().message);
    planes.push_back(psd::Layer::NewChannel{stored.id, std::move(plane->samples)});
  }
  const auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  l.rect = psd::Rect{clamp32(placed.top), clamp32(placed.left), clamp32(placed.top + placed.image.height()),
                     clamp32(placed.left + placed.image.width())};
  l.new_pixels = std::move(planes);
  l.modified = true;
  return {};
}

struct Placing {
  psd::Layer* layer = nullptr;  // the layer the last conversion named
  bool converted_pixels = false;
  bool changed = false;  // a layer took a picture
  std::uint64_t drawing = 0;  // what the document's drawing takes as the commands have left it
};

// The four-character file type an embedded picture is stored under; blank for a format without one.
std::string file_type_of(std::string_view bytes) {
  const auto f = media::sniff_format(bytes);
  if (!f) return "    ";
  switch (*f) {
    case media::Format::Png: return "png ";
    case media::Format::Jpeg: return "JPEG";
    case media::Format::Gif: return "GIFf";
    case media::Format::Tiff: return "TIFF";
    case media::Format::Bmp: return "BMPf";
    default: return "    ";
  }
}

// The scene of the document as it now is: the layers this run left alone are read from the file as
// they are drawn, not decoded whole first; those that took new pixels are drawn from them. The
// document outlives the drawing, so the scene holds it without owning it.
layers::LayersResult<layers::PsdScene> scene_of(const psd::Document& doc) {
  return layers::scene_from_psd(std::shared_ptr<const psd::Document>(std::shared_ptr<const psd::Document>(), &doc));
}

// The document's composite drawn again from its layers as they now are (replaced pixels included),
// so that readers of the flat image see what the layers hold: colour channels (in the document's
// colours) over white, beside the composite's transparency where the file keeps it; further
// channels (alpha and spot channels) as stored. An 8-bit document's drawing keeps its channels in its own pixels,
// the document's colours put in place of the drawing's, instead of a plane of each beside it.
struct DrawnComposite {
  media::Image flat;
  // For each file channel, the channel of `flat` that holds it; -1 for those in `planes`.
  std::vector<int> in_flat;
  std::vector<std::vector<std::uint8_t>> planes;  // one per file channel, empty where `flat` holds it
  std::size_t plane_row = 0;                      // the bytes of a row of them

  // The file channel's row `y` (psd::CompositeRow).
  const std::uint8_t* row(std::size_t c, std::uint32_t y, std::uint8_t* room) const {
    if (in_flat[c] < 0) return planes[c].data() + plane_row * y;
    const std::uint8_t* px = flat.row(y) + in_flat[c];
    for (std::uint32_t x = 0; x < flat.width(); ++x, px += 4) room[x] = *px;
    return room;
  }
};

// The colours of the 8-bit RGBA drawing in the document's, in place of its own (the first ones of
// each pixel; the alpha stays), converted a band of rows at a time: each pixel is converted on its
// own, so the bands give the bytes of the whole picture at once, and no band's planes outlive it.
// Gives how many colour channels the document has.
Outcome<std::size_t> colours_in_place(const psd::Document& doc, media::Image& rgba) {
  // A document that takes sRGB as it is holds the drawing's own colours already.
  if (rgba.depth() == 8 && rgba.channels() == 4 && layers::takes_colours_as_they_are(doc)) return 3;
  constexpr std::uint32_t kBandRows = 512;
  std::size_t count = 0;
  for (std::uint32_t y0 = 0; y0 < rgba.height(); y0 += kBandRows) {
    const std::uint32_t rows = std::min(kBandRows, rgba.height() - y0);
    const media::Image band = media::Image::adopt(rgba.width(), rows, 4, 8, rgba.row(y0), [](void*) {});
    const auto colours = PELMORA_TRY(colour_planes(doc, band));
    count = colours.size();
    by_bands_of_rows(band, [&](std::uint32_t first, std::uint32_t last) {
      for (std::uint32_t y = first; y < last; ++y) {
        std::uint8_t* px = rgba.row(y0 + y);
        const std::size_t at = std::size_t{y} * rgba.width();
        if (count == 3) {
          const std::uint8_t *r = colours[0].data() + at, *g = colours[1].data() + at, *b = colours[2].data() + at;
          for (std::uint32_t x = 0; x < rgba.width(); ++x, px += 4) px[0] = r[x], px[1] = g[x], px[2] = b[x];
          continue;
        }
        for (std::uint32_t x = 0; x < rgba.width(); ++x, px += 4)
          for (std::size_t c = 0; c < count; ++c) px[c] = colours[c][at + x];
      }
    });
  }
  return count;
}

Outcome<DrawnComposite> drawn_composite(const psd::Document& doc) {
  DrawnComposite d;
  {
    // The scene's pixels are let go as soon as it is drawn, for the composite to take their room.
    auto scene = scene_of(doc);
    if (!scene) return core::unexpected("the document cannot be drawn: " + scene.error().message());
    auto img = layers::compose(scene->scene);
    if (!img) return core::unexpected("the document cannot be drawn: " + img.error().message());
    d.flat = media::convert(std::move(*img), 4);
  }
  // The colours are matted with white whether or not the file keeps the composite's transparency,
  // as design programs store them and their readers take them.
  const bool alpha = doc.composite.has_alpha;
  over_white(d.flat);
  d.plane_row = std::size_t{doc.width} * (doc.depth / 8);
  d.in_flat.assign(doc.channels, -1);
  d.planes.resize(doc.channels);
  std::size_t colours = 0;
  if (doc.depth == 8) {
    colours = PELMORA_TRY(colours_in_place(doc, d.flat));
    for (std::size_t c = 0; c < colours && c < doc.channels; ++c) d.in_flat[c] = static_cast<int>(c);
    if (alpha && colours < doc.channels) d.in_flat[colours] = 3;
  } else {
    auto planes = PELMORA_TRY(colour_planes(doc, d.flat));
    colours = planes.size();
    for (std::size_t c = 0; c < colours && c < doc.channels; ++c) d.planes[c] = std::move(planes[c]);
    if (alpha && colours < doc.channels) d.planes[colours] = plane_of(d.flat, 3, doc.depth);
    d.flat = media::Image();
  }
  const std::size_t drawn = colours + (alpha ? 1 : 0);
  std::optional<psd::Planes> stored;
  if (doc.channels > drawn)
    if (auto s = psd::decode_composite(doc)) stored = std::move(*s);
  for (std::size_t c = drawn; c < doc.channels; ++c) {
    auto& plane = d.planes[c];
    if (stored && c < stored->channels.size() && !stored->channels[c].samples.empty()) {
      plane = std::move(stored->channels[c].samples);
    } else {
      plane.assign(std::size_t{doc.width} * doc.height * (doc.depth / 8), 0);
    }
  }
  return d;
}

// within_budget of the document a command changed, counted as `info` counts it (no picture is
// decoded for it) as the run draws it: its composite written into the file, not a PNG beside the
// scene; what its drawing takes then in `drawing`.
Outcome<void> within_budget_now(const psd::Document& doc, std::uint64_t& drawing) {
  drawing = stored_drawing_bytes(doc, Written::Composite);
  return fits_beside(doc, drawing, 0);
}

// The bytes of the planes a layer's new pixels of `w` x `h` take in the document (its colours and
// transparency at the document's depth), with its masks decoded to be kept beside them.
std::uint64_t placed_planes_bytes(const psd::Document& doc, const psd::Layer& l, std::uint64_t w, std::uint64_t h) {
  const std::uint64_t sample = doc.depth / 8U, colours = doc.mode == psd::ColorMode::Grayscale ? 1 : 3;
  std::uint64_t masks = 0;
  if (l.mask)
    for (const psd::Rect& r : {l.mask->rect, l.mask->real_rect.value_or(psd::Rect{})})
      if (!r.empty()) masks += std::uint64_t(r.width()) * std::uint64_t(r.height()) * sample;
  return w * h * (colours + 1) * sample + masks;
}

// A frame that runs past the canvas laid over the whole of its box: its quad moved so that the
// box's corner is the corner of a canvas of the box's size, and where it lands there. None where
// the frame lies within the canvas, its box is larger than a layer holds, or its mesh would not be
// drawn over the box as it is over the canvas.
struct WholeFrame {
  layers::Landing at;
  layers::Quad quad;
  std::int64_t left = 0, top = 0;
};
std::optional<WholeFrame> whole_frame(const layers::Landing& at, const layers::WarpMesh* mesh, const layers::Quad& q) {
  const std::int64_t left = at.whole[0], top = at.whole[1], width = at.whole[2], height = at.whole[3];
  if (left == at.left && top == at.top && width == at.width && height == at.height) return std::nullopt;
  if (width > layers::kMaxSide || height > layers::kMaxSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > layers::kMaxPixels)
    return std::nullopt;
  const auto moved = [&](layers::PathPoint p) { return layers::PathPoint{p.x - double(left), p.y - double(top)}; };
  WholeFrame f{at, layers::Quad{moved(q.tl), moved(q.tr), moved(q.br), moved(q.bl)}, left, top};
  f.at.left = 0, f.at.top = 0;
  f.at.width = static_cast<std::uint32_t>(width), f.at.height = static_cast<std::uint32_t>(height);
  if (mesh && !layers::mesh_landing(*mesh, f.quad, f.at.width, f.at.height)) return std::nullopt;
  return f;
}

// The picture of `bytes` decoded shrunk by `shrink` into the document's colours (as RGBA of
// `into`'s depth), once what decoding and placing it holds (`placing`) is found to fit beside what
// the document holds while the run's commands run (its drawing is made after them, and counted
// with the picture placed once it is). A picture whose own colour profile is not used is said so
// in the run's log, under the layer `l` it goes in.
Outcome<media::Image> decode_placed(const psd::Document& doc, const psd::Layer& l, const std::string& path,
                                    std::string_view bytes, std::uint32_t shrink, const media::PictureSpace& into,
                                    std::uint64_t placing) {
  PELMORA_TRY(fits_beside(doc, resident_bytes(doc), placing));
  media::OwnProfile own = media::OwnProfile::None;
  auto decoded = media::decode_picture_in(bytes, shrink, into, media::kPictureLimits, &own);
  if (!decoded) return core::unexpected(not_decoded(path, decoded.error()));
  if (const auto words = layers::profile_not_applied("its new picture \"" + path + "\"", own); !words.empty())
    log_line("layer \"" + l.name + "\": " + words);
  return std::move(*decoded);
}

Outcome<void> convert(psd::Document& doc, const LayerParams& p, Placing& state) {
  if (!p.layer) return core::unexpected(std::string("convertToSmartObject needs a layer"));
  psd::Layer* l = find_layer(doc.layers, *p.layer);
  if (!l) return core::unexpected("no layer has the id " + std::to_string(*p.layer));
  if (l->kind != psd::LayerKind::SmartObject && l->kind != psd::LayerKind::Pixel)
    return core::unexpected("layer \"" + l->name + "\" (kind " + std::string(psd::kind_name(l->kind)) +
                            ") cannot hold a picture");
  state.layer = l;
  state.converted_pixels = l->kind == psd::LayerKind::Pixel;
  return {};
}

Outcome<void> replace(const Roots& roots, psd::Document& doc, const LayerParams& p, Placing& state) {
  psd::Layer* l = state.layer;
  bool pixels = state.converted_pixels;
  if (p.layer) {
    l = find_layer(doc.layers, *p.layer);
    pixels = l && state.layer == l && state.converted_pixels;
    if (!l) return core::unexpected("no layer has the id " + std::to_string(*p.layer));
  }
  if (!l) return core::unexpected(std::string("replaceContents names no layer and none was converted"));
  if (!p.path) return core::unexpected(std::string("replaceContents needs a path"));
  PELMORA_TRY(can_take_pictures(doc));
  // A picture put in a layer has the run draw the document again.
  PELMORA_TRY(load_reading_libraries(doc, /*drawn=*/true));
  auto bytes = PELMORA_TRY(roots.read(*p.path));
  // The picture is told from its header, and decoded no larger than its frame needs it (as far as
  // its codec allows) once what that holds is found to fit.
  const auto header = media::read_picture_header(bytes);
  if (!header) return core::unexpected("\"" + *p.path + "\" is not a picture: " + header.error().message());
  // The libraries that decode it, loaded and checked first, as a session places a picture.
  if (auto loaded = media::load_decoder(header->format); !loaded) return core::unexpected(loaded.error().detail);
  const media::DecodeLimits limits = media::kPictureLimits;
  if (header->stored_width > limits.max_width || header->stored_height > limits.max_height)
    return core::unexpected("\"" + *p.path + "\" is not a picture: the picture is " + std::to_string(header->width) + " x " +
                            std::to_string(header->height) + " pixels, beyond the decoder's size limit");

  const media::PictureSpace into = pictures_of(doc);
  const unsigned sample = into.depth / 8U;
  if (pixels) {
    // A pixel layer converted in this run takes the picture into its own box.
    if (l->rect.empty()) return core::unexpected("layer \"" + l->name + "\" has no pixels to frame the picture");
    // The box comes from the file: one no picture could fill is refused, not allocated.
    if (l->rect.width() > layers::kMaxSide || l->rect.height() > layers::kMaxSide ||
        static_cast<std::uint64_t>(l->rect.width()) * static_cast<std::uint64_t>(l->rect.height()) > layers::kMaxPixels)
      return core::unexpected("layer \"" + l->name + "\" is " + std::to_string(l->rect.width()) + " x " +
                              std::to_string(l->rect.height()) + " pixels, too large to take a picture");
    const auto w = static_cast<std::uint32_t>(l->rect.width()), h = static_cast<std::uint32_t>(l->rect.height());
    // Covering the box, the picture is scaled by the larger of the box's ratios to it.
    const double scale = std::max(double(w) / header->width, double(h) / header->height);
    const std::uint32_t shrink = media::shrink_within(header->width, header->height, header->width * scale, header->height * scale);
    const media::PixelRect decoded_size = media::shrunk_size(*header, shrink);
    const std::uint64_t samples = std::uint64_t{decoded_size.width} * decoded_size.height *
                                  (header->by_codec_library ? 4U : header->channels) * (header->depth / 8U);
    // Decoded, taken into the document's colours beside its samples, and framed beside that.
    const std::uint64_t converted = std::uint64_t{decoded_size.width} * decoded_size.height * 4 * sample;
    const std::uint64_t framed = std::uint64_t{w} * h * 4 * sample;
    const std::uint64_t placing = std::max({media::decoding_bytes(*header, shrink), samples + converted, converted + framed}) +
                                  placed_planes_bytes(doc, *l, w, h);
    auto decoded = PELMORA_TRY(decode_placed(doc, *l, *p.path, bytes, shrink, into, placing));
    // The decoded picture is not needed after framing: it is handed over, not copied.
    auto cover_of = PELMORA_TRY(cover(std::move(decoded), w, h));
    PELMORA_TRY(set_pixels(doc, *l, layers::Placed{l->rect.left, l->rect.top, std::move(cover_of)}));
    state.changed = true;
    return {};
  }
  if (l->kind != psd::LayerKind::SmartObject || !l->smart_object)
    return core::unexpected("layer \"" + l->name + "\" is not a smart object");
  psd::LinkedFile* file = doc.linked_file(l->smart_object->unique_id);
  if (!file || file->kind != "liFD")
    return core::unexpected("the contents of smart object \"" + l->name + "\" are not embedded in the document");
  const layers::Quad quad = layers::smart_object_quad(*l->smart_object);
  // A frame with a warp of its own bends the picture by its mesh; one whose warp the engine cannot
  // apply takes it as the quad puts it, and says so.
  layers::ContentWarpReading warp = layers::content_warp(*l->smart_object);
  std::optional<layers::Landing> at;
  if (warp.mesh && !(at = layers::mesh_landing(*warp.mesh, quad, doc.width, doc.height))) {
    warp.mesh.reset();
    warp.not_applied = layers::mesh_not_drawn();
  }
  if (!at) at = layers::quad_landing(quad, doc.width, doc.height);
  if (!at) return core::unexpected("smart object \"" + l->name + "\" has no area on the canvas");
  const std::uint32_t shrink = media::shrink_within(header->width, header->height, at->across, at->down);
  const auto placing_on = [&](const layers::Landing& on) {
    return layers::picture_laying_bytes(*header, shrink, on, sample) + placed_planes_bytes(doc, *l, on.width, on.height);
  };
  // The layer keeps the whole of its frame, the part past the canvas too, as stored pixels do; only
  // the canvas's part where the whole would not fit beside the document.
  auto whole = whole_frame(*at, warp.mesh ? &*warp.mesh : nullptr, quad);
  if (whole && !fits_beside(doc, resident_bytes(doc), placing_on(whole->at))) whole.reset();
  const layers::Landing& on = whole ? whole->at : *at;
  const layers::Quad& laid = whole ? whole->quad : quad;
  const std::uint32_t laid_w = whole ? whole->at.width : doc.width, laid_h = whole ? whole->at.height : doc.height;
  layers::Placed warped;
  {
    const media::Image picture = PELMORA_TRY(decode_placed(doc, *l, *p.path, bytes, shrink, into, placing_on(on)));
    if (warp.mesh) warped = layers::warp_into_mesh(picture, *warp.mesh, laid, laid_w, laid_h);
    if (warped.image.empty()) warped = layers::warp_into_quad(picture, laid, laid_w, laid_h);
  }
  if (whole) warped.left += whole->left, warped.top += whole->top;
  if (warped.image.empty()) return core::unexpected("smart object \"" + l->name + "\" has no area on the canvas");
  if (!warp.not_applied.empty()) log_line("layer \"" + l->name + "\": " + warp.not_applied);
  // The picture goes into the frame as it is: the filters the old content went through are not
  // applied to it.
  if (const std::string filters = layers::filters_not_applied(*l->smart_object); !filters.empty())
    log_line("layer \"" + l->name + "\": " + filters);
  file->new_data = std::move(bytes);
  file->replaced = true;
  file->file_type = file_type_of(file->new_data);
  const std::string safe = PELMORA_TRY(checked(*p.path));
  file->name = safe.substr(safe.rfind('/') + 1);
  // The content is the picture now, at its own size in the same quad: the warp's geometry, in the
  // content's pixels, follows it, so that the file bends the new content as it bent the old.
  auto& so = *l->smart_object;
  const double width = header->width, height = header->height;
  if (so.warp && so.width > 0 && so.height > 0)
    so.warp = std::make_shared<const psd::ContentWarp>(so.warp->scaled(width / so.width, height / so.height));
  so.width = width;
  so.height = height;
  PELMORA_TRY(set_pixels(doc, *l, warped));
  state.changed = true;
  return {};
}

// The layers the commands name (by their params' layer), for what lies before them in the file to
// be copied while the commands run; none for a command whose params cannot be read.
std::vector<const psd::Layer*> layers_named(psd::Document& doc, const std::vector<std::pair<std::string, std::string>>& cmds) {
  std::vector<const psd::Layer*> named;
  for (const auto& [name, text] : cmds) {
    const auto p = pjson::from_text<LayerParams>(text);
    if (!p || !p->layer) continue;
    if (const psd::Layer* l = find_layer(doc.layers, *p->layer)) named.push_back(l);
  }
  return named;
}

}  // namespace

int info_command(const std::vector<std::string>& args, SessionEnd ending) {
  if (args.size() < 2) return fail("info needs a document");
  for (std::size_t i = 2; i < args.size(); ++i)
    if (args[i] != "--compact") return fail("unknown argument " + args[i]);
  auto roots = working_folder();
  if (!roots) return fail(roots.error());
  auto doc = read_layered(*roots, args[1]);
  if (!doc) return fail(doc.error());
  // A canvas the drawing cannot take is refused here as at the open, in the budget's words.
  if (auto c = within_canvas_limits(*doc); !c) return fail("\"" + args[1] + "\" cannot be opened: " + c.error());
  if (auto l = load_reading_libraries(*doc, /*drawn=*/false); !l) return fail("\"" + args[1] + "\" cannot be opened: " + l.error());
  auto kept = std::make_unique<psd::Document>(std::move(*doc));
  auto info = std::make_unique<lumara::DocumentInfo>(describe(*kept));
  info->memory = lumara::MemoryEstimate{estimate_bytes(*kept), kDecodedBudget};
  std::string out = pjson::to_text(*info);
  out += '\n';
  // A process that ends with the answer leaves the document and its description to its end:
  // freeing their records (strings and lists for every layer, every text's engine data) is work
  // it has no use for.
  if (ending == SessionEnd::ProcessExits) (void)kept.release(), (void)info.release();
  if (!core::write_all(STDOUT_FILENO, out)) return fail("standard output cannot be written");
  return 0;
}

int run_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail("run needs a document");
  std::vector<std::pair<std::string, std::string>> cmds;
  std::string out;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i] == "--cmd" && i + 3 < args.size() && args[i + 2] == "--params") {
      cmds.emplace_back(args[i + 1], args[i + 3]);
      i += 3;
    } else {
      return fail("unexpected argument " + args[i] + " (run <doc> --cmd <command> --params <json> ... --out <doc>)");
    }
  }
  if (cmds.empty()) return fail("run needs at least one --cmd with its --params");
  if (out.empty()) return fail("run needs --out");
  if (auto p = checked(out); !p) return fail(p.error());
  if (!has_extension(out, "psd") && !has_extension(out, "psb")) return fail("\"" + out + "\" is not a .psd or .psb path");
  auto roots = working_folder();
  if (!roots) return fail(roots.error());
  if (auto w = roots->writable(out); !w) return fail(w.error());
  auto doc = read_layered(*roots, args[1]);
  if (!doc) return fail(doc.error());
  // The run draws the document for its composite: its size is checked before any work.
  Placing state;
  if (auto c = within_canvas_limits(*doc); !c) return fail("\"" + args[1] + "\" cannot be opened: " + c.error());
  if (auto l = load_reading_libraries(*doc, /*drawn=*/false); !l) return fail("\"" + args[1] + "\" cannot be opened: " + l.error());
  state.drawing = stored_drawing_bytes(*doc);
  if (auto b = fits_beside(*doc, state.drawing, 0); !b) return fail("\"" + args[1] + "\" cannot be opened: " + b.error());
  // Why a command failed, when one did: nothing is written then.
  const auto run_commands = [&]() -> std::optional<std::string> {
    for (const auto& [name, text] : cmds) {
      auto p = pjson::from_text<LayerParams>(text);
      if (!p) return "the params of " + name + " cannot be read: " + p.error().text();
      Outcome<void> r;
      try {
        if (name == "layer.smartObjects.convertToSmartObject") r = convert(*doc, *p, state);
        else if (name == "layer.smartObjects.replaceContents") r = replace(*roots, *doc, *p, state);
        else return "unknown command " + name;
        // A picture put in a layer is held until the document is written, and drawn with the rest.
        if (r && name == "layer.smartObjects.replaceContents") r = within_budget_now(*doc, state.drawing);
      } catch (const std::bad_alloc&) {
        return name + ": out of memory";
      }
      if (!r) return name + ": " + r.error();
    }
    return std::nullopt;
  };
  // The layers the commands are to change, found before they run.
  const std::vector<const psd::Layer*> changing = layers_named(*doc, cmds);
  std::optional<std::string> not_run;
  bool ran = false;
  // Written straight into the new file: what the run did not touch is copied from the source's
  // file, never held in memory. A refusal of the document's is told apart from the file system's.
  std::optional<psd::Error> refused;
  const auto written = roots->write_with(out, [&](int fd) {
    const auto failed = [&](psd::WriteFailure f) {
      if (f.system != 0) return f.system;
      refused = std::move(f.error);
      return ECANCELED;
    };
    refused.reset();
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) return errno;
    // The commands run once the new file is made, the kept bytes before the first layer they
    // change copied into it meanwhile (the longest copy of the run beside decoding and placing the
    // picture). A file written again (a file system that could not name the first) takes the
    // document as the commands left it.
    std::optional<psd::CopyAhead> ahead;
    if (!std::exchange(ran, true)) {
      ahead.emplace(*doc, fd, changing);
      not_run = run_commands();
      if (not_run) return ECANCELED;
    }
    // The composite is drawn again while the rest of the new file is written on a thread of its own
    // (the image data is the file's last part), and written by this thread, which drew it, at its
    // place after the rest as soon as the rest's size is known, so that copying what the run kept
    // and drawing and writing what it changed overlap. The drawing, the longer of the two, goes on
    // here at once rather than waiting for a thread to start.
    using Drawn = Outcome<DrawnComposite>;
    const auto draw = [&doc]() -> Drawn {
      try {
        return drawn_composite(*doc);
      } catch (const std::bad_alloc&) {
        return core::unexpected(std::string("out of memory"));
      }
    };
    // Where the composite goes: the new file and the offset past the rest; no file when the rest
    // was not written.
    struct Place {
      int fd = -1;
      std::uint64_t offset = 0;
    };
    // The drawn composite (or why it could not be drawn) and, once it was drawn, its writing.
    struct Composite {
      std::optional<std::string> not_drawn;
      std::optional<core::Result<std::uint64_t, psd::WriteFailure>> written;
    };
    const auto put = [&doc](Drawn drawn, Place at) -> Composite {
      if (!drawn) return Composite{drawn.error(), std::nullopt};
      if (at.fd < 0) return {};
      const DrawnComposite& d = *drawn;
      const auto row = [&d](std::size_t c, std::uint32_t y, std::uint8_t* room) { return d.row(c, y, room); };
      Composite done{std::nullopt, psd::write_composite_rows_at(*doc, row, at.fd, at.offset)};
      // The drawing is done with its memory: the heap keeps what is freed for the next picture,
      // but a run draws no other, so its pages go back to the system now, on this thread, while the
      // rest of the file is still copied, rather than when the process ends.
      drawn = Drawn();
      malloc_trim(0);
      return done;
    };
    std::promise<Place> place;
    const std::shared_future<Place> placed_at = place.get_future().share();
    bool placed = false;
    const auto place_at = [&](Place at) {
      if (!std::exchange(placed, true)) place.set_value(at);
    };
    using Head = core::Result<void, psd::WriteFailure>;
    const auto write_head = [&]() -> Head {
      // However the head's writing ends, the drawing is told where its composite goes, nowhere
      // when the rest was not written.
      struct Unplaced {
        const decltype(place_at)& place;
        ~Unplaced() { place(Place{}); }
      } unplaced{place_at};
      return psd::write_document_head_to(
          *doc, fd, [&](std::uint64_t size) { place_at(Place{fd, static_cast<std::uint64_t>(start) + size}); },
          ahead ? &*ahead : nullptr);
    };
    std::optional<Composite> drawn;
    std::optional<Head> head;
    std::future<Head> head_written;
    if (state.changed) {
      try {
        head_written = std::async(std::launch::async, write_head);
      } catch (const std::system_error&) {
        // No thread to write on: the rest first, then the drawing.
      }
    }
    if (head_written.valid()) {
      // Drawn before its place is asked for: the place is known only once the rest is laid out.
      Drawn d = [&] {
        const ResidentPagesGivenBack given_back(*doc->source);
        return draw();
      }();
      drawn = put(std::move(d), placed_at.get());
      head = head_written.get();
      // Under a data cap the drawing can hold the memory the rest's writing beside it needed. The
      // rest is then written again alone from the new file's start, now that the drawing has given
      // its memory back, and the composite drawn again after it: what the rest cannot be written
      // without is never lost to the two running at once.
      if (!*head && head->error().system == 0 && head->error().error.code == psd::ErrorCode::TooLarge) {
        ahead.reset();
        if (::lseek(fd, start, SEEK_SET) < 0 || ::ftruncate(fd, start) != 0) return errno;
        std::optional<Place> again;
        head = psd::write_document_head_to(
            *doc, fd, [&](std::uint64_t size) { again = Place{fd, static_cast<std::uint64_t>(start) + size}; });
        if (*head && !(drawn && drawn->not_drawn)) drawn = put(draw(), again.value_or(Place{}));
      }
    } else {
      head = write_head();
      if (state.changed) drawn = put(draw(), placed_at.get());
    }
    if (!*head) return failed(std::move(head->error()));
    if (drawn && drawn->written && *drawn->written) return 0;
    if (drawn && drawn->written) {
      psd::WriteFailure f = std::move(drawn->written->error());
      if (f.system != 0 || f.error == psd::Source::changed_error()) return failed(std::move(f));
      // The stored composite instead: the layers' changes are what must not be lost.
      log_line("the stored composite is kept as it was: the document cannot be written: " + f.error.message);
    } else if (drawn && drawn->not_drawn) {
      // A document the compositor cannot draw keeps its stored composite, and the log says so.
      log_line("the stored composite is kept as it was: " + *drawn->not_drawn);
    }
    auto w = psd::write_composite_to(*doc, fd);
    return w ? 0 : failed(std::move(w.error()));
  });
  if (not_run) return fail(*not_run);
  if (!written && refused) return fail("the document cannot be written: " + refused->message);
  if (!written) return fail(written.error());
  return 0;
}

}  // namespace lumara_cli
