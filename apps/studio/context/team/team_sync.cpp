/*
 * Brings the local items of three document kinds into step with the brand's shared documents, one
 * kind after another. team_sync_run builds a TeamKind of callbacks for each and hands it to a
 * KindSync, whose run() loads the ledger and the local items, then pulls, pushes and withdraws.
 * These steps share ledger_ and local_ and update them as they go, so each sees what the one
 * before did. Only the pull's counts reach the notice. start_team_sync runs all this on the
 * background pool.
 */
#include "context/team/team_sync.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "context/common/access.hpp"
#include "context/brand/brand_book_sync.hpp"
#include "context/common/cloud_context.hpp"
#include "context/signin/onboarding.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/document_calls.hpp"
#include "workspace/catalog.hpp"
#include "workspace/saved_recipes.hpp"
#include "workspace/settings.hpp"
#include "workspace/team_sync.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

constexpr std::string_view kTarget = "studio_lib::commands::team_sync";
using K = pelmora::ClientErrorKind;
using Bodies = std::map<std::string, nlohmann::json>;
using Ledger = std::map<std::string, workspace::TeamSyncEntry>;

// One document kind: its local items, how a pulled body is stored and how a deleted one is removed.
struct TeamKind {
  std::string_view name;
  // None means the listing failed and ends the kind's run; an empty list means there are no items,
  // and withdraw() then takes back what the ledger holds.
  std::function<std::optional<DocumentBodies>()> local;
  std::function<bool(const std::string& id, const nlohmann::json& body)> store;
  std::function<bool(const std::string& id)> remove;  // true when an item was deleted
};

std::string cursor_key(std::string_view kind, std::string_view scope) {
  return "team_sync_cursor:" + std::string(kind) + ":" + std::string(scope);
}

// One kind of one run: the ledger and local maps, the counts, and the steps of the sync.
class KindSync {
 public:
  KindSync(const workspace::Workspace& ws, const pelmora::CloudClient& c, std::string_view scope, const TeamKind& kind)
      : ws_(ws), c_(c), scope_(scope), kind_(kind) {}

  // The failure's text: the client error's, or the local store's.
  core::Result<TeamSyncCounts, std::string> run() {
    if (auto rows = workspace::list_team_sync(ws_, scope_, kind_.name))
      for (auto& row : *rows) ledger_.emplace(row.local_id, std::move(row));
    auto local = kind_.local();
    if (!local) return core::unexpected(std::string("the local items cannot be listed"));
    for (auto& [id, body] : *local) local_.emplace(std::move(id), std::move(body));
    auto failed = [](K kind) { return core::unexpected(std::string(pelmora::kind_text(kind))); };
    // The pull comes first so that the push names the revisions just learned; the withdrawal comes
    // last, when local_ also holds the pulled items and they cannot be taken for gone.
    if (auto pulled = pull(); !pulled) return failed(pulled.error());
    if (auto pushed = push(); !pushed) return failed(pushed.error());
    if (auto withdrawn = withdraw(); !withdrawn) return failed(withdrawn.error());
    return counts_;
  }

 private:
  core::Result<void, K> pull() {
    const std::string key = cursor_key(kind_.name, scope_);
    const double stored = workspace::get_setting<double>(ws_, key).value_or(std::nullopt).value_or(0);
    double since = stored;
    for (;;) {
      auto page = PELMORA_TRY(pelmora::fetch_documents_page(c_, kind_.name, since));
      for (const pelmora::SharedDocument& doc : page.items) apply(doc);
      // A page that is not full is the last one. The second test ends the loop when the cursor
      // does not advance, which would otherwise fetch the same page for ever.
      if (page.items.size() < pelmora::kMaxDocumentsPage || !(page.next > since)) {
        // A pass with nothing new leaves the cursor, and the disk, alone.
        if (page.next != stored) (void)workspace::set_setting(ws_, key, page.next);
        return {};
      }
      // Only the variable moves here; the setting is written after the last page. A failure midway
      // makes the next run fetch these pages again, and apply() skips the revisions already in the
      // ledger.
      since = page.next;
    }
  }

