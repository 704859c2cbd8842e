#include "context/photo/photo_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "brand/formats.hpp"
#include "context/photo/backdrop.hpp"
#include "context/brand/brand_identity.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "media/canvas.hpp"
#include "media/codec.hpp"
#include "media/grant.hpp"
#include "workspace/selected_brand.hpp"
#include "core/try.hpp"

namespace studio {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
using imageai::ImageTask;

namespace {

template <class T>
using Res = core::Result<T, CommandError>;

struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Res<Canvas> canvas_of(const brand::PlatformFormat* row) {
  if (row == nullptr) return core::unexpected(Ipc::FormatUnknown);
  if (!media::check_canvas_size(row->width, row->height)) return core::unexpected(Ipc::MediaInvalidCanvas);
  return Canvas{row->width, row->height};
}

// A colour that reads, or a prompt that is not blank.
bool backdrop_valid(const Backdrop& backdrop) {
  if (const auto* color = std::get_if<BackdropColor>(&backdrop)) return parse_color_hex7(color->color).has_value();
  return !core::trim_white_space(std::get<BackdropGenerate>(backdrop).prompt).empty();
}

struct Project {
  std::string id;
  fs::path folder;
};

Res<Project> new_project(const workspace::Workspace& ws) {
  Project p{core::uuid_v4(), {}};
  auto rel = core::validate_relative_path(p.id);
  if (!rel) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(rel.error())));
  auto folder = core::join_under_root(ws.projects_dir(), *rel);
  if (!folder) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(folder.error())));
  p.folder = std::move(*folder);
  return p;
}


struct Started {
  Canvas canvas;
  media::GrantedFolder source;
  Project project;
};

// The steps every new photo work shares: the canvas of the format row, the backdrop check, the
// photos' allowed folder and a fresh project folder.
Res<Started> start_photo_work(const workspace::Workspace& ws, const brand::PlatformFormat* row,
                              const Backdrop& backdrop, std::string_view folder) {
  auto canvas = PELMORA_TRY(canvas_of(row));
  if (!backdrop_valid(backdrop)) return core::unexpected(Ipc::PhotoBackdropInvalid);
  auto source = PELMORA_TRY(granted_photo_folder(ws, folder));
  auto project = PELMORA_TRY(new_project(ws));
  return Started{canvas, std::move(source), std::move(project)};
}

struct Imported {
  media::ImportedInput input;
  std::string bytes;
};

Res<Imported> import_photo(const media::GrantedFolder& source, std::string_view rel, const fs::path& project) {
  auto input = media::import_granted_image(source, rel, project / "inputs", kPhotoImportLimit);
  if (!input) return core::unexpected(media_error_to_ipc(input.error()));
  auto bytes = read_whole_file(input->path);
  if (!bytes) return core::unexpected(Ipc::MediaIo);
  return Imported{std::move(*input), std::move(*bytes)};
}

Res<void> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::unexpected(Ipc::WorkspaceIo);
  return {};
}

void report(const PhotoWork& work, std::string_view state, std::optional<std::uint32_t> slide = std::nullopt,
            std::optional<std::uint32_t> slides = std::nullopt) {
  if (work.progress != nullptr) work.progress->step(state, slide, slides);
}

std::optional<imageai::PhotoConsent> consent_of(const imageai::ImageEngine& engine, std::string sha256) {
  return imageai::PhotoConsent{engine.name(), std::move(sha256)};
}

Res<void> cut_out_to(imageai::ImageEngine& engine, std::string_view photo,
                     const std::optional<imageai::PhotoConsent>& consent, const fs::path& target) {
  auto png = engine.checked_cutout(photo, consent);
  if (!png) return core::unexpected(image_ai_error_to_ipc(png.error()));
  if (!write_whole_file(target, *png)) return core::unexpected(Ipc::WorkspaceIo);
  return {};
}

