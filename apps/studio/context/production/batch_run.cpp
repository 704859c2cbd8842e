/*
 * Checks and stores a batch's recipe, renders its items, and turns the finished ones into queued
 * posts. Storing and running both pass through check_batch_recipe, so a recipe that stopped
 * fitting its project or items after it was saved is refused before a run renders anything.
 * start_batch_run registers the batch in BatchJobs, marks it running and hands run_batch_task to
 * the blocking pool, which saves each item's outcome as it goes. queue_batch_items registers under
 * the same batch id for its own loop, and each path that registers must also clear the entry.
 */
#include "context/production/batch_run.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "brand/formats.hpp"
#include "context/common/cloud_context.hpp"
#include "context/posts/post_queue.hpp"
#include "context/production/batch_table.hpp"
#include "context/templates/template_context.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/selected_brand.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// A Fill slot matches neither way: with `image` true only kinds other than Type and Fill count,
// otherwise only Type.
bool has_slot(const tmpl::Manifest& manifest, std::string_view id, bool image) {
  return std::any_of(manifest.slots.begin(), manifest.slots.end(), [&](const tmpl::Slot& s) {
    const bool is_text = s.kind == tmpl::SlotKind::Type;
    const bool is_image = s.kind != tmpl::SlotKind::Type && s.kind != tmpl::SlotKind::Fill;
    return s.id == id && (image ? is_image : is_text);
  });
}

// Every template of the recipe keeps the length limit and names only known placeholders.
bool recipe_texts_fit(const workspace::BatchRecipe& recipe, const std::vector<workspace::BatchItem>& items) {
  // "name" is seeded by hand because fill_batch_template takes it from the item's name, not from
  // its cells.
  std::set<std::string, std::less<>> known{"name"};
  // The columns of all items are pooled, so a placeholder passes once a single item has that
  // column; an item lacking it gets nothing in its place.
  for (const auto& item : items)
    for (const auto& [column, cell] : item.cells) known.insert(column);
  // The limit applies to the template before filling, and names match exactly: with a column
  // "price", "{ price }" passes and "{Price}" does not.
  const auto fits = [&](std::string_view text) {
    if (core::scalar_count(text) > kMaxBatchTemplateChars) return false;
    for (const auto& name : batch_placeholders(text))
      if (!known.contains(name)) return false;
    return true;
  };
  if (!fits(recipe.caption_template) || !fits(recipe.title_template)) return false;
  return std::all_of(recipe.slot_texts.begin(), recipe.slot_texts.end(),
                     [&](const auto& entry) { return fits(entry.second); });
}

// An item's failure as the batch reports it: a filled text that does not fit its slot is named so.
CommandError item_error(CommandError e) {
  return e == CommandError(Ipc::TemplateRecipeInvalid) ? CommandError(Ipc::BatchTextTooLong) : e;
}

