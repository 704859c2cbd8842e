#pragma once
// The layered document as read from a PSD (version 1) or PSB (version 2) file: pure data, no
// drawing. Pixel data stays compressed in the source bytes until a caller decodes a layer's
// channels; everything the reader does not understand is kept as bytes and named in `warnings`.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "psd/descriptor.hpp"
#include "core/result.hpp"
#include "psd/engine_data.hpp"
#include "psd/error.hpp"
#include "psd/numbers.hpp"
#include "psd/settings.hpp"
#include "psd/source.hpp"

namespace psd {

enum class ColorMode : std::uint16_t {
  Bitmap = 0, Grayscale = 1, Indexed = 2, RGB = 3, CMYK = 4, Multichannel = 7, Duotone = 8, Lab = 9,
};

enum class Compression : std::uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPrediction = 3 };

// A byte range of the source file.
struct Span {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Rect {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::int64_t width() const noexcept { return std::int64_t{right} - left; }
  std::int64_t height() const noexcept { return std::int64_t{bottom} - top; }
  bool empty() const noexcept { return width() <= 0 || height() <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Channel ids of a layer: 0.. colour channels, -1 transparency, -2 user mask, -3 real user mask.
inline constexpr std::int16_t kTransparency = -1, kUserMask = -2, kRealUserMask = -3;

struct ChannelInfo {
  std::int16_t id = 0;
  std::uint64_t length = 0;  // as stored: the 2-byte compression code and the data
  Compression compression = Compression::Raw;
  Span data;                 // the whole stored channel, compression code included
};

struct Mask {
  Rect rect;
  std::uint8_t default_color = 0;
  std::uint8_t flags = 0;  // bit 0 position relative, 1 disabled, 2 inverted (obsolete), 3 rendered, 4 parameters
  bool disabled() const noexcept { return (flags & 2) != 0; }
  std::optional<std::uint8_t> user_density;
  std::optional<double> user_feather;
  std::optional<std::uint8_t> vector_density;
  std::optional<double> vector_feather;
  std::optional<Rect> real_rect;  // the real user mask (channel -3)
  std::uint8_t real_flags = 0, real_default_color = 0;
  std::string raw;  // the mask data as stored, and as the writer writes it
};

// 'lsct': group markers in the flat record list.
enum class Section : std::uint8_t { None = 0, OpenFolder = 1, ClosedFolder = 2, End = 3 };

enum class LayerKind { Pixel, Group, Text, SmartObject, SolidFill, GradientFill, PatternFill, Shape,
                       Adjustment, Unknown };

// A 2-D affine transform as the text block stores it: x' = xx*x + yx*y + tx, y' = xy*x + yy*y + ty.
struct Transform {
  double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;
  friend bool operator==(const Transform&, const Transform&) = default;
};

// One run of characters with the same style or paragraph settings (lengths in UTF-16 units, as
// the engine counts them).
struct StyleRun {
  std::uint32_t length = 0;
  std::int32_t font = -1;  // index into TextData::fonts, -1 when the run names none
  double size = 0;         // points, before the layer's transform
  std::optional<Color> color;
  std::optional<double> tracking, leading;
  bool auto_leading = true;
  bool faux_bold = false, faux_italic = false;
  friend bool operator==(const StyleRun&, const StyleRun&) = default;
};

struct ParagraphRun {
  std::uint32_t length = 0;
  std::int32_t justification = 0;  // 0 left, 1 right, 2 centre, 3.. justified forms
  std::optional<double> first_line_indent, start_indent, end_indent, space_before, space_after;
  friend bool operator==(const ParagraphRun&, const ParagraphRun&) = default;
};

struct FontRef {
  std::string postscript_name;  // as the file names it ("Vazirmatn-Bold", "ArialMT")
  std::int32_t script = 0;
  std::int32_t font_type = 0;
  bool synthetic = false;
  friend bool operator==(const FontRef&, const FontRef&) = default;
};

// The writer writes a text layer again when its text, transform, style runs or fonts differ from
// what the file holds: the descriptor's text, the engine data's text, run lengths (the last run
// takes up a change of length unless the runs already add up), run sizes, fonts and colours.
struct TextData {
  std::string text;  // UTF-8, paragraphs separated by "\n" (the file's CR), no trailing separator
  Transform transform;
  bool box = false;                          // box (paragraph) text, else point text
  std::optional<std::array<double, 4>> box_bounds;  // left, top, right, bottom in text space
  std::optional<std::array<double, 4>> bounds;      // the descriptor's bounds (text space)
  std::optional<std::array<double, 4>> bounding_box;
  bool horizontal = true;                    // 'Ornt'
  std::vector<StyleRun> styles;
  std::vector<ParagraphRun> paragraphs;
  std::vector<FontRef> fonts;
  Descriptor descriptor;  // the text descriptor as read ('Txt ', 'EngineData', ...)
  EngineValue engine;     // the engine data tree
  Descriptor warp;
  // The font of the first style run, and its size scaled by the transform (what a summary shows).
  std::string primary_font() const;
  double primary_size() const;
  // Puts `replacement` (UTF-8, "\n" between paragraphs) in place of the text. Another text takes
  // the first style run's style and the first paragraph run's settings throughout, one run of each,
  // as a design program sets a text typed over the whole of the old one (runs kept by position
  // would change colour, face or weight in the middle of a word); the same text keeps its runs.
  void replace_text(std::string replacement);
};

// A smart object's own warp of its content ('warp' of 'SoLd' or 'PlLd', or 'quiltWarp' where the
// content is split into several patches), as stored. `unread` says why its mesh cannot be taken as
// stored (a count that does not fit, a number that is not a position); the mesh is empty then.
struct ContentWarp {
  std::string style;  // 'warpStyle': "warpNone", "warpCustom", "warpArc", "warpFlag", ...
  double value = 0;   // 'warpValue': the bend of a named style, percent
  double perspective = 0, perspective_other = 0;  // 'warpPerspective', 'warpPerspectiveOther'
  bool vertical = false;                          // 'warpRotate' is 'Vrtc'
  std::optional<std::array<double, 4>> bounds;    // 'bounds': left, top, right, bottom in the content's pixels
  std::uint32_t rows = 1, columns = 1;            // patches down and across
  // The patches' edges in the content's pixels ('quiltSliceX', 'quiltSliceY'): columns + 1 and
  // rows + 1 of them, or none for one patch over the bounds.
  std::vector<double> slices_x, slices_y;
  // 'meshPoints': the (3 rows + 1) × (3 columns + 1) control points of the patches, row by row, x
  // then y, in the content's pixels.
  std::vector<std::array<double, 2>> mesh;
  std::string unread;
  // No warp: the content lies as the quad puts it.
  bool none() const noexcept { return (style.empty() || style == "warpNone") && unread.empty(); }
  // The warp of the same content at another size: its bounds, edges and mesh scaled by `sx`
  // across and `sy` down (for content replaced by a picture of another size in the same quad).
  ContentWarp scaled(double sx, double sy) const;
  friend bool operator==(const ContentWarp&, const ContentWarp&) = default;
};

// The smart filters a smart object's content goes through ('filterFX' of 'SoLd'), as stored. Its
// stored pixels show them; a new content would go through each one switched on.
struct SmartFilters {
  bool enabled = true;              // 'enab' of the whole list
  std::vector<std::string> names;   // 'Nm  ' of each filter switched on, in the list's order
  // Filters switched on that have no name, or that are known only by the filter masks the layer
  // keeps ('FEid', 'FXid') beside a placement without a filter list.
  bool unnamed = false;
  // Whether a new content would go through any filter.
  bool apply() const noexcept { return enabled && (unnamed || !names.empty()); }
};

// The writer writes the placement again when its id, quad, non-affine quad, size or its warp's
// bounds, edges and mesh changed.
struct SmartObject {
  std::string unique_id;   // the embedded file's id ('Idnt'), matches LinkedFile::id
  std::array<double, 8> quad{};  // corner points x0,y0 .. x3,y3 (top-left, top-right, bottom-right, bottom-left)
  std::optional<std::array<double, 8>> non_affine;
  double width = 0, height = 0;  // the placed content's own size ('Sz  ')
  std::optional<double> resolution;
  std::string placed;       // 'placed' id of this placement
  std::int32_t type = 0;    // 'Type': 1 vector, 2 raster, ...
  std::string key;          // "SoLd", "SoLE" or "PlLd"
  // None where the block holds no warp; held apart, as most layers have none. Never changed in
  // place: a new warp is a new value.
  std::shared_ptr<const ContentWarp> warp;
  std::optional<SmartFilters> filters;  // none where the placement keeps no filter list
  Descriptor descriptor;    // the full descriptor when the block has one
};

struct Effect {
  std::string key;        // "SoFi", "DrSh", "IrSh", "OrGl", "IrGl", "ebbl", "FrFX", "ChFX", "GrFl", "patternFill"
  bool enabled = true;
  std::optional<Color> color;
  std::optional<double> opacity;  // percent
  std::string blend_mode;         // enum value, e.g. "Nrml"
  Descriptor descriptor;
  NumberChecks checks;            // of `color` and `opacity`: named with the effect's other fields
};

struct Effects {
  bool master_enabled = true;  // 'masterFXSwitch'
  std::optional<double> scale;  // 'Scl ' percent
  std::vector<Effect> list;
  const Effect* find(std::string_view key) const noexcept;
  const Effect* color_overlay() const noexcept { return find("SoFi"); }
};

// The blending options stored beside the blend mode, each one-byte block read as it stands; none
// where the layer has no such block (design programs then draw their default, given here).
struct BlendingOptions {
  std::optional<bool> clipped_as_group;           // 'clbl' blend clipped layers as group (on)
  std::optional<bool> interior_as_group;          // 'infx' blend interior effects as group (off)
  std::optional<std::uint8_t> knockout;           // 'knko' 0 none, else shallow or deep (none)
  std::optional<bool> transparency_shapes;        // 'tsly' transparency shapes layer (on)
  std::optional<bool> mask_hides_effects;         // 'lmgm' layer mask hides effects (off)
  std::optional<bool> vector_mask_hides_effects;  // 'vmgm' vector mask hides effects (off)
};

// A vector mask ('vmsk' / 'vsms'): its path records kept as bytes, with the flags and the bounds
// of its knots in document pixels.
struct VectorMask {
  std::uint32_t flags = 0;  // bit 0 invert, 1 not linked, 2 disabled
  std::string records;      // 26-byte path records as stored
  std::optional<Rect> bounds;
};

// A shape's vector stroke ('vstk'): how the design program strokes the layer's vector mask, and
// whether it fills the inside. Lengths are in document pixels (points and millimetres turned into
// pixels at the stroke's resolution).
enum class StrokeAlignment : std::uint8_t { Inside, Center, Outside };
enum class StrokeCap : std::uint8_t { Butt, Round, Square };
enum class StrokeJoin : std::uint8_t { Miter, Round, Bevel };
enum class StrokeContent : std::uint8_t { Color, Gradient, Pattern, Other };
struct VectorStroke {
  bool stroke_enabled = true;  // 'strokeEnabled'
  bool fill_enabled = true;    // 'fillEnabled'
  double width = 1;            // 'strokeStyleLineWidth'
  StrokeAlignment alignment = StrokeAlignment::Center;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  double miter_limit = 100;  // 'strokeStyleMiterLimit', the miter's length over the stroke's width
  bool dashed = false;       // a dash set that is not empty
  StrokeContent content = StrokeContent::Color;
  std::optional<Color> color;  // of a solid colour content
  double opacity = 100;        // percent
  std::string blend_mode = "Nrml";  // enum value
  // A field this reader does not draw from as stored (a unit or a kind it does not know): the
  // design program's stored pixels show the stroke then.
  std::string unread;
};

// An artboard ('artb', or 'abdd' as later versions write it): a group the design program draws as
// a board of its own, its content clipped to `rect` over its background.
struct Artboard {
  enum class Background : std::uint8_t { White, Black, Transparent, Color };
  std::array<double, 4> rect{};  // left, top, right, bottom in document pixels
  Background background = Background::White;
  Color color;  // the background of Background::Color
};

// A tagged block ('8BIM'/'8B64' key length data) as stored; `understood` when the reader read it
// into the model.
struct TaggedBlock {
  std::string signature;  // "8BIM" or "8B64"
  std::string key;
  std::string data;       // empty for the layer data of deep files (Lr16, Lr32, Layr) and the
                          // embedded files (lnk2, lnkD, lnk3): see `span`
  bool understood = false;
  bool long_length = false;  // the length was 8 bytes (PSB)
  Span span;                 // where `data` was read from
};

// The raw record and channel bytes of a section's end marker, kept for writing.
struct RawRecord {
  Span record;
  Span channels;
  std::string name;  // usually "</Layer group>"
};

struct Layer {
  std::string name;         // 'luni' when present, else the Pascal name (read as Latin-1)
  std::string pascal_name;  // the stored bytes
  std::optional<std::uint32_t> id;  // 'lyid'
  LayerKind kind = LayerKind::Pixel;
  Rect rect;
  std::vector<ChannelInfo> channels;
  std::string blend_key = "norm";
  std::uint8_t opacity = 255;
  std::uint8_t fill_opacity = 255;  // 'iOpa'
  BlendingOptions blending;
  bool clipping = false;            // clipped to the layer below
  std::uint8_t flags = 0;           // as stored
  bool visible() const noexcept { return (flags & 2) == 0; }
  bool transparency_protected() const noexcept { return (flags & 1) != 0; }
  bool pixels_irrelevant() const noexcept { return (flags & 0x18) == 0x18; }
  std::optional<Mask> mask;
  std::string blending_ranges;  // as stored
  Section section = Section::None;
  std::string section_blend_key;  // 'lsct' blend key when present ("pass" for pass-through)
  std::optional<TextData> text;
  std::optional<SmartObject> smart_object;
  std::optional<Color> solid_color;  // 'SoCo'
  std::optional<Effects> effects;    // 'lfx2'
  std::optional<VectorMask> vector_mask;
  std::optional<VectorStroke> vector_stroke;  // 'vstk'
  std::optional<Artboard> artboard;           // 'artb', 'abdd'
  // 'sn2P' ("align edges"): the design program draws the layer's path with its edges moved to the
  // nearest pixel boundary, the path itself left where it is. None where the layer has no such block.
  std::optional<bool> aligned_edges;
  // The settings of an adjustment block and of 'GdFl' and 'PtFl' as the reader read them (what
  // read_adjustment, read_gradient_fill and read_pattern_fill give): nothing where the layer has
  // no such block, the reason where its block cannot be read.
  core::Result<std::optional<Adjustment>, Error> adjustment = std::optional<Adjustment>{};
  core::Result<std::optional<GradientFill>, Error> gradient_fill = std::optional<GradientFill>{};
  core::Result<std::optional<PatternFill>, Error> pattern_fill = std::optional<PatternFill>{};
  std::vector<TaggedBlock> blocks;   // every block of the record, in file order
  std::vector<Layer> children;       // groups: topmost first
  std::optional<RawRecord> group_end;  // groups: the end marker record

  // The record's position in the file (bottom first, end markers counted). A surgical write keeps
  // every record in its place, so the position is stable across readings and saves.
  std::uint32_t index = 0;
  // Where the record and its channels were read from (empty for a layer made in memory).
  Span record;
  Span channel_data;

  // For the writer: a layer whose record must be written again from the fields above, and the
  // planes that replace its pixels (channel ids as in `channels`).
  bool modified = false;
  struct NewChannel { std::int16_t id = 0; std::vector<std::uint8_t> samples; };  // big-endian for 16-bit
  std::optional<std::vector<NewChannel>> new_pixels;

  const TaggedBlock* block(std::string_view key) const noexcept;
};

struct Resource {
  std::uint16_t id = 0;
  std::string name;  // the Pascal name bytes
  std::string data;
};

// An embedded or linked file of the global 'lnk2'/'lnkD'/'lnk3' blocks.
struct LinkedFile {
  std::string kind;   // "liFD" embedded data, "liFE" external, "liFA" alias
  std::uint32_t version = 0;
  std::string id;     // the unique id the smart-object layers name
  std::string name;   // the original file name, UTF-8
  std::string file_type, creator;  // four-character codes
  Span data;          // the embedded file's bytes in the source (liFD)
  std::string new_data;  // for the writer: replacement contents (set `replaced`)
  bool replaced = false;
  std::string block_key;  // the block it came from
  std::optional<Descriptor> open_descriptor;
  std::optional<Descriptor> link_descriptor;
  Span entry;        // the whole entry as stored
};

struct Composite {
  Compression compression = Compression::Raw;
  Span data;      // the image data section, compression code included
  bool has_alpha = false;  // a negative layer count: the first alpha channel is the composite's transparency
};

struct Document {
  std::shared_ptr<const Source> source;  // the file's bytes; spans refer into it
  bool psb = false;
  std::uint16_t channels = 0;
  std::uint32_t width = 0, height = 0;
  std::uint16_t depth = 8;
  ColorMode mode = ColorMode::RGB;
  Span color_mode_data;
  std::vector<Resource> resources;
  Span resources_span;
  double resolution_x = 72, resolution_y = 72;  // pixels per inch ('0x03ED')
  std::vector<Layer> layers;  // the top level, topmost first
  std::size_t layer_records = 0;  // records in the file, end markers included
  bool layers_16 = false;     // the layer records came from 'Lr16'/'Lr32'
  Span layer_info;            // the layer info section (records and channel data; empty when in 'Lr16')
  Span global_mask;
  std::vector<TaggedBlock> global_blocks;
  std::vector<LinkedFile> linked_files;
  Span layer_mask_section;    // the whole layer and mask information section
  Composite composite;
  // For the writer: a replacement composite, one plane per file channel (big-endian for 16-bit).
  std::optional<std::vector<std::vector<std::uint8_t>>> new_composite;
  std::vector<std::string> warnings;

  std::string_view bytes(Span s) const noexcept;
  const LinkedFile* linked_file(std::string_view id) const noexcept;
  LinkedFile* linked_file(std::string_view id) noexcept;
  // The first layer in tree order (depth first, topmost first) whose 'lyid' is `id`.
  const Layer* find(std::uint32_t id) const noexcept;
  Layer* find(std::uint32_t id) noexcept;
};

}  // namespace psd
