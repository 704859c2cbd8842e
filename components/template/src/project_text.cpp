// Texts of a render: font substitution and the missing-font check, the Persian fallback, and the
// shrinking and shortening that make a text fit its place.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/try.hpp"
#include "project_steps.hpp"

namespace tmpl {

using nlohmann::json;

namespace {

// Font families without Persian letters, as prefixes of a normalised name.
constexpr std::string_view kLatinOnly[] = {"bebasneue", "bebas",   "montserrat", "poppins", "oswald",
                                           "anton",     "roboto",  "opensans",   "lato",    "impact",
                                           "arialblack", "raleway", "playfair",  "bigshoulders"};

// Words a shortened text must not end with: "with", "from", "that", "in", "to", the object marker,
// "and", and the Arabic comma and semicolon.
constexpr std::string_view kConnectors[] = {"با", "از", "که", "در", "به", "را", "و", "،", "؛"};  // spelling: data

// A box counts as wide, and is fitted across, until its height passes 1.5 times its width: 100 by
// 150 is fitted across, 100 by 151 down.
constexpr double kShapeThreshold = 1.5;
// A text may run 8% past its layer's extent before it has to shrink.
constexpr double kBoxAllowance = 1.08;
constexpr double kShrinkMargin = 0.96;
constexpr double kLineMargin = 0.95;
constexpr double kSmallestSize = 0.6;
constexpr double kShrinkStep = 0.9;
// A paragraph of fewer than five words is never cut; a longer one stops losing words once four or
// fewer are left.
constexpr std::size_t kShortenFrom = 5;
constexpr std::size_t kShortenTo = 4;

}  // namespace

// An entry without a family name is listed under its PostScript name, so `name` is always filled.
// A font marked as substituted but naming no substitute is skipped and keeps its own font.
std::vector<FontSubstitution> font_substitutions(const Manifest& manifest) {
  std::vector<FontSubstitution> out;
  for (const auto& f : manifest.fonts) {
    if (f.status != ManifestFontsItemStatus::Substitute || !f.substitute) continue;
    out.push_back(FontSubstitution{f.family.value_or(f.postscript_name), f.postscript_name, *f.substitute});
  }
  return out;
}

// The comparison is exact, case included, against either name; with duplicates the first entry
// wins.
std::optional<std::string> substitute_font(const std::vector<FontSubstitution>& subs, std::string_view font) {
  for (const auto& s : subs) {
    if (s.name == font || s.postscript_name == font) return s.substitute;
  }
  return std::nullopt;
}

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Steps over the second half of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" with no empty
      // line between a and b.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back('\n');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Only the block U+0600 to U+06FF counts; letters in the Arabic supplement or presentation-form
// blocks do not. Invalid UTF-8 is replaced first, so the scalar reader gets well-formed text.
bool has_arabic_script(std::string_view raw) {
  const std::string text = core::utf8_lossy(raw);
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = core::next_scalar(text, at);
    if (c >= 0x0600 && c <= 0x06FF) return true;
  }
  return false;
}

// Spaces, hyphens and underscores are dropped and ASCII capitals lowered before the prefix test:
// "Open Sans-Bold" becomes "opensansbold", which begins with "opensans". Weights and styles
// therefore need no entries of their own.
bool is_latin_only_font(std::string_view font) {
  std::string name;
  name.reserve(font.size());
  for (char c : font) {
    if (c == ' ' || c == '-' || c == '_') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name.push_back(c);
  }
  return std::any_of(std::begin(kLatinOnly), std::end(kLatinOnly),
                     [&](std::string_view p) { return name.compare(0, p.size(), p) == 0; });
}

// The word must match whole: a comma attached to a word is not found, only one standing between
// spaces.
bool is_connector_word(std::string_view word) {
  return std::find(std::begin(kConnectors), std::end(kConnectors), word) != std::end(kConnectors);
}

