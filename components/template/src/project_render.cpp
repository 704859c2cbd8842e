// A project's render: the checks, the photo pass through one-shot runs that build a chain of
// layered files in `work/`, the clean-up of `work/`, and the session pass; and the export onto a
// network format's canvas.

#include "template/project_render.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"
#include "media/render.hpp"
#include "project_steps.hpp"
#include "template/curate.hpp"

namespace tmpl {

namespace fs = std::filesystem;
using nlohmann::json;
using K = ProjectError::Kind;

namespace {

// Turns a recipe into a picture, and an export further into a picture on a canvas. render_project
// checks the recipe and the source, then place_photo handles one photo after another, each
// starting from the layered file the last one left in PhotoPass. Once old work files are cleared,
// edit_in_session opens the last file of that chain and applies hiding, fonts, texts, fills and
// palette before it writes the picture. Step files are named by a hash of what went into them, so
// a later render with the same photos reuses them.
constexpr std::uint64_t kMaxPhotoBytes = 209715200;
constexpr std::size_t kHashPiece = 262144;
constexpr std::int64_t kMaxFrameSide = 8192;

core::Unexpected<ProjectError> fail(K kind) { return core::unexpected(ProjectError::of(kind)); }
core::Unexpected<ProjectError> layer_mismatch() {
  return core::unexpected(ProjectError::from_manifest(ManifestError{ManifestError::Kind::LayerMismatch}));
}
core::Unexpected<ProjectError> engine_fail(lumara::EngineError e) { return core::unexpected(detail::engine_error(std::move(e))); }

// The SHA-256 of a photo under the root, read in 256 KiB pieces; none when it cannot be read or is
// larger than 200 MiB.
std::optional<std::string> photo_digest(const core::Folder& root, std::string_view rel) {
  auto fd = root.open_read(rel);
  if (!fd) return std::nullopt;
  core::Sha256 digest;
  std::string buf(kHashPiece, '\0');
  std::uint64_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    if (n < 0) {
      // A read interrupted by a signal has failed to do nothing but start, so it is tried again;
      // other errors give no digest.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Counted while reading and not taken from the file's size beforehand, so a file that grows
    // meanwhile is caught too. Exactly 209715200 bytes still pass.
    if (total > kMaxPhotoBytes) return std::nullopt;
    digest.update(buf.data(), static_cast<std::size_t>(n));
  }
  return digest.finish_hex();
}

// The names of a folder's entries.
std::vector<std::string> entry_names(const core::Folder& folder) {
  std::vector<std::string> out;
  // closedir closes the descriptor handed to fdopendir, so a duplicate is given away and the
  // Folder keeps its own. Both share one read position, which is why the listing is rewound before
  // it starts.
  const int fd = ::dup(folder.fd());
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return out;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // The name is copied because the entry's memory may be reused by the next readdir.
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view e) { return s.size() >= e.size() && s.substr(s.size() - e.size()) == e; }

// Removes the slot pictures and layered steps of `work/` that the latest chain does not use, and
// the full-size pictures of exports that were cut off.
void clean_work_folder(const core::Folder& root, const std::set<std::string>& keep) {
  auto work = root.open_dir("work");  // neither missing nor a link
  if (!work) return;
  for (const auto& raw : entry_names(*work)) {
    // The readable form serves only for comparing; the entry is looked up and removed by its raw
    // name, which may not be valid UTF-8.
    const std::string name = core::utf8_lossy(raw);
    if (name.size() <= 4 || keep.count(name)) continue;
    // Names with the leading dot are the temporary outputs of place_photo. The photo pass is over
    // when this runs, so one that is still here was never renamed into a step.
    const bool step = (starts_with(name, "step-") || starts_with(name, ".step-")) && ends_with(name, ".psd");
    const bool slot = starts_with(name, "slot-") && ends_with(name, ".png");
    // An export's full-size picture is dropped once the output is made; one still here is the
    // leftover of an export that was cut off (the project is held by one render at a time).
    const bool export_render = starts_with(name, "export-") && ends_with(name, ".png");
    if (!step && !slot && !export_render) continue;
    const auto kind = work->entry_kind(raw);
    // A folder or link with a matching name is left alone, and a failed removal does not stop the
    // render.
    if (kind && *kind == core::Folder::EntryKind::File) (void)work->remove_file(raw);
  }
}

const Slot* slot_by_id(const Manifest& m, std::string_view id) {
  for (const Slot& s : m.slots) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Carried from photo to photo. Without photos, current stays the project's source and keep stays
// empty, so the clean-up then removes the slot pictures and steps of earlier renders.
struct PhotoPass {
  std::string current{kProjectSource};  // the layered file the session opens
  std::set<std::string> keep;           // the work files of the latest chain
};

// Places one photo: its slot picture composed, then the next layered file of the chain reused or
// made by a one-shot run.
ProjectResult<void> place_photo(const LoadedProject& p, const lumara::EngineSettings& settings,
                                const core::Folder& root, const core::Folder& work, const lumara::DocumentInfo& source,
                                std::vector<std::string>& chain, PhotoPass& pass, const std::string& slot_id,
                                const SlotImage& image) {
  const Slot* slot = find_image_slot(p.manifest, slot_id);
  if (!slot || !is_input_file_name(image.file)) return fail(K::RecipeInvalid);
  auto input = core::validate_relative_path("inputs/" + image.file);
  if (!input) return fail(K::RecipeInvalid);
  const auto digest = photo_digest(root, *input);
  // A photo is stored under its own digest, so its content must still hash to the first 64
  // characters of its name.
  if (!digest || *digest != std::string_view(image.file).substr(0, 64)) return fail(K::ProjectDamaged);

  const auto path = lumara::find_layer_path(source, slot->native_layer_id);
  const lumara::Layer* frame = path ? lumara::layer_at(source, *path) : nullptr;
  // The photo is shaped to the frame it goes in, which a turned frame's box is not.
  const auto size = frame && frame->bounds ? lumara::picture_frame_size(*frame) : std::nullopt;
  if (!size) return layer_mismatch();
  const std::int64_t w = (*size)[0], h = (*size)[1];
  // Both sides must lie between 1 and 8192, which also makes the later casts to 32 bits lossless.
  if (w < 1 || h < 1 || w > kMaxFrameSide || h > kMaxFrameSide) return layer_mismatch();

  // The manifest's own choice wins. Without one, only a logo is shown whole and other pictures
  // cover their frame.
  const bool contain = slot->fit ? *slot->fit == SlotFit::Contain : slot->role == SlotRole::Logo;
  const auto focus = picture_focus(*slot, image);
  // The key names what shapes the slot picture: slot, photo, size, fit and focus. Changing one of
  // them gives a new file name, so an old picture is not mistaken for the new one. A further
  // setting that affects the picture has to be added here.
  const std::string key = params_key({slot_id, digest->substr(0, 64), std::to_string(w), std::to_string(h),
                                      contain ? "Contain" : "Cover", focus ? focus_text(*focus) : ""});

  const std::string slot_name = "slot-" + slot_id + "-" + key + ".png";
  auto slot_rel = core::validate_relative_path("work/" + slot_name);
  if (!slot_rel) return fail(K::ProjectDamaged);
  chain.push_back(slot_id + ":" + key);
  // The step's name hashes the whole chain so far, not just this photo. With photos A, B and C,
  // changing B leaves the step of A reusable, while the steps of B and C get new names and are
  // made again.
  const std::string step_name = "step-" + params_key(chain) + ".psd";
  // Noted before the reuse test below, so reused files also survive the clean-up. Steps in the
  // middle of the chain are kept as well, to let a later change start from them.
  pass.keep.insert(slot_name);
  pass.keep.insert(step_name);
  // A step made before holds this very slot picture: the picture is not composed again.
  if (const auto kind = work.entry_kind(step_name); kind && *kind == core::Folder::EntryKind::File) {
    // The chain moves on even though nothing was made: the next photo has to build on this step.
    pass.current = "work/" + step_name;
    return {};
  }

  auto slot_full = core::join_under_root(p.root, *slot_rel);
  auto input_full = core::join_under_root(p.root, *input);
  if (!slot_full || !input_full) return fail(K::ProjectDamaged);
  auto composed = media::render_slot_picture(*input_full, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                             contain, focus, *slot_full);
  if (!composed) return core::unexpected(ProjectError::from_media(std::move(composed.error())));

  // The tree is read from the chain's current file, because earlier photos may have changed its
  // layers since the source was inspected.
  auto current_tree = lumara::inspect_psd(settings, p.root, pass.current);
  if (!current_tree) return engine_fail(std::move(current_tree.error()));
  // The layer is found by its position in the source and its id is then taken from the current
  // file. Ids need not survive a run, but the order of the layers must.
  const lumara::Layer* target = lumara::layer_at(*current_tree, *path);
  if (!target) return layer_mismatch();
  // Only a pixel layer in a Pixel slot is converted. A layer that is already a smart object gets
  // the plain replacement, and other kinds are refused.
  const bool convert = target->kind == "Pixel" && slot->kind == SlotKind::Pixel;
  if (!convert && target->kind != "Smart Object") return layer_mismatch();

  // The engine writes under a temporary name, and the step gets its real name only when the run
  // has succeeded. The reuse test above takes the bare presence of that name as proof of a
  // finished step.
  const std::string temp = ".step-" + core::uuid_v4() + ".psd";
  const auto run = convert ? &lumara::replace_smart_object_converting : &lumara::replace_smart_object;
  auto placed = run(settings, p.root, pass.current, target->id, *slot_rel, "work/" + temp);
  if (!placed) {
    (void)work.remove_file(temp);
    return engine_fail(std::move(placed.error()));
  }
  if (!work.rename(temp, step_name)) {
    (void)work.remove_file(temp);
    return fail(K::ProjectDamaged);
  }
  pass.current = "work/" + step_name;
  return {};
}

// Hides every group whose text layers are all emptied text slots and that holds no picture slot.
ProjectResult<void> hide_emptied_groups(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                        const std::unordered_set<std::uint64_t>& emptied,
                                        const std::unordered_set<std::uint64_t>& pictures) {
  // Each group is judged on its own, and the layers of nested groups count for the outer ones too.
  const auto flat = lumara::flatten_layers(tree);
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i].layer->kind != "Group") continue;
    std::size_t texts = 0;
    bool all_emptied = true, holds_picture = false;
    // A group's descendants follow it in tree order, deeper than it.
    for (std::size_t j = i + 1; j < flat.size() && flat[j].depth > flat[i].depth; ++j) {
      const lumara::Layer& l = *flat[j].layer;
      if (pictures.count(l.id)) holds_picture = true;
      if (l.kind == "Type") {
        ++texts;
        if (!emptied.count(l.id)) all_emptied = false;
      }
    }
    // A group without text layers is left alone. One with two emptied texts and a shape is hidden,
    // shape included, but it stays when one of the texts is filled, is not a slot, or when a
    // picture slot lies inside.
    if (texts > 0 && all_emptied && !holds_picture) {
      if (auto r = lumara::session_set_layer_props(session, flat[i].layer->id, false); !r) return engine_fail(std::move(r.error()));
    }
  }
  return {};
}

