#include "context/catalog/catalog_make_steps.hpp"

#include "context/catalog/catalog_make_kinds.hpp"
#include "context/catalog/catalog_make_style.hpp"
#include "context/catalog/catalog_make_texts.hpp"
#include "context/posts/article_cover.hpp"
#include "context/posts/caption_writer.hpp"
#include "context/brand/copy_texts.hpp"
#include "context/posts/post_queue.hpp"
#include "context/localai/image_engines.hpp"
#include "context/photo/photo_pipeline.hpp"
#include "context/photo/photo_steps.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_fill.hpp"
#include "context/common/work_check.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/errors/media.hpp"
#include "lib/managed_state.hpp"
#include "media/grant.hpp"
#include "models/host.hpp"
#include "models/routes.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

constexpr std::size_t kCaptionBriefChars = 590;
constexpr std::size_t kCarouselPhotos = 10;
constexpr std::uint64_t kDay = 86400;

using Step = core::Result<MakeStepOutcome, CommandError>;

bool is_imageai(const CommandError& e) { return ipc::ipc_error_code(e).starts_with("imageai."); }
std::string fallback_note(const CommandError& e) { return "backdrop_fallback:" + std::string(ipc::ipc_error_code(e)); }

// What every step of one item works with.
struct StepWork {
  const MakeStepInput& in;
  std::shared_ptr<Secrets> secrets;
  std::shared_ptr<ImageEngines> engines;
  std::string base{};
  std::optional<std::string_view> step{};
  std::string brief{};
  std::string title{};
  std::vector<std::string> accounts{};
  std::vector<std::string> notes{};

  const MakeJob& job() const { return in.job; }
  // The job's publisher; a job planned without one publishes nothing.
  const MakePublisher& publisher() const {
    static const MakePublisher none;
    return in.job.publisher ? *in.job.publisher : none;
  }
  const workspace::Workspace& ws() const { return *in.job.ws; }
  bool stopped() const { return in.job.handle.canceled(); }
  void stage(std::string_view code, std::string_view service = {}) const {
    set_job_progress(in.job.handle, code, service, 0, 0);
  }
};

std::vector<imageai::ImageTask> tasks_for(const Backdrop& backdrop) {
  if (std::holds_alternative<BackdropGenerate>(backdrop)) return {imageai::ImageTask::Cutout, imageai::ImageTask::Generate};
  return {imageai::ImageTask::Cutout};
}

Backdrop style_backdrop(const StepWork& w, std::string_view format) {
  const MakeBackdrop& b = *w.job().backdrop;
  return BackdropGenerate{production::style_backdrop_prompt(b.style, format),
                          production::style_seed(b.style, w.in.position, b.per_product, w.in.product.id)};
}

Backdrop colour_backdrop(const StepWork& w) { return BackdropColor{brand_backdrop_colour(w.ws(), w.job().scope_key)}; }

// The product's first photo on the brand colour, with the logo.
core::Result<PhotoOutcome, CommandError> colour_photo_attempt(const StepWork& w) {
  const Backdrop backdrop = colour_backdrop(w);
  auto engine = PELMORA_TRY(w.engines->engine_for_tasks(w.ws(), *w.secrets, tasks_for(backdrop)));
  w.stage("photo", engine->name());
  PhotoWork work{w.ws(), w.job().scope_key, *engine, *w.engines, nullptr};
  PhotoRequest request;
  request.folder = workspace::photo_folder(w.in.product, w.in.product.photos.front());
  request.rel_path = w.in.product.photos.front().rel_path;
  request.network = "instagram";
  request.format = w.base;
  request.backdrop = backdrop;
  request.consent = w.job().request.consent;
  return make_photo_attempt(work, request, true);
}

core::Result<CarouselOutcome, CommandError> carousel_attempt(const StepWork& w, const Backdrop& backdrop) {
  auto engine = PELMORA_TRY(w.engines->engine_for_tasks(w.ws(), *w.secrets, tasks_for(backdrop)));
  w.stage("carousel", engine->name());
  PhotoWork work{w.ws(), w.job().scope_key, *engine, *w.engines, nullptr};
  // The slides come from one folder: the first photo's, with the product's other photos there.
  CarouselRequest request;
  request.folder = workspace::photo_folder(w.in.product, w.in.product.photos.front());
  for (const workspace::ProductPhoto& photo : w.in.product.photos)
    if (request.rel_paths.size() < kCarouselPhotos && workspace::photo_folder(w.in.product, photo) == request.folder)
      request.rel_paths.push_back(photo.rel_path);
  request.network = "instagram";
  request.backdrop = backdrop;
  request.consent = w.job().request.consent;
  return make_carousel_photos(work, request);
}

