// A smart object's embedded contents, drawn where it keeps no stored pixels: told from its
// transform and its embedded file's header before anything is decoded (where they land, how far a
// picture is shrunk as it is decoded, what making them takes), then decoded and laid onto the
// canvas. A layered document is drawn from its stored composite alone.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "media/codec.hpp"
#include "media/color.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "reading.hpp"

namespace layers {

namespace psd_scene {

namespace {

std::uint64_t rgba_bytes(std::uint64_t w, std::uint64_t h) { return w * h * 4; }

// "its embedded file "name" " or "its embedded file ", as the words begin.
std::string file_words(std::string_view what, const std::string& name) {
  return "its embedded " + std::string(what) + " " + (name.empty() ? std::string() : "\"" + name + "\" ");
}

// A layered file's header: its size, depth, channels; none where it is no such file.
struct LayeredHeader {
  std::uint32_t width = 0, height = 0;
  std::uint16_t channels = 0, depth = 0;
  bool psb = false;
};
std::optional<LayeredHeader> layered_header(std::string_view b) {
  if (b.size() < 26 || b.substr(0, 4) != "8BPS") return std::nullopt;
  const auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
  };
  LayeredHeader h;
  const std::uint32_t version = be(4, 2);
  if (version != 1 && version != 2) return std::nullopt;
  h.psb = version == 2;
  h.channels = static_cast<std::uint16_t>(be(12, 2));
  h.height = be(14, 4);
  h.width = be(18, 4);
  h.depth = static_cast<std::uint16_t>(be(22, 2));
  return h;
}

// What laying a picture of `w` x `h` (RGBA of `sample_bytes` a sample, held) onto the landing
// takes: the picture, its copy shrunk to the landing size where it is much larger, and the picture
// warped, of the same samples.
std::uint64_t laying_bytes(std::uint32_t w, std::uint32_t h, const Landing& at, unsigned sample_bytes) {
  const media::PixelRect sampled = landing_size(w, h, at.across, at.down);
  const bool shrunk = sampled.width != w || sampled.height != h;
  return (rgba_bytes(w, h) + (shrunk ? rgba_bytes(sampled.width, sampled.height) : 0) + rgba_bytes(at.width, at.height)) *
         sample_bytes;
}

// A picture standing for the contents in a scene made only to count: of the landing's size, held
// whole (`bytes`) once made, never drawn.
class CountedContents final : public PixelSource {
 public:
  CountedContents(const Landing& at, std::uint64_t bytes) : PixelSource(at.width, at.height, 4, 8), bytes_(bytes) {}
  bool starts_anywhere() const noexcept override { return true; }
  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t) const override {
    return core::unexpected(std::string("a scene made to count is not drawn"));
  }
  std::uint64_t reading_bytes(bool, unsigned) const noexcept override { return bytes_; }

 private:
  std::uint64_t bytes_;
};

}  // namespace

