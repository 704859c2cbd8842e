#include "context/catalog/catalog_make_runner.hpp"

#include "context/catalog/catalog_make_kinds.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/catalog/catalog_make_texts.hpp"
#include "context/catalog/catalog_make_writer.hpp"
#include "context/posts/post_queue.hpp"
#include "context/templates/template_projects.hpp"
#include "core/log.hpp"
#include "lib/job_slot.hpp"
#include "lib/managed_state.hpp"
#include "core/asset_scope.hpp"
#include "core/runtime.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/timeline_calls.hpp"
#include "workspace/catalog.hpp"
#include "workspace/production.hpp"

namespace studio {
namespace {

MakeItemResult result_of(const MakePair& pair, const core::Result<MakeStepOutcome, CommandError>& step) {
  if (step) return make_item_result(pair.first, pair.second, *step);
  MakeItemResult r;
  r.product_id = pair.first;
  r.kind = pair.second;
  r.state = "failed";
  r.error = step.error();
  return r;
}

// A step stopped by an exception fails its item with "app.unknown"; the job goes on.
core::Result<MakeStepOutcome, CommandError> guarded_step(const MakeStepInput& in) {
  return run_job_body(kCatalogMakeLogTarget, [&] { return run_make_step(in); });
}

// The first stage of an output of this kind: a stage the step may fail in before it names it (the
// image engine it needs is looked for first).
std::string_view first_stage(std::string_view base, bool with_template) {
  if (base == "carousel") return "carousel";
  if (base == "article") return "article";
  return with_template ? "template" : "photo";
}

// Where the output at `position` failed: the stage the progress shows (else the output's first), and
// the template it was being made with (the one the step tried last; before it tried one, the one
// it would have taken; none once it passed over the templates it took), with its installed title.
MakeFailure failure_of(const MakeJob& job, const std::string& kind, std::uint32_t position) {
  MakeFailure f;
  const std::string base(base_kind(kind));
  if (base == "post" || base == "story") {
    f.chosen = template_chosen_by_person(job, base);
    if (auto tried = job.trials->tried())
      f.template_id = std::move(tried);
    else if (job.trials->step_notes().empty())
      f.template_id = chosen_template(job, base, position);
  }
  update_job_progress(job.handle, [&](MakeProgress& p) {
    if (p.step) f.step = p.step->code;
  });
  if (f.step.empty()) f.step = std::string(first_stage(base, f.template_id.has_value()));
  if (f.template_id) {
    if (std::string title = TemplateTitles(*job.ws, job.cloud).find(*f.template_id); !title.empty())
      f.template_title = std::move(title);
  }
  return f;
}

void mark_canceled(const MakeJobHandle& h) {
  update_job_progress(h, [](MakeProgress& p) { p.state = "canceled"; });
}

// Records one item: its row, then the result in the progress (reported with the next event).
// `recorded` counts the results in the progress.
void record_item(AppHandle& app, const MakeJob& job, const MakeItemResult& result, ProductTexts& texts,
                 std::uint32_t& counted, std::size_t& recorded) {
  const workspace::Workspace& ws = *job.ws;
  if (result.picture) {
    if (auto* scope = app.state().try_get<core::AssetScope>()) (void)scope->grant_file(*result.picture);
  }
  // A queued item's row, link and set stamps were written with its post.
  if (auto it = job.item_index.find({result.product_id, result.kind}); it != job.item_index.end())
    (void)workspace::update_production_item(ws, job.job_id, it->second, make_item_row(result));
  std::uint32_t text_calls = 0;
  update_job_progress(job.handle, [&](MakeProgress& p) {
    p.text_calls += texts.text_calls - counted;
    p.results.push_back(result);
    ++p.done;
    ++recorded;
    text_calls = p.text_calls;
  });
  counted = texts.text_calls;
  // Kept as the job goes, so that a job cut short resumes with the calls it made.
  (void)workspace::set_production_text_calls(ws, job.job_id, text_calls);
}

constexpr std::uint32_t kCalendarDays = 30;

// The brand's posts queued here with a time that the cloud does not hold yet fill their slots
// beside the timeline's, so that a run's suggestions do not land on an earlier run's.
void count_queued_posts(const MakeJob& job, pelmora::SlotPlan& plan) {
  auto waiting = timed_posts_not_on_cloud(*job.ws, job.cloud.brand_id, job.cloud.tenant_id, job.cloud.origin);
  if (!waiting) {
    core::log::warn(kCatalogMakeLogTarget, "the queue's times could not be read for the calendar: {}",
                    ipc::ipc_error_code(waiting.error()));
    return;
  }
  for (const workspace::QueuedPost& post : *waiting)
    pelmora::count_post(plan, post.network, post.format, *post.scheduled_at);
}

// The brand's free posting slots for the 30 days from tomorrow, the posts queued here counted in;
// none when signed out or the timeline cannot be read.
std::optional<pelmora::SlotPlan> load_calendar(AppHandle& app, const MakeJob& job) {
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!secrets) return std::nullopt;
  auto token = secrets->get(session_secret_key(job.cloud.server));
  if (!token || !*token) return std::nullopt;
  auto client = pelmora::open_cloud_session(core::Runtime::global(), **token, job.cloud.server, job.cloud.tenant_id,
                                            job.cloud.brand_id);
  if (!client) return std::nullopt;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto timeline = pelmora::fetch_timeline(*client, kCalendarDays, now);
  if (!timeline) return std::nullopt;
  pelmora::SlotPlan plan = pelmora::plan_slots(*timeline, now, kCalendarDays);
  count_queued_posts(job, plan);
  return plan;
}

// The job's outputs in making order: every product's outputs still to make.
std::vector<MakePair> outputs_in_order(const MakeJob& job) {
  std::vector<MakePair> pairs;
  for (const workspace::Product& product : job.products)
    for (auto& kind : outputs_to_make(job.request.kinds, product.id, job.settled)) pairs.emplace_back(product.id, kind);
  return pairs;
}

// After an exception stopped the walk: the item in hand and every item after it (the outputs past
// the first `recorded`) are recorded "failed" with `error`.
void fail_unmade(AppHandle& app, const MakeJob& job, std::size_t recorded, const CommandError& error) {
  const std::vector<MakePair> pairs = outputs_in_order(job);
  ProductTexts none;
  std::uint32_t counted = 0;
  std::size_t failed = recorded;
  for (std::size_t i = recorded; i < pairs.size(); ++i)
    record_item(app, job, result_of(pairs[i], core::unexpected(error)), none, counted, failed);
}

// Walks the products, counting the recorded items in `recorded`; false when the job was canceled.
bool make_products(AppHandle& app, const MakeJob& job, pelmora::SlotPlan* calendar, std::size_t& recorded) {
  const MakeJobHandle& h = job.handle;
  for (std::uint32_t position = 0; position < job.products.size(); ++position) {
    const workspace::Product& product = job.products[position];
    const auto entries = outputs_to_make(job.request.kinds, product.id, job.settled);
    if (entries.empty()) continue;
    if (h.canceled()) return false;
    update_job_progress(h, [&](MakeProgress& p) {
      p.current = product.name + " — نوشتن متن‌ها";
      p.step.reset();
    });
    set_job_progress(h, "write", text_route_label(app, *job.ws), 0, 0);
    std::map<std::string, std::string> templates;
    for (const char* base : {"post", "story"})
      if (auto chosen = chosen_template(job, base, position)) templates.emplace(base, std::move(*chosen));
    ProductTexts texts = write_product_texts(app, job, product, output_kinds(entries),
                                             scenario_product_brief(product, job.request.notes, job.scenario), templates);
    update_job_progress(h, [&](MakeProgress& p) { p.text_calls += texts.text_calls; });
    std::uint32_t counted = texts.text_calls;
    for (const auto& kind : entries) {
      if (h.canceled()) return false;
      update_job_progress(h, [&](MakeProgress& p) {
        p.current = product.name + " — " + kind_label(kind);
        p.step.reset();
      });
      emit_job_progress(h);
      job.trials->begin_step();
      const auto step = guarded_step({app, job, product, kind, texts, position, calendar});
      if (!step && step.error() == CommandError::CatalogStopped) return false;
      MakeItemResult result = result_of({product.id, kind}, step);
      if (!step) {
        core::log::warn(kCatalogMakeLogTarget, "catalog content not made: {}", ipc::ipc_error_code(step.error()));
        result.failure = failure_of(job, kind, position);
        // The templates it passed over are named on the failed output too.
        result.notes = job.trials->step_notes();
      }
      record_item(app, job, result, texts, counted, recorded);
    }
  }
  return true;
}

}  // namespace