Res<void> save_color_backdrop(const media::Rgb& rgb, Canvas canvas, const fs::path& target) {
  media::Image img(canvas.width, canvas.height, 3);
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    std::uint8_t* row = img.at(0, y);
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      row[3 * x] = rgb.r;
      row[3 * x + 1] = rgb.g;
      row[3 * x + 2] = rgb.b;
    }
  }
  auto png = media::encode_png(img);
  if (!png || !write_whole_file(target, *png)) return core::unexpected(Ipc::MediaIo);
  return {};
}

Res<media::Rendered> stamp(const PhotoWork& work, media::Rendered picture, bool stamp_logo) {
  if (!stamp_logo) return picture;
  return stamp_brand_logo(work.ws, work.scope_key, picture, false);
}

std::string sha_of_file(const fs::path& file, const std::string& known) {
  if (!known.empty()) return known;
  const auto bytes = read_whole_file(file);
  return bytes ? core::sha256_hex(*bytes) : std::string();
}

}  // namespace

core::Result<media::GrantedFolder, CommandError> granted_photo_folder(const workspace::Workspace& ws,
                                                                      std::string_view folder) {
  auto path = PELMORA_TRY(resolve_granted_path(ws, folder));
  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  auto granted = media::grant_folder(path, *allowed);
  if (!granted) return core::unexpected(media_error_to_ipc(granted.error()));
  return std::move(*granted);
}

core::Result<PhotoOutcome, CommandError> make_photo_attempt(const PhotoWork& work, const PhotoRequest& request,
                                                            bool stamp_logo) {
  if (request.format != "post" && request.format != "story") return core::unexpected(Ipc::PhotoFormatInvalid);
  const brand::FormatTable table = brand::platform_formats();
  auto started = PELMORA_TRY(start_photo_work(work.ws, brand::find_platform_format(table, request.network, request.format),
                                              request.backdrop, request.folder));
  const Canvas* canvas = &started.canvas;
  const Project* project = &started.project;
  auto imported = PELMORA_TRY(import_photo(started.source, request.rel_path, project->folder));

  std::optional<imageai::PhotoConsent> consent;
  if (request.consent_sha256) {
    consent = consent_of(work.engine, *request.consent_sha256);
  } else if (request.consent) {
    consent = consent_of(work.engine, core::sha256_hex(imported.bytes));
  }
  const fs::path work_dir = project->folder / "work";
  PELMORA_TRY(make_folder(work_dir));
  const std::string photo = enlarge_small_photo(work.engine, imported.bytes, canvas->width, canvas->height);

  report(work, "cutout");
  const fs::path cutout = work_dir / "cutout.png";
  PELMORA_TRY(cut_out_to(work.engine, photo, consent, cutout));

  report(work, "backdrop");
  const fs::path backdrop = work_dir / "backdrop.png";
  workspace::NewPhotoAttempt row;
  const bool generated = std::holds_alternative<BackdropGenerate>(request.backdrop);
  if (const auto* color = std::get_if<BackdropColor>(&request.backdrop)) {
    PELMORA_TRY(save_color_backdrop(*parse_color_hex7(color->color), *canvas, backdrop));
    row.kind = "color";
    row.prompt_user = row.prompt_model = color->color;
  } else {
    const auto& wish = std::get<BackdropGenerate>(request.backdrop);
    const std::uint64_t seed = wish.seed ? *wish.seed : random_backdrop_seed();
    const BackdropSpec spec{std::string(core::trim_white_space(wish.prompt)), seed, canvas->width, canvas->height};
    const std::string model = work.engines.resolve_image_engine(work.ws).model;
    const brand::PlatformFormat* post = brand::find_platform_format(table, request.network, "post");
    Res<void> drawn;
    if (request.extend_from && post != nullptr) {
      const BackdropSpec from{std::string(core::trim_white_space(*request.extend_from)), seed, post->width,
                              post->height};
      drawn = widen_backdrop(work.ws, work.scope_key, work.engine, model, from, spec, backdrop);
    } else {
      drawn = backdrop_step(work.ws, work.scope_key, work.engine, model, spec, backdrop);
    }
    if (!drawn) return core::unexpected(drawn.error());
    row.kind = "generate";
    row.model = model;
    row.prompt_user = row.prompt_model = spec.prompt;
    row.seed = stored_seed(seed);
  }
  const EngineLabel label = engine_info(work.engine, generated ? ImageTask::Generate : ImageTask::Cutout);
  row.provider = label.provider;
  row.place = label.place;

  report(work, "compose");
  const media::Placement placement = first_attempt_placement();
  auto composed = media::compose_subject(backdrop, cutout, canvas->width, canvas->height, project->folder / "outputs",
                                         kComposeQuality, placement);
  if (!composed) return core::unexpected(media_error_to_ipc(composed.error()));
  auto output = PELMORA_TRY(stamp(work, std::move(*composed), stamp_logo));

  workspace::PhotoSession session;
  session.project_id = project->id;
  session.folder = request.folder;
  session.rel_path = request.rel_path;
  session.input_rel = relative_path_text(project->folder, imported.input.path);
  session.network = request.network;
  session.format = request.format;
  auto session_id = workspace::create_photo_session(work.ws, work.scope_key, session);
  if (!session_id) return core::unexpected(workspace_error_to_ipc(std::move(session_id).error()));

  row.parent = 0;
  row.cutout_rel = relative_path_text(project->folder, cutout);
  row.backdrop_rel = relative_path_text(project->folder, backdrop);
  row.output_rel = relative_path_text(project->folder, output.path);
  row.sha256 = sha_of_file(output.path, output.sha256);
  row.placement = placement_json(placement);
  row.marks = nlohmann::json::array();
  row.diagnosis = nullptr;
  auto n = workspace::add_photo_attempt(work.ws, work.scope_key, *session_id, row);
  if (!n) return core::unexpected(workspace_error_to_ipc(std::move(n).error()));
  if (!*n) return core::unexpected(Ipc::PhotoSessionUnknown);
  return PhotoOutcome{project->id, std::move(imported.input), std::move(output), std::move(*session_id), **n};
}

