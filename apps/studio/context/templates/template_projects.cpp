/*
 * Creates, shows, changes and exports template projects, each made of a folder named by its UUID
 * and a stored row. Loading joins the row, the folder's manifest and the parsed state; the engine
 * then draws from the recipe in that state. A preview is drawn under a pending name and renamed to
 * the row's counter once the row is stored, which ties a picture to its state. The same counter
 * guards changes and exports: callers pass the one they saw, and a different one is refused as
 * TemplateProjectChanged. Other helpers gather titles, brand colours and contact texts, and check
 * finished outputs and photo attempts.
 */
#include "context/templates/template_projects.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "brand/formats.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/session.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/ids.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "pelmora/fix_memory.hpp"
#include "pelmora/template_store.hpp"
#include "template/checks.hpp"
#include "template/project_render.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/keys.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/photo.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::string_view kTarget = "studio_lib::commands::template_projects";
constexpr int kExportQuality = 90;
constexpr std::uint32_t kListedProjects = 50;
// 20 MiB (20 * 1024 * 1024). locate_project_output refuses a larger file before decoding it.
constexpr std::uint64_t kMaxOutputBytes = 20971520;


// The JSON name of a manifest enumeration value ("photo", "smart_object", "primary").
template <class E>
std::string enum_name(E value) {
  // Goes through the JSON form, so the view uses the same spelling as the manifest. A value that
  // does not become a JSON string gives an empty name.
  const nlohmann::json v = pjson::to_value(value);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Text that is not valid UTF-8 counts as blank, so it never reaches the trimming.
bool is_blank(std::string_view s) { return core::trim_white_space(core::is_valid_utf8(s) ? s : std::string_view()).empty(); }

// ---- catalogue titles, read through the two settings' title members only ----

struct TitleOnly {
  std::string title_fa;
};
struct CatalogItemTitle {
  std::string template_id;
  std::string title_fa;
};
struct CatalogTitles {
  std::vector<CatalogItemTitle> items;
};
struct StoredCatalogTitles {
  CatalogTitles catalog;
};

}  // namespace
}  // namespace studio

// A specialisation of pjson::Describe has to stand in a namespace that encloses pjson, so studio
// is closed here and opened again below. It also has to come before the first code that reads the
// type, such as the TemplateTitles constructor.
template <>
struct pjson::Describe<studio::TitleOnly> {
  using R = studio::TitleOnly;
  static constexpr auto desc = pjson::record<R>("LibraryTemplate", pjson::Unknown::Skip, pjson::fld<&R::title_fa>("title_fa"));
};
template <>
struct pjson::Describe<studio::CatalogItemTitle> {
  using R = studio::CatalogItemTitle;
  static constexpr auto desc = pjson::record<R>("DesktopTemplateItem", pjson::Unknown::Skip,
                                                pjson::fld<&R::template_id>("template_id"),
                                                pjson::fld<&R::title_fa>("title_fa"));
};
template <>
struct pjson::Describe<studio::CatalogTitles> {
  using R = studio::CatalogTitles;
  static constexpr auto desc = pjson::record<R>("DesktopCatalog", pjson::Unknown::Skip, pjson::fld<&R::items>("items"));
};
template <>
struct pjson::Describe<studio::StoredCatalogTitles> {
  using R = studio::StoredCatalogTitles;
  static constexpr auto desc =
      pjson::record<R>("CachedDesktopCatalog", pjson::Unknown::Skip, pjson::fld<&R::catalog>("catalog"));
};

namespace studio {
namespace {

struct BrandKitWire {
  BrandKit brand_kit;
};

}  // namespace
}  // namespace studio

template <>
struct pjson::Describe<studio::BrandKitWire> {
  using R = studio::BrandKitWire;
  static constexpr auto desc = pjson::record<R>("Wire", pjson::Unknown::Skip, pjson::fld<&R::brand_kit>("brand_kit"));
};