// The session pass on the last layered file of the chain.
ProjectResult<RenderOutcome> edit_in_session(const LoadedProject& p, const lumara::EngineSettings& settings,
                                             const Recipe& recipe, bool for_export, std::string_view output,
                                             const std::string& source_digest, const lumara::DocumentInfo& source,
                                             const std::string& current) {
  auto started = lumara::start_session(settings, p.root);
  if (!started) return engine_fail(std::move(started.error()));
  lumara::EngineSession& s = *started;
  // Drops the value of an engine result and converts its error, so calls with different results
  // can all go through PELMORA_TRY.
  auto check = [](auto&& r) -> ProjectResult<void> {
    if (!r) return core::unexpected(detail::engine_error(std::move(r.error())));
    return {};
  };

  auto opened = lumara::session_open_document(s, current);
  if (!opened) return engine_fail(std::move(opened.error()));
  std::vector<std::string> left_out;
  // Collects the warnings that mean something was left out, each text once and in the order first
  // heard. The same list covers opening and writing and goes back to the caller in the outcome.
  const auto hear = [&](std::string_view step, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) {
      if (!warning_leaves_out(w) || std::find(left_out.begin(), left_out.end(), w) != left_out.end()) continue;
      core::log::warn("studio_template::render", "the engine's answer to {} leaves out: {}", step, w);
      left_out.push_back(w);
    }
  };
  hear("doc.open", opened->warnings);
  auto tree = lumara::session_inspect_document(s);
  if (!tree) return engine_fail(std::move(tree.error()));
  // The source tree and the tree of the opened file both go in, since the photo pass may have
  // changed the latter. The layer ids of the plan are the ones used for the edits below.
  auto plan = bind_manifest_to_document(p.manifest, source_digest, source, *tree);
  if (!plan) return core::unexpected(ProjectError::from_manifest(plan.error()));

  for (const auto id : plan->hidden_layer_ids) {
    PELMORA_TRY(check(lumara::session_set_layer_props(s, id, false)));
  }

  // Runs parallel to recolor_targets. The tree was read before the layers above were hidden, so
  // its visible flag is out of date for them and the plan's list is asked as well; otherwise the
  // measurement would show such a layer again.
  std::vector<bool> shown;
  for (const auto& t : plan->recolor_targets) {
    const auto path = lumara::find_layer_path(*tree, t.layer_id);
    const lumara::Layer* l = path ? lumara::layer_at(*tree, *path) : nullptr;
    const auto& hidden = plan->hidden_layer_ids;
    shown.push_back(l && l->visible && std::find(hidden.begin(), hidden.end(), t.layer_id) == hidden.end());
  }
  // Has to come before texts, fills and palette are applied, or their colours would be measured
  // and stored as those of the design.
  auto colours = PELMORA_TRY(compute_design_colours(p, s, plan->recolor_targets, shown));

  const auto subs = font_substitutions(p.manifest);
  // Fonts are settled before a text slot is written, with the same substitutions handed to all
  // three steps.
  PELMORA_TRY(detail::substitute_fonts(s, *tree, subs));
  PELMORA_TRY(detail::check_fonts(s, *tree, plan->hidden_layer_ids, subs));

  std::unordered_set<std::uint64_t> emptied, pictures;
  for (const auto& b : plan->slot_bindings) {
    const Slot* slot = slot_by_id(p.manifest, b.slot_id);
    if (!slot) continue;
    ProjectResult<void> r;
    switch (slot->kind) {
      case SlotKind::SmartObject:
      case SlotKind::Pixel:
        // Counted as a picture even when the recipe hides it, so hide_emptied_groups leaves its
        // group alone. The photo itself is already in the opened file.
        pictures.insert(b.layer_id);
        if (recipe.hidden.count(b.slot_id)) r = check(lumara::session_set_layer_props(s, b.layer_id, false));
        break;
      case SlotKind::Type: {
        const auto text = recipe.texts.find(b.slot_id);
        // Blank text hides the layer and writes nothing into it, by the same test
        // is_missing_required_slot uses.
        if (text == recipe.texts.end() || core::trim_white_space(text->second).empty()) {
          emptied.insert(b.layer_id);
          r = check(lumara::session_set_layer_props(s, b.layer_id, false));
        } else {
          r = detail::write_text_slot(s, *tree, b, *slot, text->second, subs, p.manifest.source.width,
                                      p.manifest.source.height);
        }
        break;
      }
      case SlotKind::Fill:
        // Without a fill in the recipe the layer keeps the design's colour.
        if (const auto fill = recipe.fills.find(b.slot_id); fill != recipe.fills.end()) {
          r = check(lumara::session_execute(s, "layer.fill.solidColor.set",
                                            json{{"color", fill->second}, {"layer", b.layer_id}}));
        }
        break;
    }
    if (!r) return core::unexpected(std::move(r.error()));
  }
  // Can only run after the loop, when both sets are complete: a text or picture bound later could
  // still keep a group visible.
  if (!emptied.empty()) {
    PELMORA_TRY(hide_emptied_groups(s, *tree, emptied, pictures));
  }
  // Comes after the fill slots, so where a layer is both a fill slot and a palette target, the
  // palette colour is applied last.
  PELMORA_TRY(detail::recolour_layers(s, plan->recolor_targets, recipe.palette, colours));

  // An export's full-size picture is read back at once into the output and then dropped: the engine
  // writes it uncompressed and does not flush it to the disk.
  auto written = for_export ? lumara::session_save_picture(s, output, lumara::PictureUse::Compared)
                            : lumara::session_render_picture(s, output);
  if (!written) return engine_fail(std::move(written.error()));
  hear(for_export ? "doc.save" : "doc.render", written->warnings);
  // Read after the last edit and before the document is closed, so the outcome describes the
  // layers as they were drawn.
  auto final_tree = lumara::session_inspect_document(s);
  if (!final_tree) return engine_fail(std::move(final_tree.error()));
  (void)lumara::session_close_document(s);
  return RenderOutcome{std::move(written->path), std::move(*final_tree), std::move(left_out)};
}

}  // namespace

