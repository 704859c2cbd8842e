// The steps on the brand's catalogue, its work library, the ad scenarios and the occasions
// calendar. The writing ones pass the checks the page's own commands make before anything is
// stored, and answer the product as stored afterwards.
#include "context/assistant/step_groups.hpp"
#include "context/catalog/catalog_rules.hpp"
#include "context/catalog/catalog_store.hpp"
#include "context/catalog/ad_scenarios.hpp"
#include "context/production/brand_occasions.hpp"
#include "context/library/work_library.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/catalog.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using agent::call_index;

constexpr std::uint32_t kDefaultHorizonDays = 60;

// Folds the three outcomes of the read into two: a storage error is translated, an empty optional
// becomes CatalogNotFound, and otherwise the product is moved out of the local result. Callers
// therefore get either a real product or an error, with no empty case left to check.
core::Result<workspace::Product, CommandError> stored_product(StepFrame& f, std::string_view id) {
  auto product = workspace::get_product(f.ctx.ws, f.scope.scope_key, id);
  if (!product) return core::unexpected(workspace_error_to_ipc(std::move(product).error()));
  if (!*product) return refusal(CommandError::CatalogNotFound);
  return std::move(**product);
}

// Takes the whole result, not a product, so that the writing steps can pass their last call
// straight in. An error inside it becomes the error of the step.
StepOutcome product_changed(core::Result<workspace::Product, CommandError> product) {
  return make_result<ResultKind::ProductChanged>(ProductResult{PELMORA_TRY(std::move(product))});
}

StepOutcome catalog_folders_step(StepFrame& f) {
  auto* routing = f.ctx.host.routing();
  // The host may have no routing, and the pointer is dereferenced just below, so this check has to
  // come first.
  if (!routing) return refusal(CommandError::AssistantToolUnavailable);
  auto folders = PELMORA_TRY(catalog_folders(f.ctx.ws, f.ctx.secrets, *routing));
  return make_result<ResultKind::Folders>(ItemsResult{pjson::to_value(folders)});
}

// The given members over the stored product: a member left out keeps its value, colours are
// replaced as a whole list, photos (as the product holds them when the change is written) and the
// rest stay.
StepOutcome catalog_update(StepFrame& f, const agent::CatalogUpdateArgs& a) {
  auto product = PELMORA_TRY(stored_product(f, a.product_id));
  // The braces fill ProductInput by position, so this order must follow the order of its members.
  // The stored photos go in twice, once among the editable members and once as the last one.
  workspace::ProductInput edit{product.name,   product.category, product.colors, product.details,
                               product.folder, product.photos,   product.note,   product.photos};
  // Presence decides here, not content: a given but empty text still replaces the stored one. For
  // a product "Mug" in red and blue, a call with just the colours [green] leaves the name "Mug"
  // and makes the colours [green].
  if (a.name) edit.name = *a.name;
  if (a.category) edit.category = *a.category;
  if (a.colors) edit.colors = *a.colors;
  if (a.details) edit.details = *a.details;
  // The check sees the merged product, so a stored member that the call did not touch can fail it
  // too. What is written below is the checked value, not edit.
  auto checked = PELMORA_TRY(check_product_input(edit));
  auto updated = workspace::update_product(f.ctx.ws, f.scope.scope_key, a.product_id, checked);
  if (!updated) return core::unexpected(workspace_error_to_ipc(std::move(updated).error()));
  // The product was there at the first read but may be gone by the time of the write, so its
  // absence is handled again.
  if (!*updated) return refusal(CommandError::CatalogNotFound);
  // Reads the product once more, so that the answer shows what the store now holds and not what
  // was sent to it.
  return product_changed(stored_product(f, a.product_id));
}

// The price note is never the assistant's to change; an absent member keeps its value.
StepOutcome catalog_price(StepFrame& f, const agent::CatalogPriceArgs& a) {
  // The product itself is not used. The read is there to end the step with CatalogNotFound before
  // any sales fact is applied.
  PELMORA_TRY(stored_product(f, a.product_id));
  // The third place is the price note, passed as nullopt whatever the call contains. The other
  // three go on as they came, absent ones included.
  const workspace::SalesFacts sale{a.price, a.old_price, std::nullopt, a.in_stock};
  return product_changed(apply_catalog_sales(f.ctx.ws, f.scope.scope_key, a.product_id, sale));
}

StepOutcome library_list(StepFrame& f, const agent::LibraryListArgs& a) {
  // This is the studio's own LibraryListArgs, not the agent type of the same name. The members are
  // copied one by one, so a member added to the agent type has no effect until it is copied here
  // as well.
  LibraryListArgs args;
  args.shoot = a.shoot;
  args.states = a.states;
  args.product = a.product;
  args.campaign = a.campaign;
  // An absent minimum becomes 0, while the other filters are handed over as given.
  args.min_priority = a.min_priority.value_or(0);
  args.tag = a.tag;
  args.text = a.text;
  args.limit = a.limit;
  auto read = PELMORA_TRY(assistant_library_list(f.ctx.ws, args));
  return make_result<ResultKind::Library>(LibraryResult{std::move(read)});
}

StepOutcome library_mark(StepFrame& f, const agent::LibraryMarkArgs& a) {
  LibraryMarkArgs args;
  args.files = a.files;
  args.shoot = a.shoot;
  args.state = a.state;
  args.product = a.product;
  args.campaign = a.campaign;
  // Unlike the minimum priority of the list, this gets no default, so the marking code sees the
  // member just as the call gave it.
  args.priority = a.priority;
  args.add_tag = a.add_tag;
  args.remove_tag = a.remove_tag;
  auto marked = PELMORA_TRY(assistant_library_mark(f.ctx.ws, args));
  return make_result<ResultKind::LibraryMarked>(LibraryMarkedResult{marked});
}

StepOutcome occasions(StepFrame& f, const agent::ScenarioArgs& a) {
  // The default stands in for an absent horizon alone; a given 0 is passed on as 0.
  auto view = PELMORA_TRY(upcoming_occasions(f.ctx.ws, a.horizon_days.value_or(kDefaultHorizonDays)));
  return make_result<ResultKind::Occasions>(ViewResult{pjson::to_value(view)});
}

}  // namespace

std::optional<StepOutcome> catalog_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("catalog.folders"):
      return catalog_folders_step(f);
    case call_index("catalog.update"):
      return catalog_update(f, get<call_index("catalog.update")>(call));
    case call_index("catalog.update_price"):
      return catalog_price(f, get<call_index("catalog.update_price")>(call));
    case call_index("catalog.merge"): {
      const auto& a = get<call_index("catalog.merge")>(call);
      // The product to merge into comes first and the source second. The merge returns the product
      // result itself, so no extra read is needed before the answer.
      return product_changed(merge_products(f.ctx.ws, f.scope.scope_key, a.into, a.from));
    }
    case call_index("library.list"):
      return library_list(f, get<call_index("library.list")>(call));
    case call_index("library.mark"):
      return library_mark(f, get<call_index("library.mark")>(call));
    case call_index("scenario.list"):
      // The scenarios depend on neither the workspace nor the brand, so this step takes nothing
      // from the frame and has no error path.
      return make_result<ResultKind::Scenarios>(ItemsResult{pjson::to_value(list_ad_scenarios())});
    case call_index("occasion.upcoming"):
      return occasions(f, get<call_index("occasion.upcoming")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
