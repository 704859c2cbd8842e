#pragma once
// Catalogue making's planning: one request (posts, stories, carousels or site articles for chosen
// products) becomes a production job with one item per (product, kind), a live progress record
// pushed to the page as "catalog-make-progress" and kept under "catalog_make_last:" + scope, and a
// background runner that makes the outputs. Every start goes through `plan_make_job`: the make
// command, the assistant, campaigns and the resumption of a stored job after a restart.
//
// `MakeJobs` holds the one running job (the run slot) and the latest job's progress (the status
// slot). When both are locked the run slot is locked first.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/catalog/ad_scenarios.hpp"
#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/job_slot.hpp"
#include "lib/studio_secrets.hpp"
#include "media/canvas.hpp"
#include "production/scenarios.hpp"
#include "production/style.hpp"
#include "records/catalog_make_records.hpp"
#include "records/copy_records.hpp"
#include "records/post_records.hpp"
#include "workspace/catalog.hpp"
#include "workspace/production.hpp"
#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::size_t kMakeMaxProducts = 100;
inline constexpr std::size_t kMakeMaxTemplatesPerKind = 50;
inline constexpr std::size_t kMakeMaxTemplateIdBytes = 100;

// ---- kinds

// The part before the first ":" (the whole kind without one).
std::string_view base_kind(std::string_view kind);
// The series step after the first ":", when there is one.
std::optional<std::string_view> series_step(std::string_view kind);
// "post", "story", "article", "carousel", or "story:" and 1 to 20 of "a".."z" and "_".
bool valid_make_kind(std::string_view kind);
// Each kind without ":" becomes one "kind:step" per series step of its format, in series order;
// a kind with a ":" or without such a step stays.
std::vector<std::string> expand_series_kinds(const std::vector<std::string>& kinds,
                                             const std::vector<production::Step>& series);
// The base kinds of the outputs, in order.
std::vector<std::string> output_kinds(const std::vector<std::string>& outputs);
bool is_carousel_only(const std::vector<std::string>& kinds);
// "batch", "campaign", "single" or "recipe"; none for anything else.
std::optional<std::string> known_origin(const std::optional<std::string>& origin);

// ---- items

// (product id, kind): one output of a job.
using MakePair = std::pair<std::string, std::string>;

struct WorkItem {
  std::uint32_t n = 0;
  std::string product_id;
  std::string kind;
};

// Product-major: every kind of the first product, then of the second, and so on.
std::vector<MakePair> product_output_pairs(const std::vector<std::string>& product_ids,
                                           const std::vector<std::string>& kinds);
// The job's outputs for this product that are not among the settled pairs.
std::vector<std::string> outputs_to_make(const std::vector<std::string>& kinds, std::string_view product_id,
                                         const std::set<MakePair>& settled);

// Where a stored job goes on from: its id, its item rows and its model-call count.
struct MakeResume {
  std::string job_id;
  std::vector<workspace::ProductionItem> items;
  std::uint32_t text_calls = 0;
};

// The settled ("made", "queued", "failed") items in number order, as results.
std::vector<MakeItemResult> carried_items(const std::vector<workspace::ProductionItem>& items);
// The result of a made item: "queued" with a post, else "made".
MakeItemResult make_item_result(std::string product_id, std::string kind, const MakeStepOutcome& outcome);
// The item's production row.
workspace::ProductionItemUpdate make_item_row(const MakeItemResult& result);
// The resumed job's id, else a new random one.
std::string make_job_id(const std::optional<MakeResume>& resume);

// Several products shown together: "set:" and 16 hex digits of the members' ids; none unless 2 to
// 10 products of one folder, each with a photo.
std::optional<workspace::Product> build_set_product(const std::vector<workspace::Product>& products, bool show_prices);

// ---- progress

struct SharedProgress {
  mutable std::mutex mutex;
  MakeProgress value;
};

using ProgressReport = std::function<void(const MakeProgress&)>;

// What every piece of a running job reports through.
struct MakeJobHandle {
  ProgressReport report;
  std::shared_ptr<SharedProgress> progress;
  CancelToken cancel;
  bool canceled() const { return cancel_seen(cancel); }
};

// Sets the stage (since now) and reports a copy; the report runs outside the lock.
void set_job_progress(const MakeJobHandle& job, std::string_view code, std::string_view service, std::uint64_t n,
                      std::uint64_t of);
void emit_job_progress(const MakeJobHandle& job);
// Changes the shared record under its lock.
void update_job_progress(const MakeJobHandle& job, const std::function<void(MakeProgress&)>& change);

// Sends "catalog-make-progress" with the record, then stores it under `key`; failures are ignored.
void report_make_progress(AppHandle& app, const workspace::Workspace& ws, const std::string& key,
                          const MakeProgress& progress);
ProgressReport make_progress_reporter(AppHandle& app, std::shared_ptr<const workspace::Workspace> ws, std::string key);

// ---- the slots

struct MakeJob;