// The parts are hashed as a JSON array and not joined, so "ab", "c" and "a", "bc" give different
// keys. The first 16 hex digits hold 64 bits of the digest. Changing this form renames the steps,
// and existing ones are no longer reused.
std::string params_key(const std::vector<std::string>& parts) {
  return core::sha256_hex(pjson::to_text(parts)).substr(0, 16);
}

// Four decimals keep tiny differences from making new pictures: 0.33333 and 0.33334 both become
// 0.3333.
std::string focus_text(media::Focus focus) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f,%.4f", static_cast<double>(focus.x), static_cast<double>(focus.y));
  return buf;
}

// The clean-up has to stay before the session pass. It removes pictures named export-*.png, and
// export_project asks for its output under just such a name without listing it in keep; run
// afterwards, it would delete the picture just made.
ProjectResult<RenderOutcome> render_project(const LoadedProject& p, const lumara::EngineSettings& settings,
                                            const Recipe& recipe, bool for_export, std::string_view output) {
  // A. Checks.
  PELMORA_TRY(validate_recipe(p.manifest, recipe));
  // A preview may still have gaps and sample photos; an export may not. Required slots are all
  // looked at first, so a recipe failing both tests reports the missing slot.
  if (for_export) {
    for (const Slot& s : p.manifest.slots) {
      if (s.required.value_or(false) && is_missing_required_slot(p.manifest, recipe, s)) return fail(K::SlotRequired);
    }
    for (const Slot& s : p.manifest.slots) {
      if (is_unfilled_photo_slot(p.manifest, recipe, s)) return fail(K::SamplePhoto);
    }
  }
  auto digest = PELMORA_TRY(verify_project_source(p));
  auto source = lumara::inspect_psd_of_digest(settings, p.root, kProjectSource, digest);
  if (!source) return engine_fail(std::move(source.error()));

  // B. Photos, in ascending order of slot id.
  auto root = core::Folder::open_root(p.root);
  if (!root) return fail(K::ProjectDamaged);
  // The chain begins with the source's digest, so the same photos placed into a different source
  // get different step names.
  std::vector<std::string> chain = {p.manifest.source.sha256};
  PhotoPass pass;
  if (!recipe.images.empty()) {
    auto work = root->open_dir("work", true);
    if (!work) return fail(K::ProjectDamaged);
    for (const auto& [slot_id, image] : recipe.images) {
      PELMORA_TRY(place_photo(p, settings, *root, *work, *source, chain, pass, slot_id, image));
    }
  }

  // C. What the latest chain does not use goes.
  clean_work_folder(*root, pass.keep);

  // D. The session.
  return edit_in_session(p, settings, recipe, for_export, output, digest, *source, pass.current);
}