// The caption of a post or carousel: the product's written one, else one model call.
core::Result<std::string, CommandError> caption_for(StepWork& w, const std::string& format) {
  if (auto it = w.in.texts.captions.find(format); it != w.in.texts.captions.end()) return it->second;
  const MakePublisher& pub = w.publisher();
  if (!pub.caption) return std::string();
  w.stage("caption", text_route_label(w.in.app, w.ws()));
  ++w.in.texts.text_calls;
  GenerateCaptionRequest request;
  request.brand_id = w.job().cloud.brand_id;
  request.network = "instagram";
  request.format = format;
  request.brief = std::string(core::truncate_scalars(w.brief, kCaptionBriefChars));
  return pub.caption(w.in.app, w.ws(), *w.secrets, request);
}

// The request's time for the output, else the calendar's next free slot (taken).
std::optional<std::uint64_t> planned_post_time(StepWork& w) {
  if (auto at = output_publish_time(w.job().request.times, w.in.product, w.in.kind)) return at;
  if (!w.in.calendar) return std::nullopt;
  const auto slot = pelmora::take_slot(*w.in.calendar, "instagram", w.base);
  if (!slot || *slot < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*slot);
}

std::optional<std::uint64_t> planned_time(StepWork& w) {
  const auto offset = series_step_offset(w.step, w.job().scenario, w.base);
  if (!offset) return planned_post_time(w);
  const std::uint64_t shift = std::uint64_t{*offset} * kDay;
  if (w.in.texts.series_base_time) return *w.in.texts.series_base_time + shift;
  const auto at = planned_post_time(w);
  if (at) w.in.texts.series_base_time = *at >= shift ? *at - shift : 0;
  return at;
}

// Queues the picture with its caption and links the post to the product.
workspace::NewPost new_post(const StepWork& w, const std::string& project_id, const media::Rendered& picture,
                           std::string caption, std::string title) {
  workspace::NewPost post;
  post.tenant_id = w.job().cloud.tenant_id;
  post.brand_id = w.job().cloud.brand_id;
  post.network = "instagram";
  post.format = w.base;
  post.project_id = project_id;
  post.account_ids = w.accounts;
  post.image_path = picture.path.string();
  post.image_sha256 = picture.sha256;
  post.width = picture.width;
  post.height = picture.height;
  post.caption = std::move(caption);
  post.title = std::move(title);
  return post;
}

// Queues the post together with its product link, the stamps of a set's members and the item row
// "queued", and fills in the outcome.
Step queue_and_link(StepWork& w, MakeStepOutcome outcome, workspace::NewPost post, const std::vector<SlideFile>& slides) {
  const MakePublisher& pub = w.publisher();
  if (!pub.queue) return outcome;
  const auto at = post.scheduled_at;
  if (at) outcome.scheduled_at = static_cast<std::int64_t>(*at);
  outcome.post_id = "";  // replaced by the new post's id in the row
  workspace::OutputLinks links;
  links.product_id = w.in.product.id;
  links.brief = std::string(core::trim_white_space(w.job().request.notes));
  links.scope_key = w.job().scope_key;
  if (w.in.product.id.starts_with("set:")) links.posted_ids = w.job().request.product_ids;
  if (auto it = w.job().item_index.find({w.in.product.id, w.in.kind}); it != w.job().item_index.end()) {
    links.job_id = w.job().job_id;
    links.n = it->second;
  }
  links.item = make_item_row(make_item_result(w.in.product.id, w.in.kind, outcome));
  auto id = PELMORA_TRY(pub.queue(w.ws(), std::move(post), slides, links));
  outcome.post_id = id;
  return outcome;
}

