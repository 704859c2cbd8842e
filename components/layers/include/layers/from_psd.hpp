#pragma once
// The layered file's document as a scene, one node for each layer: from its stored pixels where it
// has them (pixel, text and smart-object layers; gradient and pattern fills not changed since), from
// its colour and masks where it is a solid fill or shape (a shape's vector stroke drawn along its
// path, its inside left empty where its fill is off; a dashed stroke, one of a gradient or pattern
// or in a blend mode other than normal from the stored pixels), from its settings where it is an
// adjustment or a gradient or pattern fill without pixels, with its layer effects (drop and inner
// shadows, outer and inner glows, strokes of a colour, gradient and colour overlays) under the
// document's global light; blending ranges and "blend interior effects as group" are kept on the
// node, and the other blending options, where a file sets them to what is not drawn, are named in
// the warnings. What cannot be drawn (adjustment kinds not read, bevels, satin, pattern overlays,
// effects of groups) draws nothing and is named in the warnings. Built only where the psd
// component is part of the tree.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layers/error.hpp"
#include "layers/scene.hpp"
#include "layers/warp.hpp"
#include "media/codec.hpp"
#include "psd/adjustments.hpp"
#include "psd/document.hpp"

namespace layers {

struct PsdScene {
  Scene scene;
  std::vector<std::string> warnings;
  // The most making the scene held at once beside the pictures its nodes keep: a smart object's
  // embedded file decoded and laid onto the canvas (ContentsCost::making less what it keeps).
  std::uint64_t making = 0;
};

// Documents of 8 or 16 bits in RGB and grayscale, and in CMYK (through the file's own profile, or
// the system's CMYK profile), Lab, and RGB or grey whose own profile is not sRGB's (a linear one,
// a wider gamut), whose colours lcms2 turns into sRGB, named in the warnings. A grey document, and
// an RGB one of its own profile, keeps its colours and is blended in its own space (Scene::space
// turns the drawing into sRGB), the colours its file gives as RGB taken into it (a grey document
// holds no colour); CMYK and Lab documents are blended in sRGB, each layer whose blending that
// changes named in the warnings. Other colour modes, a CMYK document with no usable profile and channels
// that cannot be decoded are refused (InvalidScene). A layer whose channels were replaced in memory
// (psd::Layer::new_pixels) is drawn from those, as the writer would store them, so that a changed
// document is drawn without being written and read again.
LayersResult<PsdScene> scene_from_psd(const psd::Document& doc);
// The same with the layers' pixels and user masks left in the file: each node holds a PixelSource
// that reads its channels a row at a time when it is drawn (and keeps `doc` alive), so that the
// scene costs its structure, not its pixels. Each channel is opened here, so that a layer refused
// by the eager reading for its channels' structure (missing, over the limits, a row table that
// does not fit) is refused here too; damage within a row shows when the row is drawn. The
// transparency that shapes a fill is read now.
LayersResult<PsdScene> scene_from_psd(std::shared_ptr<const psd::Document> doc);
// The same for counting what the drawing takes (working_bytes), as cheaply as the records allow:
// the channels are not opened (a layer whose structure the drawing would refuse is counted as
// drawn), a stroke along one shape's path is counted by bounds told from the path's points (its
// outline is not made), and the scene holds `doc` without owning it (`doc` outlives it).
LayersResult<PsdScene> scene_to_count(const psd::Document& doc);

// The space a document of this mode, depth and colour profile is blended in (Scene::space of its
// scene): none where its colours are drawn as sRGB, or are turned into sRGB layer by layer. Reads
// only the document's header fields and resources, not its layers.
std::shared_ptr<const ColourSpace> document_space(const psd::Document& doc);

// The stored composite as 8-bit RGBA (opaque when the file keeps no composite alpha), in sRGB as
// the scene is: colours an RGB or grey document stores matted with white are given back unmatted,
// as the drawing's are (a pixel quite transparent or nearly so keeps little of its colour).
LayersResult<media::Image> stored_composite(const psd::Document& doc);

// The colours of an 8-bit sRGB picture (3 or 4 channels; a fourth is not read) as the document
// stores them, for a picture placed into it: one plane for each colour channel of the document
// (3 in RGB, 1 in grey) at the document's depth, 16-bit samples big-endian. An RGB document drawn
// as sRGB (no profile of its own, or one the drawing finds equal to sRGB's) takes the samples as
// they are (x 257 at 16 bits); one drawn through its own profile takes them through that profile,
// so that drawing them gives the picture back. A grey document takes the picture's luminance
// through its own profile, or with sRGB's tone curve when it is drawn as it is. Other colour
// modes and depths are refused (InvalidScene).
LayersResult<std::vector<std::vector<std::uint8_t>>> document_colours(const psd::Document& doc, const media::Image& picture);
// Whether `document_colours` gives an 8-bit picture's colour samples to the document as they are:
// an 8-bit RGB document drawn as sRGB.
bool takes_colours_as_they_are(const psd::Document& doc);

// A colour the document's file gives (a fill's, an effect's, a text's) as the nodes of a scene of
// `space` hold it: an RGB colour through ColourSpace::from_file, a grey of the document's own
// ('Grsc') as it is; as stored in a scene of no space of its own.
Color8 psd_colour(const ColourSpace* space, const psd::Color& c);

// The document's patterns as tiles (1 to 4 channels of 8 bits): each read from the file when a
// fill or an effect first draws it, then shared by all its uses; in a scene of a colour space of its
// own, taken into it (ColourSpace::from_file). Holds `doc` and `space` by reference.
class PatternTiles {
 public:
  explicit PatternTiles(const psd::Document& doc, const ColourSpace* space = nullptr) : doc_(&doc), space_(space) {}
  // None for a pattern not among the document's, one too large to draw, or one whose samples
  // cannot be read.
  std::shared_ptr<const media::Image> find(std::string_view id);
  // Why `find` gives none for the id, as a warning says it: "its pattern is not in the file", "its
  // pattern "<name>" is too large to draw (...)", or that its samples cannot be read.
  std::string missing(std::string_view id);

