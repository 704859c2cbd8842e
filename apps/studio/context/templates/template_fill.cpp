/*
 * Makes a project from an installed template, fills its photo and text slots and exports it. The
 * fill works on a copy of the project's recipe: pictures go into the project's inputs folder
 * first, the recipe then names those files, and the texts follow. Only the finished recipe is
 * stored, in one change, and the export takes the counter that change returns. The listing of
 * slots a brief may write feeds the model call that writes them, whose result, keyed by slot id,
 * has the form of the fill's texts. The cut-out engine source is process-wide state behind a
 * mutex.
 */
#include "context/templates/template_fill.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "context/brand/copy_texts.hpp"
#include "context/common/session.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/templates/template_context.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/template.hpp"
#include "media/files.hpp"
#include "workspace/selected_brand.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::string_view kTarget = "studio_lib::commands::template_projects";


std::mutex g_seams;
CutoutEngineSource g_cutouts;

// The made picture as a file of the project's inputs: it must be a JPEG or PNG of the projects
// folder, at most 200 MiB.
Res<std::string> store_made_picture(const workspace::Workspace& ws, const fs::path& project_root,
                                    const fs::path& picture) {
  std::error_code ec;
  // Both paths are made canonical before they are compared, so a link inside the projects folder
  // that leads elsewhere is judged by its target. A picture that does not exist fails here.
  const fs::path canonical = fs::canonical(picture, ec);
  if (ec) return refusal(Ipc::MediaIo);
  const fs::path projects = fs::canonical(ws.projects_dir(), ec);
  if (ec) return refusal(Ipc::MediaIo);
  const auto rel = canonical.lexically_relative(projects);
  // With projects at /w/projects, /w/projects/a/x.png gives "a/x.png" and passes, while
  // /w/other/x.png gives "../other/x.png" and is refused.
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) return refusal(Ipc::MediaIo);
  std::string ext = core::ascii_lower(canonical.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  if (ext != "jpg" && ext != "jpeg" && ext != "png") return refusal(Ipc::MediaIo);
  auto root = core::Folder::open_root(canonical.parent_path());
  if (!root) return refusal(Ipc::MediaIo);
  auto bytes = root->read_file(canonical.filename().string(), kMaxProjectPhotoBytes);
  if (!bytes || bytes->size() > kMaxProjectPhotoBytes) return refusal(Ipc::MediaIo);
  // The name comes from the content, so the same picture stored twice is one file. The extension
  // is the lower-cased one without its dot: "Shot.JPEG" ends in ".jpeg".
  const std::string name = media::media_sha256_hex(*bytes) + "." + ext;
  auto project = core::Folder::open_root(project_root);
  if (!project) return refusal(Ipc::WorkspaceIo);
  if (!project->write_file_atomic("inputs/" + name, *bytes)) return refusal(Ipc::WorkspaceIo);
  return name;
}

// Cuts the product out of an imported photo; answers the name of the cut-out in inputs.
Res<std::string> cut_out_photo(const fs::path& project_root, const std::string& imported,
                               imageai::ImageEngine& engine) {
  auto project = core::Folder::open_root(project_root);
  if (!project) return refusal(Ipc::MediaIo);
  auto rel = core::validate_relative_path("inputs/" + imported);
  if (!rel) return refusal(Ipc::MediaIo);
  auto bytes = project->read_file(*rel, kMaxProjectPhotoBytes);
  if (!bytes || bytes->size() > kMaxProjectPhotoBytes) return refusal(Ipc::MediaIo);
  // The consent is made for this engine and exactly these bytes, so both calls must get the same
  // buffer.
  auto png = engine.checked_cutout(*bytes, imageai::consent_for(engine, *bytes));
  if (!png) return refusal(image_ai_error_to_ipc(png.error()));
  const std::string name = media::media_sha256_hex(*png) + ".png";
  // A file of this name was named after the same bytes, so one that opens is kept and not written
  // again.
  if (!project->open_read("inputs/" + name)) {
    if (!project->write_file_atomic("inputs/" + name, *png)) return refusal(Ipc::MediaIo);
  }
  return name;
}

}  // namespace

std::optional<std::string> non_blank_text(std::string_view text) {
  if (!core::is_valid_utf8(text) || core::trim_white_space(text).empty()) return std::nullopt;
  return std::string(text);
}

CutoutEngineSource cutout_engine_source() {
  std::lock_guard lock(g_seams);
  // Hands out a copy, so the caller runs the source after the lock is released. With no source
  // set, the fallback below answers a null engine, so the returned function can be called either
  // way.
  if (g_cutouts) return g_cutouts;
  return [](const workspace::Workspace&, const Secrets&) -> std::shared_ptr<imageai::ImageEngine> { return nullptr; };
}

void set_cutout_engine_source(CutoutEngineSource source) {
  std::lock_guard lock(g_seams);
  g_cutouts = std::move(source);
}