  void apply(const pelmora::SharedDocument& doc) {
    const auto row = ledger_.find(doc.id);
    // Also skips this PC's own pushes when they come back: a push that was given revision 7 left 7
    // in the ledger, so revision 7 is passed over and 8 is applied.
    if (row != ledger_.end() && row->second.revision >= doc.revision) return;
    const auto local = local_.find(doc.id);
    // Must be worked out before the steps below change local_ and the ledger. A local item without
    // a ledger row counts as a waiting change, whatever its body.
    const bool waiting_change =
        local != local_.end() && (row == ledger_.end() || document_body_hash(&local->second) != row->second.hash);
    if (doc.deleted) {
      // When remove refuses, the item stays in local_ while its ledger row goes, so this run's
      // push sends it with revision 0.
      if (local != local_.end() && kind_.remove(doc.id)) {
        local_.erase(local);
        ++counts_.removed;
      }
      (void)workspace::delete_team_sync(ws_, scope_, kind_.name, doc.id);
      ledger_.erase(doc.id);
      return;
    }
    const nlohmann::json body = doc.body.value_or(nlohmann::json::object());
    if (!kind_.store(doc.id, body)) return;
    ++(waiting_change ? counts_.replaced : counts_.taken);
    const std::string hash = document_body_hash(&body);
    // Both maps take the pulled body, so push() finds equal hashes and does not send it back.
    local_[doc.id] = body;
    (void)workspace::upsert_team_sync(ws_, scope_, kind_.name, doc.id, doc.revision, hash);
    ledger_[doc.id] = workspace::TeamSyncEntry{doc.id, doc.revision, hash};
  }

  core::Result<void, K> push() {
    for (const auto& [id, body] : local_) {  // ids in byte order
      const std::string hash = document_body_hash(&body);
      const auto row = ledger_.find(id);
      if (row != ledger_.end() && row->second.hash == hash) continue;
      // Revision 0 is sent for an item without a ledger row; otherwise the push names the revision
      // this PC last synced.
      auto revision = pelmora::push_document(c_, kind_.name, id, row == ledger_.end() ? 0 : row->second.revision, body);
      if (!revision) {
        // This error skips one item only: its ledger row stays as it was, so the hashes still
        // differ and a later run tries again unless a pull replaces the body first. Any other
        // error ends the kind's sync.
        if (revision.error() == K::ConnectionGone) continue;
        return core::unexpected(revision.error());
      }
      (void)workspace::upsert_team_sync(ws_, scope_, kind_.name, id, *revision, hash);
      ledger_[id] = workspace::TeamSyncEntry{id, *revision, hash};
    }
    return {};
  }

  core::Result<void, K> withdraw() {
    std::vector<std::string> gone;
    for (const auto& [id, row] : ledger_)
      if (row.revision != 0 && !local_.contains(id)) gone.push_back(id);
    for (const std::string& id : gone) {
      auto deleted = pelmora::delete_document(c_, kind_.name, id, ledger_[id].revision);
      // ConnectionGone and NotFound fall through and drop the ledger row as a success does, so the
      // id is not withdrawn again on the next run.
      if (!deleted && deleted.error() != K::ConnectionGone && deleted.error() != K::NotFound)
        return core::unexpected(deleted.error());
      (void)workspace::delete_team_sync(ws_, scope_, kind_.name, id);
      ledger_.erase(id);
    }
    return {};
  }

  const workspace::Workspace& ws_;
  const pelmora::CloudClient& c_;
  std::string scope_;
  const TeamKind& kind_;
  Ledger ledger_;
  Bodies local_;
  TeamSyncCounts counts_;
};

std::string count_text(std::uint32_t n) { return core::to_persian_digits(std::to_string(n)); }

}  // namespace

// Equal content gives an equal hash whatever the member order was: {"b":1,"a":2} and {"a":2,"b":1}
// are both hashed as {"a":2,"b":1}. push() relies on this to tell a changed body from a reordered
// one.
std::string document_body_hash(const nlohmann::json* body) {
  // The value tree keeps object members in key order, and its writer writes them so.
  return core::sha256_hex(body == nullptr ? std::string("{}") : pjson::value_to_text(*body));
}

std::optional<DocumentBodies> recipe_bodies(const workspace::Workspace& ws, std::string_view scope) {
  auto recipes = workspace::list_saved_recipes(ws, scope);
  if (!recipes) return std::nullopt;
  DocumentBodies out;
  for (const workspace::SavedRecipe& recipe : *recipes) {
    auto body = pjson::parse_value(recipe.body);
    if (body && body->is_object()) out.emplace_back(recipe.id, std::move(*body));
  }
  return out;
}

