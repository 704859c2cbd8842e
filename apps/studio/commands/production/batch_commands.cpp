/*
 * Turns the batch commands into workspace and job calls, with the selected brand's cloud context
 * as the gate. Commands that make or list batches turn that context into a scope key; most that
 * name a batch first check that its id belongs to the brand, while running and queueing hand the
 * context on together with the id. Workspace errors are mapped to IPC errors before they leave.
 * Running, cancelling and queueing share the BatchJobs state.
 */
#include "commands/production/batch_commands.hpp"

#include "context/production/batch_run.hpp"
#include "context/production/batch_table.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/batch.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// The context and the brand's scope key for a command that makes or lists batches.
Res<std::string> brand_key(const workspace::Workspace& ws) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  // Origin, tenant and brand together make the key, so a brand id alone never selects batches.
  auto key = build_scope_key(ctx->origin, ctx->tenant_id, ctx->brand_id);
  // A context that gives no key is answered as an unavailable brand, whatever the builder's own
  // reason was.
  if (!key) return refusal(Ipc::BrandUnavailable);
  return std::move(*key);
}

// The context once the batch is found to be the selected brand's.
Res<CloudContext> batch_context(const workspace::Workspace& ws, std::string_view batch_id) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  // This has to come before any work on the batch: the recipe read, the item listing and the
  // cancel that follow in the callers take only the id, so nothing in those calls would hold them
  // to the brand.
  if (auto scoped = check_batch_scope(ws, *ctx, batch_id); !scoped) return refusal(scoped.error());
  return std::move(*ctx);
}

// Both ways of making a batch end here. The callers check the name and the items first, so a bad
// request is reported before a missing brand, and nothing is written until the key is known.
Res<std::string> insert(const workspace::Workspace& ws, std::string_view name, const std::vector<std::string>& columns,
                        const std::vector<workspace::NewBatchItem>& items) {
  auto key = brand_key(ws);
  if (!key) return refusal(key.error());
  auto id = workspace::insert_batch(ws, *key, name, columns, items);
  if (!id) return core::unexpected(workspace_error_to_ipc(std::move(id).error()));
  return std::move(*id);
}

}  // namespace

// The name that is stored is the one check_new_batch answers, not the one in the request. The
// column list is empty because only an imported table brings columns.
Res<std::string> create_batch(workspace::Workspace& ws, CreateBatchRequest request) {
  auto name = check_new_batch(request);
  if (!name) return refusal(name.error());
  return insert(ws, *name, {}, request.items);
}

Res<std::string> import_batch(workspace::Workspace& ws, std::string name, ImportTable table,
                              std::optional<std::string> image_column) {
  // Trimming comes before the test, so a name of three spaces becomes empty and is refused, and "
  // May " is stored as "May". The table is not parsed until the name has passed.
  const std::string trimmed(core::trim_white_space(name));
  if (trimmed.empty()) return refusal(Ipc::BatchNameRequired);
  auto imported = parse_batch_table(table, image_column);
  if (!imported) return refusal(imported.error());
  return insert(ws, trimmed, imported->columns, imported->items);
}

Res<workspace::BatchRecipe> set_batch_recipe(workspace::Workspace& ws, std::string batch_id,
                                             workspace::BatchRecipe recipe, std::uint64_t expected_counter) {
  auto ctx = batch_context(ws, batch_id);
  if (!ctx) return refusal(ctx.error());
  // The recipe carries a batch id of its own, and the scope check covered only the argument.
  // Without this comparison a call that names batch A could hand the store a recipe for batch B.
  if (recipe.batch_id != batch_id) return refusal(Ipc::BatchRecipeInvalid);
  return store_batch_recipe(ws, *ctx, recipe, expected_counter);
}

// An empty optional is a success here, so the front end can tell a batch without a recipe from a
// read that failed.
Res<std::optional<workspace::BatchRecipe>> get_batch_recipe(workspace::Workspace& ws, std::string batch_id) {
  if (auto ctx = batch_context(ws, batch_id); !ctx) return refusal(ctx.error());
  auto recipe = workspace::read_batch_recipe(ws, batch_id);
  if (!recipe) return core::unexpected(workspace_error_to_ipc(std::move(recipe).error()));
  return std::move(*recipe);
}

