#pragma once
// A template project's recipe (what a person put into the template's slots) with its undo and
// redo history, the rules a recipe's values meet, and the project error.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/describe.hpp"
#include "lumara/error.hpp"
#include "lumara/records.hpp"
#include "media/error.hpp"
#include "media/geometry.hpp"
#include "template/cache_error.hpp"
#include "template/checks.hpp"
#include "template/manifest.hpp"

namespace tmpl {

// A picture of a picture slot: `file` names it in the project's `inputs` folder.
struct SlotImage {
  std::string file;
  std::optional<media::Focus> focus;  // written as null when none
  friend bool operator==(const SlotImage&, const SlotImage&) = default;
};

// Maps and the set are ordered by key, so equal recipes give equal text.
struct Recipe {
  std::map<std::string, std::string> texts;   // slot id to text
  std::map<std::string, SlotImage> images;    // slot id to picture
  std::map<std::string, std::string> fills;   // slot id to "#rrggbb"
  std::map<std::string, std::string> palette; // palette key word to "#rrggbb"
  std::set<std::string> hidden;               // photo slots left empty on purpose
  friend bool operator==(const Recipe&, const Recipe&) = default;
};

struct ProjectState {
  Recipe recipe;
  std::vector<Recipe> undo;  // oldest first; the last is the one an undo restores
  std::vector<Recipe> redo;  // the last is the one a redo restores
  friend bool operator==(const ProjectState&, const ProjectState&) = default;
};

struct ProjectError {
  enum class Kind : std::uint8_t {
    RecipeInvalid,
    SlotRequired,
    SamplePhoto,
    FormatMismatch,
    ProjectDamaged,
    Manifest,  // carries `manifest`
    Cache,     // carries `cache`
    Engine,    // carries `engine`
    Media,     // carries `media`
  };
  Kind kind = Kind::ProjectDamaged;
  ManifestError manifest;
  lumara::EngineError engine;
  CacheError cache;
  media::MediaError media;

  static ProjectError of(Kind k) { return {k, {}, {}, {}, {}}; }
  static ProjectError from_manifest(ManifestError e) { return {Kind::Manifest, e, {}, {}, {}}; }
  static ProjectError from_cache(CacheError e) { return {Kind::Cache, {}, {}, e, {}}; }
  static ProjectError from_engine(lumara::EngineError e) { return {Kind::Engine, {}, std::move(e), {}, {}}; }
  static ProjectError from_media(media::MediaError e) { return {Kind::Media, {}, {}, {}, std::move(e)}; }

  // "template.recipe_invalid", ..., or the carried error's code; also the error's text form.
  std::string_view code() const noexcept;
  friend bool operator==(const ProjectError&, const ProjectError&) = default;
};

template <class T>
using ProjectResult = core::Result<T, ProjectError>;

// The code of an error: its own for the project's variants, the carried error's otherwise (a path
// error inside an engine or media error gives its "path." code).
inline std::string_view project_error_code(const ProjectError& e) noexcept { return e.code(); }

// Largest stored state text, in bytes.
inline constexpr std::size_t kMaxProjectStateBytes = 1048576;
// Most recipes an edit keeps on the undo list.
inline constexpr std::size_t kMaxUndo = 50;

// ---- rules on values ----

// A slot takes pictures: kind smart_object, or kind pixel with role photo, logo or background.
bool is_image_slot(const Slot& slot) noexcept;
// The first slot of the manifest with the id that takes pictures, or nullptr.
const Slot* find_image_slot(const Manifest& manifest, std::string_view slot_id) noexcept;
// At most `max_chars` characters (U+0640 not counted; no `max_chars` admits only the empty text),
// no control character but the line feed, at most `lines` lines when the slot has `lines`.
bool text_fits_slot(const Slot& slot, std::string_view text) noexcept;
// 64 lower-case hexadecimal digits, ".", then "jpg", "png", "jpeg" or "webp".
bool is_input_file_name(std::string_view name) noexcept;
// "#" and six characters of 0-9 and a-f.
bool is_hex_colour(std::string_view text) noexcept;
// Whether an engine layer's kind suits a slot kind ("Type"; "Smart Object"; "Pixel" or "Smart
// Object"; "Fill", "Solid Color" or "Solid Color Fill").
bool layer_kind_matches(SlotKind kind, const lumara::Layer& layer) noexcept;
// A required slot (the caller checks `required`) left empty by the recipe; hiding does not excuse it.
bool is_missing_required_slot(const Manifest& manifest, const Recipe& recipe, const Slot& slot);
// A photo slot that takes pictures and that the recipe neither fills nor hides.
bool is_unfilled_photo_slot(const Manifest& manifest, const Recipe& recipe, const Slot& slot);
// The point a slot picture is centred on: the recipe's focus, else the point of the slot's focus
// word ("center" and "subject" 0.5/0.5, "top" 0.5/0, "bottom" 0.5/1, "left" 0/0.5, "right" 1/0.5),
// else none.
std::optional<media::Focus> picture_focus(const Slot& slot, const SlotImage& image) noexcept;

// Tests the recipe against the manifest's slots and recolour items; RecipeInvalid at the first
// entry that fails.
ProjectResult<void> validate_recipe(const Manifest& manifest, const Recipe& recipe);

// ---- the state ----

// Makes `recipe` current when it differs from the current one: the current one goes on `undo`
// (the oldest dropped beyond 50), `redo` is emptied. True when the state changed.
bool apply_edit(ProjectState& state, Recipe recipe);
bool undo(ProjectState& state);
bool redo(ProjectState& state);

// The stored state text, or ProjectDamaged (no detail) for a text over 1 MiB, malformed JSON,
// anything but white space after the object, or a record the readers refuse.
ProjectResult<ProjectState> parse_project_state(std::string_view bytes);

// The compact state text, at most 1 MiB: when longer, the oldest undo entries and then the oldest
// redo entries are left out until it fits. RecipeInvalid when the current recipe alone is too large.
ProjectResult<std::string> serialize_project_state(const ProjectState& state);

}  // namespace tmpl

template <>
struct pjson::Describe<tmpl::SlotImage> {
  using T = tmpl::SlotImage;
  static constexpr auto desc = pjson::record<T>("SlotImage", pjson::Unknown::Deny, pjson::fld<&T::file>("file"),
                                                pjson::fld<&T::focus>("focus", pjson::optional_default));
};
template <>
struct pjson::Describe<tmpl::Recipe> {
  using T = tmpl::Recipe;
  static constexpr auto desc = pjson::record<T>(
      "Recipe", pjson::Unknown::Deny, pjson::fld<&T::texts>("texts", pjson::defaulted),
      pjson::fld<&T::images>("images", pjson::defaulted), pjson::fld<&T::fills>("fills", pjson::defaulted),
      pjson::fld<&T::palette>("palette", pjson::defaulted),
      pjson::fld<&T::hidden>("hidden", pjson::defaulted, pjson::skip_if_empty));
};
template <>
struct pjson::Describe<tmpl::ProjectState> {
  using T = tmpl::ProjectState;
  static constexpr auto desc = pjson::record<T>("ProjectState", pjson::Unknown::Deny,
                                                pjson::fld<&T::recipe>("recipe"),
                                                pjson::fld<&T::undo>("undo", pjson::defaulted),
                                                pjson::fld<&T::redo>("redo", pjson::defaulted));
};
