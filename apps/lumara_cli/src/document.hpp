#pragma once
// The engine's documents: what `info` and `doc.inspect` report of a layered file, the text of a text
// layer as the text setter takes it, and the open document of a session with its edits (shown
// layers, fill and overlay colours, new texts, placed pictures) drawn through the compositor.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "layers/from_psd.hpp"
#include "lumara/records.hpp"
#include "media/image.hpp"
#include "psd/document.hpp"
#include "typeset/fonts.hpp"
#include "typeset/text.hpp"

namespace lumara_cli {

template <class T>
using Outcome = core::Result<T, std::string>;

// The layer tree as the studio reads it; ids are the file's layer ids (psd::engine_id).
lumara::DocumentInfo describe(const psd::Document& doc);

// The text data of a layered file's text layer as the text setter's input.
typeset::TextSpec text_spec(const psd::TextData& t);

// A new box text: `box` is left, top, width, height in document pixels; `align` "left", "right",
// "center" or "justify"; `colour` #rrggbb.
Outcome<psd::TextData> box_text(const std::array<std::int64_t, 4>& box, std::string_view text, const std::string& font,
                                double size, const std::string& colour, std::string_view align);

// The text's lines and box as type.info and type.edit report them; `font_missing` names the font
// that could not be found (no lines then).
struct TextReport {
  nlohmann::json lines = nlohmann::json::array();
  std::array<std::int64_t, 4> bounds{};  // left, top, right, bottom in document pixels
  std::optional<std::array<double, 2>> box;  // width, height in the text's own space
  std::string font;  // the first run's font
  bool font_missing = false;
  std::vector<std::string> notes;  // faces set instead of the ones the styles name, one sentence each
};

// The memory the engine lets one document take once decoded and drawn.
inline constexpr std::uint64_t kDecodedBudget = std::uint64_t{4} << 30;
// The data size the engine caps itself at (cap_data_size): the budget, and a gigabyte for what it
// counts only in part (the libraries' own memory beyond kEngineBytes, the threads' stacks, a large
// PNG being encoded).
inline constexpr std::uint64_t kDataCap = kDecodedBudget + (std::uint64_t{1} << 30);

// What the engine holds of its own while it draws a document, whatever the document: its program
// and libraries, the font index, the PNG writer's coders on each of its threads. Counted with
// every document, so that the estimate tells what the process will take.
inline constexpr std::uint64_t kEngineBytes = std::uint64_t{16} << 20;
// And what the text setter holds besides, once a document with texts is open (its libraries load
// then, whether a text is set or not): the libraries' pages and caches and the faces it reads
// (measured: 8 to 9 MB for a post's title or ten Persian paragraphs).
inline constexpr std::uint64_t kTextSetterBytes = std::uint64_t{12} << 20;

// The largest full-size drawing an open document keeps for the requests that would draw it again.
inline constexpr std::uint64_t kKeptDrawingMax = std::uint64_t{64} << 20;
// The bytes of the full-size drawing an open document of `width` x `height` keeps: its 8-bit RGBA
// canvas, or none over kKeptDrawingMax.
std::uint64_t kept_drawing_bytes(std::uint32_t width, std::uint32_t height);

// The memory a document takes by the sizes it declares, once every layer is decoded and the canvas
// drawn: each layer's stored channels (samples at the file's depth) and its pixels as 8-bit RGBA,
// its masks at 8 bits, the canvas as 8-bit RGBA, the tiles of the patterns its layers draw (each
// once, however many layers draw it), and the pictures of smart objects drawn from the files they
// embed with what making the costliest takes (layers::contents_cost, from the files' headers).
// Saturates rather than wrapping.
std::uint64_t decoded_bytes(const psd::Document& doc);
// What drawing the document's scene holds at most: the canvas, the samples the document and the
// pictures the scene's nodes hold in memory, what drawing the scene takes besides
// (layers::working_bytes on the most threads a drawing takes: the layers left in the file as they
// are read, whole or by rows, group pictures, effect planes, mattes and blurs, fills drawn over
// their shapes), or where that is more, what writing the drawing as a PNG holds beside it; the
// full-size drawing the open document keeps (held while a preview is drawn at its own scale); and
// kEngineBytes. Or, where that is more, what making the scene takes for the document's own colour
// profile (its conversions' copies of it). Besides either, what the document holds copied out of
// its file (its resources, its global blocks, contents a run put in its smart objects).
// Besides either, what making the scene held at once beside the pictures its nodes keep
// (PsdScene::making: a smart object's embedded file decoded). `scene` is the document's scene made
// to count (layers::scene_to_count), which decodes no picture: the pictures of smart objects drawn
// from their embedded files are counted from their headers, held while the drawing is written too.
// Every door that answers or judges what a document takes (`info`, a session's open and its
// figure, a run) counts it by this, so that they answer one figure.
std::uint64_t budget_bytes(const psd::Document& doc, const layers::PsdScene& scene);

// Refuses, naming its size, a document whose canvas has a side larger than the drawing takes (over
// layers::kMaxSide, which a large document's file may hold; the reader refuses more pixels than
// the drawing takes), in the budget's words.
Outcome<void> within_canvas_limits(const psd::Document& doc);
// Refuses, naming the size, a document of a canvas past those limits, or whose budget_bytes are
// over kDecodedBudget; checked before any pixel is decoded (its scene is made to count, from the
// sizes the file declares). This is the drawing of the document as it is stored (a run's
// composite): texts stored without pixels are drawn by a session alone.
Outcome<void> within_budget(const psd::Document& doc);
// The bytes within_budget judges the stored document by: budget_bytes once its scene is made to
// count; its decoded size where that is over the budget already, or no scene can be made of it.
std::uint64_t stored_drawing_bytes(const psd::Document& doc);
// Refuses, in the budget's sentence, what would take the document over kDecodedBudget with
// `besides` bytes held beside the `drawing` it takes (budget_bytes, or stored_drawing_bytes): a
// picture decoded to be placed in it.
Outcome<void> fits_beside(const psd::Document& doc, std::uint64_t drawing, std::uint64_t besides);

// The bytes of the 8-bit RGBA rasters a session sets the document's texts stored without pixels
// into when it first draws it (each text's ink told from its box, sizes and characters, cut to the
// canvas), the largest counted twice: each raster is drawn premultiplied and then taken straight.
std::uint64_t texts_to_set_bytes(const psd::Document& doc);
// What `info` answers, and what a session opening the document counts before it draws it:
// budget_bytes and texts_to_set_bytes once the scene is made; the decoded size where that is over
// the budget already, or no scene can be made of the document.
std::uint64_t estimate_bytes(const psd::Document& doc);

// The file's layers stay in the (mapped) file after opening: each drawing reads their pixels at
// its own scale, so an open document costs its structure and a preview its own pixels; layers made
// or set again in the session hold their pixels.
class OpenDocument {
 public:
  static Outcome<OpenDocument> from_file(psd::SourcePtr bytes);
  static Outcome<OpenDocument> blank(std::uint32_t width, std::uint32_t height);

