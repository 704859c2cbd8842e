// The recipe rules, its validation against a manifest, and the project state with its history.

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "template/project.hpp"

namespace tmpl {

namespace {

// Decides whether a recipe fits a manifest, and keeps a project's current recipe with its undo and
// redo lists. validate_recipe takes the recipe's maps in turn through the slot lookups and the
// small format tests; the render code uses the same lookups, focus rule and missing-slot rules.
// apply_edit, undo and redo move recipes between the three places of one ProjectState, with the
// newest entry at the back of both lists. parse_project_state and serialize_project_state carry
// that state from and to text under one size limit; parsing does not check the recipes against a
// manifest.
constexpr std::size_t kStateBuffer = 64 * 1024;

constexpr std::string_view kPaletteKeys[] = {"primary", "secondary", "accent", "background", "text"};

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The kind test is part of the search: a slot with the right id but the wrong kind is passed over,
// and a later one may still match. The pointer leads into m.slots and holds only while that vector
// is unchanged.
const Slot* first_slot(const Manifest& m, std::string_view id, bool (*accepts)(const Slot&)) {
  for (const Slot& s : m.slots) {
    if (s.id == id && accepts(s)) return &s;
  }
  return nullptr;
}

bool is_type_slot(const Slot& s) { return s.kind == SlotKind::Type; }
bool is_fill_slot(const Slot& s) { return s.kind == SlotKind::Fill; }
bool is_image(const Slot& s) { return is_image_slot(s); }

bool unit_fraction(float f) { return std::isfinite(f) && f >= 0.0F && f <= 1.0F; }

bool palette_key_used(const Manifest& m, std::string_view key) {
  return std::any_of(m.recolor.begin(), m.recolor.end(),
                     [&](const ManifestRecolorItem& r) { return enum_text(r.palette_key) == key; });
}

std::size_t text_size(const Recipe& r) { return pjson::to_text(r).size(); }

}  // namespace

// A wrapped error answers with the code of the error it carries, so a new wrapping kind needs its
// own case here.
std::string_view ProjectError::code() const noexcept {
  switch (kind) {
    case Kind::RecipeInvalid: return "template.recipe_invalid";
    case Kind::SlotRequired: return "template.slot_required";
    case Kind::SamplePhoto: return "template.sample_photo";
    case Kind::FormatMismatch: return "template.format_mismatch";
    case Kind::ProjectDamaged: return "template.project_damaged";
    case Kind::Manifest: return manifest.code();
    case Kind::Cache: return cache.code();
    case Kind::Engine: return engine.code();
    case Kind::Media: return media.code();
  }
  return {};
}

bool is_image_slot(const Slot& s) noexcept {
  if (s.kind == SlotKind::SmartObject) return true;
  return s.kind == SlotKind::Pixel &&
         (s.role == SlotRole::Photo || s.role == SlotRole::Logo || s.role == SlotRole::Background);
}

const Slot* find_image_slot(const Manifest& m, std::string_view id) noexcept { return first_slot(m, id, &is_image); }

// A newline counts as a character and starts a line: "ab", a newline and "cd" make 5 characters on
// 2 lines. Other control characters, tab and carriage return included, are refused, while U+0640
// is accepted without being counted. A slot without max_chars has a limit of 0; one without lines
// has no line limit.
bool text_fits_slot(const Slot& slot, std::string_view text) noexcept {
  if (!core::is_valid_utf8(text)) return false;
  const std::uint64_t max_chars = slot.max_chars.value_or(0);
  std::uint64_t chars = 0;
  std::uint64_t lines = 1;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if (c == U'\n') {
      ++lines;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return false;
    }
    if (c != 0x0640) ++chars;
  }
  if (chars > max_chars) return false;
  return !slot.lines || lines <= *slot.lines;
}

// The shortest name has 64 + 1 + 3 = 68 characters, and that test comes first because name[64] is
// read next. place_photo relies on this shape when it compares the first 64 characters with the
// photo's digest.
bool is_input_file_name(std::string_view name) noexcept {
  if (name.size() < 68 || name[64] != '.') return false;
  if (!std::all_of(name.begin(), name.begin() + 64, lower_hex)) return false;
  const std::string_view ext = name.substr(65);
  return ext == "jpg" || ext == "png" || ext == "jpeg" || ext == "webp";
}

