/*
 * Turns a request to make catalogue outputs into a job and hands it to the blocking pool. Planning
 * checks the request, loads the products, settles the scenario and backdrop, and numbers one item
 * per product and kind; only then does it claim the run slot, store the job and start the runner.
 * A resumed job keeps its id and item numbers and carries over the outcomes already reached. The
 * item helpers convert between stored rows and reported results, and the trials record, under a
 * mutex, which templates have passed. The backdrop estimate starts nothing and only reads the
 * brand book and one setting.
 */
#include "context/catalog/catalog_make_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "context/brand/brand_book.hpp"
#include "context/catalog/catalog_make_kinds.hpp"
#include "context/common/cloud_context.hpp"
#include "context/library/work_library.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"

namespace studio {

namespace {

// Only posts and stories take templates. An empty id list for either passes; a blank or overlong
// id fails the whole request.
bool valid_templates(const agent::TemplateChoices& templates) {
  for (const auto& [kind, ids] : templates.by_kind) {
    if (kind != "post" && kind != "story") return false;
    if (ids.size() > kMakeMaxTemplatesPerKind) return false;
    for (const auto& id : ids)
      if (id.size() > kMakeMaxTemplateIdBytes || core::trim_white_space(id).empty()) return false;
  }
  return true;
}

// Checks only the shape of the request. Whether the products exist and whether the scenario offers
// the kinds is settled later in plan_make_job, which needs the workspace for it.
bool valid_request(const MakeRequest& r) {
  if (r.product_ids.empty() || r.product_ids.size() > kMakeMaxProducts || r.kinds.empty()) return false;
  if (!std::ranges::all_of(r.kinds, [](const std::string& k) { return valid_make_kind(k); })) return false;
  return valid_templates(r.templates);
}

std::vector<std::string> notes_from_text(const std::string& text) {
  if (text.empty()) return {};
  // Unreadable notes become an empty list, so a damaged row can still be carried into a resumed
  // job.
  auto notes = pjson::from_text<std::vector<std::string>>(text, pjson::Mode::Bytes);
  return notes ? std::move(*notes) : std::vector<std::string>{};
}

}  // namespace

// ---- items

std::vector<MakePair> product_output_pairs(const std::vector<std::string>& product_ids,
                                           const std::vector<std::string>& kinds) {
  std::vector<MakePair> out;
  out.reserve(product_ids.size() * kinds.size());
  for (const auto& id : product_ids)
    for (const auto& kind : kinds) out.emplace_back(id, kind);
  return out;
}

// Kinds are matched in full, step included: a settled "story:teaser" does not hold back
// "story:reveal". The order of `kinds` is kept.
std::vector<std::string> outputs_to_make(const std::vector<std::string>& kinds, std::string_view product_id,
                                         const std::set<MakePair>& settled) {
  std::vector<std::string> out;
  for (const auto& kind : kinds)
    if (!settled.contains(MakePair(std::string(product_id), kind))) out.push_back(kind);
  return out;
}

std::vector<MakeItemResult> carried_items(const std::vector<workspace::ProductionItem>& items) {
  std::vector<const workspace::ProductionItem*> sorted;
  // Items in other states are left out, so on a resume they do not count as settled. The pointers
  // refer into `items`, which stays untouched while they are in use.
  for (const auto& item : items)
    if (item.state == "made" || item.state == "queued" || item.state == "failed") sorted.push_back(&item);
  std::ranges::stable_sort(sorted, {}, &workspace::ProductionItem::n);
  std::vector<MakeItemResult> out;
  out.reserve(sorted.size());
  for (const auto* item : sorted) {
    MakeItemResult r;
    r.product_id = item->product_id;
    r.kind = item->kind;
    r.state = item->state;
    r.post_id = item->post_id;
    r.picture = item->picture;
    if (item->scheduled_at) r.scheduled_at = static_cast<std::int64_t>(*item->scheduled_at);
    if (item->error_code) r.error = ipc::ipc_error_from_code(*item->error_code);
    r.notes = notes_from_text(item->notes);
    r.session_id = item->session_id;
    out.push_back(std::move(r));
  }
  return out;
}

MakeItemResult make_item_result(std::string product_id, std::string kind, const MakeStepOutcome& outcome) {
  MakeItemResult r;
  r.product_id = std::move(product_id);
  r.kind = std::move(kind);
  // A post id is what separates "queued" from "made". No failure is expressed here, so `error`
  // stays empty.
  r.state = outcome.post_id ? "queued" : "made";
  r.post_id = outcome.post_id;
  r.picture = outcome.picture;
  r.scheduled_at = outcome.scheduled_at;
  r.notes = outcome.notes;
  r.session_id = outcome.session_id;
  return r;
}

// The counterpart of carried_items: the state, post, picture, error code, notes, time and session
// written here are what a resume reads back. Product and kind are not part of the update.
workspace::ProductionItemUpdate make_item_row(const MakeItemResult& r) {
  workspace::ProductionItemUpdate row;
  row.state = r.state;
  row.post_id = r.post_id;
  row.picture = r.picture;
  if (r.error) row.error_code = std::string(ipc::ipc_error_code(*r.error));
  row.notes = pjson::to_text(r.notes);
  if (r.scheduled_at) row.scheduled_at = static_cast<std::uint64_t>(*r.scheduled_at);
  row.session_id = r.session_id;
  return row;
}

// A resumed job must keep its id, because its stored rows are found under it.
std::string make_job_id(const std::optional<MakeResume>& resume) { return resume ? resume->job_id : core::uuid_v4(); }

std::optional<workspace::Product> build_set_product(const std::vector<workspace::Product>& products, bool show_prices) {
  // Fewer than 2 or more than 10 products make no set, which also guarantees that
  // `products.front()` exists below.
  if (products.size() < 2 || products.size() > 10) return std::nullopt;
  // The set's photos (each product's first) lie in one folder.
  for (const auto& p : products)
    if (p.photos.empty() || workspace::photo_folder(p, p.photos.front()) !=
                                workspace::photo_folder(products.front(), products.front().photos.front()))
      return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& p : products) ids.push_back(p.id);
  // Sorting makes the id independent of the order chosen: products "b", "a" and "a", "b" both hash
  // "a|b" and get the same set id. The name, details and photos below still follow the chosen
  // order.
  std::ranges::sort(ids);
  std::string joined;
  for (std::size_t i = 0; i < ids.size(); ++i) joined += (i ? "|" : "") + ids[i];
  workspace::Product set;
  set.id = "set:" + core::sha256_hex(joined).substr(0, 16);
  // At most four names are joined; with five products the name is the first four followed by an
  // ellipsis.
  for (std::size_t i = 0; i < products.size() && i < 4; ++i) set.name += (i ? "، " : "") + products[i].name;
  if (products.size() > 4) set.name += "، …";
  for (std::size_t i = 0; i < products.size(); ++i) {
    const auto& p = products[i];
    if (i) set.details += "؛ ";
    set.details += p.name;
    // A price is added only when it is not blank and prices may be shown; otherwise the product
    // appears by name alone.
    const auto price = core::trim_white_space(p.price);
    if (show_prices && !price.empty()) set.details += " — " + std::string(price);
  }
  set.folder = workspace::photo_folder(products.front(), products.front().photos.front());
  // Photo paths are kept relative to the folder set just above, which works because the check at
  // the top found one folder for all of them. The index keeps the pictures in product order.
  for (std::size_t i = 0; i < products.size(); ++i)
    set.photos.push_back({products[i].photos.front().rel_path, "", static_cast<std::uint32_t>(i)});
  return set;
}