  lumara::OpenedDocument opened() const;
  lumara::DocumentInfo info() const;

  Outcome<void> set_visible(std::uint64_t id, bool visible);
  Outcome<void> select(std::uint64_t id);
  Outcome<void> overlay_selected(const std::string& colour, double opacity_percent);
  Outcome<void> fill(std::uint64_t id, const std::string& colour);

  Outcome<TextReport> text_report(const typeset::FontLibrary& fonts, std::uint64_t id);
  // A text other than the layer's is set whole in the style of its first run and the settings of
  // its first paragraph (psd::TextData::replace_text); the same text keeps its runs.
  Outcome<TextReport> edit_text(const typeset::FontLibrary& fonts, std::uint64_t id, const std::string& text);
  // Text changes the setter refuses (a text not UTF-8, a size out of its range) change nothing.
  // A family given sets each run in the family's face nearest to the run's weight and slant (for a
  // run whose font is missing, the weight and slant its name ends in). The answer is the warnings:
  // a font installed nowhere (the text will not be set), faces set instead.
  Outcome<std::vector<std::string>> set_style(const typeset::FontLibrary& fonts, std::uint64_t id, const std::optional<std::string>& font,
                          std::optional<double> size);
  Outcome<std::uint64_t> create_text(const typeset::FontLibrary& fonts, const std::string& name, const psd::TextData& text);
  // A picture placed over the canvas, covering it: `picture` is in the colours pictures are taken
  // into (pictures(), where it was decoded): RGBA of their depth, or of 8 bits any layout.
  Outcome<std::uint64_t> place(const std::string& name, const media::Image& picture);
  // The colours and depth a picture placed in the document is decoded into: its layers' own.
  media::PictureSpace pictures() const { return scene_.scene.space ? scene_.scene.space->pictures() : media::PictureSpace{}; }
  // Refused with the budget's sentence where holding `passing` bytes besides (a picture being
  // decoded) would take the document over kDecodedBudget.
  Outcome<void> fits_beside(std::uint64_t passing) const { return fits({.held = 0, .freed = 0, .rasters = {}, .passing = passing}); }