bool is_hex_colour(std::string_view text) noexcept {
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), lower_hex);
}

bool layer_kind_matches(SlotKind kind, const lumara::Layer& layer) noexcept {
  const std::string_view k = layer.kind;
  switch (kind) {
    case SlotKind::Type: return k == "Type";
    case SlotKind::SmartObject: return k == "Smart Object";
    // place_photo likewise takes either kind for a Pixel slot and converts only a pixel layer.
    case SlotKind::Pixel: return k == "Pixel" || k == "Smart Object";
    case SlotKind::Fill: return k == "Fill" || k == "Solid Color" || k == "Solid Color Fill";
  }
  return false;
}

// Does not look at slot.required; the caller tests that first. Text of white space alone counts as
// missing, and a Pixel slot outside the image roles never does, since validate_recipe accepts no
// picture for it.
bool is_missing_required_slot(const Manifest& m, const Recipe& recipe, const Slot& slot) {
  switch (slot.kind) {
    case SlotKind::Type: {
      const auto it = recipe.texts.find(slot.id);
      return it == recipe.texts.end() || core::trim_white_space(it->second).empty();
    }
    case SlotKind::SmartObject: return !recipe.images.count(slot.id);
    case SlotKind::Pixel: return find_image_slot(m, slot.id) && !recipe.images.count(slot.id);
    case SlotKind::Fill: return false;
  }
  return false;
}

// Applies whether or not the slot is required: the recipe must either give a picture or hide the
// slot.
bool is_unfilled_photo_slot(const Manifest& m, const Recipe& recipe, const Slot& slot) {
  return slot.role == SlotRole::Photo && find_image_slot(m, slot.id) && !recipe.images.count(slot.id) &&
         !recipe.hidden.count(slot.id);
}

// The recipe's own focus wins over the slot's, and with neither the result is empty. Top becomes x
// 0.5, y 0.0.
std::optional<media::Focus> picture_focus(const Slot& slot, const SlotImage& image) noexcept {
  if (image.focus) return image.focus;
  if (!slot.focus) return std::nullopt;
  switch (*slot.focus) {
    case SlotFocus::Center: case SlotFocus::Subject: return media::Focus{0.5F, 0.5F};
    case SlotFocus::Top: return media::Focus{0.5F, 0.0F};
    case SlotFocus::Bottom: return media::Focus{0.5F, 1.0F};
    case SlotFocus::Left: return media::Focus{0.0F, 0.5F};
    case SlotFocus::Right: return media::Focus{1.0F, 0.5F};
  }
  return std::nullopt;
}

ProjectResult<void> validate_recipe(const Manifest& m, const Recipe& r) {
  const auto invalid = core::unexpected(ProjectError::of(ProjectError::Kind::RecipeInvalid));
  for (const auto& [id, text] : r.texts) {
    const Slot* s = first_slot(m, id, &is_type_slot);
    if (!s || !text_fits_slot(*s, text)) return invalid;
  }
  for (const auto& [id, image] : r.images) {
    if (!find_image_slot(m, id) || !is_input_file_name(image.file)) return invalid;
    if (image.focus && !(unit_fraction(image.focus->x) && unit_fraction(image.focus->y))) return invalid;
  }
  for (const auto& id : r.hidden) {
    const Slot* s = find_image_slot(m, id);
    // A slot cannot be hidden and filled at once, and only slots with the Photo role can be
    // hidden.
    if (!s || s->role != SlotRole::Photo || r.images.count(id)) return invalid;
  }
  for (const auto& [id, colour] : r.fills) {
    if (!first_slot(m, id, &is_fill_slot) || !is_hex_colour(colour)) return invalid;
  }
  for (const auto& [key, colour] : r.palette) {
    const bool known = std::find(std::begin(kPaletteKeys), std::end(kPaletteKeys), key) != std::end(kPaletteKeys);
    // A known key is still refused when no recolour entry of the manifest uses it, as it would
    // change nothing.
    if (!known || !palette_key_used(m, key) || !is_hex_colour(colour)) return invalid;
  }
  return {};
}