core::Result<PhotoOutcome, CommandError> run_photo_attempt(const workspace::Workspace& ws, std::string_view scope_key,
                                                           imageai::ImageEngine& engine, const ImageEngines& engines,
                                                           const PhotoRequest& request, const ProgressSink& progress) {
  return make_photo_attempt(PhotoWork{ws, scope_key, engine, engines, &progress}, request, true);
}

core::Result<PhotoOutcome, CommandError> make_backdrop_attempt(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               imageai::ImageEngine& engine,
                                                               const ImageEngines& engines,
                                                               const PhotoRequest& request) {
  return make_photo_attempt(PhotoWork{ws, scope_key, engine, engines, nullptr}, request, true);
}

core::Result<PhotoOutcome, CommandError> make_backdrop_picture(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               imageai::ImageEngine& engine,
                                                               const ImageEngines& engines,
                                                               const PhotoRequest& request, bool stamp_logo) {
  return make_photo_attempt(PhotoWork{ws, scope_key, engine, engines, nullptr}, request, stamp_logo);
}

// ---- carousel ----

core::Result<CarouselOutcome, CommandError> make_carousel_photos(const PhotoWork& work,
                                                                 const CarouselRequest& request) {
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, request.network, "carousel");
  if (row == nullptr) return core::unexpected(Ipc::PhotoFormatInvalid);
  const auto [least, most] = std::pair{row->media[0], row->media[1]};
  const std::set<std::string> distinct(request.rel_paths.begin(), request.rel_paths.end());
  if (request.rel_paths.size() < least || request.rel_paths.size() > most ||
      distinct.size() != request.rel_paths.size())
    return core::unexpected(Ipc::photo_carousel_size(least, most));
  auto started = PELMORA_TRY(start_photo_work(work.ws, row, request.backdrop, request.folder));
  const Canvas* canvas = &started.canvas;
  const Project* project = &started.project;
  const fs::path work_dir = project->folder / "work";
  PELMORA_TRY(make_folder(work_dir));
  std::vector<Imported> photos;
  for (const std::string& rel : request.rel_paths) {
    auto imported = PELMORA_TRY(import_photo(started.source, rel, project->folder));
    photos.push_back(std::move(imported));
  }
  const auto count = static_cast<std::uint32_t>(photos.size());

  report(work, "backdrop", 0, count);
  const fs::path backdrop = work_dir / "backdrop.png";
  if (const auto* color = std::get_if<BackdropColor>(&request.backdrop)) {
    PELMORA_TRY(save_color_backdrop(*parse_color_hex7(color->color), *canvas, backdrop));
  } else {
    const auto& wish = std::get<BackdropGenerate>(request.backdrop);
    const BackdropSpec spec{std::string(core::trim_white_space(wish.prompt)),
                            wish.seed ? *wish.seed : random_backdrop_seed(), canvas->width, canvas->height};
    const std::string model = work.engines.resolve_image_engine(work.ws).model;
    PELMORA_TRY(backdrop_step(work.ws, work.scope_key, work.engine, model, spec, backdrop));
  }

  CarouselOutcome outcome{project->id, {}};
  for (std::uint32_t n = 1; n <= count; ++n) {
    const Imported& photo = photos[n - 1];
    report(work, "cutout", n, count);
    std::optional<imageai::PhotoConsent> consent;
    const std::string sha = core::sha256_hex(photo.bytes);
    if (request.consent ||
        std::find(request.consent_sha256.begin(), request.consent_sha256.end(), sha) != request.consent_sha256.end())
      consent = consent_of(work.engine, sha);
    const fs::path cutout = work_dir / ("cutout-" + std::to_string(n) + ".png");
    PELMORA_TRY(cut_out_to(work.engine, photo.bytes, consent, cutout));
    report(work, "compose", n, count);
    auto composed = media::compose_subject(backdrop, cutout, canvas->width, canvas->height,
                                           project->folder / "outputs", kComposeQuality, first_attempt_placement());
    if (!composed) return core::unexpected(media_error_to_ipc(composed.error()));
    auto stamped = PELMORA_TRY(stamp(work, std::move(*composed), true));
    outcome.slides.push_back(std::move(stamped));
  }
  return outcome;
}