namespace studio {

// ---- the folder ----

Res<fs::path> project_folder(const workspace::Workspace& ws, std::string_view id) {
  // The id becomes a folder name, so it has to read as a UUID first, and the folder takes the
  // canonical spelling, not the caller's. The path steps below refuse with the same code, so a
  // malformed id and an unusable path both look like an unknown project.
  const auto canonical = canonical_uuid(id);
  if (!canonical) return refusal(Ipc::TemplateProjectNotFound);
  auto rel = core::validate_relative_path(*canonical);
  if (!rel) return refusal(Ipc::TemplateProjectNotFound);
  auto joined = core::join_under_root(ws.projects_dir(), *rel);
  if (!joined) return refusal(Ipc::TemplateProjectNotFound);
  return std::move(*joined);
}

// The answer is a file, not a folder: counter 7 gives <folder>/previews/7.png. Since each stored
// change has its own counter, a caller never takes the picture of an older state for the current
// one.
fs::path previews_dir(const fs::path& folder, std::uint64_t counter) {
  return folder / "previews" / (std::to_string(counter) + ".png");
}

Res<fs::path> render_project_preview(const lumara::EngineSettings& engine, const tmpl::LoadedProject& project,
                                     const tmpl::Recipe& recipe) {
  // The random part keeps two renders of one project apart, and the prefix keeps the file from
  // being mistaken for a counter's preview. The caller has to rename the file into place; until
  // then no view refers to it.
  const std::string rel = "previews/pending-" + core::uuid_v4() + ".png";
  auto rendered = tmpl::render_project(project, engine, recipe, false, rel);
  if (!rendered) return refusal(project_error_to_ipc(std::move(rendered.error())));
  return project.root / rel;
}

// Removes the .png files in previews other than keep, pending ones included, so the leftovers of
// earlier failed changes go too. Errors are ignored, as a file that stays only takes up space.
void prune_previews(const fs::path& folder, const fs::path& keep) {
  const fs::path previews = folder / "previews";
  std::error_code ec;
  // A previews folder that is itself a link is not entered, so files elsewhere are not deleted
  // through it.
  if (fs::is_symlink(fs::symlink_status(previews, ec)) || ec) return;
  fs::directory_iterator it(previews, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const fs::file_status st = entry.symlink_status(ec);
    if (ec || fs::is_symlink(st) || fs::is_directory(st)) continue;
    // Paths are compared as written, not resolved, so keep has to be built from the same folder
    // value, as previews_dir does.
    if (entry.path().extension() != ".png" || entry.path() == keep) continue;
    fs::remove(entry.path(), ec);
  }
}

std::vector<ExportFormatOption> export_format_options(const tmpl::Manifest& manifest) {
  // Built at the first call and only read afterwards.
  static const brand::FormatTable table = brand::platform_formats();
  std::vector<ExportFormatOption> out;
  for (const brand::PlatformFormat& row : table.formats) {
    if (!media::check_canvas_size(row.width, row.height)) continue;
    bool padded = false;
    // A template that fits the size is offered as it is; one that fits only with padding is
    // offered with padded set; a format it fits in neither way is left out.
    if (!tmpl::template_fits_canvas(manifest, row.width, row.height)) {
      if (!tmpl::template_fits_by_padding(manifest, row.width, row.height)) continue;
      padded = true;
    }
    out.push_back({row.network, row.format, row.label_fa, row.width, row.height, padded});
  }
  return out;
}

Res<lumara::EngineSettings> locate_photo_engine(const workspace::Workspace& ws) {
  // Each render locates the engine: a file checked before is run again only once it changed.
  auto search = lumara::EngineSearch::from_environment(ws.root());
  search.reuse_checked_version = true;
  auto found = lumara::locate_engine(search);
  if (!found) return refusal(engine_error_to_ipc(found.error()));
  lumara::EngineSettings settings;
  settings.location = std::move(*found);
  return settings;
}

// ---- titles and brand ----

TemplateTitles::TemplateTitles(const workspace::Workspace& ws, const CloudContext& ctx) {
  // Each source is optional here. A setting or cache that cannot be read leaves its part empty and
  // the constructor goes on, so a lookup moves to the next source and title falls back to the id
  // in the end.
  if (auto library = workspace::get_setting<std::map<std::string, TitleOnly>>(ws, "library_templates");
      library && *library) {
    for (auto& [id, t] : **library) library_[id] = std::move(t.title_fa);
  }
  // The brand's own templates (curated on this PC) carry their title in their manifest, the one the
  // template list shows for them; the catalogue's title, where it lists one, comes after.
  if (auto scope = brand_cache_scope(ctx)) {
    if (auto local = workspace::read_local_templates(ws, scope->scope_key); local && !local->empty()) {
      if (auto cache = open_brand_template_cache(*scope, ws)) {
        // The id list is kept only when the cache opened as well, since find needs both to read a
        // title from a manifest.
        local_ = std::move(*local);
        cache_ = std::move(*cache);
      }
    }
  }
  if (auto catalog = workspace::get_setting<StoredCatalogTitles>(ws, desktop_catalog_key(ctx)); catalog && *catalog) {
    for (auto& item : (*catalog)->catalog.items) catalog_[item.template_id] = std::move(item.title_fa);
  }
}

std::string TemplateTitles::find(std::string_view template_id) const {
  // The lookup order is the catalogue, then the manifest of one of the brand's own templates, then
  // the library. The manifest is loaded from the cache at each such lookup, while the other two
  // answer from the maps filled in the constructor.
  if (const auto it = catalog_.find(template_id); it != catalog_.end()) return it->second;
  if (cache_ && std::find(local_.begin(), local_.end(), template_id) != local_.end()) {
    auto manifest = tmpl::load_cached_template(*cache_, template_id);
    if (manifest && *manifest && (*manifest)->title_fa && !(*manifest)->title_fa->empty())
      return *(*manifest)->title_fa;
  }
  if (const auto it = library_.find(template_id); it != library_.end()) return it->second;
  return {};
}

std::string TemplateTitles::title(std::string_view template_id) const {
  std::string found = find(template_id);
  return found.empty() ? std::string(template_id) : found;
}

// Answers the server's colours and stores them. In most failures it answers brand_kit_colors
// instead, so an offline studio still has colours to work with.
Res<std::vector<std::string>> fetch_brand_kit(const workspace::Workspace& ws, const Secrets& secrets,
                                              const CloudContext& ctx) {
  const std::string key = brand_kit_key(ctx);
  auto client = connect_cloud_client(ctx, secrets);
  if (!client) {
    // Only an unreachable server leads to the fallback here; another failure to connect is
    // returned to the caller.
    if (client.error() == CommandError(Ipc::ServerUnreachable)) return brand_kit_colors(ws, ctx);
    return refusal(client.error());
  }
  pelmora::HttpRequest request;
  request.method = "GET";
  request.url = ctx.origin + "/api/t/" + ctx.tenant_id + "/media/v1/brand-kit";
  auto answer = pelmora::media_request(*client, std::move(request));
  // Stays empty only for a status of 200. Both a failed request and another status end up as one
  // kind, so the test below has to be written once.
  std::optional<pelmora::ClientErrorKind> kind;
  if (!answer) kind = answer.error();
  else if (answer->status != 200) kind = pelmora::media_error_kind(answer->status, answer->body);
  if (kind) {
    // An expired sign-in is passed on instead of being hidden behind older colours, because it
    // does not go away until the user signs in again.
    if (cloud_error_to_ipc(*kind) == CommandError(Ipc::AuthExpired)) return refusal(Ipc::AuthExpired);
    return brand_kit_colors(ws, ctx);
  }
  auto wire = pjson::from_text<BrandKitWire>(answer->body);
  // The answer is taken whole or not at all: a body that does not read, more than 24 colours, or a
  // single entry that does not parse leaves the stored kit as it was.
  if (!wire || wire->brand_kit.colors.size() > 24) return brand_kit_colors(ws, ctx);
  BrandKit kit{wire->brand_kit.revision, {}};
  for (const std::string& entry : wire->brand_kit.colors) {
    auto color = pelmora::parse_hex_color(entry);
    if (!color) return brand_kit_colors(ws, ctx);
    // Duplicates are dropped after parsing and the first place is kept: A, B, A, C becomes A, B,
    // C. The order matters, because seed_palette gives out colours by position.
    if (std::find(kit.colors.begin(), kit.colors.end(), *color) == kit.colors.end()) kit.colors.push_back(*color);
  }
  // Stored only after the whole list has parsed. A failure to store fails the call, although the
  // colours are at hand.
  if (auto stored = workspace::set_setting(ws, key, kit); !stored) return refusal(workspace_error_to_ipc(stored.error()));
  return std::move(kit.colors);
}

// Guesses what a sample text stands for. The order of the tests decides when several match: a text
// with both "@" and ".com" is a Handle, and one with eight digits and "www" is a Phone. Only the
// first 1600 scalars are looked at.
ContactKind looks_like_contact_text(std::string_view text) {
  const std::string valid = core::is_valid_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  const std::string_view kept = core::truncate_scalars(valid, 1600);
  std::size_t digits = 0;
  for (std::size_t pos = 0; pos < kept.size();) {
    const char32_t c = core::next_scalar(kept, pos);
    // ASCII digits and Persian digits (U+06F0 to U+06F9) go into one count, whatever stands
    // between them: "0912 345 6789" counts 11 and "1403/05/12" counts 8, so both reach the Phone
    // limit below.
    if ((c >= U'0' && c <= U'9') || (c >= 0x06F0 && c <= 0x06F9)) ++digits;
  }
  if (kept.find('@') != std::string_view::npos) return ContactKind::Handle;
  if (digits >= 8) return ContactKind::Phone;
  // Lowering ASCII letters is enough, as the four marks are ASCII: "WWW" is found as well as
  // "www".
  const std::string lower = core::ascii_lower(kept);
  for (std::string_view w : {"www", "http", ".ir", ".com"})
    if (lower.find(w) != std::string::npos) return ContactKind::Web;
  // Persian for street, alley, boulevard and square, and two words for address. They are searched
  // in the text as it stands, since the script has no letter case.
  for (std::string_view w : {"خیابان", "کوچه", "بلوار", "میدان", "نشانی", "آدرس"})
    if (kept.find(w) != std::string_view::npos) return ContactKind::Address;
  return ContactKind::None;
}

// Takes the first instagram account whose label is not blank. Leading "@" signs are removed and
// one is put back, so "name", "@name" and "@@name" all give "@name".
std::optional<std::string> instagram_handle(const Brand& brand) {
  for (const BrandAccount& account : brand.accounts) {
    if (account.platform != "instagram") continue;
    std::string_view label = core::is_valid_utf8(account.label) ? core::trim_white_space(account.label) : "";
    if (label.empty()) continue;
    while (!label.empty() && label.front() == '@') label.remove_prefix(1);
    return "@" + std::string(label);
  }
  return std::nullopt;
}

// Gives the brand's own details to the text slots whose sample looks like contact data. A slot
// with no usable value gets no entry at all, not an empty text, so the recipe says nothing about
// it.
std::map<std::string, std::string> seed_contact_texts(const std::vector<tmpl::Slot>& slots,
                                                      const std::optional<std::string>& handle,
                                                      const BrandContact& contact) {
  std::map<std::string, std::string> out;
  for (const tmpl::Slot& slot : slots) {
    if (slot.kind != tmpl::SlotKind::Type || !slot.sample) continue;
    std::string value;
    switch (looks_like_contact_text(*slot.sample)) {
      case ContactKind::Handle: value = handle.value_or(""); break;
      case ContactKind::Phone: value = contact.phone; break;
      case ContactKind::Web: value = contact.website; break;
      case ContactKind::Address: value = contact.address; break;
      // The continue belongs to the for loop, not to the switch: a slot whose sample is no contact
      // text is passed over.
      case ContactKind::None: continue;
    }
    if (!core::is_valid_utf8(value)) continue;
    const std::string_view trimmed = core::trim_white_space(value);
    if (trimmed.empty()) continue;
    // A value that is too long is left out, not cut, because part of a phone number or address
    // would be wrong: with max_chars 10 an 11-digit number gives no entry. The length is counted
    // in scalars after trimming, which matters for Persian text of several bytes a letter.
    if (slot.max_chars && core::scalar_count(trimmed) > *slot.max_chars) continue;
    out[slot.id] = std::string(trimmed);
  }
  return out;
}

std::map<std::string, std::string> seed_palette(const tmpl::Manifest& manifest, const std::vector<std::string>& colors) {
  using Key = tmpl::ManifestRecolorItemPaletteKey;
  std::map<std::string, std::string> out;
  const std::array<Key, 3> keys = {Key::Primary, Key::Secondary, Key::Accent};
  // Colours go to the keys by position, and a key the manifest does not recolour uses up its
  // colour without passing it on. With colours A, B, C and recolouring for primary and accent
  // only, the result is primary A and accent C.
  for (std::size_t i = 0; i < keys.size() && i < colors.size(); ++i) {
    const bool recoloured = std::any_of(manifest.recolor.begin(), manifest.recolor.end(),
                                        [&](const tmpl::ManifestRecolorItem& r) { return r.palette_key == keys[i]; });
    if (recoloured) out[enum_name(keys[i])] = colors[i];
  }
  return out;
}

// Stores a Persian sentence saying that this template was chosen for making. The result of storing
// is dropped, so a failure here does not reach the caller.
void remember_template_choice(const workspace::Workspace& ws, std::string_view scope_key, std::string_view template_id,
                              std::string_view title) {
  std::string collapsed;
  const std::string valid = core::is_valid_utf8(title) ? std::string(title) : core::utf8_lossy(title);
  // Runs of white space, line breaks included, become one space, and those at the ends disappear,
  // so the title fits within the sentence.
  for (std::string_view word : core::split_white_space(valid)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed.append(word);
  }
  // Exactly 120 scalars stay whole; 121 become the first 120 and an ellipsis. Counting scalars
  // keeps the cut from falling inside a UTF-8 sequence.
  if (core::scalar_count(collapsed) > 120) collapsed = std::string(core::truncate_scalars(collapsed, 120)) + "…";
  workspace::BrandFact fact;
  fact.kind = "template_choice";
  fact.tag = "template";
  fact.text = "قالب «" + collapsed + "» را برای ساخت انتخاب کرد";
  fact.dedupe = std::string(template_id);
  (void)workspace::remember_brand_fact(ws, scope_key, fact);
}

void count_template_use(const workspace::Workspace& ws, std::string_view scope_key, std::string_view template_id) {
  using Uses = std::map<std::string, std::uint64_t>;
  // One setting per scope holds the map from template id to its number of uses. With no map stored
  // yet, counting starts from an empty one, so the first use gives 1.
  const std::string key = "template_uses:" + std::string(scope_key);
  const std::string id(template_id);
  // A stored record that does not read stays as it is: the use is not counted.
  auto updated = workspace::update_setting<Uses>(ws, key, [&](std::optional<Uses> uses) {
    Uses next = uses.value_or(Uses{});
    ++next[id];
    return next;
  });
  if (!updated) core::log::warn(kTarget, "template use not counted: {}", updated.error().code());
}

// ---- projects ----

Res<OpenedProject> load_template_project(const ProjectContext& ctx, std::string_view id) {
  // A project is handed out only when all its parts hold: the id, the row under the caller's
  // scope, the manifest in the folder, the state text and the recipe. The callers below can then
  // use the members without testing them again.
  auto folder = project_folder(ctx.ws, id);
  if (!folder) return refusal(folder.error());
  auto row = workspace::get_template_project(ctx.ws, ctx.scope.scope_key, id);
  if (!row) return refusal(workspace_error_to_ipc(std::move(row).error()));
  if (!*row) return refusal(Ipc::TemplateProjectNotFound);
  auto project = tmpl::read_project_manifest(ctx.scope, (*row)->template_id, (*row)->version_key, *folder);
  if (!project) return refusal(project_error_to_ipc(std::move(project.error())));
  auto state = tmpl::parse_project_state((*row)->state);
  if (!state) return refusal(project_error_to_ipc(std::move(state.error())));
  // The state was stored as text, so that it parses does not yet mean it suits this manifest; the
  // recipe is checked against the manifest on each load.
  if (auto valid = tmpl::validate_recipe(project->manifest, state->recipe); !valid)
    return refusal(project_error_to_ipc(std::move(valid.error())));
  return OpenedProject{std::move(**row), std::move(*project), std::move(*state)};
}

namespace {

bool listed_slot(const tmpl::Slot& slot) {
  using Role = tmpl::SlotRole;
  // Slots of kinds other than Pixel are listed whatever their role. Of the pixel slots, only
  // photo, logo and background are shown; the others stay out of the view.
  if (slot.kind != tmpl::SlotKind::Pixel) return true;
  return slot.role == Role::Photo || slot.role == Role::Logo || slot.role == Role::Background;
}

std::optional<std::string> existing_file(const fs::path& path) {
  std::error_code ec;
  // The status is that of the path itself, so a symbolic link counts as no file even when it
  // points to one.
  if (fs::is_regular_file(fs::symlink_status(path, ec))) return path.string();
  return std::nullopt;
}

std::string lower(std::string_view s) { return core::ascii_lower(s); }

}  // namespace

Res<TemplateProjectView> project_view(const ProjectContext& ctx, const OpenedProject& opened,
                                      const std::vector<std::string>& brand_colors, std::string_view title) {
  const tmpl::Manifest& m = opened.project.manifest;
  const tmpl::Recipe& recipe = opened.state.recipe;
  TemplateProjectView view;
  view.project_id = opened.row.id;
  view.template_id = opened.row.template_id;
  view.title_fa = std::string(title);
  view.revision = opened.row.revision;
  view.counter = opened.row.counter;
  view.recipe = recipe;
  for (const tmpl::Slot& slot : m.slots) {
    if (!listed_slot(slot)) continue;
    SlotView s;
    s.id = slot.id;
    s.role = enum_name(slot.role);
    // A kind that is neither Type nor Fill is told as an image.
    s.kind = slot.kind == tmpl::SlotKind::Type ? "text" : slot.kind == tmpl::SlotKind::Fill ? "color" : "image";
    s.label_fa = slot.label_fa;
    s.required = slot.required.value_or(false);
    s.max_chars = slot.max_chars;
    s.lines = slot.lines;
    if (slot.direction) s.direction = enum_name(*slot.direction);
    if (const auto it = recipe.texts.find(slot.id); it != recipe.texts.end()) s.text = it->second;
    if (slot.kind == tmpl::SlotKind::Type && slot.sample && !is_blank(*slot.sample)) s.sample = slot.sample;
    // The recipe holds only a file name; the picture itself lies in the project's inputs folder,
    // where import_project_photo puts it.
    if (const auto it = recipe.images.find(slot.id); it != recipe.images.end())
      s.image = (opened.project.root / "inputs" / it->second.file).string();
    s.hidden = recipe.hidden.contains(slot.id);
    if (const auto it = recipe.fills.find(slot.id); it != recipe.fills.end()) s.color = it->second;
    view.slots.push_back(std::move(s));
  }
  const tmpl::DesignColours design = tmpl::read_design_colours(opened.project);
  const bool grey = m.source.color_mode == tmpl::ManifestSourceColorMode::Grayscale;
  // Read only when a colour is to be told.
  std::optional<tmpl::DrawnColours> drawn;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < m.recolor.size(); ++i) {
    const std::string key = enum_name(m.recolor[i].palette_key);
    // Several recolour items can share one palette key. The view shows the key once, from its
    // first item, and i still points at that item's own design colour.
    if (!seen.insert(key).second) continue;
    PaletteView p;
    p.key = key;
    if (const auto it = recipe.palette.find(key); it != recipe.palette.end()) p.color = it->second;
    // The same positions as in seed_palette; 3 stands for a key that has no brand colour. With two
    // brand colours, accent (2) gets none either.
    const std::size_t pos = key == "primary" ? 0 : key == "secondary" ? 1 : key == "accent" ? 2 : 3;
    if (pos < 3 && pos < brand_colors.size()) p.brand = brand_colors[pos];
    if (p.color) {
      // What the drawing shows: the colour sent, which a grey design draws in its grey.
      if (!drawn) drawn = tmpl::drawn_colours(opened.project);
      const std::string applied = (*drawn)(tmpl::recolour_value(*p.color, i < design.size() ? design[i] : std::nullopt));
      // The drawn colour is told only when it differs from the chosen one. Both are lowered first,
      // so "#FFAA00" and "#ffaa00" count as the same.
      if (lower(applied) != lower(*p.color)) p.applied = applied;
    }
    p.grey = grey;
    view.palette.push_back(std::move(p));
  }
  view.brand_colors = brand_colors;
  view.missing_required = tmpl::missing_required_slots(m, recipe);
  view.sample_photos = tmpl::unfilled_photo_slots(m, recipe);
  view.can_undo = !opened.state.undo.empty();
  view.can_redo = !opened.state.redo.empty();
  view.preview = existing_file(previews_dir(opened.project.root, opened.row.counter));
  view.formats = export_format_options(m);
  // An error here fails the whole view, while a preview file that is not there just leaves the
  // preview empty.
  auto available = brand_cache_head(ctx.scope, ctx.ws, opened.row.template_id);
  if (!available) return refusal(available.error());
  view.available = *available;
  if (auto waits = revisions_waiting_for_review(ctx.ws); waits.contains(opened.row.version_key))
    view.review_waits = std::move(waits[opened.row.version_key]);
  return view;
}