void catalog_make_job(AppHandle& app, std::shared_ptr<MakeJob> job) {
  const MakeJobHandle& h = job->handle;
  std::size_t recorded = 0;
  // The job's states are running, canceled and done: a walk stopped by an exception records the
  // item in hand and every item not yet made "failed" with "app.unknown" and ends the job as it
  // would have ended ("canceled" when the cancel was seen).
  auto walked = run_job_body(kCatalogMakeLogTarget, [&]() -> core::Result<bool, CommandError> {
    for (auto& [kind, templates] : kind_template_pairs(*job->ws, job->cloud, {"post", "story"}))
      job->installed[kind] = std::move(templates);
    std::optional<pelmora::SlotPlan> calendar;
    if (job->request.schedule) {
      set_job_progress(h, "calendar", "", 0, 0);
      calendar = load_calendar(app, *job);
      update_job_progress(h, [&](MakeProgress& p) { p.calendar = calendar ? "used" : "unavailable"; });
    }
    return make_products(app, *job, calendar ? &*calendar : nullptr, recorded);
  });
  bool finished = walked && *walked;
  if (!walked) {
    finished = !h.canceled();
    const CommandError error = walked.error();
    (void)run_job_body(kCatalogMakeLogTarget, [&] { fail_unmade(app, *job, recorded, error); });
  }
  // The end runs whatever happened before it, and the run slot is emptied after it in any case.
  (void)run_job_body(kCatalogMakeLogTarget, [&] {
    if (!finished) mark_canceled(h);
    std::string state;
    std::uint32_t text_calls = 0;
    update_job_progress(h, [&](MakeProgress& p) {
      if (p.state == "running") p.state = "done";
      p.current.reset();
      p.step.reset();
      p.stopping = false;
      state = p.state;
      text_calls = p.text_calls;
    });
    (void)workspace::set_production_text_calls(*job->ws, job->job_id, text_calls);
    (void)workspace::set_production_job_state(*job->ws, job->scope_key, job->job_id, state);
    emit_job_progress(h);
  });
  if (job->jobs) job->jobs->finish(job->job_id);
}

}  // namespace studio
