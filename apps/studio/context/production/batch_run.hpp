#pragma once
// A batch's run and what surrounds it: the batch belongs to the selected brand, its recipe fits its
// template project and items, the run renders every item without a post from the project with the
// item's texts and photo, and reports with "batch-progress". The shell's start of a run and the
// assistant's share `start_batch_run`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "context/templates/template_projects.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/jobs.hpp"
#include "records/production_records.hpp"
#include "workspace/batch.hpp"

namespace studio {

// The brand's scope key when the batch is one of its own; "batch.not_found" for a missing batch
// or one of another brand.
core::Result<std::string, CommandError> check_batch_scope(const workspace::Workspace& ws, const CloudContext& ctx,
                                                          std::string_view batch_id);

// The recipe's template project, opened, when the recipe can be run for these items.
core::Result<OpenedProject, CommandError> check_batch_recipe(const workspace::Workspace& ws,
                                                             const tmpl::CacheScope& scope,
                                                             const workspace::BatchRecipe& recipe,
                                                             const std::vector<workspace::BatchItem>& items);

// Checks the recipe and stores it while the stored counter still equals `expected_counter`;
// answers the stored recipe.
core::Result<workspace::BatchRecipe, CommandError> store_batch_recipe(const workspace::Workspace& ws,
                                                                      const CloudContext& ctx,
                                                                      const workspace::BatchRecipe& recipe,
                                                                      std::uint64_t expected_counter);

// The item's photo path made relative to the image folder: a relative path that keeps the path
// rules, or an absolute one lying under the folder by whole components; none otherwise.
std::optional<std::string> batch_photo_rel_path(std::string_view image_folder, std::string_view image_path);

// The batch's items without a post, in item order: the ones a run works on.
std::vector<const workspace::BatchItem*> unqueued_items(const std::vector<workspace::BatchItem>& items);

// Where a run's counts go and how its events leave.
struct BatchProgressSink {
  AppHandle* app = nullptr;
  std::string batch_id;
  std::uint32_t done = 0;
  std::uint32_t failed = 0;
  std::uint32_t total = 0;
  void emit(std::string_view state, std::optional<ipc::IpcError> error = std::nullopt) const;
};

// Renders every item without a post in order; true when it stopped on the cancel flag.
core::Result<bool, CommandError> run_batch_items(const workspace::Workspace& ws, const CloudContext& ctx,
                                                 std::string_view batch_id, const std::atomic<bool>& cancel,
                                                 BatchProgressSink& sink);

// The blocking run: the items, then the batch's final status, the registry entry dropped and the
// last event.
void run_batch_task(AppHandle& app, const workspace::Workspace& ws, BatchJobs& jobs, const CloudContext& ctx,
                    const std::string& batch_id, const CancelToken& cancel);

// Registers the run, marks the batch running and hands the run to the blocking pool.
core::Result<void, CommandError> start_batch_run(AppHandle& app, std::shared_ptr<workspace::Workspace> ws,
                                                 std::shared_ptr<BatchJobs> jobs, const CloudContext& ctx,
                                                 const std::string& batch_id);

// The post request of a finished item for the chosen accounts; the caption only where the format
// takes one.
workspace::NewPost build_batch_post(const CloudContext& ctx, const workspace::BatchRecipe& recipe,
                         const workspace::BatchItem& item, const ProjectOutput& picture,
                         const std::vector<std::string>& account_ids);

// One item's post through a queue's checks, stored through `store` in place of the queue's plain
// insert.
using BatchPostStore = std::function<workspace::WsResult<workspace::QueuedPost>(
    const workspace::NewPost& post, const std::vector<workspace::ExtraImage>& extra)>;
using BatchPostQueue = std::function<core::Result<workspace::QueuedPost, CommandError>(
    const workspace::Workspace& ws, workspace::NewPost post, const BatchPostStore& store)>;
// The post queue's checks.
core::Result<workspace::QueuedPost, CommandError> queue_batch_post(const workspace::Workspace& ws,
                                                                   workspace::NewPost post,
                                                                   const BatchPostStore& store);

// Hands every finished item without a post to `queue`, one at a time; each item gets its post in
// the same transaction as the post itself. Stops before the next item once cancelled.
core::Result<QueueBatchReply, CommandError> queue_batch_items(const workspace::Workspace& ws, BatchJobs& jobs,
                                                              const CloudContext& ctx, const std::string& batch_id,
                                                              const std::vector<std::string>& account_ids,
                                                              const BatchPostQueue& queue = &queue_batch_post);

}  // namespace studio
