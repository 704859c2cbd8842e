#pragma once
// Batches: named lists of items that the batch runner turns into post pictures with a caption and
// a title by filling one template project according to the batch's recipe. The run state lives
// here so that a run can be seen, repeated and queued after the program closes. Nothing here
// deletes a batch, an item or a recipe.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

struct BatchItem {
  std::string id;
  std::string batch_id;
  std::uint32_t position = 0;
  std::string name;
  std::optional<std::string> image_path;
  std::map<std::string, std::string> cells;
  std::string status;
  std::optional<std::string> result_path;
  std::optional<std::string> result_caption;
  std::optional<std::string> result_title;
  std::optional<std::string> error_code;
  std::optional<std::string> post_id;
};

struct BatchRecipe {
  std::string batch_id;
  std::string project_id;
  std::string network;
  std::string format;
  std::string image_folder;
  std::string image_slot;
  std::map<std::string, std::string> slot_texts;
  std::string caption_template;
  std::string title_template;
  std::uint64_t counter = 0;
};

struct NewBatchItem {
  std::string name;
  std::optional<std::string> image_path;
  std::map<std::string, std::string> cells;
};

struct BatchSummary {
  std::string id;
  std::string name;
  std::string status;
  std::optional<std::string> error_code;
  std::vector<std::string> columns;
  std::int64_t item_count = 0;
  std::int64_t done_count = 0;
  std::int64_t failed_count = 0;
  std::int64_t queued_count = 0;
  std::optional<BatchRecipe> recipe;
};

struct BatchItemDone {
  std::string result_path;
  std::string result_caption;
  std::string result_title;
};
struct BatchItemFailed {
  std::string error_code;
};
using BatchItemOutcome = std::variant<BatchItemDone, BatchItemFailed>;

// Creates a pending batch with its items at positions 0..n-1; returns the new batch's id.
WsResult<std::string> insert_batch(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view name, const std::vector<std::string>& columns,
                                                       const std::vector<NewBatchItem>& items);

// The scope's batches with their counts and recipes, newest first.
WsResult<std::vector<BatchSummary>> list_batches(const Workspace& ws, std::string_view scope_key);

// The batch's items in position order (empty when no batch has that id).
WsResult<std::vector<BatchItem>> list_batch_items(const Workspace& ws, std::string_view batch_id);

WsResult<std::optional<std::string>> batch_scope(const Workspace& ws, std::string_view batch_id);

WsResult<std::optional<BatchRecipe>> read_batch_recipe(const Workspace& ws,
                                                                           std::string_view batch_id);

// Saves the recipe of `recipe.batch_id` when that batch belongs to `scope_key` and its stored
// counter equals `expected_counter` (0 without a recipe); the stored counter becomes expected + 1.
// The recipe's own `counter` is not used.
WsResult<bool> save_batch_recipe(const Workspace& ws, std::string_view scope_key,
                                                     const BatchRecipe& recipe, std::uint64_t expected_counter);

// Moves the batch to "running" and resets its items that have no post. False when it was already
// running or does not exist.
WsResult<bool> start_batch_run(const Workspace& ws, std::string_view batch_id);

WsResult<void> finish_batch(const Workspace& ws, std::string_view batch_id,
                                                std::string_view status, std::optional<std::string_view> error_code);

// Writes the outcome unless the item already has a post.
WsResult<void> set_batch_item_result(const Workspace& ws, std::string_view item_id,
                                                         const BatchItemOutcome& outcome);

// True when the item had no post and now has `post_id`.
WsResult<bool> set_batch_item_post(const Workspace& ws, std::string_view item_id,
                                                       std::string_view post_id);

// Stores the post and gives its id to the item, in one transaction, while the item is "done" with
// a picture and has no post; none (nothing stored) otherwise.
WsResult<std::optional<QueuedPost>> queue_batch_item_post(const Workspace& ws, std::string_view item_id,
                                                          const NewPost& post,
                                                          const std::vector<ExtraImage>& extra_images = {});

// Start-up recovery over every scope: running batches become "interrupted". Returns their number.
WsResult<std::uint64_t> interrupt_running_batches(const Workspace& ws);

}  // namespace workspace