ProjectResult<media::Rendered> export_project(const LoadedProject& p, const lumara::EngineSettings& settings,
                                              const Recipe& recipe, std::uint32_t width, std::uint32_t height,
                                              int quality) {
  // Covering the canvas is preferred and padding is the second choice. The format is settled
  // before the costly render begins.
  const bool cover = template_fits_canvas(p.manifest, width, height);
  if (!cover && !template_fits_by_padding(p.manifest, width, height)) return fail(K::FormatMismatch);

  const std::string render_rel = "work/export-" + core::uuid_v4() + ".png";
  auto rendered = PELMORA_TRY(render_project(p, settings, recipe, true, render_rel));
  auto root = core::Folder::open_root(p.root);
  // Shared by the failing and the normal way out. It does nothing when the root could not be
  // opened.
  auto drop_render = [&] {
    if (!root) return;
    if (auto work = root->open_dir("work")) (void)work->remove_file(fs::path(render_rel).filename().string());
  };
  if (!root || !root->open_dir("outputs", true)) {
    drop_render();
    return fail(K::ProjectDamaged);
  }
  const fs::path outputs = p.root / "outputs";
  auto picture = cover ? media::render_to_canvas_file(rendered.path, width, height, std::nullopt, outputs, quality)
                       : media::render_fit_to_canvas_file(rendered.path, width, height, outputs, quality);
  // Must follow the canvas step, which reads the full-size picture, and comes before the result is
  // tested so that a failed export drops it too.
  drop_render();
  if (!picture) return core::unexpected(ProjectError::from_media(std::move(picture.error())));
  return std::move(*picture);
}

}  // namespace tmpl