Res<std::vector<workspace::BatchItem>> get_batch_items(workspace::Workspace& ws, std::string batch_id) {
  if (auto ctx = batch_context(ws, batch_id); !ctx) return refusal(ctx.error());
  auto items = workspace::list_batch_items(ws, batch_id);
  if (!items) return core::unexpected(workspace_error_to_ipc(std::move(items).error()));
  return std::move(*items);
}

Res<std::vector<workspace::BatchSummary>> list_batches(workspace::Workspace& ws) {
  auto key = brand_key(ws);
  if (!key) return refusal(key.error());
  // With no batch id to check, the scope key alone limits the listing to the brand.
  auto batches = workspace::list_batches(ws, *key);
  if (!batches) return core::unexpected(workspace_error_to_ipc(std::move(batches).error()));
  return std::move(*batches);
}

// Takes the app instead of a workspace reference because the run goes on after the command has
// answered; the shared pointers handed to start_batch_run let it hold the workspace and the jobs
// for that time.
Res<std::string> execute_batch(AppHandle& app, std::string batch_id) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto jobs = app.state().try_get_shared<BatchJobs>();
  // Either state may be missing from the app. Both pointers are tested before the workspace is
  // dereferenced for the context.
  if (!ws || !jobs) return refusal(Ipc());
  auto ctx = current_cloud_context(*ws);
  if (!ctx) return refusal(ctx.error());
  // Only a failure to start is reported through this result; the answered id says that the run
  // began, not that it succeeded.
  if (auto started = start_batch_run(app, ws, jobs, *ctx, batch_id); !started) return refusal(started.error());
  return batch_id;
}

// The scope check keeps one brand from cancelling another's batch. Success means that the request
// reached the jobs, not that a run was going or has already stopped.
Res<void> cancel_batch(workspace::Workspace& ws, BatchJobs& jobs, std::string batch_id) {
  if (auto ctx = batch_context(ws, batch_id); !ctx) return refusal(ctx.error());
  jobs.cancel(batch_id);
  return {};
}

Res<QueueBatchReply> queue_batch(workspace::Workspace& ws, BatchJobs& jobs, std::string batch_id,
                                 std::vector<std::string> account_ids) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  // Only the context is settled here; the batch id goes on unchecked by this command, and
  // queue_batch_items gives the whole answer, refusals included.
  return queue_batch_items(ws, jobs, *ctx, batch_id, account_ids);
}

// Bindings stand in the order of the handler's parameters: import_batch takes the workspace, then
// "name", "table" and "imageColumn". A new parameter needs its binding at the same position.
void register_batch_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto jobs = state<BatchJobs>("jobs");
  t.task("create_batch", &create_batch, ws, arg<CreateBatchRequest>("request"));
  t.task("import_batch", &import_batch, ws, arg<std::string>("name"), arg<ImportTable>("table"),
         arg<std::optional<std::string>>("imageColumn"));
  t.task("set_batch_recipe", &set_batch_recipe, ws, arg<std::string>("batchId"), arg<workspace::BatchRecipe>("recipe"),
         arg<std::uint64_t>("expectedCounter"));
  t.task("get_batch_recipe", &get_batch_recipe, ws, arg<std::string>("batchId"));
  t.task("get_batch_items", &get_batch_items, ws, arg<std::string>("batchId"));
  t.task("list_batches", &list_batches, ws);
  t.task("execute_batch", &execute_batch, app("app"), arg<std::string>("batchId"));
  t.task("cancel_batch", &cancel_batch, ws, jobs, arg<std::string>("batchId"));
  t.task("queue_batch", &queue_batch, ws, jobs, arg<std::string>("batchId"), arg<std::vector<std::string>>("accountIds"));
}

}  // namespace studio