// ---- template trials

bool TemplateTrials::passed(std::string_view template_id) const {
  std::lock_guard lock(mutex_);
  return passed_.contains(template_id);
}

void TemplateTrials::pass(const std::string& template_id, std::string note) {
  std::lock_guard lock(mutex_);
  passed_.insert(template_id);
  notes_.push_back(std::move(note));
}

// Clears what belongs to one step, the tried template and the notes. `passed_` is kept, so a
// template that passed in an earlier step still counts as passed.
void TemplateTrials::begin_step() {
  std::lock_guard lock(mutex_);
  tried_.reset();
  notes_.clear();
}

void TemplateTrials::trying(std::optional<std::string> template_id) {
  std::lock_guard lock(mutex_);
  tried_ = std::move(template_id);
}

std::optional<std::string> TemplateTrials::tried() const {
  std::lock_guard lock(mutex_);
  return tried_;
}

std::vector<std::string> TemplateTrials::step_notes() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while other threads add notes.
  return notes_;
}

// ---- planning

core::Result<std::string, CommandError> plan_make_job(AppHandle& app, std::shared_ptr<workspace::Workspace> ws,
                                                      MakeJobs& jobs, const CloudContext& cloud, MakeRequest request,
                                                      const std::optional<MakeResume>& resume) {
  auto scope = build_scope_key(cloud.origin, cloud.tenant_id, cloud.brand_id);
  if (!scope) return refusal(CommandError::BrandUnavailable);
  if (!valid_request(request)) return refusal(CommandError::CatalogInvalid);

  std::vector<workspace::Product> products;
  products.reserve(request.product_ids.size());
  // Products are loaded in request order, and the first one that is missing or unreadable refuses
  // the whole request; no partial job is planned.
  for (const auto& id : request.product_ids) {
    auto product = workspace::get_product(*ws, *scope, id);
    if (!product) return refusal(workspace_error_to_ipc(product.error()));
    if (!*product) return refusal(CommandError::CatalogNotFound);
    products.push_back(std::move(**product));
  }

  std::optional<ScenarioContext> scenario;
  if (request.scenario) {
    auto basis = prepare_scenario_job(*ws, *scope, request.scenario->id, request.scenario->answers, products);
    if (!basis) return refusal(basis.error());
    const auto& formats = basis->scenario.formats;
    // Formats carry no step, so kinds are compared by their base: "story:teaser" needs the
    // scenario to offer "story".
    for (const auto& kind : request.kinds)
      if (std::ranges::find(formats, base_kind(kind)) == formats.end()) return refusal(CommandError::CatalogInvalid);
    // Expansion must come before the items are numbered and the request is stored, so that each
    // series step gets its own item and the stored request names the same kinds.
    request.kinds = expand_series_kinds(request.kinds, basis->scenario.series);
    // `formats` refers into the basis moved here and must not be read after this point.
    scenario.emplace(ScenarioContext{std::move(*basis), std::nullopt});
    if (scenario->basis.scenario.per == production::ScenarioPer::Set) {
      const auto& book = scenario->basis.book;
      const bool show_prices = book.commerce.show_prices != brand::ShowPrices::Never;
      auto set = build_set_product(products, show_prices);
      if (!is_carousel_only(request.kinds) || !set) return refusal(CommandError::CatalogInvalid);
      // The id is read before the set is moved on the next line.
      scenario->set_product_id = set->id;
      // From here on the set stands in for its products. With "carousel" as the only kind, the job
      // has exactly one item.
      products = {std::move(*set)};
    }
  }

  std::optional<MakeBackdrop> backdrop;
  if (request.backdrop) {
    // A request for backdrops without a usable style is refused here, before anything is stored or
    // claimed.
    auto style = production::pick_style_hint(brand_book_or_default(*ws, *scope), request.backdrop->style_id);
    if (!style) return refusal(CommandError::CatalogNoBackdropStyle);
    backdrop.emplace(MakeBackdrop{std::move(*style), request.backdrop->per_product});
  }

  auto job = std::make_shared<MakeJob>();
  job->ws = ws;
  job->scope_key = *scope;
  job->cloud = cloud;
  job->job_id = make_job_id(resume);
  std::vector<std::string> product_ids;
  for (const auto& p : products) product_ids.push_back(p.id);
  // Items are numbered product by product: products a, b with "post", "story" give 0 (a, post), 1
  // (a, story), 2 (b, post), 3 (b, story).
  const auto pairs = product_output_pairs(product_ids, request.kinds);
  for (std::uint32_t n = 0; n < pairs.size(); ++n) job->items.push_back({n, pairs[n].first, pairs[n].second});

  MakeProgress progress;
  progress.job_id = job->job_id;
  progress.total = pairs.size();
  // A negative clock value is raised to 0 before the unsigned conversion, which would otherwise
  // turn it into a huge number.
  progress.started_at = static_cast<std::uint64_t>(std::max<std::int64_t>(0, core::unix_now()));
  if (resume) {
    // The stored numbers win over the ones just counted, so results go back to the rows they came
    // from. If a pair occurs twice, `try_emplace` keeps the first number.
    for (const auto& row : resume->items) job->item_index.try_emplace(MakePair(row.product_id, row.kind), row.n);
    progress.results = carried_items(resume->items);
    // Carried failures are settled too, so outputs_to_make leaves them out. If 3 of 8 items are
    // carried, one of them failed, `done` starts at 3 and `total` stays 8.
    for (const auto& r : progress.results) job->settled.emplace(r.product_id, r.kind);
    progress.done = progress.results.size();
    progress.text_calls = resume->text_calls;
  } else {
    for (const auto& item : job->items) job->item_index.try_emplace(MakePair(item.product_id, item.kind), item.n);
  }

  auto shared = std::make_shared<SharedProgress>();
  shared->value = std::move(progress);
  auto cancel = new_cancel_token();

  // The row is written while the run slot is held, so a busy refusal leaves no stored job behind.
  // The lambda borrows this function's locals and has to run before claim returns.
  auto claimed = jobs.claim(job->job_id, cancel, shared, [&]() -> core::Result<void, CommandError> {
    if (resume) {
      auto set = workspace::set_production_job_state(*ws, *scope, job->job_id, "running");
      if (!set) return refusal(workspace_error_to_ipc(set.error()));
      return {};
    }
    std::vector<workspace::NewProductionItem> rows;
    rows.reserve(job->items.size());
    for (const auto& item : job->items) rows.push_back({item.product_id, item.kind});
    auto spec = pjson::try_to_text(request);
    // An unknown or absent origin is stored as "batch". A request that cannot be encoded is stored
    // as an empty spec and does not stop the job.
    auto created = workspace::create_production_job(*ws, *scope, job->job_id, known_origin(request.origin).value_or("batch"),
                                                    spec ? *spec : std::string(), rows);
    if (!created) return refusal(workspace_error_to_ipc(created.error()));
    // The call can succeed without creating the job; that is refused as an invalid request, and
    // the slot is not taken.
    if (!*created) return refusal(CommandError::CatalogInvalid);
    return {};
  });
  // The last refusal in this function. After it the job occupies the run slot until finish is
  // called with its id, so a new check that can fail belongs above the claim.
  if (!claimed) return refusal(claimed.error());

  job->handle = MakeJobHandle{make_progress_reporter(app, ws, std::string(kMakeLastKeyPrefix) + *scope), shared, cancel};
  job->jobs = &jobs;
  order_product_photos(*ws, products);
  job->products = std::move(products);
  job->request = std::move(request);
  job->scenario = std::move(scenario);
  job->backdrop = std::move(backdrop);
  // The publisher is fixed now, as the runner is below; later calls to set_publisher or set_runner
  // affect only jobs planned afterwards.
  job->publisher = jobs.publisher();
  // The id is copied before the job is handed over, so returning it does not read an object the
  // runner's thread may be using.
  std::string id = job->job_id;
  // The job is shared with the pool, but `app` is captured by reference and `job->jobs` is a plain
  // pointer; both objects must outlive the job.
  core::Runtime::global().spawn_blocking([&app, job, runner = jobs.runner()] { runner(app, job); });
  return id;
}