 private:
  const psd::Document* doc_;
  const ColourSpace* space_;
  std::optional<std::vector<psd::PatternEntry>> entries_;
  std::map<std::string, std::shared_ptr<const media::Image>, std::less<>> read_;
  std::map<std::string, std::string, std::less<>> missing_;  // of the ids read whose pattern was not drawn
};

// What the tiles of the patterns the document's layers draw (pattern fills, pattern overlays and
// pattern strokes) take once read, by the sizes the file declares, each pattern counted once, and
// the sums over the largest of them that a pattern drawn smaller than its tile is drawn from:
// known before any is decoded.
std::uint64_t pattern_bytes(const psd::Document& doc);

// A gradient and a pattern of the file (fills, and the effects that carry them: psd::gradient_fill_from
// and psd::pattern_fill_from read their descriptors) in drawing units, for render_gradient and
// render_pattern, the gradient's colours in the scene's `space` (as ColourSpace::from_file takes
// them; none: as stored). A pattern not among the document's patterns gives nothing.
GradientFill gradient_fill_from_psd(const psd::GradientFill& g, const ColourSpace* space = nullptr);
std::optional<PatternFill> pattern_fill_from_psd(const psd::PatternFill& p, PatternTiles& patterns);

// A shape layer with a vector stroke whose fill colour was changed (psd::Layer::solid_color), its
// node `n` made again as a scene of the document would make it now (its colours in the scene's
// `space`, as ColourSpace::from_file takes them): a stroke drawn from its
// settings is drawn over the new colour; one drawn from the stored pixels, which no longer show the
// layer, is left out, said in `warning`, and the fill drawn over its path. A fill turned off shows no
// colour: the node stays as it is. False (nothing done) where the layer is no such shape.
bool refill_stroked_shape(const psd::Document& doc, const psd::Layer& l, Node& n, std::string* warning,
                          const ColourSpace* space = nullptr);

// How a new picture takes a smart object's own warp: by `mesh` where the warp is a custom one of
// one or several bicubic patches (its points and edges taken from the warp's bounds, or the
// content's size, into the unit square the quad maps); as the quad puts it where the object has no
// warp; otherwise `not_applied` words the warning ("its arc warp is not applied to a new picture",
// the named styles and the meshes that cannot be read), and the picture lies as the quad puts it.
// `not_drawn` words the same for a smart object without stored pixels, whose own drawing lacks the
// warp too ("its arc warp is not drawn, nor applied to a new picture").
struct ContentWarpReading {
  std::optional<WarpMesh> mesh;
  std::string not_applied;
  std::string not_drawn;
};
ContentWarpReading content_warp(const psd::SmartObject& so);
// A smart object's transform as the quad its content's corners go to: its non-affine corners where
// it keeps them, else its affine ones.
Quad smart_object_quad(const psd::SmartObject& so);
// The box the embedded picture of a smart object with no stored pixels is drawn in, told from its
// transform alone and not cut to the canvas (the drawing is): bent by its own warp where the engine
// bends a picture by it and the mesh lands on the canvas, else laid through its quad. None for a
// transform of no area or of numbers not finite.
std::optional<PixelBox> smart_object_box(const psd::SmartObject& so, std::uint32_t canvas_w, std::uint32_t canvas_h);
// The size of the frame a smart object lays its contents in, width and height: the mean lengths of
// its quad's opposite sides, rounded, at least 1 (a turned frame's own size, not its box's). A new
// picture of that shape goes into the frame unstretched. None for a quad of no area or of numbers
// not finite.
std::optional<std::array<std::int64_t, 2>> smart_object_frame_size(const psd::SmartObject& so);
// Whether a smart-object layer is drawn from its embedded picture: it has no stored pixels.
bool drawn_from_contents(const psd::Layer& l);

// What making the node of a smart object without stored pixels from the file it embeds takes,
// told from its transform and the file's header before anything is decoded: the picture the node
// keeps (the contents laid onto the canvas, 8-bit RGBA, or 16-bit in a 16-bit document's space)
// and the most held at once while it is made, that picture among it (the file decoded, shrunk as
// it is read to the size the drawing needs where its codec allows; taken as RGBA; laid onto the
// canvas). A layered document embedded is drawn from its stored composite, decoded whole. Nothing
// for a layer with stored pixels, or whose contents are not drawn.
struct ContentsCost {
  std::uint64_t kept = 0, making = 0;
};
ContentsCost contents_cost(const psd::Document& doc, const psd::Layer& l);
// The most decoding a picture (by its header, shrunk by `shrink` as it is decoded) and laying it
// onto the canvas at `at` holds at once: the decode, its samples taken into the drawing's colours
// as RGBA of `sample_bytes` a sample, and that picture with its copy shrunk to the landing size
// (where it is much larger) and the picture laid.
std::uint64_t picture_laying_bytes(const media::PictureHeader& header, std::uint32_t shrink, const Landing& at,
                                   unsigned sample_bytes = 1);

// The words for a mesh warp_into_mesh does not draw on the canvas (folded over itself, or off the
// canvas while its quad is on it): the picture is then laid as the quad puts it. `from_contents`:
// of a smart object drawn from its embedded file, whose drawing lacks the warp too.
std::string mesh_not_drawn(bool from_contents = false);

// The words for the smart filters a new picture put in the smart object would not go through ("its
// smart filters are not applied to a new picture (Gaussian Blur, Add Noise)"): its stored pixels
// show them, the engine applies none. Empty where none is switched on.
std::string filters_not_applied(const psd::SmartObject& so);

// The words for a picture whose own colour profile is not used (media::OwnProfile::NotUsed), after
// `subject` ("its embedded picture "p.jpg"", "picture "p.png""): its colours are taken as those of a
// picture without a profile. Empty for a profile used, or none.
std::string profile_not_applied(std::string_view subject, media::OwnProfile own);

// The vector mask's path records (26 bytes each, knots as 8.24 fractions of the canvas) as paths in
// document pixels: the shapes its subpaths make, each with its fill rule and how it combines with
// those before it; the initial-fill record starts the region as the whole plane, the invert flag
// (bit 0 of `flags`) turns the result inside out. A shape of an operation of an unknown kind is
// combined.
VectorMask vector_mask_from_records(std::string_view records, std::uint32_t flags, std::uint32_t width,
                                    std::uint32_t height);
// What of the records is not drawn as stored: a shape's operation of an unknown kind (named
// "operation <n>"); none where all is.
std::optional<std::string> vector_mask_unread(std::string_view records);

}  // namespace layers