Res<FillResult> fill_template_from_inputs(const ProjectContext& ctx, const lumara::EngineSettings& engine,
                                          const FillInputs& in) {
  auto created = create_template_project(ctx, engine, in.template_id, in.brand_colors, in.title);
  if (!created) return refusal(created.error());
  const std::string id = created->project_id;
  auto opened = load_template_project(ctx, id);
  if (!opened) return refusal(opened.error());
  tmpl::Recipe recipe = opened->state.recipe;
  const tmpl::Manifest& manifest = opened->project.manifest;
  const fs::path root = opened->project.root;

  // Photo slots in view order, the required ones first.
  std::vector<const SlotView*> photo_slots;
  for (const SlotView& s : created->slots)
    if (s.kind == "image" && s.role == "photo") photo_slots.push_back(&s);
  // The sort is stable, so view order holds within each group: A optional, B required, C optional,
  // D required becomes B, D, A, C. With two photos, B and D are filled and A and C hidden. The
  // pointers lead into created->slots, which must stay unchanged until the fill is done.
  std::stable_sort(photo_slots.begin(), photo_slots.end(),
                   [](const SlotView* a, const SlotView* b) { return a->required && !b->required; });

  // Indexes of the photos to cut out, gathered before any work so that each notice can give the
  // total. If photos 0 and 2 qualify, photo 2 is reported as 2 of 2.
  std::vector<std::size_t> chosen;
  if (in.cutout != nullptr) {
    for (std::size_t p = 0; p < photo_slots.size() && p < in.photos.size(); ++p) {
      if (p == 0 && in.made_picture) continue;
      const auto slot = std::find_if(manifest.slots.begin(), manifest.slots.end(),
                                     [&](const tmpl::Slot& s) { return s.id == photo_slots[p]->id; });
      // Fit and focus are read from the manifest's slot, found by id; a slot that is not to
      // contain its picture with the subject in focus takes the photo whole.
      if (slot != manifest.slots.end() && slot->fit == tmpl::SlotFit::Contain && slot->focus == tmpl::SlotFocus::Subject &&
          slot->role == tmpl::SlotRole::Photo)
        chosen.push_back(p);
    }
  }

  for (std::size_t p = 0; p < photo_slots.size(); ++p) {
    const std::string& slot_id = photo_slots[p]->id;
    // A made picture takes the first slot in sorted order. Photos are matched to slots by index,
    // so photos[0] is then not used and the second slot still takes photos[1].
    if (in.made_picture && p == 0) {
      auto name = store_made_picture(ctx.ws, root, *in.made_picture);
      if (!name) return refusal(name.error());
      recipe.images[slot_id] = tmpl::SlotImage{std::move(*name), std::nullopt};
      continue;
    }
    // Slots beyond the last photo are hidden; photos beyond the last slot are not imported.
    if (p >= in.photos.size()) {
      recipe.hidden.insert(slot_id);
      continue;
    }
    auto name = import_project_photo(ctx, id, in.photos[p].folder, in.photos[p].rel_path);
    if (!name) return refusal(name.error());
    std::string use = std::move(*name);
    if (const auto at = std::find(chosen.begin(), chosen.end(), p); at != chosen.end()) {
      if (in.reporter != nullptr)
        in.reporter->report(CutoutStarted{in.cutout->name(), static_cast<std::size_t>(at - chosen.begin()) + 1, chosen.size()});
      auto cut = cut_out_photo(root, use, *in.cutout);
      if (cut) {
        use = std::move(*cut);
      } else {
        const std::string code(ipc::ipc_error_code(cut.error()));
        // Going on without the cut-out needs both a reporter to tell and an "imageai." code; a
        // file error ends the fill even with a reporter. When it goes on, `use` still names the
        // imported photo.
        if (in.reporter == nullptr || !code.starts_with("imageai.")) return refusal(cut.error());
        core::log::warn(kTarget, "cut-out not made, the photo goes in as it is: {}", code);
        in.reporter->report(CutoutSkipped{code});
      }
    }
    recipe.images[slot_id] = tmpl::SlotImage{std::move(use), std::nullopt};
  }

  // What the brand says of itself.
  std::optional<std::string> brand_name;
  std::optional<std::string> handle;
  // A failed read counts as no selected brand: name and handle stay empty and the fill continues.
  if (auto selected = workspace::read_selected_brand(ctx.ws); selected && *selected) {
    if (auto brand = find_saved_brand(ctx.ws, (*selected)->brand_id)) {
      brand_name = brand->name;
      handle = instagram_handle(*brand);
    }
  }
  const BrandContact contact = identity_contact(ctx.ws, ctx.scope.scope_key);

  auto reloaded = load_template_project(ctx, id);
  if (!reloaded) return refusal(reloaded.error());
  std::map<std::string, std::string> samples;
  for (const tmpl::Slot& s : reloaded->project.manifest.slots)
    if (s.sample) samples.insert_or_assign(s.id, *s.sample);  // a repeated id: the later slot's sample

  bool headline = false;
  for (const SlotView& slot : created->slots) {
    if (slot.kind != "text") continue;
    std::optional<std::string> requested;
    // An entry under the slot's id wins over one under its role, even when it is blank: with "t1"
    // = " " and "title" = "Sale", slot t1 of role title has no requested text.
    if (const auto it = in.texts.find(slot.id); it != in.texts.end()) {
      requested = non_blank_text(it->second);
    } else if (const auto role = in.texts.find(slot.role); role != in.texts.end()) {
      requested = non_blank_text(role->second);
    }
    std::string reference;
    // The sample decides what kind of text the slot holds; the recipe's present text stands in
    // when the manifest gives no sample.
    if (const auto it = samples.find(slot.id); it != samples.end()) reference = it->second;
    else if (const auto t = recipe.texts.find(slot.id); t != recipe.texts.end()) reference = t->second;
    std::optional<std::string> text;
    // A slot that looks like a contact detail takes the brand's own detail or nothing. A text the
    // caller gave for it is ignored, so written copy does not land in a phone or address place.
    switch (looks_like_contact_text(reference)) {
      case ContactKind::Handle: text = handle; break;
      case ContactKind::Phone: text = non_blank_text(contact.phone); break;
      case ContactKind::Web: text = non_blank_text(contact.website); break;
      case ContactKind::Address: text = non_blank_text(contact.address); break;
      case ContactKind::None:
        if (requested) text = requested;
        else if ((slot.role == "title" || slot.role == "subtitle") && !headline && brand_name) text = brand_name;
        break;
    }
    // Too long a text is dropped whole, not shortened, wherever it came from. The count is in
    // Unicode scalars, not bytes: "سلام" is 4 and fits a limit of 4, though it takes 8 bytes in
    // UTF-8.
    if (text && slot.max_chars && core::scalar_count(*text) > *slot.max_chars) text.reset();
    if (!text) {
      // Also takes out the text the recipe had from the project's creation.
      recipe.texts.erase(slot.id);
      continue;
    }
    recipe.texts[slot.id] = std::move(*text);
    // Keeps the brand name from being repeated: with no caller texts, a title slot takes the name
    // and sets this, and a subtitle slot after it gets no text.
    if (slot.role != "text" && !in.texts.contains(slot.role)) headline = true;
  }

  // The recipe is moved away here, so every slot must be settled before this call. The export
  // below needs the counter from its result.
  auto changed = change_template_project(ctx, engine, id, 0, EditChange{std::move(recipe)}, in.brand_colors, in.title);
  if (!changed) return refusal(changed.error());
  auto exported = export_template_project(ctx, engine, id, changed->counter, in.network, in.format);
  if (!exported) return refusal(exported.error());
  return FillResult{std::move(*changed), std::move(*exported)};
}