namespace {

// Both paths lie in the same previews folder, so the rename puts the finished picture in place in
// one step and replaces a file already there. A reader does not meet a half-written preview under
// the counter's name.
Res<void> move_preview(const fs::path& pending, const fs::path& target) {
  std::error_code ec;
  fs::rename(pending, target, ec);
  if (ec) return refusal(Ipc::WorkspaceIo);
  return {};
}

}  // namespace

Res<TemplateProjectView> read_template_project_view(const ProjectContext& ctx, const lumara::EngineSettings& engine,
                                                    std::string_view id, const std::vector<std::string>& brand_colors,
                                                    std::string_view title) {
  auto opened = load_template_project(ctx, id);
  if (!opened) return refusal(opened.error());
  const fs::path target = previews_dir(opened->project.root, opened->row.counter);
  // Draws only when the row's counter has no picture, for instance after a change that was stored
  // but whose rename failed. Reading the project then repairs the preview without touching the
  // row.
  if (!existing_file(target)) {
    auto pending = render_project_preview(engine, opened->project, opened->state.recipe);
    if (!pending) return refusal(pending.error());
    if (auto moved = move_preview(*pending, target); !moved) return refusal(moved.error());
  }
  return project_view(ctx, *opened, brand_colors, title);
}

Res<TemplateProjectView> create_template_project(const ProjectContext& ctx, const lumara::EngineSettings& engine,
                                                 std::string_view template_id,
                                                 const std::vector<std::string>& brand_colors, std::string_view title) {
  auto cache = open_brand_template_cache(ctx.scope, ctx.ws);
  if (!cache) return refusal(cache.error());
  auto package = tmpl::verified_package_dir(*cache, template_id);
  if (!package) return refusal(cache_error_to_ipc(package.error()));
  if (!*package) return refusal(Ipc::TemplateUnavailable);
  // A revision a newer check found lacking places makes no new project until its review is finished;
  // one without its photo place says so, and where the review waits.
  if (const auto waits = revisions_waiting_for_review(ctx.ws); waits.contains((*package)->version_key)) {
    const auto& lacks = waits.at((*package)->version_key);
    const bool photo = std::find(lacks.begin(), lacks.end(), "photo") != lacks.end();
    return refusal(photo ? Ipc::TemplateReviewWaits : Ipc::TemplateUnusable);
  }
  // Runs before the folder is made, so a missing font leaves nothing behind to remove.
  if (auto fonts = check_template_fonts(ctx.ws, engine, (*package)->manifest); !fonts) return refusal(fonts.error());
  count_template_use(ctx.ws, ctx.scope.scope_key, template_id);

  const std::string id = core::uuid_v4();
  auto folder = project_folder(ctx.ws, id);
  if (!folder) return refusal(folder.error());
  bool inserted = false;
  // Removes the unfinished folder on each early return until the row is stored. It holds
  // references and reads inserted only when it is destroyed, so it has to be declared after the
  // locals it refers to, which then outlive it.
  struct CleanUp {
    const ProjectContext& ctx;
    const std::string& id;
    const fs::path& folder;
    bool& inserted;
    bool done = false;
    ~CleanUp() {
      if (done || inserted) return;
      auto row = workspace::get_template_project(ctx.ws, ctx.scope.scope_key, id);
      // The insert can report an error although the row was written. A row that is found owns the
      // folder, so the folder stays.
      if (row && *row) return;
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } clean_up{ctx, id, *folder, inserted};

  if (auto made = tmpl::create_project_folder(**package, *folder); !made)
    return refusal(project_error_to_ipc(std::move(made.error())));
  auto reopened = open_brand_template_cache(ctx.scope, ctx.ws);
  if (!reopened) return refusal(reopened.error());
  auto project = tmpl::read_project_manifest(ctx.scope, template_id, (*package)->version_key, *folder);
  if (!project) return refusal(project_error_to_ipc(std::move(project.error())));
  if (auto source = tmpl::inspect_project_source(*project, engine); !source)
    return refusal(project_error_to_ipc(std::move(source.error())));

  tmpl::ProjectState state;
  state.recipe.palette = seed_palette(project->manifest, brand_colors);
  std::optional<std::string> handle;
  // Without a selected brand, or with one that is not saved, handle stays empty and the Handle
  // slots get no text. Phone, website and address come from identity_contact and are seeded all
  // the same.
  if (auto selected = workspace::read_selected_brand(ctx.ws); selected && *selected) {
    if (auto brand = find_saved_brand(ctx.ws, (*selected)->brand_id)) handle = instagram_handle(*brand);
  }
  for (auto& [slot, text] : seed_contact_texts(project->manifest.slots, handle, identity_contact(ctx.ws, ctx.scope.scope_key)))
    state.recipe.texts[slot] = std::move(text);

  // Drawn before the insert, so no row is stored for a project the engine could not draw.
  auto pending = render_project_preview(engine, *project, state.recipe);
  if (!pending) return refusal(pending.error());
  auto text = tmpl::serialize_project_state(state);
  if (!text) return refusal(project_error_to_ipc(std::move(text.error())));
  auto row = workspace::insert_template_project(ctx.ws, ctx.scope.scope_key, id, template_id, (*package)->version_key,
                                                static_cast<std::int64_t>(project->manifest.revision), *text);
  if (!row) return refusal(workspace_error_to_ipc(std::move(row).error()));
  // From here the folder belongs to the row and stays even when the rename below fails;
  // read_template_project_view can draw the preview later.
  inserted = true;
  // The 0 has to match the counter of a freshly inserted row, because project_view looks for the
  // preview under row.counter.
  if (auto moved = move_preview(*pending, previews_dir(*folder, 0)); !moved) return refusal(moved.error());
  return project_view(ctx, OpenedProject{std::move(*row), std::move(*project), std::move(state)}, brand_colors, title);
}

Res<TemplateProjectView> change_template_project(const ProjectContext& ctx, const lumara::EngineSettings& engine,
                                                 std::string_view id, std::uint64_t expected_counter,
                                                 const ProjectChange& change,
                                                 const std::vector<std::string>& brand_colors, std::string_view title) {
  auto opened = load_template_project(ctx, id);
  if (!opened) return refusal(opened.error());
  auto installed = brand_cache_head(ctx.scope, ctx.ws, opened->row.template_id);
  if (!installed) return refusal(installed.error());
  // A project whose template is no longer in the brand's cache can still be read, but not changed
  // or exported.
  if (!*installed) return refusal(Ipc::TemplateUnavailable);
  // Refuses a stale caller before the costly render. The update below is given the same counter
  // again, since another change can be stored while the engine draws.
  if (expected_counter != opened->row.counter) return refusal(Ipc::TemplateProjectChanged);

  bool changed = false;
  if (const auto* edit = std::get_if<EditChange>(&change)) {
    // Checked before apply_edit, so a recipe that does not suit the manifest never enters the
    // state or its undo history.
    if (auto valid = tmpl::validate_recipe(opened->project.manifest, edit->recipe); !valid)
      return refusal(project_error_to_ipc(std::move(valid.error())));
    changed = tmpl::apply_edit(opened->state, edit->recipe);
  } else if (std::holds_alternative<UndoChange>(change)) {
    changed = tmpl::undo(opened->state);
  } else {
    changed = tmpl::redo(opened->state);
  }
  // When the state reports no change, such as an undo with nothing to go back to, there is no
  // render, no write and no new counter; the view shows what is stored.
  if (!changed) return project_view(ctx, *opened, brand_colors, title);

  // Covers undo and redo as well, whose recipes come from the history and did not pass the check
  // above.
  if (auto valid = tmpl::validate_recipe(opened->project.manifest, opened->state.recipe); !valid)
    return refusal(project_error_to_ipc(std::move(valid.error())));
  // The picture is drawn before the row is written: if the engine fails, the stored state and its
  // preview stay as they were.
  auto pending = render_project_preview(engine, opened->project, opened->state.recipe);
  if (!pending) return refusal(pending.error());
  auto text = tmpl::serialize_project_state(opened->state);
  if (!text) return refusal(project_error_to_ipc(std::move(text.error())));
  auto stored = workspace::update_template_project_state(ctx.ws, ctx.scope.scope_key, id, expected_counter, *text);
  if (!stored) return refusal(workspace_error_to_ipc(std::move(stored).error()));
  // No value means that the counter had moved on and nothing was written. The picture drawn for
  // this change belongs to no state, so it is removed.
  if (!*stored) {
    std::error_code ec;
    fs::remove(*pending, ec);
    return refusal(Ipc::TemplateProjectChanged);
  }
  // The stored value is the new counter, which names the new preview. The rename has to come
  // before the pruning, which would otherwise delete the pending picture along with the old ones.
  const fs::path target = previews_dir(opened->project.root, **stored);
  if (auto moved = move_preview(*pending, target); !moved) return refusal(moved.error());
  prune_previews(opened->project.root, target);
  // Brings the loaded copy up to date, so the view shows the new counter and finds the new preview
  // without reading the row again.
  opened->row.counter = **stored;
  opened->row.state = std::move(*text);
  return project_view(ctx, *opened, brand_colors, title);
}

Res<std::string> import_project_photo(const ProjectContext& ctx, std::string_view id, std::string_view folder,
                                      std::string_view rel_path) {
  auto opened = load_template_project(ctx, id);
  if (!opened) return refusal(opened.error());
  // The folder goes through two steps before a file is read: the caller's text is resolved to a
  // path, then that path is held against the workspace's list of allowed folders. The picture is
  // read through the grant that results.
  auto granted_path = resolve_granted_path(ctx.ws, folder);
  if (!granted_path) return refusal(granted_path.error());
  auto allowed = workspace::list_allowed_folders(ctx.ws);
  if (!allowed) return refusal(workspace_error_to_ipc(std::move(allowed).error()));
  auto granted = media::grant_folder(*granted_path, *allowed);
  if (!granted) return refusal(media_error_to_ipc(granted.error()));
  auto imported = media::import_granted_image(*granted, rel_path, opened->project.root / "inputs", kMaxProjectPhotoBytes);
  if (!imported) return refusal(media_error_to_ipc(imported.error()));
  // Only the file name is answered, not the path: this is the form the recipe's images hold, and
  // project_view joins it to inputs again. Importing does not change the recipe; that takes an
  // edit through change_template_project.
  const fs::path name = imported->path.filename();
  if (name.empty()) return refusal(Ipc::MediaIo);
  return core::utf8_lossy(name.string());
}

// The recipe is passed apart from the opened project, so a caller can draw one that is not stored.
// No row is written and no logo is added here; stamp_project_export does the latter.
Res<ProjectExport> render_project_export(const lumara::EngineSettings& engine, const OpenedProject& opened,
                                         const tmpl::Recipe& recipe, std::string_view network, std::string_view format) {
  static const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, network, format);
  if (row == nullptr) return refusal(Ipc::FormatUnknown);
  // The size comes from the format table, but it is still checked before the engine is asked to
  // draw it.
  if (auto size = media::check_canvas_size(row->width, row->height); !size) return refusal(media_error_to_ipc(size.error()));
  auto picture = tmpl::export_project(opened.project, engine, recipe, row->width, row->height, kExportQuality);
  if (!picture) return refusal(project_error_to_ipc(std::move(picture.error())));
  return ProjectExport{opened.row.id, std::string(network), std::string(format), std::move(*picture)};
}

