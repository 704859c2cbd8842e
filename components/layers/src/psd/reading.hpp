#pragma once
// What the parts of a layered document's reading share: the scene's mapping of the file's layers
// (from_psd.cpp) takes the document's colours into sRGB (colour.cpp), leaves pixels in the file to
// be read a row at a time as they are drawn (read_ahead.cpp), and turns effects, adjustments and
// fills into drawing units (effects_from_psd.cpp).

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layers/adjust.hpp"
#include "layers/error.hpp"
#include "layers/from_psd.hpp"
#include "layers/scene.hpp"
#include "layers/warp.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "psd/document.hpp"
#include "psd/facts.hpp"
#include "psd/reader.hpp"

namespace layers::psd_scene {

inline LayersError invalid(std::string what) { return {LayersError::Kind::InvalidScene, std::move(what)}; }

inline std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::int32_t be32(const unsigned char* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                                   p[3]);
}

inline std::string label(const psd::Layer& l) { return "layer \"" + l.name + "\""; }

inline std::uint8_t to8(double v) { return media::round_channel(std::clamp(v, 0.0, 255.0)); }

// ---- colours (colour.cpp) ----

// A matrix-shaper RGB profile's 16-bit samples into sRGB's: each channel's curve and sRGB's
// inverse one taken once for every sample value, the colorant matrices joined. lcms2 turns such a
// transform into a table that strays by up to 17 levels in saturated colours far from sRGB's
// primaries, and its exact pipeline is an order of magnitude slower.
struct Shaper {
  std::array<std::vector<float>, 3> linear;  // each channel's sample in linear light
  std::array<float, 9> matrix{};             // the file's linear RGB to sRGB's, by rows
  std::vector<std::uint16_t> encoded;        // sRGB's linear light in 65535 steps, encoded

  // `n` pixels of 16-bit RGB, native byte order.
  void apply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) const;
};

// CMYK and Lab documents reach sRGB through lcms2: CMYK through the file's own profile or, without
// one, the CMYK profile the system carries; Lab through lcms2's own Lab profile. A grey document
// drawn through its own profile takes each sample value's sRGB from a table made once with
// lcms2's exact pipeline (its optimised one strays in a linear grey's darks).
struct Converter {
  cmsHTRANSFORM xf = nullptr;
  std::int16_t colours = 3;  // colour channels of the file
  std::string profile;       // what the warning names
  std::vector<std::uint8_t> grey;  // sRGB of each grey sample value, 3 samples of the file's depth
  std::optional<Shaper> shaper;
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter();

  // `n` pixels of the file's colours (native byte order) into sRGB at the file's depth.
  void apply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::size_t bytes) const;
};

// Nothing when the document's colours are RGB or grey drawn as they are; an error when they cannot
// be converted.
LayersResult<std::unique_ptr<Converter>> converter_for(const psd::Document& doc);

// The space of an RGB document whose own profile draws its colours other than sRGB does (what
// converter_for would convert), or of any grey document, in which its layers are blended as they
// are; none for any other. `profile`: what the warning names where the space reaches sRGB through
// the file's own profile, empty for a grey document drawn as it is.
struct OwnSpace {
  std::shared_ptr<const ColourSpace> space;
  std::string profile;
};
OwnSpace own_space(const psd::Document& doc);

// The colours the file gives (its fills', shapes', effects', adjustments'), as the scene's nodes
// hold them: a grey of the document's own as it is, an RGB colour through the scene's space
// (ColourSpace::from_file), or as it is where the scene has none.
struct FileColours {
  const ColourSpace* space = nullptr;
  Color8 operator()(const psd::Color& c) const;
  Rgb rgb(const psd::Color& c) const;  // 0..1
};

// Joins one row of each decoded channel (the colours, then the transparency when there is one;
// samples as stored) into a row of the picture; with a converter the colours are turned into sRGB
// first.
class RowJoiner {
 public:
  RowJoiner(std::int16_t colours, bool alpha, std::uint32_t w, std::uint8_t depth, const Converter* conv)
      : colours_(std::size_t(colours)), in_ch_(colours_ + (alpha ? 1 : 0)), out_colours_(conv ? 3 : colours_),
        out_ch_(out_colours_ + (alpha ? 1 : 0)), alpha_(alpha), w_(w), bytes_(depth / 8U), conv_(conv),
        row_(conv ? std::size_t{w} * colours_ * bytes_ : 0), rgb_(conv && alpha ? std::size_t{w} * 3 * bytes_ : 0) {}

  std::uint8_t out_channels() const noexcept { return static_cast<std::uint8_t>(out_ch_); }

  void row(const std::uint8_t* const* in, std::uint8_t* out);