Res<std::vector<TextSlotSpec>> template_text_slots(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                   std::string_view template_id) {
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return refusal(cache_error_to_ipc(cache.error()));
  auto manifest = tmpl::load_cached_template(*cache, template_id);
  if (!manifest) return refusal(cache_error_to_ipc(manifest.error()));
  // The load can succeed and still hold no manifest, which is a refusal of its own and not a cache
  // error.
  if (!*manifest) return refusal(Ipc::TemplateUnavailable);
  std::vector<TextSlotSpec> out;
  for (const tmpl::Slot& s : (*manifest)->slots) {
    // A slot without a limit, or with one that does not fit 32 bits, is left out, since the spec
    // must carry a limit.
    if (s.kind != tmpl::SlotKind::Type || !s.max_chars || *s.max_chars > UINT32_MAX) continue;
    if (looks_like_contact_text(s.sample.value_or("")) != ContactKind::None) continue;
    TextSlotSpec spec;
    spec.slot_id = s.id;
    // The role is written as the JSON codec writes it.
    spec.role = pjson::to_value(s.role).get<std::string>();
    spec.max_chars = static_cast<std::uint32_t>(*s.max_chars);
    // A line count that is too large is only omitted; unlike the character limit it does not cost
    // the slot its place.
    if (s.lines && *s.lines <= UINT32_MAX) spec.lines = static_cast<std::uint32_t>(*s.lines);
    out.push_back(std::move(spec));
  }
  return out;
}

Res<std::string> project_template_id(const ProjectContext& ctx, std::string_view project_id) {
  auto opened = load_template_project(ctx, project_id);
  if (!opened) return refusal(opened.error());
  // The id comes from the project's stored row, so the project has to load in full first.
  return std::move(opened->row.template_id);
}

core::Result<std::map<std::string, std::string>, CommandError> write_slot_texts(
    const workspace::Workspace& ws, const Secrets& secrets, models::RoutingHost& host, std::string_view brand_id,
    std::string_view brief, const std::vector<TextSlotSpec>& slots, bool story) {
  PlaceTextsRequest request;
  request.brand_id = std::string(brand_id);
  request.kind = story ? TextKind::Story : TextKind::Post;
  request.brief = std::string(brief);
  // Places keep the order of `slots`, and each carries its own limits into the one request.
  for (const TextSlotSpec& slot : slots) request.places.push_back({slot.slot_id, slot.role, slot.max_chars, slot.lines});
  auto written = PELMORA_TRY(write_place_texts(ws, secrets, host, request));
  return std::move(written.texts);
}

}  // namespace studio