bool store_recipe_body(const workspace::Workspace& ws, std::string_view scope, std::string_view id,
                       const nlohmann::json& body) {
  return workspace::save_recipe(ws, scope, id, pjson::value_to_text(body)).value_or(false);
}

std::optional<DocumentBodies> product_team_snapshot(const workspace::Workspace& ws, std::string_view scope) {
  auto products = workspace::shared_products(ws, scope);
  if (!products) return std::nullopt;
  DocumentBodies out;
  out.reserve(products->size());
  for (const auto& [id, shared] : *products)
    if (workspace::shared_product_is_valid(shared)) out.emplace_back(id, pjson::to_value(shared));
  return out;
}

bool apply_team_product(const workspace::Workspace& ws, std::string_view scope, std::string_view id,
                        const nlohmann::json* body) {
  auto product = pjson::from_value<workspace::SharedProduct>(body == nullptr ? nlohmann::json::object() : *body);
  if (!product) return false;
  return workspace::upsert_shared_product(ws, scope, id, *product).value_or(false);
}

std::optional<std::string> team_sync_notice(const TeamSyncCounts& counts) {
  std::vector<std::string> parts;
  if (counts.taken != 0) parts.push_back(count_text(counts.taken) + " مورد از کار همکاران گرفته شد");
  if (counts.replaced != 0) parts.push_back(count_text(counts.replaced) + " تغییر شما با تغییر همکار جایگزین شد");
  if (counts.removed != 0) parts.push_back(count_text(counts.removed) + " مورد را همکاران برداشتند");
  if (parts.empty()) return std::nullopt;
  std::string text = "کاتالوگ و دستور‌های تیم: ";
  // With taken 2, replaced 0 and removed 1 there are two parts, and the separator goes only before
  // the second.
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "، ") + parts[i];
  return text + ".";
}

std::optional<std::string> team_sync_run(const workspace::Workspace& ws, const Secrets& secrets) {
  auto scope_key = current_brand_scope(ws);
  if (!scope_key) return std::nullopt;
  auto client = cloud_call(ws, secrets);
  if (!client) return std::nullopt;
  const std::string scope = *scope_key;
  // The callbacks hold ws and scope by reference, which is enough because they run only inside
  // this function.
  const TeamKind kinds[] = {
      {"product", [&] { return product_team_snapshot(ws, scope); },
       [&](const std::string& id, const nlohmann::json& body) { return apply_team_product(ws, scope, id, &body); },
       [&](const std::string& id) {
         // A product with photos stays: its pictures are this PC's own.
         if (workspace::product_has_photos(ws, id).value_or(true)) return false;
         // Reached only when the store answered that there are no photos; a failed lookup reads as
         // true above and keeps the product.
         return workspace::delete_product(ws, scope, id).value_or(false);
       }},
      {"recipe", [&] { return recipe_bodies(ws, scope); },
       [&](const std::string& id, const nlohmann::json& body) { return store_recipe_body(ws, scope, id, body); },
       [&](const std::string& id) { return workspace::delete_saved_recipe(ws, scope, id).value_or(false); }},
      // The brand's and the signed-in person's onboarding answers; a withdrawn profile changes nothing here.
      {"profile", [&] { return std::optional<DocumentBodies>(onboarding_team_record(ws)); },
       [&](const std::string& id, const nlohmann::json& body) { return apply_team_onboarding_record(ws, id, body); },
       [](const std::string&) { return false; }},
  };
  TeamSyncCounts total;
  for (const TeamKind& kind : kinds) {
    auto counts = KindSync(ws, *client, scope, kind).run();
    if (!counts) {
      core::log::debug(kTarget, "team documents ({}) not synced: {}", kind.name, counts.error());
      continue;
    }
    total.taken += counts->taken;
    total.replaced += counts->replaced;
    total.removed += counts->removed;
  }
  return team_sync_notice(total);
}

void team_sync_task(AppHandle& app) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!ws || !secrets) return;
  if (auto notice = team_sync_run(*ws, *secrets)) emit_event(app, events::pelmora_notice, {*notice});
}

void start_team_sync(AppHandle& app) {
  auto syncs = app.state().try_get_shared<BackgroundSyncs>();
  if (!syncs) {
    core::log::warn(kTarget, "team sync not started: no background pool");
    return;
  }
  // The task holds app by reference and may run after this call has returned, so app must outlive
  // the pool's work.
  syncs->start([&app] { team_sync_task(app); });
}

}  // namespace studio