Step queue_output(StepWork& w, MakeStepOutcome outcome, const std::string& project_id, const media::Rendered& picture,
                  const std::string& caption, const std::vector<SlideFile>& slides) {
  for (auto& note : check_scenario_answers(w.job().scenario, w.in.product.id, caption)) w.notes.push_back(std::move(note));
  outcome.notes = w.notes;
  w.stage("queue");
  workspace::NewPost post = new_post(w, project_id, picture, caption, w.title);
  post.scheduled_at = planned_time(w);
  return queue_and_link(w, std::move(outcome), std::move(post), slides);
}

Step article_step(StepWork& w) {
  auto host = w.in.app.state().try_get_shared<models::RoutingHost>();
  const MakePublisher& pub = w.publisher();
  if (!host || !pub.cover) return refusal(CommandError::Unknown);
  w.stage("article", text_route_label(w.in.app, w.ws()));
  ++w.in.texts.text_calls;
  auto article = PELMORA_TRY(write_article(w.ws(), *w.secrets, *host, ArticleRequest{w.job().cloud.brand_id, w.brief}));
  if (w.stopped()) return refusal(CommandError::CatalogStopped);
  w.stage("cover");
  auto granted = PELMORA_TRY(granted_photo_folder(w.ws(), workspace::photo_folder(w.in.product, w.in.product.photos.front())));
  const std::string project_id = core::uuid_v4();
  const auto folder = w.ws().projects_dir() / project_id;
  auto photo = media::import_granted_image(granted, w.in.product.photos.front().rel_path, folder / "inputs",
                                           kPhotoImportLimit);
  if (!photo) return core::unexpected(media_error_to_ipc(photo.error()));
  auto cover = PELMORA_TRY(pub.cover(w.ws(), w.job().scope_key, photo->path, article.title, folder));
  w.stage("queue");
  workspace::NewPost post = new_post(w, project_id, cover, article.summary + "\n\n" + article.body, article.title);
  post.network = "website";
  post.format = "article";
  post.account_ids.clear();
  MakeStepOutcome outcome;
  outcome.picture = cover.path.string();
  return queue_and_link(w, std::move(outcome), std::move(post), {});
}

// Tells the job of the fill's cut-outs: each one as the stage "cutout", a failed one as a note
// (the photo then goes in uncut) and the stage back to "picture".
class JobFillReporter final : public FillReporter {
 public:
  explicit JobFillReporter(StepWork& w) : w_(w) {}
  void report(const FillNotice& notice) override {
    if (const auto* started = std::get_if<CutoutStarted>(&notice)) {
      set_job_progress(w_.in.job.handle, "cutout", started->engine, started->position, started->count);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      w_.notes.push_back("cutout_failed:" + std::get<CutoutSkipped>(notice).code);
    }
    w_.stage("picture");
  }

 private:
  StepWork& w_;
  std::mutex mutex_;
};

// The cut-out engine of the person's choice; none when there is no ready one, or when it sends
// the photos off this PC and the job has no consent for that.
std::shared_ptr<imageai::ImageEngine> fill_cutout(const StepWork& w) {
  static constexpr imageai::ImageTask kCutout[] = {imageai::ImageTask::Cutout};
  auto engine = w.engines->engine_for_tasks(w.ws(), *w.secrets, kCutout);
  if (!engine || !*engine) return nullptr;
  if ((*engine)->is_remote() && !w.job().request.consent) return nullptr;
  return std::move(*engine);
}

// The chosen template filled with the product's photos (the first, then the others), the texts of
// its slots and the brand's colours, rendered for Instagram in the kind's format.
core::Result<ProjectExport, CommandError> make_job_template_step(StepWork& w, const tmpl::CacheScope& scope,
                                                                 const std::string& template_id,
                                                                 std::map<std::string, std::string> texts,
                                                                 std::optional<std::filesystem::path> made) {
  auto engine = PELMORA_TRY(locate_photo_engine(w.ws()));
  FillInputs in;
  in.template_id = template_id;
  in.brand_colors = identity_colors(w.ws(), w.job().scope_key);
  in.title = TemplateTitles(w.ws(), w.job().cloud).title(template_id);
  const auto& photos = w.in.product.photos;
  const auto folder_of = [&](const workspace::ProductPhoto& photo) { return workspace::photo_folder(w.in.product, photo); };
  in.photos.push_back({folder_of(photos.front()), photos.front().rel_path});
  for (std::size_t i = 1; i < photos.size(); ++i)
    if (photos[i].rel_path != photos.front().rel_path || folder_of(photos[i]) != folder_of(photos.front()))
      in.photos.push_back({folder_of(photos[i]), photos[i].rel_path});
  in.made_picture = std::move(made);
  in.texts = std::move(texts);
  in.network = "instagram";
  in.format = w.base;
  const auto cutout = fill_cutout(w);
  in.cutout = cutout.get();
  JobFillReporter reporter(w);
  in.reporter = &reporter;
  auto filled = PELMORA_TRY(fill_template_from_inputs({w.ws(), scope}, engine, in));
  return std::move(filled.exported);
}