// The first step that fails ends this item only: run_batch_items records the error code as the
// item's outcome and goes on with the next one.
Res<workspace::BatchItemDone> make_batch_item(const ProjectContext& pctx, const lumara::EngineSettings& engine,
                                              const workspace::BatchRecipe& recipe, const tmpl::Recipe& saved,
                                              const workspace::BatchItem& item) {
  // Each item starts from its own copy of the project's saved recipe, so no photo or text carries
  // over to the next item. Slots the batch does not set, and the image slot of an item without a
  // photo, keep what the project has.
  tmpl::Recipe working = saved;
  if (item.image_path) {
    if (recipe.image_folder.empty()) return refusal(Ipc::BatchImageInvalid);
    auto rel = batch_photo_rel_path(recipe.image_folder, *item.image_path);
    if (!rel) return refusal(Ipc::BatchImageInvalid);
    auto name = import_project_photo(pctx, recipe.project_id, recipe.image_folder, *rel);
    if (!name) return refusal(name.error());
    // The whole entry is replaced, so the second value saved with the project's former image is
    // not applied to this photo.
    working.images[recipe.image_slot] = tmpl::SlotImage{std::move(*name), std::nullopt};
    // A slot the project keeps hidden would otherwise still be listed as hidden although it now
    // holds the item's photo.
    working.hidden.erase(recipe.image_slot);
  }
  // The project's own text gives way even when the filled one is shorter or empty: "From {price}"
  // becomes "From 10" with the cell "10", and just "From" with an empty cell.
  for (const auto& [slot, text] : recipe.slot_texts) working.texts[slot] = fill_batch_template(text, item);

  // The project is opened again for each item, so one that can no longer be loaded in the middle
  // of a run fails the items still to come. `saved` is not refreshed: it was read once when the
  // run began.
  auto opened = load_template_project(pctx, recipe.project_id);
  if (!opened) return refusal(item_error(opened.error()));
  auto installed = brand_cache_head(pctx.scope, pctx.ws, opened->row.template_id);
  if (!installed) return refusal(item_error(installed.error()));
  if (!*installed) return refusal(Ipc::TemplateUnavailable);
  // This has to follow the filling, since the final texts depend on the item's cells;
  // check_batch_recipe sees only the templates.
  if (auto valid = tmpl::validate_recipe(opened->project.manifest, working); !valid)
    return refusal(item_error(project_error_to_ipc(std::move(valid.error()))));
  auto exported = render_project_export(engine, *opened, working, recipe.network, recipe.format);
  if (!exported) return refusal(item_error(exported.error()));
  auto stamped = stamp_project_export(pctx, std::move(*exported));
  if (!stamped) return refusal(item_error(stamped.error()));
  // The path is that of the stamped output, not of the plain export; queue_batch_items later looks
  // the picture up by the stored result path.
  return workspace::BatchItemDone{stamped->output.path.string(), fill_batch_template(recipe.caption_template, item),
                                  fill_batch_template(recipe.title_template, item)};
}

}  // namespace

Res<std::string> check_batch_scope(const workspace::Workspace& ws, const CloudContext& ctx, std::string_view batch_id) {
  // The key is built from origin, tenant and brand together, so a brand id alone does not make a
  // batch one's own.
  auto key = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!key) return refusal(Ipc::BrandUnavailable);
  auto stored = workspace::batch_scope(ws, batch_id);
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  if (!*stored || **stored != *key) return refusal(Ipc::BatchNotFound);
  return std::move(*key);
}

// The project is opened first because the format and slot checks below need its manifest. The
// opened project is returned so that the run can take the saved recipe from it without loading it
// again.
Res<OpenedProject> check_batch_recipe(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                      const workspace::BatchRecipe& recipe,
                                      const std::vector<workspace::BatchItem>& items) {
  const ProjectContext pctx{ws, scope};
  auto opened = load_template_project(pctx, recipe.project_id);
  if (!opened) return refusal(opened.error());
  auto installed = brand_cache_head(scope, ws, opened->row.template_id);
  if (!installed) return refusal(installed.error());
  if (!*installed) return refusal(Ipc::TemplateUnavailable);
  const tmpl::Manifest& manifest = opened->project.manifest;

  // These two formats are the only ones a batch takes, whatever else the manifest's export options
  // list.
  if (recipe.format != "post" && recipe.format != "story") return refusal(Ipc::BatchRecipeInvalid);
  const auto formats = export_format_options(manifest);
  // Network and format must match within one option; a network from one entry and a format from
  // another do not add up to a valid choice.
  if (std::none_of(formats.begin(), formats.end(),
                   [&](const auto& f) { return f.network == recipe.network && f.format == recipe.format; }))
    return refusal(Ipc::BatchRecipeInvalid);
  // One item with a photo is enough to require both the slot and the folder. Without photos both
  // may be empty, but a value that is given still has to pass the checks below.
  const bool photos = std::any_of(items.begin(), items.end(), [](const auto& i) { return i.image_path.has_value(); });
  if (photos && (recipe.image_slot.empty() || recipe.image_folder.empty())) return refusal(Ipc::BatchRecipeInvalid);
  if (!recipe.image_slot.empty() && !has_slot(manifest, recipe.image_slot, true)) return refusal(Ipc::BatchRecipeInvalid);
  if (!recipe.image_folder.empty()) {
    // Since a run repeats this check, a folder whose grant was withdrawn after the recipe was
    // stored stops the run before its first item.
    auto allowed = workspace::is_folder_allowed(ws, recipe.image_folder);
    if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
    if (!*allowed) return refusal(Ipc::FolderNotGranted);
  }
  for (const auto& [slot, text] : recipe.slot_texts)
    if (!has_slot(manifest, slot, false)) return refusal(Ipc::BatchRecipeInvalid);
  if (!recipe_texts_fit(recipe, items)) return refusal(Ipc::BatchRecipeInvalid);
  return std::move(*opened);
}