  // The picture with every edit drawn: full size, or shrunk to at most `long_side` (never enlarged).
  // The font library is asked for only when an edited text must be set again first.
  // The last full-size drawing (up to kKeptDrawingMax) is kept until an edit changes what is drawn:
  // a full-size drawing asked for again is that one, shared, and a preview made by shrinking the
  // full-size drawing shrinks it; the pictures are the same as drawn anew. The last such preview is
  // kept with the drawing it was shrunk from: the next preview of a drawing of the same size shrinks
  // only the part where the two drawings differ, the rest being that preview's.
  // `threads` bounds the threads the drawing and the shrinking take (0: the machine's); the pixels
  // are the same on any number.
  using Drawn = std::shared_ptr<const media::Image>;
  using FontsWhenNeeded = std::function<Outcome<const typeset::FontLibrary*>()>;
  Outcome<Drawn> draw(const FontsWhenNeeded& fonts, std::optional<std::uint32_t> long_side, unsigned threads = 0);
  Outcome<Drawn> draw(const typeset::FontLibrary& fonts, std::optional<std::uint32_t> long_side, unsigned threads = 0) {
    return draw([&fonts]() -> Outcome<const typeset::FontLibrary*> { return &fonts; }, long_side, threads);
  }

  // Where the drawing departs from the file, one sentence each: texts whose font is not installed
  // (not drawn), vertical or warped texts set again (set in plain horizontal lines).
  std::vector<std::string> draw_warnings() const;

  // Whether a layer of the document holds a text, which a drawing or a text command may set.
  bool has_text() const;

  std::uint32_t width() const { return scene_.scene.width; }
  std::uint32_t height() const { return scene_.scene.height; }

 private:
  // A colour given in sRGB as the document's layers hold it (its own space, where it has one), and
  // as its file stores it (an RGB document's in its own space, a grey one's in sRGB).
  layers::Color8 document_colour(layers::Color8 c) const;
  psd::Color file_colour(layers::Color8 c) const;
  // The text's setting with its colours as the document's layers hold them, for drawing it.
  typeset::TextSpec drawn_text_spec(const psd::TextData& t) const;

  // A layer made in the session (a text or a placed picture), drawn above the file's layers.
  struct Made {
    std::uint64_t id = 0;
    std::string name;
    std::string kind;
    std::array<std::int64_t, 4> bounds{};
    std::optional<psd::TextData> text;
  };
  struct Entry {
    psd::Layer* file = nullptr;  // the file's layer, or
    Made* made = nullptr;        // one made in the session
    std::vector<std::size_t> node;  // its node in the scene (none for layers the scene leaves out)
    bool drawn = false;
  };