// The texts of the template's slots: the product's written ones when they were written for this
// template, else one model call.
core::Result<std::map<std::string, std::string>, CommandError> slot_texts(StepWork& w, const std::string& template_id,
                                                                          const std::vector<TextSlotSpec>& slots) {
  const auto written = w.in.texts.place_templates.find(w.base);
  if (auto it = w.in.texts.places.find(w.base);
      it != w.in.texts.places.end() && written != w.in.texts.place_templates.end() && written->second == template_id)
    return it->second.texts;
  auto host = w.in.app.state().try_get_shared<models::RoutingHost>();
  if (!host) return refusal(CommandError::Unknown);
  ++w.in.texts.text_calls;
  return write_slot_texts(w.ws(), *w.secrets, *host, w.job().cloud.brand_id, w.brief, slots, w.base == "story");
}

// The style picture of the run for the product, when the run has a style; an "imageai." failure
// is noted and leaves none.
core::Result<std::optional<PhotoOutcome>, CommandError> style_picture(StepWork& w, bool with_logo) {
  if (!w.job().backdrop) return std::optional<PhotoOutcome>();
  auto styled = make_style_picture(w.in.app, w.job(),
                                   {w.base, w.in.product.photos.front().rel_path, w.in.position, w.in.product,
                                    *w.job().backdrop, with_logo});
  if (styled) return std::optional<PhotoOutcome>(std::move(*styled));
  if (!is_imageai(styled.error())) return core::unexpected(styled.error());
  w.notes.push_back(fallback_note(styled.error()));
  return std::optional<PhotoOutcome>();
}

// The post or story with its picture made: captioned and queued when the brand has an account.
Step finish_post(StepWork& w, MakeStepOutcome outcome, const std::string& project_id, const media::Rendered& picture) {
  outcome.picture = picture.path.string();
  outcome.notes = w.notes;
  if (w.accounts.empty()) return outcome;
  std::string caption;
  if (w.base == "post") {
    if (w.stopped()) return refusal(CommandError::CatalogStopped);
    auto written = PELMORA_TRY(caption_for(w, "post"));
    caption = std::move(written);
  }
  return queue_output(w, std::move(outcome), project_id, picture, caption, {});
}

Step template_post_step(StepWork& w, const std::string& template_id) {
  w.job().trials->trying(template_id);
  w.stage("template", TemplateTitles(w.ws(), w.job().cloud).find(template_id));
  auto scope = PELMORA_TRY(brand_cache_scope(w.job().cloud));
  PELMORA_TRY(install_library_template(w.ws(), scope, template_id));
  auto slots = PELMORA_TRY(template_text_slots(w.ws(), scope, template_id));
  if (w.stopped()) return refusal(CommandError::CatalogStopped);
  w.stage("write", text_route_label(w.in.app, w.ws()));
  auto texts = PELMORA_TRY(slot_texts(w, template_id, slots));
  if (w.stopped()) return refusal(CommandError::CatalogStopped);
  auto styled = PELMORA_TRY(style_picture(w, false));
  std::optional<std::filesystem::path> made;
  if (styled) made = styled->output.path;
  w.stage("picture");
  auto exported = PELMORA_TRY(make_job_template_step(w, scope, template_id, std::move(texts), std::move(made)));
  return finish_post(w, MakeStepOutcome{}, exported.project_id, exported.output);
}