Res<workspace::BatchRecipe> store_batch_recipe(const workspace::Workspace& ws, const CloudContext& ctx,
                                               const workspace::BatchRecipe& recipe, std::uint64_t expected_counter) {
  auto items = workspace::list_batch_items(ws, recipe.batch_id);
  if (!items) return core::unexpected(workspace_error_to_ipc(std::move(items).error()));
  auto scope = brand_cache_scope(ctx);
  if (!scope) return refusal(scope.error());
  if (auto checked = check_batch_recipe(ws, *scope, recipe, *items); !checked) return refusal(checked.error());
  // A false value means the stored counter has moved away from `expected_counter`, so nothing of
  // the caller's edit may be taken as saved; it has to start from the current recipe.
  auto saved = workspace::save_batch_recipe(ws, scope->scope_key, recipe, expected_counter);
  if (!saved) return core::unexpected(workspace_error_to_ipc(std::move(saved).error()));
  if (!*saved) return refusal(Ipc::BatchRecipeChanged);
  // The answer is read back rather than echoed from the request, so the caller continues from the
  // stored state.
  auto stored = workspace::read_batch_recipe(ws, recipe.batch_id);
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  if (!*stored) return refusal(Ipc::BatchRecipeInvalid);
  return std::move(**stored);
}

std::optional<std::string> batch_photo_rel_path(std::string_view image_folder, std::string_view image_path) {
  const fs::path path{std::string(image_path)};
  std::string rel;
  // The comparison goes by whole components and never touches the disk. With the folder
  // "/pics/a/", "/pics/a/b/1.jpg" gives "b/1.jpg", while "/pics/ab/1.jpg" gives none because "ab"
  // differs from "a".
  if (path.is_absolute()) {
    const fs::path folder{std::string(image_folder)};
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
      if (f->empty()) continue;  // a trailing "/" of the folder
      if (p == path.end() || *p != *f) return std::nullopt;
      ++p;
    }
    for (; p != path.end(); ++p) {
      if (p->empty()) continue;
      if (!rel.empty()) rel += '/';
      rel += p->string();
    }
  } else {
    rel = std::string(image_path);
  }
  // Both branches end in this check, so a ".." left in the remainder of an absolute path is judged
  // by the same rules as one in a relative path.
  auto safe = core::validate_relative_path(rel);
  if (!safe) return std::nullopt;
  return std::move(*safe);
}

// The pointers refer into `items`, which must outlive the result and must not be resized
// meanwhile. The status is not looked at, so an item that is done or failed but has no post is
// rendered again by the next run.
std::vector<const workspace::BatchItem*> unqueued_items(const std::vector<workspace::BatchItem>& items) {
  std::vector<const workspace::BatchItem*> out;
  for (const auto& item : items)
    if (!item.post_id) out.push_back(&item);
  return out;
}

void BatchProgressSink::emit(std::string_view state, std::optional<ipc::IpcError> error) const {
  // Without an app the sink still keeps its counts but sends nothing.
  if (app == nullptr) return;
  const BatchProgress progress{batch_id, std::string(state), done, failed, total, error};
  try {
    emit_event(*app, events::batch_progress, progress);
  } catch (...) {
    // A lost event never stops the run.
  }
}

