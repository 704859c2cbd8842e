// Support through the cloud service: help articles, the AI support assistant with its hand-over
// to staff, files staged for a request, and the rating of a closed ticket. "care-changed" follows
// every change to the person's tickets.

#include "commands/money/support_commands.hpp"

#include "context/common/cloud_command.hpp"
#include "context/money/support_attachment.hpp"
#include "lib/command_table.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/care_calls.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using pelmora::BrandPair;
using pelmora::CloudClient;
// Fixes the error side to CommandError, so a signature names only what success carries; Res<void>
// carries nothing but the fact of success.
template <class T>
using Res = core::Result<T, CommandError>;


Res<pelmora::HelpIndex> support_help_index(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_help_index(c); });
}

Res<pelmora::HelpArticle> support_help_article(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_help_article(c, id); });
}

Res<pelmora::HelpSearch> support_help_search(workspace::Workspace& ws, Secrets& secrets, std::string query) {
  // The query is handed on as received, empty text included.
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::search_help(c, query); });
}

Res<void> support_help_vote(workspace::Workspace& ws, Secrets& secrets, std::string id, bool helpful) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::vote_help_article(c, id, helpful); });
}

Res<pelmora::SupportAiState> support_ai_state(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_support_ai_state(c); });
}

// Subject, first body, consent and files go out in one call. file_ids holds ids and no bytes,
// since the bytes go up through support_stage_file. An absent brand is passed on as absent; the
// selected brand is not filled in here.
Res<pelmora::SupportSession> support_talk_start(workspace::Workspace& ws, Secrets& secrets, std::string subject,
                                                std::string body, bool consent, std::vector<std::string> file_ids,
                                                std::optional<BrandPair> brand) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) {
    return pelmora::start_support_talk(c, subject, body, consent, file_ids, brand);
  });
}

// The talk is found by id alone, since no talk is remembered here between commands. The caller
// keeps the id and passes it to each later turn, plan, send or solved call.
Res<pelmora::SupportSession> support_talk_turn(workspace::Workspace& ws, Secrets& secrets, std::string id,
                                               std::string body) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::add_support_turn(c, id, body); });
}

Res<void> support_talk_solved(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::mark_support_solved(c, id); });
}

// Takes the same id, kind, subject and transcript choice as support_talk_send, but yields an
// EscalationPlan in place of a Ticket and announces nothing. No choice is kept from this call, so
// the later send must be given them again.
Res<pelmora::EscalationPlan> support_talk_plan(workspace::Workspace& ws, Secrets& secrets, std::string id,
                                               std::string kind, std::optional<std::string> subject, bool transcript) {
  return on_cloud(ws, secrets,
                  [&](const CloudClient& c) { return pelmora::plan_escalation(c, id, kind, subject, transcript); });
}

// The hand-over yields a ticket, so it goes through on_cloud_announce with care_changed, which is
// why it needs app where the other talk commands do not.
Res<pelmora::Ticket> support_talk_send(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id,
                                       std::string kind, std::optional<std::string> subject, bool transcript) {
  return on_cloud_announce(app, events::care_changed, ws, secrets, [&](const CloudClient& c) {
    return pelmora::escalate_support_talk(c, id, kind, subject, transcript);
  });
}

// The file is read and checked before the session is opened, so a bad file is reported even when
// no one is signed in. Task commands run on the blocking pool.
Res<pelmora::SupportFile> support_stage_file(workspace::Workspace& ws, Secrets& secrets, const AbsolutePath& path) {
  // A read failure returns from here with its own error, so on_cloud is not entered and nothing is
  // uploaded.
  auto file = PELMORA_TRY(read_support_attachment(path.path().string()));
  return on_cloud(ws, secrets, [&](const CloudClient& c) {
    // std::move lets the upload take over the bytes without copying the attachment. The lambda is
    // therefore good for one run: afterwards file.bytes must be treated as spent.
    return pelmora::upload_support_file(c, file.name, std::move(file.bytes));
  });
}

Res<void> support_discard_file(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::discard_support_file(c, id); });
}

// A rating changes a ticket, so it shares the care_changed event with support_talk_send. stars
// goes on unchanged as a std::uint8_t, a type that holds 0 to 255.
Res<void> ticket_rate(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id, std::uint8_t stars,
                      std::string note) {
  return on_cloud_announce(app, events::care_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::rate_ticket(c, id, stars, note); });
}

}  // namespace

void register_support_commands(CommandTable& t) {
  // Both bindings are made once and reused by the registrations below.
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("support_help_index", &support_help_index, ws, secrets);
  t.task("support_help_article", &support_help_article, ws, secrets, arg<std::string>("id"));
  t.task("support_help_search", &support_help_search, ws, secrets, arg<std::string>("query"));
  t.task("support_help_vote", &support_help_vote, ws, secrets, arg<std::string>("id"), arg<bool>("helpful"));
  t.task("support_ai_state", &support_ai_state, ws, secrets);
  // The quoted names are the caller's keys, so fileIds there becomes file_ids here, while matching
  // to parameters goes by position. Renaming a key breaks callers; reordering the list breaks the
  // command.
  t.task("support_talk_start", &support_talk_start, ws, secrets, arg<std::string>("subject"), arg<std::string>("body"),
         arg<bool>("consent"), arg<std::vector<std::string>>("fileIds"), arg<std::optional<BrandPair>>("brand"));
  t.task("support_talk_turn", &support_talk_turn, ws, secrets, arg<std::string>("id"), arg<std::string>("body"));
  t.task("support_talk_solved", &support_talk_solved, ws, secrets, arg<std::string>("id"));
  t.task("support_talk_plan", &support_talk_plan, ws, secrets, arg<std::string>("id"), arg<std::string>("kind"),
         arg<std::optional<std::string>>("subject"), arg<bool>("transcript"));
  // app() comes first because support_talk_send takes the AppHandle ahead of the workspace. The
  // keys equal those of support_talk_plan, so one set of choices serves both.
  t.task("support_talk_send", &support_talk_send, app(), ws, secrets, arg<std::string>("id"), arg<std::string>("kind"),
         arg<std::optional<std::string>>("subject"), arg<bool>("transcript"));
  // bad_path names SupportFileUnreadable as the error for a path argument that does not become an
  // AbsolutePath, so the function body can count on having one.
  t.task("support_stage_file", &support_stage_file, ws, secrets,
         arg<AbsolutePath>("path", bad_path(ipc::IpcError::SupportFileUnreadable)));
  t.task("support_discard_file", &support_discard_file, ws, secrets, arg<std::string>("id"));
  t.task("ticket_rate", &ticket_rate, app(), ws, secrets, arg<std::string>("id"), arg<std::uint8_t>("stars"),
         arg<std::string>("note"));
}

}  // namespace studio