core::Result<CarouselOutcome, CommandError> run_carousel_attempt(const workspace::Workspace& ws,
                                                                 std::string_view scope_key,
                                                                 imageai::ImageEngine& engine,
                                                                 const ImageEngines& engines,
                                                                 const CarouselRequest& request,
                                                                 const ProgressSink& progress) {
  return make_carousel_photos(PhotoWork{ws, scope_key, engine, engines, &progress}, request);
}

core::Result<CarouselOutcome, CommandError> make_carousel_attempt(const workspace::Workspace& ws,
                                                                  std::string_view scope_key,
                                                                  imageai::ImageEngine& engine,
                                                                  const ImageEngines& engines,
                                                                  const CarouselRequest& request) {
  return make_carousel_photos(PhotoWork{ws, scope_key, engine, engines, nullptr}, request);
}

// ---- remakes ----

bool validate_remake(const Remake& r) {
  if (r.marks.size() > kMaxRemakeMarks) return false;
  if (!std::all_of(r.marks.begin(), r.marks.end(), [](const media::Mark& m) { return media::is_valid_mark(m); }))
    return false;
  if (r.placement && !media::placement_in_range(*r.placement)) return false;
  if (core::scalar_count(r.prompt_user) > kMaxRemakePromptChars) return false;
  // Not a number fails both comparisons.
  if (!(std::isfinite(r.strength) && r.strength >= 0.05F && r.strength <= 1.0F)) return false;
  switch (r.kind) {
    case RemakeKind::Regenerate:
    case RemakeKind::Edit:
      return !core::trim_white_space(r.prompt).empty() && core::scalar_count(r.prompt) <= kMaxRemakePromptChars;
    case RemakeKind::Recut:
      return !r.engine || *r.engine == "cloud" || *r.engine == "this_pc";
    case RemakeKind::Recompose:
      return r.placement.has_value();
    case RemakeKind::Color:
      return r.color && parse_color_hex7(*r.color).has_value();
    case RemakeKind::Harmonize:
      return true;
  }
  return false;
}