ContentsReading read_contents(const psd::Document& doc, const psd::Layer& l, const psd::LinkedFile& file,
                              unsigned sample_bytes) {
  ContentsReading c;
  const psd::SmartObject& so = *l.smart_object;
  c.bytes = file.replaced ? std::string_view(file.new_data) : doc.bytes(file.data);
  c.name = file.name;
  const Quad quad = smart_object_quad(so);
  const ContentWarpReading warp = content_warp(so);
  if (warp.mesh) {
    if ((c.landing = mesh_landing(*warp.mesh, quad, doc.width, doc.height))) c.mesh = warp.mesh;
    else c.mesh_not_drawn = true;
  }
  if (!c.landing) c.landing = quad_landing(quad, doc.width, doc.height);
  if (!c.landing) {
    // A transform that lands nowhere on the canvas draws nothing, named where it has no area.
    const auto finite = [](const PathPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (!finite(quad.tl) || !finite(quad.tr) || !finite(quad.br) || !finite(quad.bl)) c.not_drawn = "its transform holds a number that is not finite";
    else if (classify_quad(quad, 1, 1) == WarpKind::Degenerate) c.not_drawn = "its corners lie on one line: it has no area";
    return c;
  }
  const Landing& at = *c.landing;
  const std::uint64_t kept = rgba_bytes(at.width, at.height) * sample_bytes;
  if (const auto layered = layered_header(c.bytes)) {
    const psd::Limits limits;
    const std::uint32_t side = layered->psb ? limits.max_side : 30000;
    if (layered->width == 0 || layered->height == 0 || layered->width > side || layered->height > side ||
        std::uint64_t{layered->width} * layered->height > limits.max_pixels) {
      c.not_drawn = file_words("file", c.name) + "is a layered document of " + std::to_string(layered->width) + " x " +
                    std::to_string(layered->height) + " pixels, larger than the engine draws";
      return c;
    }
    c.layered = true;
    // The file copied out to be read, its composite's planes, those joined and as 8-bit RGBA, which
    // a scene of 16-bit samples takes into its space beside itself.
    const std::uint64_t pixels = std::uint64_t{layered->width} * layered->height;
    const std::uint64_t planes = pixels * layered->channels * std::max<std::uint16_t>(1, layered->depth / 8);
    const std::uint64_t composite = rgba_bytes(layered->width, layered->height);
    const std::uint64_t decoding = c.bytes.size() + 2 * planes + composite;
    const std::uint64_t spacing = sample_bytes > 1 ? composite * (1 + sample_bytes) : 0;
    c.cost = {kept, std::max({decoding, spacing, laying_bytes(layered->width, layered->height, at, sample_bytes)})};
    return c;
  }
  auto header = media::read_picture_header(c.bytes);
  if (!header) {
    c.not_drawn = file_words("file", c.name) + "is not a picture the engine reads";
    return c;
  }
  c.header = *header;
  c.shrink = media::shrink_within(header->width, header->height, at.across, at.down);
  const media::PixelRect decoded = media::shrunk_size(*header, c.shrink);
  const std::uint64_t samples = std::uint64_t{decoded.width} * decoded.height * header->channels * (header->depth / 8U);
  const media::DecodeLimits limits = media::kPictureLimits;
  if (header->stored_width > limits.max_width || header->stored_height > limits.max_height || samples > limits.max_bytes) {
    c.not_drawn = file_words("picture", c.name) + "is " + std::to_string(header->width) + " x " +
                  std::to_string(header->height) + " pixels, larger than the engine draws";
    return c;
  }
  // The picture as the document's file holds it is read whole while it is decoded, its pages held
  // (a run's new contents are counted where the document keeps them).
  c.cost = {kept, picture_laying_bytes(*header, c.shrink, at, sample_bytes) + (file.replaced ? 0 : c.bytes.size())};
  return c;
}

core::Result<Placed, std::string> draw_contents(const ContentsReading& c, const Quad& quad, std::uint32_t canvas_w,
                                                std::uint32_t canvas_h, const media::PictureSpace& into,
                                                std::string& profile_words) {
  profile_words.clear();
  media::Image picture;
  // A picture library that could not be loaded (the colour library among them) is named as such,
  // not the picture.
  constexpr std::string_view kUnloaded = "the picture libraries cannot be loaded";
  if (c.layered) {
    psd::Limits flat;
    flat.layers = false;
    auto inner = psd::read_document(std::string(c.bytes), flat);
    if (!inner) return core::unexpected(file_words("file", c.name) + "is a layered document that cannot be read (" + inner.error().message + ")");
    if (inner->composite.data.length < 2)
      return core::unexpected(file_words("file", c.name) + "is a layered document that holds no stored composite");
    auto composite = stored_composite(*inner);
    if (!composite) return core::unexpected(file_words("file", c.name) + "is a layered document whose composite cannot be read (" + composite.error().message() + ")");
    // Its composite is in sRGB, as the drawing leaves it.
    auto spaced = media::picture_in_space(media::Decoded{std::move(*composite), std::nullopt, false}, into);
    if (!spaced) return core::unexpected(file_words("file", c.name) + "is not drawn: " + spaced.error().detail);
    picture = std::move(*spaced);
  } else {
    media::OwnProfile own = media::OwnProfile::None;
    auto decoded = media::decode_picture_in(c.bytes, c.shrink, into, media::kPictureLimits, &own);
    if (!decoded && decoded.error().detail.starts_with(kUnloaded))
      return core::unexpected(file_words("file", c.name) + "is not drawn: " + decoded.error().detail);
    if (!decoded) return core::unexpected(file_words("file", c.name) + "is not a picture the engine reads");
    picture = std::move(*decoded);
    std::string subject = file_words("picture", c.name);
    subject.pop_back();  // the space the words go on with
    profile_words = profile_not_applied(subject, own);
  }
  Placed warped;
  if (c.mesh) warped = warp_into_mesh(picture, *c.mesh, quad, canvas_w, canvas_h);
  if (warped.image.empty()) warped = warp_into_quad(picture, quad, canvas_w, canvas_h);
  return warped;
}

std::shared_ptr<const PixelSource> counted_contents(const Landing& at, std::uint64_t bytes) {
  return std::make_shared<CountedContents>(at, bytes);
}

}  // namespace psd_scene

std::string profile_not_applied(std::string_view subject, media::OwnProfile own) {
  if (own != media::OwnProfile::NotUsed) return {};
  return std::string(subject) + std::string(psd::phrase::kProfileNotApplied) +
         " (it is damaged, cut short or of other colours than the picture's): its colours are taken as those of a "
         "picture without one";
}

std::uint64_t picture_laying_bytes(const media::PictureHeader& header, std::uint32_t shrink, const Landing& at,
                                   unsigned sample_bytes) {
  // Decoded (a CMYK picture as its four inks), then taken into the drawing's colours as RGBA of
  // its samples beside the decoded samples (unless they are such already, converted in place),
  // and laid onto the canvas.
  const media::PixelRect decoded = media::shrunk_size(header, shrink);
  const unsigned channels = header.by_codec_library ? 4 : header.channels;
  const std::uint64_t samples = std::uint64_t{decoded.width} * decoded.height * channels * (header.depth / 8U);
  const bool rgba = header.channels == 4 && header.depth == 8 * sample_bytes;
  const std::uint64_t taking = rgba ? 0 : samples + psd_scene::rgba_bytes(decoded.width, decoded.height) * sample_bytes;
  return std::max({media::decoding_bytes(header, shrink), taking,
                   psd_scene::laying_bytes(decoded.width, decoded.height, at, sample_bytes)});
}

ContentsCost contents_cost(const psd::Document& doc, const psd::Layer& l) {
  if (!drawn_from_contents(l)) return {};
  const psd::LinkedFile* file = doc.linked_file(l.smart_object->unique_id);
  if (!file || file->kind != "liFD") return {};
  const auto c = psd_scene::read_contents(doc, l, *file, doc.depth == 16 ? 2 : 1);
  return c.drawn() ? c.cost : ContentsCost{};
}

}  // namespace layers