// A template taken by itself that fails with one of these is passed over for the next one: the
// fault is the template's (its file, fonts, slots or package), not the engine's, the model's or
// the network's, which the next template would meet too.
bool template_unusable(const CommandError& e) {
  const std::string_view code = ipc::ipc_error_code(e);
  if (code == "engine.rejected") return true;
  return code.starts_with("template.") && code != "template.download_busy" && code != "template.download_canceled" &&
         code != "template.scope_changed";
}

Step post_step(StepWork& w) {
  if (w.stopped()) return refusal(CommandError::CatalogStopped);
  // The person's templates are used as chosen. Taken by itself, a template that cannot be used
  // is passed over, with a note naming it, for the next best; after the last, the picture is made
  // without a template.
  const bool chosen_by_person = template_chosen_by_person(w.job(), w.base);
  while (auto chosen = chosen_template(w.job(), w.base, w.in.position)) {
    const std::size_t notes = w.notes.size();
    auto made = template_post_step(w, *chosen);
    if (made || chosen_by_person || !template_unusable(made.error())) return made;
    core::log::warn(kCatalogMakeLogTarget, "template passed over: {}", ipc::ipc_error_code(made.error()));
    w.notes.resize(notes);
    const std::string title = TemplateTitles(w.ws(), w.job().cloud).find(*chosen);
    std::string note = std::string(kTemplatePassedNote) + (title.empty() ? *chosen : title);
    w.notes.push_back(note);
    w.job().trials->pass(*chosen, std::move(note));
    // The passed template's stage is over: a failure after it names the stage it reached itself.
    w.job().trials->trying(std::nullopt);
    update_job_progress(w.job().handle, [](MakeProgress& p) { p.step.reset(); });
    if (w.stopped()) return refusal(CommandError::CatalogStopped);
  }
  auto styled = PELMORA_TRY(style_picture(w, true));
  std::optional<PhotoOutcome> picture = std::move(styled);
  if (!picture) {
    auto plain = PELMORA_TRY(colour_photo_attempt(w));
    picture = std::move(plain);
  }
  MakeStepOutcome outcome;
  if (!picture->session_id.empty()) outcome.session_id = picture->session_id;
  return finish_post(w, std::move(outcome), picture->project_id, picture->output);
}

Step carousel_step(StepWork& w) {
  if (w.in.product.photos.size() < 2) return refusal(CommandError::photo_carousel_size(2, 10));
  if (w.stopped()) return refusal(CommandError::CatalogStopped);
  std::vector<Backdrop> backdrops;
  if (w.job().backdrop) backdrops.push_back(style_backdrop(w, "post"));
  backdrops.push_back(colour_backdrop(w));
  std::optional<CarouselOutcome> made;
  for (std::size_t i = 0; i < backdrops.size() && !made; ++i) {
    auto attempt = carousel_attempt(w, backdrops[i]);
    if (attempt) {
      made = std::move(*attempt);
    } else if (i + 1 < backdrops.size() && is_imageai(attempt.error())) {
      w.notes.push_back(fallback_note(attempt.error()));
    } else {
      return core::unexpected(attempt.error());
    }
  }
  if (made->slides.empty()) return refusal(CommandError::photo_carousel_size(2, 10));
  MakeStepOutcome outcome;
  outcome.picture = made->slides.front().path.string();
  outcome.notes = w.notes;
  if (w.accounts.empty()) return outcome;
  if (w.stopped()) return refusal(CommandError::CatalogStopped);
  auto caption = PELMORA_TRY(caption_for(w, "carousel"));
  std::vector<SlideFile> slides;
  for (std::size_t i = 1; i < made->slides.size(); ++i) {
    const auto& s = made->slides[i];
    slides.push_back({core::utf8_lossy(s.path.string()), s.width, s.height, s.sha256});
  }
  return queue_output(w, std::move(outcome), made->project_id, made->slides.front(), caption, slides);
}

}  // namespace

std::string text_route_label(AppHandle& app, const workspace::Workspace& ws) {
  auto secrets = app.state().try_get_shared<Secrets>();
  auto host = app.state().try_get_shared<models::RoutingHost>();
  if (!secrets || !host) return {};
  return models::model_route_label(ws, *secrets, *host);
}

bool template_chosen_by_person(const MakeJob& job, std::string_view base) {
  const auto& chosen = job.request.templates.by_kind;
  const auto it = chosen.find(std::string(base));
  return it != chosen.end() && !it->second.empty();
}