// Replaces only the output and keeps the project id, network and format. When stamping fails the
// export is refused, so the caller does not get a picture without its logo by mistake.
Res<ProjectExport> stamp_project_export(const ProjectContext& ctx, ProjectExport exported) {
  auto stamped = stamp_brand_logo(ctx.ws, ctx.scope.scope_key, exported.output, false);
  if (!stamped) return refusal(stamped.error());
  exported.output = std::move(*stamped);
  return exported;
}

Res<ProjectExport> export_template_project(const ProjectContext& ctx, const lumara::EngineSettings& engine,
                                           std::string_view id, std::uint64_t expected_counter,
                                           std::string_view network, std::string_view format) {
  auto opened = load_template_project(ctx, id);
  if (!opened) return refusal(opened.error());
  auto installed = brand_cache_head(ctx.scope, ctx.ws, opened->row.template_id);
  if (!installed) return refusal(installed.error());
  if (!*installed) return refusal(Ipc::TemplateUnavailable);
  // Makes sure that the exported picture shows the state the caller was looking at. Unlike a
  // change, an export leaves the counter as it is.
  if (expected_counter != opened->row.counter) return refusal(Ipc::TemplateProjectChanged);
  auto exported = render_project_export(engine, *opened, opened->state.recipe, network, format);
  if (!exported) return refusal(exported.error());
  return stamp_project_export(ctx, std::move(*exported));
}