  Outcome<Entry*> find(std::uint64_t id);
  Outcome<TextReport> change_text(const typeset::FontLibrary& fonts, std::uint64_t id,
                                  const std::function<void(psd::TextData&)>& change);
  layers::Node* node(const Entry& e);
  const layers::Node* node(const Entry& e) const;
  psd::TextData* text_of(Entry& e);
  void index(std::vector<psd::Layer>& list, std::vector<std::size_t> parent);
  std::uint64_t next_id() const;
  // Puts a layer this session made on top of the document, drawn from `node`; answers its id.
  std::uint64_t add_made(std::unique_ptr<Made> made, layers::Node node);
  // Sets again the texts edited since the last drawing (which lets the kept drawing go).
  Outcome<void> set_dirty_texts(const FontsWhenNeeded& library);
  // What is drawn has changed: the kept drawing goes.
  void changed() { drawn_.reset(); }
  // A change asked of the document, as the budget counts it: the pictures its layers will hold
  // besides and those they will let go, the rasters of texts set anew (by layer id, in place of
  // what is counted for them), and what the request holds only while it runs.
  struct Change {
    std::uint64_t held = 0, freed = 0;
    std::map<std::uint64_t, std::uint64_t> rasters;
    std::uint64_t passing = 0;
  };
  // The bytes the budget counts for the document once `change` is made, up to the end of its next
  // drawing: its drawing (budget_bytes; a blank document's canvas and the same besides), the
  // pictures its layers hold among it, and the rasters of the texts to set before that drawing,
  // the largest twice (it is drawn premultiplied and then taken straight). The same count for
  // every request that adds pictures and for the drawing itself, so that what a request is let
  // do, the drawing after it can draw.
  std::uint64_t budget_bytes_now(const Change& change) const;
  // The file's drawing as the session has left it, counted as `info` counts a file
  // (stored_drawing_bytes), once for every change to the file's layers.
  std::uint64_t stored_bytes() const;
  // What the layers hold of the pictures the session gave them: placed pictures, texts it set, shapes
  // it drew again.
  std::uint64_t session_pictures_bytes() const;
  std::uint64_t budget_bytes_now() const { return budget_bytes_now(Change{}); }
  // Refused with the budget's sentence when `change` would take the document over kDecodedBudget.
  Outcome<void> fits(const Change& change) const;
  // A change to a layer's node (shown, overlaid, filled) kept only when the document with it is
  // within the budget; else the node and the layer are as they were, and the budget's sentence
  // is the answer.
  Outcome<void> within_budget_or_undone(Entry& e, const layers::Node& before, std::optional<std::uint8_t> flags_before);

  std::shared_ptr<psd::Document> file_;  // none for a blank document
  layers::PsdScene scene_;
  mutable std::optional<std::uint64_t> stored_;  // stored_bytes(), once counted since the file last changed
  std::set<std::uint64_t> session_pictures_;     // the layers whose pictures the session made
  std::vector<std::unique_ptr<Made>> made_;  // topmost first
  std::map<std::uint64_t, Entry> entries_;
  std::vector<std::uint64_t> dirty_;  // texts to set again before drawing
  // Of those, the bytes of the rasters their ink takes: as they were set when made or edited, or as
  // told from their boxes for the file's texts stored without pixels.
  std::map<std::uint64_t, std::uint64_t> pending_;
  std::map<std::uint64_t, std::string> notes_;  // layers drawn otherwise than the file shows them, and how
  std::optional<std::uint64_t> selected_;
  Drawn drawn_;  // the full-size drawing of the document as it is now, when kept
  // The last preview shrunk from a full-size drawing (of at most kKeptDrawingMax), and that drawing.
  struct Shrunk {
    Drawn full;
    Drawn preview;
  };
  std::optional<Shrunk> shrunk_;
};

}  // namespace lumara_cli