Res<bool> run_batch_items(const workspace::Workspace& ws, const CloudContext& ctx, std::string_view batch_id,
                          const std::atomic<bool>& cancel, BatchProgressSink& sink) {
  auto recipe = workspace::read_batch_recipe(ws, batch_id);
  if (!recipe) return core::unexpected(workspace_error_to_ipc(std::move(recipe).error()));
  if (!*recipe) return refusal(Ipc::BatchRecipeInvalid);
  auto items = workspace::list_batch_items(ws, batch_id);
  if (!items) return core::unexpected(workspace_error_to_ipc(std::move(items).error()));
  auto scope = brand_cache_scope(ctx);
  if (!scope) return refusal(Ipc::BrandUnavailable);
  // A fault here refuses the whole run before any count is reset or any event is sent; faults of a
  // single item surface in make_batch_item instead.
  auto opened = check_batch_recipe(ws, *scope, **recipe, *items);
  if (!opened) return refusal(opened.error());
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());

  const std::vector<const workspace::BatchItem*> pending = unqueued_items(*items);
  sink.done = sink.failed = 0;
  sink.total = static_cast<std::uint32_t>(pending.size());
  sink.emit("running");

  const ProjectContext pctx{ws, *scope};
  for (const workspace::BatchItem* item : pending) {
    // The flag is read between items only, so the item in progress is finished and stored. A
    // cancel that arrives during the last item changes nothing, and the run ends as completed.
    if (cancel.load()) return true;
    // Two recipes meet here: `**recipe` is the batch's own, and `opened->state.recipe` is the
    // project's saved one that each item copies as its base.
    auto made = make_batch_item(pctx, *engine, **recipe, opened->state.recipe, *item);
    workspace::BatchItemOutcome outcome = made ? workspace::BatchItemOutcome(std::move(*made))
                                               : workspace::BatchItemFailed{std::string(ipc::ipc_error_code(made.error()))};
    // Unlike a failed render, an outcome that cannot be stored ends the whole run, and the item is
    // not counted.
    if (auto stored = workspace::set_batch_item_result(ws, item->id, outcome); !stored)
      return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
    // Moving the value out of `made` does not change whether it holds one, so it can still tell
    // success from failure. With 5 pending items, a cancel after two successes and one failure
    // leaves done 2, failed 1, total 5.
    ++(made ? sink.done : sink.failed);
    sink.emit("running");
  }
  return false;
}

void run_batch_task(AppHandle& app, const workspace::Workspace& ws, BatchJobs& jobs, const CloudContext& ctx,
                    const std::string& batch_id, const CancelToken& cancel) {
  BatchProgressSink sink{&app, batch_id};
  // A run stopped by an exception ends "failed" with "app.unknown", as any other failure of the run.
  Res<bool> result = run_job_body("studio_lib::commands::batch",
                                  [&] { return run_batch_items(ws, ctx, batch_id, *cancel, sink); });
  // "failed" stands unless the run returns a value: true gives "canceled", false gives "done", and
  // neither carries an error code.
  std::string state = "failed";
  std::optional<ipc::IpcError> error;
  if (result) {
    state = *result ? "canceled" : "done";
  } else {
    error = result.error();
  }
  std::optional<std::string_view> code;
  if (error) code = ipc::ipc_error_code(*error);
  (void)workspace::finish_batch(ws, batch_id, state, code);
  // The status is written and the entry released before the last event goes out, so a page that
  // reacts to that event by starting the batch again does not meet this run's own entry.
  jobs.clear(batch_id);
  sink.emit(state, error);
}

Res<void> start_batch_run(AppHandle& app, std::shared_ptr<workspace::Workspace> ws, std::shared_ptr<BatchJobs> jobs,
                          const CloudContext& ctx, const std::string& batch_id) {
  if (!ws || !jobs) return refusal(Ipc());
  if (auto scoped = check_batch_scope(*ws, ctx, batch_id); !scoped) return refusal(scoped.error());
  // Registration comes before the batch is marked running. If marking fails or is refused, the
  // entry has to be cleared here, because no task will exist to do it.
  auto token = jobs->start(batch_id);
  if (!token) return refusal(token.error());
  auto started = workspace::start_batch_run(*ws, batch_id);
  if (!started || !*started) {
    jobs->clear(batch_id);
    if (!started) return core::unexpected(workspace_error_to_ipc(std::move(started).error()));
    return refusal(Ipc::BatchBusy);
  }
  // The task outlives this call, so it holds shared ownership of the workspace and the jobs and
  // its own copies of the context and id. `app` is captured by reference and must live until the
  // task ends. From here on run_batch_task clears the entry.
  core::Runtime::global().spawn_blocking([&app, ws, jobs, ctx, batch_id, cancel = *token]() {
    run_batch_task(app, *ws, *jobs, ctx, batch_id, cancel);
  });
  return {};
}