std::optional<std::string> chosen_template(const MakeJob& job, std::string_view base, std::uint32_t position) {
  const auto& chosen = job.request.templates.by_kind;
  if (const auto it = chosen.find(std::string(base)); it != chosen.end() && !it->second.empty())
    return it->second[position % it->second.size()];
  // Without the request's choice, the brand's own templates of the kind take turns, less those
  // the job passed over.
  const auto found = job.installed.find(std::string(base));
  if (found == job.installed.end() || position >= job.products.size()) return std::nullopt;
  std::vector<TemplateChoice> usable;
  for (const TemplateChoice& c : found->second)
    if (!job.trials || !job.trials->passed(c.id)) usable.push_back(c);
  if (usable.empty()) return std::nullopt;
  TemplateQueryHint query;
  if (job.scenario) {
    const ScenarioJobBasis& basis = job.scenario->basis;
    query.promotion = basis.scenario.template_query.promotion;
    query.occasion = basis.scenario.template_query.occasion;
    if (query.occasion == "from_need") {
      const auto answer = basis.answers.find("occasion");
      query.occasion = answer == basis.answers.end() ? std::nullopt : std::optional<std::string>(answer->second);
    }
  }
  return choose_template(*job.ws, job.cloud, usable, job.products[position], base, position, query);
}

MakePublisher post_queue_publisher() {
  MakePublisher p;
  p.queue = [](const workspace::Workspace& ws, workspace::NewPost post, const std::vector<SlideFile>& slides,
               const workspace::OutputLinks& links) -> core::Result<std::string, CommandError> {
    // The post and the links' writes are stored in one transaction.
    PostStore store = [&ws, &links](const workspace::NewPost& p, const std::vector<workspace::ExtraImage>& extra) {
      return workspace::insert_queued_output(ws, p, extra, links);
    };
    auto queued = PELMORA_TRY(slides.empty() ? queue_post(ws, std::move(post), slides, store)
                                             : queue_carousel(ws, std::move(post), slides, store));
    return queued.id;
  };
  p.caption = [](AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets,
                 const GenerateCaptionRequest& request) -> core::Result<std::string, CommandError> {
    auto host = app.state().try_get_shared<models::RoutingHost>();
    if (!host) return core::unexpected(CommandError(CommandError::Unknown));
    auto caption = PELMORA_TRY(write_caption(ws, secrets, *host, request));
    return caption.text;
  };
  p.cover = &make_article_cover;
  return p;
}

std::optional<std::uint16_t> series_step_offset(std::optional<std::string_view> step,
                                                const std::optional<ScenarioContext>& scenario,
                                                std::string_view base) {
  if (!step || !scenario) return std::nullopt;
  for (const auto& s : scenario->basis.scenario.series)
    if (s.step == *step && s.format == base) return s.offset_days;
  return std::nullopt;
}

core::Result<MakeStepOutcome, CommandError> run_make_step(const MakeStepInput& in) {
  StepWork w{in, in.app.state().try_get_shared<Secrets>(), in.app.state().try_get_shared<ImageEngines>()};
  if (!w.secrets || !w.engines) return refusal(CommandError::Unknown);
  PELMORA_TRY(work_check(*w.secrets, "local_images", w.ws(), 1, w.engines.get()));
  if (in.product.photos.empty()) return refusal(CommandError::CatalogInvalid);
  w.base = std::string(base_kind(in.kind));
  w.step = series_step(in.kind);
  w.brief = scenario_product_brief(in.product, in.job.request.notes, in.job.scenario);
  if (w.step)
    w.brief = std::string(core::truncate_scalars(
        "گام این استوری در مجموعه‌ی سریالی: " + series_step_label(*w.step) + "؛ " + w.brief, kProductBriefChars));
  w.title = output_title(in.product.name, in.kind);
  w.accounts = ready_account_ids(w.ws(), in.job.cloud.brand_id, "instagram");
  if (w.base == "post" || w.base == "story") return post_step(w);
  if (w.base == "carousel") return carousel_step(w);
  if (w.base == "article") return article_step(w);
  return refusal(CommandError::CatalogInvalid);
}

}  // namespace studio
