#pragma once
// Rendering a template project through the photo engine: the photos placed into their layers by
// one-shot runs that build a chain of layered files in `work/` (named by keys of their inputs and
// reused while the inputs stay the same), then one serve session on the last of them that hides
// what the recipe leaves empty, swaps and checks fonts, writes and fits the texts, fills and
// recolours layers and saves the picture. An export renders at full size and draws the result on
// the canvas of a network format.
//
// A render blocks its thread on every engine call and owns one engine session while it runs. Two
// renders of one project must not overlap: they share `work/`, whose clean-up removes what the
// latest chain does not use.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumara/engine.hpp"
#include "lumara/records.hpp"
#include "lumara/session.hpp"
#include "media/canvas.hpp"
#include "media/image.hpp"
#include "template/checks.hpp"
#include "template/project.hpp"
#include "template/project_folder.hpp"

namespace tmpl {

// ---- rendering ----

struct RenderOutcome {
  std::filesystem::path path;     // the picture, as the save or render operation gives it
  lumara::DocumentInfo document;  // the document after all edits
  // What the engine's open and save (or render) answers say it left out of the picture or drew
  // otherwise than designed (`warning_leaves_out`), in the engine's words; each is logged.
  std::vector<std::string> left_out;
};

// Renders the recipe to the PNG `output` (relative to the project folder). With `for_export` the
// required-slot and sample-photo checks apply and the engine's save writes the picture; a preview
// skips them and uses the engine's render.
ProjectResult<RenderOutcome> render_project(const LoadedProject& project, const lumara::EngineSettings& settings,
                                            const Recipe& recipe, bool for_export, std::string_view output);

// Renders for export and draws the result on a `width` × `height` canvas, covering it when a centred
// crop keeps 98 % of each side of the design, containing it when the letterbox stays within the
// format's tolerance, else FormatMismatch before any engine work. Writes `outputs/<uuid>.jpg`.
ProjectResult<media::Rendered> export_project(const LoadedProject& project, const lumara::EngineSettings& settings,
                                              const Recipe& recipe, std::uint32_t width, std::uint32_t height,
                                              int quality);

// The first 16 hexadecimal digits of the SHA-256 of the strings as a compact JSON array.
std::string params_key(const std::vector<std::string>& parts);

// "x,y" of a focus point, each with four decimals ("0.5000,0.0000").
std::string focus_text(media::Focus focus);

// ---- texts and fonts ----

// A manifest font marked as substituted: its family (or PostScript name), its PostScript name and
// the family that replaces it.
struct FontSubstitution {
  std::string name;
  std::string postscript_name;
  std::string substitute;
  friend bool operator==(const FontSubstitution&, const FontSubstitution&) = default;
};

// One entry per font of status `substitute` that names a substitute, in manifest order.
std::vector<FontSubstitution> font_substitutions(const Manifest& manifest);
// The substitute of the first entry whose name or PostScript name is `font`.
std::optional<std::string> substitute_font(const std::vector<FontSubstitution>& subs, std::string_view font);

// The family a Persian text falls back to on a Latin-only font.
inline constexpr std::string_view kPersianFallbackFont = "Vazir";

// CR LF, then any other CR, as LF.
std::string normalize_line_breaks(std::string_view text);
// Whether the text holds a character of U+0600..U+06FF.
bool has_arabic_script(std::string_view text);
// Whether the font name, lower-cased without spaces, hyphens and underscores, starts with a family
// that has no Persian letters ("bebasneue", "montserrat", "roboto", ...).
bool is_latin_only_font(std::string_view font);

// The first size ratio of a point text that outgrew its place: `layer` is the layer's bounds (left,
// top, width, height), `text` the new text's (start x, start y, end x, end y), the canvas the
// design's size, `slot_lines` the slot's line limit and `lines` the lines the engine laid out.
double estimate_fit_ratio(const std::array<std::int64_t, 4>& layer, const std::array<std::int64_t, 4>& text,
                          std::uint64_t canvas_width, std::uint64_t canvas_height,
                          std::optional<std::uint64_t> slot_lines, std::uint64_t lines);

// Whether the word is one that a shortened Persian text must not end with ("و", "با", "از", ...).
bool is_connector_word(std::string_view word);

// ---- design colours ----

// One entry per recolour item of the manifest: the colour the layer shows in the design, or none.
using DesignColours = std::vector<std::optional<media::Rgb>>;

// The colours kept in `originals.json`; every entry unknown when the file is missing, unreadable,
// not an array of colour strings and nulls, or of another length than the manifest's recolour list.
DesignColours read_design_colours(const LoadedProject& project);

// The open document rendered to `work/originals-<uuid>.png`, decoded as 8-bit RGB and the file
// removed; none on any failure.
std::optional<media::Image> render_document_image(lumara::EngineSession& session);

// The colour sent for a palette value: the palette colour brought to the luminance of the design
// colour when both are known, else the palette value as it stands.
std::string recolour_value(std::string_view palette_value, const std::optional<media::Rgb>& design);

// The colours the photo engine's drawing of the project's design shows for the colours given it
// (#rrggbb, sRGB), the design read once: in a grey document, the grey the engine takes a colour to
// in the document's own space, as its drawing turns that grey into sRGB (r = g = b); in any other
// document, and for a text that is no such colour or a design that cannot be read, the colour as
// it stands.
using DrawnColours = std::function<std::string(std::string_view colour)>;
DrawnColours drawn_colours(const LoadedProject& project);

// Measures the design colours once per project (when `originals.json` knows none of them): each
// recolour layer hidden in turn and the colour of the pixels that changed taken from two renders;
// the list is written to `originals.json`. A layer is shown again only when `was_shown` says it was
// visible before (a failure to show it ends the render). Measuring itself never fails a render.
ProjectResult<DesignColours> compute_design_colours(const LoadedProject& project, lumara::EngineSession& session,
                                                    const std::vector<RecolorTarget>& targets,
                                                    const std::vector<bool>& was_shown);

}  // namespace tmpl