// The two arrays differ in layout: `layer` is x, y, width, height, while `text` is left, top,
// right, bottom. Example: layer {100, 50, 400, 100} on a canvas 1000 wide, text from 100 to 700.
// Allowed is min(432, 900) = 432, the extent is 600, so the ratio is 432 / 600 * 0.96 = 0.69. The
// result never exceeds 1, but has no lower limit here; the caller sets one.
double estimate_fit_ratio(const std::array<std::int64_t, 4>& layer, const std::array<std::int64_t, 4>& text,
                          std::uint64_t canvas_width, std::uint64_t canvas_height,
                          std::optional<std::uint64_t> slot_lines, std::uint64_t lines) {
  const auto d = [](auto v) { return static_cast<double>(v); };
  const bool across = kShapeThreshold * d(layer[2]) >= d(layer[3]);
  const double box_start = across ? d(layer[0]) : d(layer[1]);
  const double box_extent = across ? d(layer[2]) : d(layer[3]);
  const double canvas = across ? d(canvas_width) : d(canvas_height);
  const double start = across ? d(text[0]) : d(text[1]);
  const double end = across ? d(text[2]) : d(text[3]);

  // A box starting left of or above the canvas gets the whole canvas as room; one starting at or
  // past the far edge gets 1, which keeps the ratio positive.
  double room = canvas - (box_start < 1 ? 0.0 : box_start);
  if (room < 2) room = 1;
  const double allowed = std::max(std::min(kBoxAllowance * box_extent, room), 1.0);
  const double extent = end - start;
  double axis = 1.0;
  // An extent below one, as an empty text may have, keeps ratio 1 and avoids a division by zero.
  if (extent >= 1) {
    const double shrink = std::min(allowed / extent, 1.0) * kShrinkMargin;
    axis = shrink;
    // Inside the canvas a text that keeps to its allowance is left alone. One that crosses an edge
    // shrinks by at least the margin, to 0.96, even when its extent is allowed.
    if (end <= canvas && start >= 0) axis = allowed < extent ? shrink : 1.0;
  }
  double line = 1.0;
  // Three lines in a slot of two give sqrt(2 / 3) * 0.95 = 0.78. The test also keeps the divisor
  // above zero.
  if (slot_lines && lines > *slot_lines) line = std::sqrt(d(*slot_lines) / d(lines)) * kLineMargin;
  return std::min(line, axis);
}

namespace detail {

namespace {

ProjectResult<void> done(const lumara::EngineResult<json>& r) {
  if (!r) return core::unexpected(engine_error(r.error()));
  return {};
}

ProjectResult<void> set_size(lumara::EngineSession& s, std::uint64_t layer, double size) {
  return done(lumara::session_execute(s, "type.setStyle", json{{"layer", layer}, {"size", size}}));
}

ProjectResult<bool> fits(lumara::EngineSession& s, std::uint64_t layer, std::string_view text) {
  auto r = lumara::session_text_info(s, layer, text);
  if (!r) return core::unexpected(engine_error(std::move(r.error())));
  return *r;
}

// Splits at single spaces only, so "a  b" gives "a", "" and "b" and `join_spaces` restores it
// exactly. Line breaks stay inside a word, and an empty text gives one empty word.
std::vector<std::string> split_spaces(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t sp = text.find(' ', start);
    words.push_back(text.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) return words;
    start = sp + 1;
  }
}

std::string join_spaces(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out.push_back(' ');
    out += words[i];
  }
  return out;
}

// A path equal to a root counts as below it. The length test comes first because `std::equal`
// would otherwise read past the end of a shorter path.
bool below_any(const lumara::LayerPath& path, const std::vector<lumara::LayerPath>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const lumara::LayerPath& r) {
    return r.size() <= path.size() && std::equal(r.begin(), r.end(), path.begin());
  });
}

}  // namespace

// `tree` is not updated, so it still names the design's fonts afterwards; later steps must map
// them through `subs` again.
ProjectResult<void> substitute_fonts(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                     const std::vector<FontSubstitution>& subs) {
  if (subs.empty()) return {};
  for (const auto& e : lumara::flatten_layers(tree)) {
    if (!e.layer->text) continue;
    if (const auto sub = substitute_font(subs, e.layer->text->font)) {
      if (auto r = done(lumara::session_execute(session, "type.setStyle", json{{"font", *sub}, {"layer", e.layer->id}})); !r)
        return r;
    }
  }
  return {};
}