Res<ProjectOutput> locate_project_output(const workspace::Workspace& ws, const fs::path& path,
                                         const tmpl::CacheScope& scope) {
  const auto refuse = [] { return refusal(Ipc::PostInvalidOutput); };
  // Component-wise below the projects folder, as given: nothing resolved.
  const fs::path root = ws.projects_dir();
  auto it = path.begin();
  // Walks both paths side by side until the root is used up; it then points at the first component
  // below the projects folder. A path that ends early or differs in one component is refused, so a
  // sibling folder whose name merely begins like the root does not match.
  for (auto r = root.begin(); r != root.end(); ++r, ++it) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing "/" of the root
    if (it == path.end() || *it != *r) return refuse();
  }
  std::vector<std::string> parts;
  for (; it != path.end(); ++it) parts.push_back(it->string());
  // Exactly <id>/outputs/<name>.jpg is accepted: a file deeper down or directly in the project
  // folder has another number of parts.
  if (parts.size() != 3 || !core::is_valid_utf8(parts[0])) return refuse();
  const std::string& id = parts[0];
  const auto canonical = canonical_uuid(id);
  // The id has to be in canonical spelling already, because it is used below as it stands, for the
  // scope lookup and in the answer.
  if (!canonical || *canonical != id) return refuse();
  // More than 4 characters rules out a bare ".jpg". The ending is compared with its case, so
  // "a.JPG" is refused.
  if (parts[1] != "outputs" || parts[2].size() <= 4 || !parts[2].ends_with(".jpg")) return refuse();
  const std::string rel = id + "/outputs/" + parts[2];
  auto safe = core::validate_relative_path(rel);
  // A path that validation would rewrite is refused too, so the file that is read is the one the
  // caller named.
  if (!safe || *safe != rel) return refuse();
  auto file = core::open_file_under_root(root, *safe);
  if (!file) return refuse();

  auto owner = workspace::template_project_scope(ws, id);
  if (!owner) return refusal(workspace_error_to_ipc(std::move(owner).error()));
  // A project of another scope gets the same code as a malformed path, so the answer does not tell
  // that it exists.
  if (*owner && **owner != scope.scope_key) return refuse();

  auto folder = core::Folder::open_root(root);
  if (!folder) return refuse();
  auto bytes = folder->read_file(*safe, kMaxOutputBytes);
  if (!bytes || bytes->size() > kMaxOutputBytes) return refuse();
  // The name alone does not make a JPEG: the content has to be recognised as one, and the whole
  // picture has to decode, so a truncated file can be refused here.
  const auto format = media::sniff_format(*bytes);
  if (!format || *format != media::Format::Jpeg) return refuse();
  auto decoded = media::decode_picture_bytes(*bytes, media::DecodeLimits{0, 0, 536870912});
  if (!decoded) return refuse();

  ProjectOutput out;
  out.project_id = id;
  out.output.path = path;
  // The size comes from the decoded picture, and the hash and length from the very bytes that were
  // read, so all of them describe one reading of the file. upscaled and color are fixed values,
  // not findings.
  out.output.width = decoded->image.width();
  out.output.height = decoded->image.height();
  out.output.upscaled = false;
  out.output.color = media::ColorHandling::AssumedSrgb;
  out.output.sha256 = media::media_sha256_hex(*bytes);
  out.output.bytes = bytes->size();
  return out;
}