// ---- backdrop estimate

BackdropEstimate backdrop_estimate(const workspace::Workspace& ws, std::string_view scope_key, std::uint64_t products,
                                   const std::vector<std::string>& kinds, const std::optional<std::string>& style_id,
                                   bool per_product) {
  const brand::BrandBook book = brand_book_or_default(ws, scope_key);
  BackdropEstimate out;
  // Styles with a blank prompt are left out of the choices offered.
  for (const auto& s : book.visual.backdrop_styles)
    if (!core::trim_white_space(s.prompt_en).empty()) out.styles.push_back({s.id, s.title_fa, s.liked});
  const auto style = production::pick_style_hint(book, style_id);
  if (style) {
    out.style_id = style->style_id;
    // Only posts, stories and carousels count towards backdrops. An article adds none.
    const auto pictured = static_cast<std::uint64_t>(std::ranges::count_if(
        kinds, [](const std::string& k) { return k == "post" || k == "story" || k == "carousel"; }));
    const std::uint64_t each = production::style_backdrop_count(*style, products, per_product);
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Dividing first detects overflow without causing it, and the test for zero guards the
    // division. Two pictured kinds at 3 backdrops each give 6; a product too large for 64 bits
    // becomes the maximum.
    out.backdrops = (each != 0 && pictured > kMax / each) ? kMax : pictured * each;
  }
  auto stored = workspace::get_setting_text(ws, "backdrop_seconds");
  if (stored && *stored) {
    auto value = pjson::parse_value(**stored);
    // Without a stored number both time fields are left unset, while the styles and the backdrop
    // count are still returned.
    if (value && value->is_number()) {
      constexpr double kMax32 = 4294967295.0;
      // Rounding comes before clamping, so 0.2 becomes 0 and then 1. The upper bound keeps the
      // value within the 32-bit field.
      const double seconds = std::clamp(std::round(value->get<double>()), 1.0, kMax32);
      out.seconds_each = static_cast<std::uint32_t>(seconds);
      // Caps the total at the 32-bit maximum. At 40 seconds each, 6 backdrops give 240, and any
      // count above 107374182 gives the cap.
      const std::uint64_t total = out.backdrops > 0xFFFFFFFFULL / std::max<std::uint64_t>(1, *out.seconds_each)
                                      ? 0xFFFFFFFFULL
                                      : out.backdrops * *out.seconds_each;
      out.seconds = static_cast<std::uint32_t>(total);
    }
  }
  return out;
}

}  // namespace studio
