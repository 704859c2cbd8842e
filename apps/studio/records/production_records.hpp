/*
 * Gives the production commands their plain data types and the `pjson::Describe` specializations
 * that tie each data member to its JSON name. The structs in `studio` hold values only: nothing
 * here checks a count, a state word or an id, so the code that fills or reads a record has to.
 * Four batch types of `workspace` get their descriptions here too, next to the requests that carry
 * them. A member therefore appears twice, in the struct and in its description, and one added to
 * the struct alone is not named in the JSON mapping.
 */
#pragma once
// Records of the production commands: batches as the page sends and reads them, the run's progress
// event, the queueing answer, and the production recipes of a brand with their run counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "production/recipes.hpp"
#include "workspace/batch.hpp"

namespace studio {

struct CreateBatchRequest {
  std::string name;
  std::vector<workspace::NewBatchItem> items;
};

// A pasted table: the header row and the data rows.
struct ImportTable {
  // The type sets no common length for the header and the rows: with two columns, a row of one or
  // three cells still fits. Check a row's length before indexing it by column number.
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// The payload of "batch-progress".
struct BatchProgress {
  std::string batch_id;
  // A plain string, so the compiler catches no misspelt state; the sender and the page must agree
  // on the exact words.
  std::string state;  // running, done, canceled, failed
  std::uint32_t done = 0;
  std::uint32_t failed = 0;
  std::uint32_t total = 0;
  // The type does not enforce this pairing: whoever sets `state` must also set or clear `error`.
  std::optional<ipc::IpcError> error;  // only with "failed"
  friend bool operator==(const BatchProgress&, const BatchProgress&) = default;
};

// Ties an error to one item, so that an item's failure can be reported beside others that were
// queued.
struct QueueFailure {
  std::string item_id;
  ipc::IpcError error;
};

// The answer of queue_batch.
struct QueueBatchReply {
  // A partial result is an ordinary answer: `queued` = 3 can stand beside two entries in `failed`.
  std::uint32_t queued = 0;
  std::vector<QueueFailure> failed;
};

// A recipe as the page or the assistant sends it to be saved.
struct NewRecipe {
  // Being optional, it keeps "no id given" apart from an empty string; test for presence, not for
  // emptiness.
  std::optional<std::string> id;
  std::string title_fa;
  std::vector<std::string> kinds;
  std::string notes;
  std::optional<std::string> scenario;
  std::optional<production::RecipeBackdrop> backdrop;
  std::map<std::string, std::string> answers;
  // `std::map` holds one list per key and iterates in key order, so the order in which the keys
  // were sent is lost; the order inside each list is kept.
  std::map<std::string, std::vector<std::string>> templates;
  bool schedule = false;
};

// A production recipe with its run count and whether it can be run as it stands. The answer of
// recipe_save (the saved recipe's view) has the same members.
struct RecipeEntry {
  production::Recipe recipe;
  std::uint32_t runs = 0;
  // Empty is distinct from a time of 0, so a recipe without a recorded run needs no special
  // number.
  std::optional<std::uint64_t> last_run_at;
  // Starts as false, so an entry whose check was never filled in does not claim to be runnable.
  bool runnable = false;
  // Compares all four members, so it needs `production::Recipe` to have `==`; two entries of the
  // same recipe differ once their run counts do.
  friend bool operator==(const RecipeEntry&, const RecipeEntry&) = default;
};
using SavedRecipeView = RecipeEntry;

}  // namespace studio

// The specializations stand outside `studio` because one may only be declared in a namespace that
// encloses `pjson`. Each must also come before any use that would instantiate the primary
// template, so item types precede the records that hold them.
template <>
struct pjson::Describe<workspace::NewBatchItem> {
  using R = workspace::NewBatchItem;
  static constexpr auto desc = pjson::record<R>(
      "NewBatchItem", pjson::Unknown::Skip, pjson::fld<&R::name>("name"),
      pjson::fld<&R::image_path>("image_path"), pjson::fld<&R::cells>("cells", pjson::defaulted));
};
template <>
struct pjson::Describe<workspace::BatchItem> {
  using R = workspace::BatchItem;
  static constexpr auto desc = pjson::record<R>(
      "BatchItem", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::batch_id>("batch_id"),
      pjson::fld<&R::position>("position"), pjson::fld<&R::name>("name"), pjson::fld<&R::image_path>("image_path"),
      pjson::fld<&R::cells>("cells"), pjson::fld<&R::status>("status"), pjson::fld<&R::result_path>("result_path"),
      pjson::fld<&R::result_caption>("result_caption"), pjson::fld<&R::result_title>("result_title"),
      pjson::fld<&R::error_code>("error_code"), pjson::fld<&R::post_id>("post_id"));
};
template <>
struct pjson::Describe<workspace::BatchRecipe> {
  using R = workspace::BatchRecipe;
  static constexpr auto desc = pjson::record<R>(
      "BatchRecipe", pjson::Unknown::Skip, pjson::fld<&R::batch_id>("batch_id"),
      pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"),
      pjson::fld<&R::image_folder>("image_folder"), pjson::fld<&R::image_slot>("image_slot"),
      pjson::fld<&R::slot_texts>("slot_texts"), pjson::fld<&R::caption_template>("caption_template"),
      pjson::fld<&R::title_template>("title_template"), pjson::fld<&R::counter>("counter"));
};
template <>
struct pjson::Describe<workspace::BatchSummary> {
  using R = workspace::BatchSummary;
  // `recipe` stays a nested object here, unlike in `RecipeEntry`, which flattens its own.
  static constexpr auto desc = pjson::record<R>(
      "BatchSummary", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::status>("status"), pjson::fld<&R::error_code>("error_code"), pjson::fld<&R::columns>("columns"),
      pjson::fld<&R::item_count>("item_count"), pjson::fld<&R::done_count>("done_count"),
      pjson::fld<&R::failed_count>("failed_count"), pjson::fld<&R::queued_count>("queued_count"),
      pjson::fld<&R::recipe>("recipe"));
};
template <>
struct pjson::Describe<studio::CreateBatchRequest> {
  using R = studio::CreateBatchRequest;
  static constexpr auto desc = pjson::record<R>("CreateBatchRequest", pjson::Unknown::Skip,
                                                pjson::fld<&R::name>("name"), pjson::fld<&R::items>("items"));
};
template <>
struct pjson::Describe<studio::ImportTable> {
  using R = studio::ImportTable;
  static constexpr auto desc = pjson::record<R>("ImportTable", pjson::Unknown::Skip,
                                                pjson::fld<&R::columns>("columns"), pjson::fld<&R::rows>("rows"));
};
template <>
struct pjson::Describe<studio::BatchProgress> {
  using R = studio::BatchProgress;
  static constexpr auto desc = pjson::record<R>(
      "BatchProgress", pjson::Unknown::Skip, pjson::fld<&R::batch_id>("batch_id"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::done>("done"), pjson::fld<&R::failed>("failed"), pjson::fld<&R::total>("total"),
      pjson::fld<&R::error>("error"));
};
template <>
struct pjson::Describe<studio::QueueFailure> {
  using R = studio::QueueFailure;
  static constexpr auto desc = pjson::record<R>("QueueFailure", pjson::Unknown::Skip,
                                                pjson::fld<&R::item_id>("item_id"), pjson::fld<&R::error>("error"));
};
template <>
struct pjson::Describe<studio::QueueBatchReply> {
  using R = studio::QueueBatchReply;
  static constexpr auto desc = pjson::record<R>("QueueBatchReply", pjson::Unknown::Skip,
                                                pjson::fld<&R::queued>("queued"), pjson::fld<&R::failed>("failed"));
};
template <>
struct pjson::Describe<studio::NewRecipe> {
  using R = studio::NewRecipe;
  // The `std::optional` members are marked `optional_default` and the plain ones with a fallback
  // `defaulted`; `title_fa` and `kinds` carry neither mark.
  static constexpr auto desc = pjson::record<R>(
      "NewRecipe", pjson::Unknown::Skip, pjson::fld<&R::id>("id", pjson::optional_default),
      pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::kinds>("kinds"), pjson::fld<&R::notes>("notes", pjson::defaulted),
      pjson::fld<&R::scenario>("scenario", pjson::optional_default),
      pjson::fld<&R::backdrop>("backdrop", pjson::optional_default), pjson::fld<&R::answers>("answers", pjson::defaulted),
      pjson::fld<&R::templates>("templates", pjson::defaulted), pjson::fld<&R::schedule>("schedule", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::RecipeEntry> {
  using R = studio::RecipeEntry;
  // `flatten` puts the recipe's members at the top level beside `runs`, `last_run_at` and
  // `runnable`, with no "recipe" key. A recipe member with one of those three names would collide.
  static constexpr auto desc = pjson::record<R>(
      "RecipeEntry", pjson::Unknown::Skip, pjson::fld<&R::recipe>("recipe", pjson::flatten), pjson::fld<&R::runs>("runs"),
      pjson::fld<&R::last_run_at>("last_run_at"), pjson::fld<&R::runnable>("runnable"));
};
