#pragma once
// Catalogue making's planning: one request (posts, stories, carousels or site articles for chosen
// products) becomes a production job with one item per (product, kind), a live progress record
// pushed to the page as "catalog-make-progress" and kept under "catalog_make_last:" + scope, and a
// background runner that makes the outputs. Every start goes through `plan_make_job`: the make
// command, the assistant, campaigns and the resumption of a stored job after a restart.
// The kinds (context/catalog/catalog_make_kinds.hpp), the progress record
// (catalog_make_progress.hpp) and the registry of jobs (catalog_make_jobs.hpp) are beside it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/catalog/ad_scenarios.hpp"
#include "context/catalog/catalog_make_jobs.hpp"
#include "context/catalog/catalog_make_progress.hpp"
#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "production/style.hpp"
#include "records/catalog_make_records.hpp"
#include "workspace/catalog.hpp"
#include "workspace/production.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::size_t kMakeMaxProducts = 100;
inline constexpr std::size_t kMakeMaxTemplatesPerKind = 50;
inline constexpr std::size_t kMakeMaxTemplateIdBytes = 100;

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

// The templates a job took by itself and passed over because they could not be used (never taken
// again in that job), and the template the step in hand is made with, with the notes of the
// templates it passed over: the runner reads them when the step ends. Safe to share between threads.
class TemplateTrials {
 public:
  bool passed(std::string_view template_id) const;
  // Passes the template over for the rest of the job; `note` joins the step's notes.
  void pass(const std::string& template_id, std::string note);
  // A new step: no template tried, no notes.
  void begin_step();
  void trying(std::optional<std::string> template_id);
  std::optional<std::string> tried() const;
  std::vector<std::string> step_notes() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> passed_;
  std::optional<std::string> tried_;
  std::vector<std::string> notes_;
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
  std::shared_ptr<TemplateTrials> trials = std::make_shared<TemplateTrials>();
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
