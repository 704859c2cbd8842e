/*
 * Runs a brand book sync on request and answers with the sync state read back for the current
 * brand scope.
 */
#include "commands/brand/brand_book_sync_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "lib/command_table.hpp"
#include "context/brand/brand_book.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

core::Result<std::optional<BookSync>, CommandError> brand_book_sync_now(AppHandle& app, workspace::Workspace& ws,
                                                                        Secrets& secrets, models::RoutingHost& host) {
  // The run's outcome goes only to emit_after_run; the state below is read afterwards, so the
  // answer describes the book after this run.
  emit_after_run(app, sync_brand_book(ws, secrets, host));
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  return read_brand_book_sync_state(ws, scope);
}

}  // namespace

void register_brand_book_sync_commands(CommandTable& t) {
  t.task("brand_book_sync_now", &brand_book_sync_now, app(), state<workspace::Workspace>("workspace"),
         state<Secrets>("secrets"), state<models::RoutingHost>("routing"));
}

}  // namespace studio