// An edit equal to the current recipe returns false and leaves the redo list alone. A real one
// clears it, because those recipes followed from a state that has now been left.
bool apply_edit(ProjectState& state, Recipe recipe) {
  if (recipe == state.recipe) return false;
  state.undo.push_back(std::move(state.recipe));
  state.recipe = std::move(recipe);
  // The size test has to come first: with fewer entries, end() - kMaxUndo would lie before
  // begin().
  if (state.undo.size() > kMaxUndo) state.undo.erase(state.undo.begin(), state.undo.end() - kMaxUndo);
  state.redo.clear();
  return true;
}

bool undo(ProjectState& state) {
  if (state.undo.empty()) return false;
  state.redo.push_back(std::move(state.recipe));
  state.recipe = std::move(state.undo.back());
  state.undo.pop_back();
  return true;
}

bool redo(ProjectState& state) {
  if (state.redo.empty()) return false;
  state.undo.push_back(std::move(state.recipe));
  state.recipe = std::move(state.redo.back());
  state.redo.pop_back();
  return true;
}

ProjectResult<ProjectState> parse_project_state(std::string_view bytes) {
  const auto damaged = core::unexpected(ProjectError::of(ProjectError::Kind::ProjectDamaged));
  if (bytes.size() > kMaxProjectStateBytes) return damaged;
  auto state = pjson::from_text<ProjectState>(bytes, pjson::Mode::Bytes);
  if (!state) return damaged;
  return std::move(*state);
}

ProjectResult<std::string> serialize_project_state(const ProjectState& state) {
  // A state with its history is tens of kilobytes: one buffer of that order saves the growth steps.
  std::string text;
  text.reserve(kStateBuffer);
  if (!pjson::append_text(state, text)) return core::unexpected(ProjectError::of(ProjectError::Kind::ProjectDamaged));
  if (text.size() <= kMaxProjectStateBytes) return text;

  // Too large: keep the current recipe and as much of the newest history as fits, dropping the
  // oldest undo entries first, then the oldest redo entries. Sizes of the compact form:
  // {"recipe":R,"undo":[U,...],"redo":[D,...]}
  const std::size_t recipe = text_size(state.recipe);
  // The fixed text takes 10 + 9 + 10 + 2 = 31 bytes beside the recipe. When that sum alone is over
  // the limit, dropping history cannot help.
  std::size_t total = 10 + recipe + 9 + 10 + 2;
  if (total > kMaxProjectStateBytes) return core::unexpected(ProjectError::of(ProjectError::Kind::RecipeInvalid));
  // The written size of each list (its entries and the commas between them), kept up to date while
  // its oldest entries are left out.
  struct List {
    std::vector<std::size_t> sizes;
    std::size_t bytes = 0;
    std::size_t dropped = 0;
    // Each entry is measured once, so leaving one out later is a subtraction and not another
    // serialization. Entries of 100, 50 and 30 bytes give 101 + 51 + 31 - 1 = 182.
    explicit List(const std::vector<Recipe>& recipes) {
      for (const auto& r : recipes) sizes.push_back(text_size(r));
      for (const std::size_t n : sizes) bytes += n + 1;
      if (!sizes.empty()) --bytes;
    }
    bool empty() const { return dropped == sizes.size(); }
    // The comma after the entry goes with it, except for the last one: from 182, dropping the
    // 100-byte entry leaves 81, which is 50 + 1 + 30. Must not be called on an empty list.
    void drop_oldest() {
      bytes -= sizes[dropped] + (dropped + 1 < sizes.size() ? 1 : 0);
      ++dropped;
    }
  };
  List undo_list(state.undo), redo_list(state.redo);
  // Stops before drop_oldest could meet an empty list: with both lists empty the sum is total,
  // which was found to fit above.
  while (total + undo_list.bytes + redo_list.bytes > kMaxProjectStateBytes) {
    if (!undo_list.empty()) undo_list.drop_oldest();
    else redo_list.drop_oldest();
  }
  const std::size_t drop_undo = undo_list.dropped, drop_redo = redo_list.dropped;
  ProjectState kept;
  kept.recipe = state.recipe;
  kept.undo.assign(state.undo.begin() + static_cast<std::ptrdiff_t>(drop_undo), state.undo.end());
  kept.redo.assign(state.redo.begin() + static_cast<std::ptrdiff_t>(drop_redo), state.redo.end());
  text = pjson::to_text(kept);
  if (text.size() > kMaxProjectStateBytes) return core::unexpected(ProjectError::of(ProjectError::Kind::RecipeInvalid));
  return text;
}

}  // namespace tmpl