namespace {

// A stored relative path naming an existing regular file under the project folder.
Res<fs::path> session_file(const fs::path& folder, std::string_view rel) {
  auto safe = core::validate_relative_path(rel);
  if (!safe) return core::unexpected(Ipc::PhotoSessionUnknown);
  auto file = core::open_file_under_root(folder, *safe);
  if (!file) return core::unexpected(Ipc::PhotoSessionUnknown);
  return std::move(*file);
}

std::uint32_t clamp_side(std::uint32_t side) {
  return std::clamp(side, imageai::kMinGenerateSide, imageai::kMaxGenerateSide);
}

std::string work_folder_name() {
  std::string hex;
  for (const char c : core::uuid_v4())
    if (c != '-') hex.push_back(c);
  return "a-" + hex.substr(0, 12);
}

Res<imageai::EngineCapabilities> editor_of(imageai::ImageEngine& engine) {
  auto caps = engine.capabilities();
  if (!caps) return core::unexpected(image_ai_error_to_ipc(caps.error()));
  if (caps->edit_mask_mode() == 2) return core::unexpected(Ipc::ImageAiWorkflowUnavailable);
  return std::move(*caps);
}

Res<std::string> write_engine_picture(Res<std::string> answer, const fs::path& target, bool must_decode) {
  std::string bytes = PELMORA_TRY(std::move(answer));
  if (must_decode && !media::decode_picture_bytes(bytes)) return core::unexpected(Ipc::MediaIo);
  if (!write_whole_file(target, bytes)) return core::unexpected(Ipc::WorkspaceIo);
  return bytes;
}

Res<std::string> engine_answer(imageai::ImageAiResult<std::string> answer) {
  if (!answer) return core::unexpected(image_ai_error_to_ipc(answer.error()));
  return std::move(*answer);
}

}  // namespace

