#pragma once
// The batch commands: a batch made from a list or a pasted table, its recipe under a write counter,
// its run in the background with "batch-progress" events, its cancel, and the readings of batches,
// items and recipes. Every command works inside the selected brand.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/jobs.hpp"
#include "records/production_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::string, CommandError> create_batch(workspace::Workspace& ws, CreateBatchRequest request);
core::Result<std::string, CommandError> import_batch(workspace::Workspace& ws, std::string name, ImportTable table,
                                                     std::optional<std::string> image_column);
core::Result<workspace::BatchRecipe, CommandError> set_batch_recipe(workspace::Workspace& ws, std::string batch_id,
                                                                    workspace::BatchRecipe recipe,
                                                                    std::uint64_t expected_counter);
core::Result<std::optional<workspace::BatchRecipe>, CommandError> get_batch_recipe(workspace::Workspace& ws,
                                                                                   std::string batch_id);
core::Result<std::vector<workspace::BatchItem>, CommandError> get_batch_items(workspace::Workspace& ws,
                                                                              std::string batch_id);
core::Result<std::vector<workspace::BatchSummary>, CommandError> list_batches(workspace::Workspace& ws);
// Answers the batch id as soon as the run is handed to the blocking pool.
core::Result<std::string, CommandError> execute_batch(AppHandle& app, std::string batch_id);
core::Result<void, CommandError> cancel_batch(workspace::Workspace& ws, BatchJobs& jobs, std::string batch_id);
// Adds the batch's finished items to the local post queue for the accounts.
core::Result<QueueBatchReply, CommandError> queue_batch(workspace::Workspace& ws, BatchJobs& jobs,
                                                        std::string batch_id, std::vector<std::string> account_ids);

void register_batch_commands(CommandTable& t);

}  // namespace studio