 private:
  std::size_t colours_, in_ch_, out_colours_, out_ch_;
  bool alpha_;
  std::uint32_t w_;
  std::size_t bytes_;
  const Converter* conv_;
  std::vector<std::uint8_t> row_;  // the file's colours, native byte order, for the converter
  std::vector<std::uint8_t> rgb_;
};

// Joins whole channels into one picture: `planes` holds the samples of the `colours` colour
// channels, then of the transparency when there is one, each `w` × `h` at `depth` bits. With a
// converter the colours are turned into sRGB first.
LayersResult<media::Image> join_planes(const std::vector<const std::vector<std::uint8_t>*>& planes, std::int16_t colours,
                                       bool alpha, std::uint32_t w, std::uint32_t h, std::uint16_t depth,
                                       const Converter* conv);

// Joins decoded planes into one picture: `colours` colour channels (ids 0..), then the
// transparency `alpha` when it is not 0. With a converter the colours are turned into sRGB first.
LayersResult<media::Image> interleave(const psd::Planes& ps, std::int16_t colours, std::optional<std::int16_t> alpha,
                                      std::uint32_t w, std::uint32_t h, const Converter* conv);

// ---- pixels left in the file (read_ahead.cpp) ----

// A layer's pixels left in the file: its channels (the colour channels, then the transparency when
// there is one) are read a row at a time when it is drawn. The document is kept alive by the source.
std::shared_ptr<const PixelSource> stored_pixels(std::shared_ptr<const psd::Document> doc, const psd::Layer& l,
                                                 std::vector<const psd::ChannelInfo*> channels, std::int16_t colours,
                                                 bool alpha, std::shared_ptr<const Converter> conv,
                                                 std::uint8_t out_channels);
// A layer's user mask left in the file: one channel of `w` × `h`, narrowed to 8 bits.
std::shared_ptr<const PixelSource> stored_mask(std::shared_ptr<const psd::Document> doc, const psd::Layer& l,
                                               const psd::ChannelInfo& mask, std::uint32_t w, std::uint32_t h);

// ---- a smart object's embedded contents (contents.cpp) ----

// How a smart object without stored pixels draws the file it embeds, told from its transform and
// the file's header before anything is decoded.
struct ContentsReading {
  std::optional<Landing> landing;  // where they land on the canvas; none: nothing is drawn
  std::optional<WarpMesh> mesh;    // bent by its own warp, which the landing is of
  bool mesh_not_drawn = false;     // its warp's mesh does not lie on the canvas: laid flat
  std::string not_drawn;           // why they are not drawn, in words for the warning's parenthesis
  std::string_view bytes;          // the embedded file
  std::string name;                // its name
  bool layered = false;            // a layered document, drawn from its stored composite
  media::PictureHeader header;     // a picture's
  std::uint32_t shrink = 1;        // a picture's: decoded shrunk by it
  ContentsCost cost;               // with the node's picture of `sample_bytes` a sample

  bool drawn() const noexcept { return landing && not_drawn.empty(); }
};
ContentsReading read_contents(const psd::Document& doc, const psd::Layer& l, const psd::LinkedFile& file,
                              unsigned sample_bytes);
// The contents decoded into the colours `into` (the scene's own) and laid onto a canvas of
// `canvas_w` x `canvas_h` as RGBA of its depth, or the words for why they are not drawn; the words
// for a picture whose own colour profile is not used are put in `profile_words` (empty otherwise).
core::Result<Placed, std::string> draw_contents(const ContentsReading& c, const Quad& quad, std::uint32_t canvas_w,
                                                std::uint32_t canvas_h, const media::PictureSpace& into,
                                                std::string& profile_words);
// What stands for the contents' picture in a scene made only to count: of the landing's size,
// holding `bytes` once read, never drawn.
std::shared_ptr<const PixelSource> counted_contents(const Landing& at, std::uint64_t bytes);

// ---- effects, adjustments and blending ranges in drawing units (effects_from_psd.cpp) ----

Adjustment to_adjustment(const psd::Adjustment& a, const FileColours& colours);

// The warning naming the stops of `g` whose colours are given in a colour model not read (drawn
// black), after `subject` ("layer "A": its gradient's"), in words that count; none where every
// stop's colour was read.
std::optional<std::string> unread_stops(std::string_view subject, const psd::Gradient& g);

BlendIf blend_if_of(const psd::Layer& l);

// The layer's enabled effects onto `n` (its colour overlay and its list of effects); what of them is
// not drawn, or not taken as stored, is named in `warnings`.
void read_effects(const psd::Layer& l, Node& n, const psd::GlobalLight& light, PatternTiles& patterns,
                  const FileColours& colours, std::vector<std::string>& warnings);

}  // namespace layers::psd_scene