workspace::NewPost build_batch_post(const CloudContext& ctx, const workspace::BatchRecipe& recipe,
                         const workspace::BatchItem& item, const ProjectOutput& picture,
                         const std::vector<std::string>& account_ids) {
  // The table is built on the first call and shared by later ones; C++ makes that initialisation
  // thread-safe.
  static const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* format = brand::find_platform_format(table, recipe.network, recipe.format);
  workspace::NewPost post;
  post.tenant_id = ctx.tenant_id;
  post.brand_id = ctx.brand_id;
  post.network = recipe.network;
  post.format = recipe.format;
  post.project_id = picture.project_id;
  post.account_ids = account_ids;
  post.image_path = picture.output.path.string();
  post.image_sha256 = picture.output.sha256;
  post.width = picture.output.width;
  post.height = picture.output.height;
  // A network and format pair missing from the table gives a null pointer and so no caption,
  // whereas the title is set regardless of the format.
  if (format != nullptr && brand::format_allows_caption(*format) && item.result_caption)
    post.caption = *item.result_caption;
  if (item.result_title) post.title = *item.result_title;
  return post;
}

Res<workspace::QueuedPost> queue_batch_post(const workspace::Workspace& ws, workspace::NewPost post,
                                            const BatchPostStore& store) {
  return queue_post(ws, std::move(post), {}, store);
}

Res<QueueBatchReply> queue_batch_items(const workspace::Workspace& ws, BatchJobs& jobs, const CloudContext& ctx,
                                       const std::string& batch_id, const std::vector<std::string>& account_ids,
                                       const BatchPostQueue& queue) {
  if (auto scoped = check_batch_scope(ws, ctx, batch_id); !scoped) return refusal(scoped.error());
  if (!queue) return refusal(Ipc());
  auto token = jobs.start(batch_id);
  if (!token) return refusal(token.error());
  // Clears the entry on each return below and on an exception. It is created only after start
  // succeeded, so a refused start does not clear an entry that belongs to someone else.
  struct Forget {
    BatchJobs& jobs;
    const std::string& id;
    ~Forget() { jobs.clear(id); }
  } forget{jobs, batch_id};

  // Only the recipe's network and format reach the posts; captions and titles come from the
  // results stored with the items.
  auto recipe = workspace::read_batch_recipe(ws, batch_id);
  if (!recipe) return core::unexpected(workspace_error_to_ipc(std::move(recipe).error()));
  if (!*recipe) return refusal(Ipc::BatchRecipeInvalid);
  auto scope = brand_cache_scope(ctx);
  if (!scope) return refusal(Ipc::BrandUnavailable);
  auto items = workspace::list_batch_items(ws, batch_id);
  if (!items) return core::unexpected(workspace_error_to_ipc(std::move(items).error()));

  QueueBatchReply reply;
  for (const auto& item : *items) {
    if ((*token)->load()) break;
    // Items skipped here appear neither in `queued` nor in `failed`.
    if (item.status != "done" || !item.result_path || item.post_id) continue;
    auto picture = locate_project_output(ws, *item.result_path, *scope);
    if (!picture) {
      reply.failed.push_back({item.id, picture.error()});
      continue;
    }
    // The post and the item's post id go in together, so a queued item is never queued twice.
    bool taken = false;
    // The closure refers to locals of this iteration, so `queue` may call it only before returning
    // and must not keep it.
    const BatchPostStore store = [&](const workspace::NewPost& post, const std::vector<workspace::ExtraImage>& extra)
        -> workspace::WsResult<workspace::QueuedPost> {
      auto stored = workspace::queue_batch_item_post(ws, item.id, post, extra);
      if (!stored) return workspace::fail(std::move(stored).error());
      // An empty result means the item already has a post. The store can only report that as an
      // error, so `taken` marks it and the item is left out of both counts. If one of three
      // finished items is queued, one is taken and one has no picture, the reply holds queued 1
      // and one failure.
      if (!*stored) {
        taken = true;
        return workspace::fail(workspace::WorkspaceError::data("the item has a post already"));
      }
      return std::move(**stored);
    };
    auto queued = queue(ws, build_batch_post(ctx, **recipe, item, *picture, account_ids), store);
    if (queued) {
      ++reply.queued;
    } else if (!taken) {
      reply.failed.push_back({item.id, queued.error()});
    }
  }
  return reply;
}

}  // namespace studio
