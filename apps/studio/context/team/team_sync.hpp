#pragma once
// The team sync: the selected brand's catalogue products, saved recipes and onboarding profiles kept
// in step with the brand's colleagues through the service's shared documents. One run pulls what
// colleagues changed since the kind's cursor, pushes what changed on this PC (a body whose hash
// differs from the ledger's), and withdraws the documents whose local item has gone. The ledger
// (`team_sync`) holds the revision and body hash of each item at its last sync; the cursors live in
// the settings under "team_sync_cursor:<kind>:<scope>".
//
// A kind whose local items cannot be listed fails for that run (logged, nothing pushed or
// withdrawn): an empty list in its place would withdraw every colleague's document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_handle.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// What a run did, summed over its kinds.
struct TeamSyncCounts {
  std::uint32_t taken = 0;     // a colleague's document stored, no local change waiting
  std::uint32_t replaced = 0;  // stored over a local change that was not pushed yet
  std::uint32_t removed = 0;   // a local item deleted because a colleague deleted its document
};

using DocumentBodies = std::vector<std::pair<std::string, nlohmann::json>>;

// SHA-256 (lower-case hex) of the body's compact JSON with every object's members in key order; an
// absent body hashes as {}.
std::string document_body_hash(const nlohmann::json* body);

// The scope's saved recipes whose stored body is a JSON object, in the store's order; none when the
// store cannot list them.
std::optional<DocumentBodies> recipe_bodies(const workspace::Workspace& ws, std::string_view scope);
// Stores the body (compact JSON) as the recipe of that id: true when stored (a new recipe is not
// stored while the scope holds 60).
bool store_recipe_body(const workspace::Workspace& ws, std::string_view scope, std::string_view id,
                       const nlohmann::json& body);
// The scope's products whose shared record is valid, as (id, that record); none when the products
// cannot be listed.
std::optional<DocumentBodies> product_team_snapshot(const workspace::Workspace& ws, std::string_view scope);
// Reads the body as a shared product and updates (or inserts) the product of that id; false when it
// is not a valid shared product or the store fails.
bool apply_team_product(const workspace::Workspace& ws, std::string_view scope, std::string_view id,
                        const nlohmann::json* body);

// "کاتالوگ و دستور‌های تیم: …." naming the counts that are not 0 in Persian digits; none when all are 0.
std::optional<std::string> team_sync_notice(const TeamSyncCounts& counts);

// One run over the selected brand; the notice of what colleagues changed, or none. Never fails: a
// run without a brand or session ends quietly, a failed kind is logged at debug and left out.
std::optional<std::string> team_sync_run(const workspace::Workspace& ws, const Secrets& secrets);
// The run over the program's managed workspace and secrets; emits "pelmora-notice" ([notice]).
void team_sync_task(AppHandle& app);
// Starts team_sync_task on the background syncs' pool and returns at once.
void start_team_sync(AppHandle& app);

}  // namespace studio