core::Result<PhotoOutcome, CommandError> remake_photo_attempt(const PhotoWork& work, const Remake& remake) {
  if (!validate_remake(remake)) return core::unexpected(Ipc::PhotoRemakeInvalid);
  auto session = workspace::get_photo_session(work.ws, work.scope_key, remake.session_id);
  if (!session) return core::unexpected(workspace_error_to_ipc(std::move(session).error()));
  if (!*session) return core::unexpected(Ipc::PhotoSessionUnknown);
  auto attempts = workspace::list_photo_attempts(work.ws, work.scope_key, remake.session_id);
  if (!attempts) return core::unexpected(workspace_error_to_ipc(std::move(attempts).error()));
  const auto found = std::find_if(attempts->begin(), attempts->end(),
                                  [&](const workspace::PhotoAttempt& a) { return a.n == remake.from; });
  if (found == attempts->end()) return core::unexpected(Ipc::PhotoSessionUnknown);
  const workspace::PhotoAttempt& parent = *found;
  const brand::FormatTable table = brand::platform_formats();
  auto canvas = PELMORA_TRY(canvas_of(brand::find_platform_format(table, (*session)->network, (*session)->format)));

  auto rel = core::validate_relative_path((*session)->project_id);
  if (!rel) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(rel.error())));
  auto joined = core::join_under_root(work.ws.projects_dir(), *rel);
  if (!joined) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(joined.error())));
  const fs::path project = std::move(*joined);
  auto photo_path = PELMORA_TRY(session_file(project, (*session)->input_rel));
  const fs::path work_dir = project / "work" / work_folder_name();
  PELMORA_TRY(make_folder(work_dir));

  workspace::NewPhotoAttempt row;
  row.parent = remake.from;
  row.kind = std::string(remake_kind_text(remake.kind));
  row.provider = parent.provider;
  row.model = parent.model;
  row.place = parent.place;
  row.workflow = parent.workflow;
  row.prompt_user = parent.prompt_user;
  row.prompt_model = parent.prompt_model;
  row.seed = parent.seed;
  row.marks = pjson::to_value(remake.marks);
  row.diagnosis = remake.diagnosis;

  const media::Placement placement = remake.placement ? *remake.placement : read_stored_placement(parent.placement);
  // A harmonized backdrop holds the product already: later work starts from the attempt before.
  const workspace::PhotoAttempt& base = harmonize_base_attempt(*attempts, parent);
  auto cutout = PELMORA_TRY(session_file(project, base.cutout_rel));
  auto backdrop = PELMORA_TRY(session_file(project, base.backdrop_rel));
  const auto set_label = [&](ImageTask task) {
    const EngineLabel label = engine_info(work.engine, task);
    row.provider = label.provider;
    row.place = label.place;
  };
  const std::string prompt(core::trim_white_space(remake.prompt));
  const std::string prompt_user(core::trim_white_space(remake.prompt_user));
  // A backdrop the engine made from the prompt it was sent, for the person's words.
  const auto took_backdrop = [&](const fs::path& target, ImageTask task, const std::string& sent) {
    backdrop = target;
    row.prompt_model = sent;
    row.prompt_user = prompt_user;
    set_label(task);
  };
  const std::uint64_t parent_seed = parent.seed ? read_seed(*parent.seed) : random_backdrop_seed();

  switch (remake.kind) {
    case RemakeKind::Regenerate: {
      report(work, "backdrop");
      const std::uint64_t seed = remake.keep_seed && parent.seed ? read_seed(*parent.seed) : random_backdrop_seed();
      const std::string model = work.engines.resolve_image_engine(work.ws).model;
      const fs::path target = work_dir / "backdrop.png";
      PELMORA_TRY(backdrop_step(work.ws, work.scope_key, work.engine, model,
                                BackdropSpec{prompt, seed, canvas.width, canvas.height}, target));
      took_backdrop(target, ImageTask::Generate, prompt);
      row.seed = stored_seed(seed);
      row.model = model;
      break;
    }
    case RemakeKind::Edit: {
      report(work, "edit");
      auto caps = PELMORA_TRY(editor_of(work.engine));
      auto picture = read_whole_file(backdrop);
      if (!picture) return core::unexpected(Ipc::MediaIo);
      auto decoded = media::decode_picture_bytes(*picture);
      if (!decoded) return core::unexpected(Ipc::MediaIo);
      const std::uint32_t pw = decoded->image.width();
      const std::uint32_t ph = decoded->image.height();
      imageai::EditRequest edit;
      edit.prompt = prompt;
      if (!remake.marks.empty() && caps.edit_mask_mode() == 1) {
        std::vector<media::Mark> marks;
        for (const media::Mark& m : remake.marks)
          marks.push_back(map_mark_into_picture(m, pw, ph, canvas.width, canvas.height));
        auto drawn = media::encode_png(media::draw_marks(media::convert(std::move(decoded->image), 4), marks));
        if (!drawn) return core::unexpected(Ipc::MediaIo);
        *picture = std::move(*drawn);
        edit.prompt += " Remove the coloured outline boxes afterwards; they only mark the places.";
      } else if (!remake.marks.empty()) {
        const float line = std::max(2.0F, static_cast<float>(canvas.width) / 120.0F);
        media::Image mask = media::render_mark_mask(remake.marks, canvas.width, canvas.height, line);
        auto product = media::compose_preview(cutout, canvas.width, canvas.height, placement);
        if (product) mask = media::subtract_mask(mask, *product);
        // The canvas is the centred window of its shape in the backdrop: the mask goes there, not
        // stretched over the whole backdrop.
        auto png = media::encode_mask_png(media::fit_mask_to_canvas(mask, pw, ph, canvas.width, canvas.height));
        if (!png) return core::unexpected(Ipc::MediaIo);
        edit.mask = std::move(*png);
      }
      edit.image = std::move(*picture);
      edit.seed = parent_seed;
      edit.width = clamp_side(pw);
      edit.height = clamp_side(ph);
      edit.strength = remake.strength;
      edit.by_reference = true;
      const fs::path target = work_dir / "backdrop.png";
      PELMORA_TRY(write_engine_picture(engine_answer(work.engine.checked_edit(edit, std::nullopt)), target, false));
      took_backdrop(target, ImageTask::Edit, prompt);
      break;
    }
    case RemakeKind::Recut: {
      report(work, "cutout");
      auto photo = read_whole_file(photo_path);
      if (!photo) return core::unexpected(Ipc::MediaIo);
      std::optional<imageai::PhotoConsent> consent;
      if (remake.consent) consent = consent_of(work.engine, core::sha256_hex(*photo));
      const fs::path target = work_dir / "cutout.png";
      PELMORA_TRY(cut_out_to(work.engine, *photo, consent, target));
      cutout = target;
      set_label(ImageTask::Cutout);
      break;
    }
    case RemakeKind::Recompose:
      break;
    case RemakeKind::Color: {
      report(work, "backdrop");
      const auto rgb = parse_color_hex7(*remake.color);
      if (!rgb) return core::unexpected(Ipc::PhotoRemakeInvalid);
      const fs::path target = work_dir / "backdrop.png";
      PELMORA_TRY(save_color_backdrop(*rgb, canvas, target));
      backdrop = target;
      row.model.clear();
      row.prompt_user = row.prompt_model = *remake.color;
      row.seed.reset();
      break;
    }
    case RemakeKind::Harmonize: {
      report(work, "edit");
      auto caps = PELMORA_TRY(editor_of(work.engine));
      auto composed = media::compose_subject(backdrop, cutout, canvas.width, canvas.height, work_dir,
                                             kComposeQuality, placement);
      if (!composed) return core::unexpected(media_error_to_ipc(composed.error()));
      auto picture = read_whole_file(composed->path);
      if (!picture) return core::unexpected(Ipc::MediaIo);
      imageai::EditRequest edit;
      if (caps.edit_mask_mode() == 0) {
        auto product = media::compose_preview(cutout, canvas.width, canvas.height, placement);
        if (!product) return core::unexpected(media_error_to_ipc(product.error()));
        auto png = media::encode_mask_png(media::harmonize_mask(*product));
        if (!png) return core::unexpected(Ipc::MediaIo);
        edit.mask = std::move(*png);
      }
      std::optional<imageai::PhotoConsent> consent;
      if (remake.consent) consent = consent_of(work.engine, core::sha256_hex(*picture));
      edit.image = std::move(*picture);
      edit.prompt = harmonize_prompt(remake.prompt_user);
      edit.seed = parent_seed;
      edit.width = clamp_side(canvas.width);
      edit.height = clamp_side(canvas.height);
      edit.strength = remake.strength;
      edit.by_reference = false;
      auto answer = PELMORA_TRY(engine_answer(work.engine.checked_edit(edit, consent)));
      auto decoded = media::decode_picture_bytes(answer);
      if (!decoded) return core::unexpected(Ipc::MediaIo);
      auto png = media::encode_png(decoded->image);
      const fs::path target = work_dir / "harmonized.png";
      if (!png || !write_whole_file(target, *png)) return core::unexpected(Ipc::MediaIo);
      took_backdrop(target, ImageTask::Edit, edit.prompt);
      break;
    }
  }

  report(work, "compose");
  auto composed = media::compose_subject(backdrop, cutout, canvas.width, canvas.height, project / "outputs",
                                         kComposeQuality, placement);
  if (!composed) return core::unexpected(media_error_to_ipc(composed.error()));
  auto output = PELMORA_TRY(stamp(work, std::move(*composed), true));

  row.placement = placement_json(placement);
  row.cutout_rel = relative_path_text(project, cutout);
  row.backdrop_rel = relative_path_text(project, backdrop);
  row.output_rel = relative_path_text(project, output.path);
  row.sha256 = sha_of_file(output.path, output.sha256);
  auto n = workspace::add_photo_attempt(work.ws, work.scope_key, remake.session_id, row);
  if (!n) return core::unexpected(workspace_error_to_ipc(std::move(n).error()));
  if (!*n) return core::unexpected(Ipc::PhotoSessionUnknown);

  auto photo = read_whole_file(photo_path);
  if (!photo) return core::unexpected(Ipc::MediaIo);
  media::ImportedInput input{photo_path, core::sha256_hex(*photo), photo->size(), (*session)->rel_path};
  return PhotoOutcome{(*session)->project_id, std::move(input), std::move(output), remake.session_id, **n};
}

}  // namespace studio