ProjectResult<void> check_fonts(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                const std::vector<std::uint64_t>& removed, const std::vector<FontSubstitution>& subs) {
  std::vector<lumara::LayerPath> removed_paths;
  for (const auto id : removed) {
    if (auto p = lumara::find_layer_path(tree, id)) removed_paths.push_back(std::move(*p));
  }
  std::vector<std::string> fonts;
  for (const auto& e : lumara::flatten_layers(tree)) {
    if (below_any(e.path, removed_paths) || !e.layer->text || e.layer->text->font.empty()) continue;
    std::string font = substitute_font(subs, e.layer->text->font).value_or(e.layer->text->font);
    // Each font is asked for once, in tree order, so the error names the first missing one.
    if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(std::move(font));
  }
  for (const auto& f : fonts) {
    auto faces = lumara::session_list_fonts(session, f);
    if (!faces) return core::unexpected(engine_error(std::move(faces.error())));
    if (faces->empty()) return core::unexpected(engine_error(lumara::EngineError::font_missing(f)));
  }
  return {};
}

ProjectResult<void> write_text_slot(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                    const SlotBinding& binding, const Slot& slot, const std::string& text,
                                    const std::vector<FontSubstitution>& subs, std::uint64_t canvas_width,
                                    std::uint64_t canvas_height) {
  const std::uint64_t id = binding.layer_id;
  const lumara::Layer* layer = lumara::layer_at(tree, binding.layer_path);
  // Unchanged text returns before any write, so the design's own size and line breaks survive.
  if (layer && layer->text && normalize_line_breaks(layer->text->text) == text) return {};

  // The layer's font as it stands after substitution.
  std::string font = layer && layer->text ? layer->text->font : std::string();
  if (auto sub = substitute_font(subs, font)) font = std::move(*sub);
  // The font is switched before the edit, so the bounds and line count the edit returns are
  // measured in the font that will be drawn.
  if (has_arabic_script(text) && is_latin_only_font(font)) {
    auto r = done(lumara::session_execute(session, "type.setStyle",
                                          json{{"font", std::string(kPersianFallbackFont)}, {"layer", id}}));
    if (!r) return r;
  }
  auto boxed = lumara::session_text_has_box(session, id);
  if (!boxed) return core::unexpected(engine_error(std::move(boxed.error())));
  auto edit = lumara::session_edit_text(session, id, text);
  if (!edit) return core::unexpected(engine_error(std::move(edit.error())));
  // Without design bounds there is no place to fit to: the text stays written at its current size.
  if (!layer || !layer->bounds) return {};

  const double size = layer->text ? layer->text->size_pt : 0.0;
  const double ratio = *boxed ? 1.0
                              : estimate_fit_ratio(*layer->bounds, edit->bounds, canvas_width, canvas_height,
                                                   slot.lines, edit->lines);
  const double smallest = kSmallestSize * size;
  // At 40 pt the floor is 24: a ratio of 0.8 gives 32, and 0.5 gives 24 rather than 20.
  double target = std::max(std::min(ratio, 1.0) * size, smallest);
  if (size > 0 && ratio < 1) {
    if (auto r = set_size(session, id, target); !r) return r;
  }
  if (!*boxed || size <= 0) return {};

  // A paragraph starts at full size. From 40 pt it tries 40, 36, 32.4, 29.2 and 26.2, then is set
  // to 24, where the loop ends without asking; the shortening loop below asks at that size.
  while (smallest < target) {
    auto f = PELMORA_TRY(fits(session, id, text));
    // The whole text fits at this size: nothing to shorten, and no need to ask again.
    if (f) return {};
    // The clamp lands exactly on the floor, which ends the loop.
    target = std::max(target * kShrinkStep, smallest);
    if (auto r = set_size(session, id, target); !r) return r;
  }

  std::vector<std::string> words = split_spaces(text);
  if (words.size() < kShortenFrom) return {};
  std::string written = text;
  while (true) {
    auto f = PELMORA_TRY(fits(session, id, written));
    if (f) break;
    // One word goes per pass, then any connectors left at the end, so a single pass can leave
    // fewer than four words.
    words.pop_back();
    while (!words.empty() && is_connector_word(words.back())) words.pop_back();
    written = join_spaces(words);
    auto e = lumara::session_edit_text(session, id, written);
    if (!e) return core::unexpected(engine_error(std::move(e.error())));
    if (words.size() <= kShortenTo) break;
  }
  return {};
}

}  // namespace detail

}  // namespace tmpl