Res<fs::path> photo_attempt_picture(const workspace::Workspace& ws, std::string_view scope_key,
                                    std::string_view session_id, std::uint32_t attempt) {
  auto session = workspace::get_photo_session(ws, scope_key, session_id);
  if (!session) return refusal(workspace_error_to_ipc(std::move(session).error()));
  if (!*session) return refusal(Ipc::PhotoSessionUnknown);
  auto attempts = workspace::list_photo_attempts(ws, scope_key, session_id);
  if (!attempts) return refusal(workspace_error_to_ipc(std::move(attempts).error()));
  // Attempts are found by their number n, not by their place in the list. One without an output
  // file answers the same code as an unknown session.
  const auto found = std::find_if(attempts->begin(), attempts->end(),
                                  [&](const workspace::PhotoAttempt& a) { return a.n == attempt; });
  if (found == attempts->end() || found->output_rel.empty()) return refusal(Ipc::PhotoSessionUnknown);
  auto folder = project_folder(ws, (*session)->project_id);
  if (!folder) return refusal(Ipc::PhotoSessionUnknown);
  // The stored path is relative to the project folder. It is validated again although it comes
  // from the workspace's own records, and then opened below that folder only.
  auto rel = core::validate_relative_path(found->output_rel);
  if (!rel) return refusal(media_error_to_ipc(media::MediaError::from_path(rel.error())));
  auto file = core::open_file_under_root(*folder, *rel);
  if (!file) return refusal(media_error_to_ipc(media::MediaError::from_path(file.error())));
  return std::move(*file);
}