// What a job publishes through: queueing, captions and article covers are the post services'.
struct MakePublisher {
  // The queued post's id; `slides` are a carousel's pictures after the first. The post, its links
  // and the item row are stored in one transaction.
  std::function<core::Result<std::string, CommandError>(const workspace::Workspace&, workspace::NewPost,
                                                        const std::vector<SlideFile>&, const workspace::OutputLinks&)>
      queue;
  // A caption's text.
  std::function<core::Result<std::string, CommandError>(AppHandle&, const workspace::Workspace&, const Secrets&,
                                                        const GenerateCaptionRequest&)>
      caption;
  // An article's cover from the photo, made in the project folder (its "outputs" get the picture).
  std::function<core::Result<media::Rendered, CommandError>(const workspace::Workspace&, std::string_view scope_key,
                                                            const std::filesystem::path& photo, std::string_view title,
                                                            const std::filesystem::path& project_folder)>
      cover;
};

// What runs a planned job on the blocking pool.
using MakeRunner = std::function<void(AppHandle&, std::shared_ptr<MakeJob>)>;

class MakeJobs {
 public:
  // `maker` runs each planned job and `publisher` is what its outputs go out through: the program
  // gives the catalogue maker (context/catalog/catalog_make_runner.hpp) and the post queue's
  // publisher (context/catalog/catalog_make_steps.hpp).
  MakeJobs(MakeRunner maker, MakePublisher publisher);
  // Another runner (a test holds a job back or keeps it) or publisher (a test's fixed captions);
  // an empty runner puts the maker back. A job takes both when it is planned.
  void set_runner(MakeRunner runner);
  void set_publisher(MakePublisher publisher);
  MakeRunner runner() const;
  std::shared_ptr<const MakePublisher> publisher() const;

  // Under the run-slot lock: "catalog.busy" while a job runs; else `write_row`, and on its success
  // the job takes the run slot and its progress the status slot.
  core::Result<void, CommandError> claim(const std::string& job_id, const CancelToken& cancel,
                                         const std::shared_ptr<SharedProgress>& progress,
                                         const std::function<core::Result<void, CommandError>()>& write_row);
  // Empties the run slot when it holds this job.
  void finish(const std::string& job_id);
  std::optional<std::string> running() const;
  // A copy of the latest job's progress.
  std::optional<MakeProgress> snapshot() const;
  // Raises the running job's cancel flag and marks its progress stopping; the copy to report, or
  // none without a running job.
  std::optional<MakeProgress> cancel();

 private:
  JobSlot<> run_{1, ipc::IpcError(ipc::IpcErrorVariant::CatalogBusy)};
  mutable std::mutex status_mutex_;
  std::shared_ptr<SharedProgress> status_;
  mutable std::mutex parts_mutex_;
  const MakeRunner maker_;
  MakeRunner runner_;
  std::shared_ptr<const MakePublisher> publisher_;
};

std::optional<MakeProgress> make_status_snapshot(const MakeJobs& jobs);
// The value stored under "catalog_make_last:" + scope, none when absent or unreadable.
std::optional<nlohmann::json> read_last_make_status(const workspace::Workspace& ws, std::string_view scope_key);

// ---- the job the runner gets

struct ScenarioContext {
  ScenarioJobBasis basis;
  std::optional<std::string> set_product_id;
};

struct MakeBackdrop {
  production::StyleHint style;
  bool per_product = false;
};

// One template that suits an output: its id, title and formats.
struct TemplateChoice {
  std::string id;
  std::string title_fa;
  std::vector<std::string> formats;
  friend bool operator==(const TemplateChoice&, const TemplateChoice&) = default;
};

struct MakeJob {
  std::shared_ptr<workspace::Workspace> ws;
  std::string scope_key;
  CloudContext cloud;
  std::string job_id;
  MakeRequest request;  // kinds expanded
  std::vector<workspace::Product> products;
  std::vector<WorkItem> items;
  std::map<MakePair, std::uint32_t> item_index;  // the first n of a repeated pair
  std::set<MakePair> settled;                    // pairs of a resumed job that are not made again
  std::optional<ScenarioContext> scenario;
  std::optional<MakeBackdrop> backdrop;
  // The brand's templates of the base kinds "post" and "story", listed when the run starts; a
  // kind the request names no template for takes its template from these.
  std::map<std::string, std::vector<TemplateChoice>> installed;
  MakeJobHandle handle;
  MakeJobs* jobs = nullptr;
  // Where the job's posts, captions and covers are made (the registry's when it was planned).
  std::shared_ptr<const MakePublisher> publisher;
};

// Checks the request, loads the products, applies the scenario and the backdrop style, records the
// job (or puts a resumed one back to running), claims the make slot and starts the runner on the
// blocking pool. The job id, or the first failure; nothing is stored before the claim.
core::Result<std::string, CommandError> plan_make_job(AppHandle& app, std::shared_ptr<workspace::Workspace> ws,
                                                      MakeJobs& jobs, const CloudContext& cloud, MakeRequest request,
                                                      const std::optional<MakeResume>& resume);

// ---- backdrop estimate

// The book's styles with a prompt, the style a run would use, and its backdrops and seconds.
BackdropEstimate backdrop_estimate(const workspace::Workspace& ws, std::string_view scope_key, std::uint64_t products,
                                   const std::vector<std::string>& kinds, const std::optional<std::string>& style_id,
                                   bool per_product);

}  // namespace studio
