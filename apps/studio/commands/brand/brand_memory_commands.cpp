/*
 * Lists brand memory entries and switches their hidden flag. Hiding writes under the personal
 * scope key, and the pages are told only after the write has matched an entry.
 */
#include "commands/brand/brand_memory_commands.hpp"

#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

core::Unexpected<CommandError> fail(CommandError e) { return core::unexpected(e); }

// ---- brand memory

core::Result<BrandMemoryList, CommandError> brand_memory_list(workspace::Workspace& ws, std::optional<std::string> kind,
                                                              bool hidden) {
  return brand_memory_listing(ws, kind, hidden);
}

// Works both ways: hidden = false shows an entry again.
core::Result<void, CommandError> brand_memory_hide(AppHandle& app, workspace::Workspace& ws, std::string id, bool hidden) {
  auto scope = personal_scope_key(ws);
  if (!scope) return fail(scope.error());
  // Two levels of answer: the outer error is a storage failure, the inner flag tells whether the
  // id matched an entry in this scope. An unknown id ends as BrandMemoryUnknown and sends no
  // event.
  auto matched = workspace::set_brand_memory_hidden(ws, *scope, id, hidden);
  if (!matched) return fail(workspace_error_to_ipc(std::move(matched).error()));
  if (!*matched) return fail(Ipc::BrandMemoryUnknown);
  emit_event(app, events::brand_memory_changed);
  return {};
}

}  // namespace

void register_brand_memory_commands(CommandTable& t) {
  t.task("brand_memory_list", &brand_memory_list, state<workspace::Workspace>("workspace"),
         arg<std::optional<std::string>>("kind"), arg<bool>("hidden"));
  t.task("brand_memory_hide", &brand_memory_hide, app(), state<workspace::Workspace>("workspace"), arg<std::string>("id"),
         arg<bool>("hidden"));
}

}  // namespace studio