core::Result<std::vector<TemplateProjectSummary>, CommandError> template_projects(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  // Made once for the whole list, so the settings behind the titles are read once and not for each
  // row.
  const TemplateTitles titles(ws, *ctx);
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  auto rows = workspace::list_template_projects(ws, scope->scope_key, 50);
  if (!rows) return refusal(workspace_error_to_ipc(std::move(rows).error()));
  std::vector<TemplateProjectSummary> out;
  for (const workspace::TemplateProjectRow& row : *rows) {
    auto folder = project_folder(ws, row.id);
    // A row whose id gives no folder is passed over, while an error from brand_cache_head below
    // ends the whole list.
    if (!folder) continue;
    TemplateProjectSummary s;
    s.project_id = row.id;
    s.template_id = row.template_id;
    s.title_fa = titles.title(row.template_id);
    s.updated_at = row.updated_at;
    std::error_code ec;
    const fs::path preview = previews_dir(*folder, row.counter);
    // Only a preview already on disk is told. Nothing is drawn here, so listing the projects
    // starts no engine; opening one draws what is missing.
    if (fs::is_regular_file(fs::symlink_status(preview, ec))) s.preview = preview.string();
    auto available = brand_cache_head(*scope, ws, row.template_id);
    if (!available) return refusal(available.error());
    s.available = *available;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace studio
