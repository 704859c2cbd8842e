// The account's money and care with the cloud service: the cost of metered work, the wallet and
// its top-ups, brand funding, plans and subscriptions, preferences, locales and rates, the AI model
// choices, the brand's cost and work reports, the person's tickets, notices and notice settings.
// Every command opens the selected brand's session first, checks its arguments before sending, and
// announces a change with "account-changed" (money) or "care-changed" (tickets and notices) only
// after the service's answer was read.

#include "commands/money/finance_commands.hpp"

#include <strings.h>

#include <filesystem>

#include "context/common/cloud_command.hpp"
#include "context/common/export_file.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/care_calls.hpp"
#include "pelmora/money_calls.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using pelmora::CloudClient;
// T is void for commands that report only success or failure.
template <class T>
using Res = core::Result<T, CommandError>;


// The optional inside the result separates two cases: a call that failed, and a call that
// succeeded but brought no estimate.
Res<std::optional<pelmora::WorkEstimateView>> work_estimate(workspace::Workspace& ws, Secrets& secrets,
                                                            std::string kind, std::uint32_t units) {
  // The lambda captures the command's parameters by reference, as others below do. They live only
  // until the command returns, so the call has to finish inside on_cloud and cannot be queued for
  // later.
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::estimate_work(c, kind, units); });
}

// Nothing but the client is passed, so the open session alone decides whose wallet comes back.
Res<pelmora::WalletView> account_me(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_wallet(c); });
}

// The amount stays text all the way to the service call, so no rounding through a floating-point
// number takes place here.
Res<pelmora::TopupView> account_topup(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string currency,
                                      std::string amount, std::string method, std::string reference, std::string note) {
  // The values are matched by position: they must stand in the order in which TopupRequest
  // declares its fields, and two swapped strings would still compile.
  const pelmora::TopupRequest request{std::move(currency), std::move(amount), std::move(method), std::move(reference),
                                      std::move(note)};
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::request_topup(c, request); });
}

// The answer carries no wallet, so a caller that wants the new state has to fetch it again, for
// which the event is the cue.
Res<void> account_cancel_topup(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::cancel_topup(c, id); });
}

// idem is passed on as the caller sent it; nothing here creates or alters it, so a caller that
// repeats a request decides whether the value stays the same. The returned integer is handed back
// without any conversion.
Res<std::int64_t> account_fund(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string tenant,
                               std::string business, std::string amount, std::string idem) {
  return on_cloud_announce(app, events::account_changed, ws, secrets, [&](const CloudClient& c) {
    return pelmora::fund_brand(c, tenant, business, amount, idem);
  });
}

// No tenant or business goes into this call, unlike the plan commands for a single brand below.
Res<pelmora::PlansView> account_plans(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_store_plans(c); });
}

// The brand asked about is the one in the arguments, which need not be the selected one; the
// selected brand only supplies the session.
Res<pelmora::BrandAccountView> account_brand(workspace::Workspace& ws, Secrets& secrets, std::string tenant,
                                             std::string business) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_brand_account(c, tenant, business); });
}

// Like account_fund, this passes idem through untouched and names the brand by its arguments.
Res<pelmora::PlanPurchaseView> account_buy_plan(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                std::string tenant, std::string business, std::string product,
                                                std::string idem) {
  return on_cloud_announce(app, events::account_changed, ws, secrets, [&](const CloudClient& c) {
    return pelmora::buy_plan(c, tenant, business, product, idem);
  });
}

// Tenant and business are enough to find what to cancel; no product or plan id is passed.
Res<void> account_cancel_plan(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string tenant,
                              std::string business) {
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::cancel_plan(c, tenant, business); });
}

Res<pelmora::AccountPrefsView> account_prefs(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_account_prefs(c); });
}

// Both values are sent on each save, so a caller that changes only the language has to send the
// current currency along with it.
Res<pelmora::AccountPrefsView> account_set_prefs(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                 std::string language, std::string currency) {
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::save_account_prefs(c, language, currency); });
}

Res<pelmora::LocalesView> account_locales(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_locales(c); });
}

Res<pelmora::RateView> account_rate(workspace::Workspace& ws, Secrets& secrets, std::string currency) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_rate(c, currency); });
}

// Takes the business from the open session instead of an argument, so the catalogue follows the
// selected brand.
Res<pelmora::AiCatalogView> ai_catalog(workspace::Workspace& ws, Secrets& secrets) {
  // The view points into the client's own string, which stays alive for the whole call.
  return on_cloud(ws, secrets,
                  [](const CloudClient& c) { return pelmora::fetch_ai_catalog(c, std::string_view(c.business_id)); });
}

// The brand is not an argument here either; brand_default is passed on as a plain flag next to the
// role and the model.
Res<void> ai_choose(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string role, std::string model,
                    bool brand_default) {
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::choose_ai_model(c, role, model, brand_default); });
}

// A missing person and an empty one become the same empty string, and mine goes along with it. The
// reports, the log and the saved file all build their selection here, so the same two arguments
// mean the same people in each.
pelmora::ReportSelection selection_of(bool mine, const std::optional<std::string>& person) {
  return pelmora::report_selection(mine, person.value_or(""));
}

Res<pelmora::CostsReportView> costs_report(workspace::Workspace& ws, Secrets& secrets, std::string tenant,
                                           std::string business, std::uint32_t days, bool mine,
                                           std::optional<std::string> person) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) {
    return pelmora::fetch_costs_report(c, tenant, business, days, selection_of(mine, person));
  });
}

// Takes the same arguments in the same order as costs_report, so one set of filters can serve
// both.
Res<pelmora::WorkReportView> work_report(workspace::Workspace& ws, Secrets& secrets, std::string tenant,
                                         std::string business, std::uint32_t days, bool mine,
                                         std::optional<std::string> person) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) {
    return pelmora::fetch_work_report(c, tenant, business, days, selection_of(mine, person));
  });
}

// Has no days argument; before takes its place in narrowing the log. outcome and before stay
// optional up to the service call, so a filter that was left out differs from an empty string or a
// 0.
Res<pelmora::WorkLogView> work_log(workspace::Workspace& ws, Secrets& secrets, std::string tenant, std::string business,
                                   bool mine, std::optional<std::string> person, std::optional<std::string> outcome,
                                   std::optional<std::int64_t> before) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) {
    // Stays empty when no outcome was sent; otherwise it views the parameter's text, which lives
    // until the command returns.
    std::optional<std::string_view> wanted;
    if (outcome) wanted = *outcome;
    return pelmora::fetch_work_log(c, tenant, business, selection_of(mine, person), wanted, before);
  });
}

// The file the person chose for a saved report: its extension is the kind (any case), it is not a
// folder, and its text holds no control character.
bool costs_path_ok(const fs::path& path, std::string_view kind) {
  const std::string text = path.string();
  // The whole path is decoded, not only the file name, so a control character in a folder's name
  // is refused too. The text must already be valid UTF-8, which costs_save checks before calling.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t ch = core::next_scalar(text, pos);
    if (ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F)) return false;
  }
  const std::string ext = path.extension().string();
  // The extension keeps its dot, hence the + 1: for "xlsx", ".XLSX" has 5 characters against 4 +
  // 1, and the comparison starts after the dot. A path without an extension has length 0 and fails
  // the length test, so the pointer past the dot is not formed. kind is a view and need not end in
  // a null character, so a string is built from it for strncasecmp.
  if (ext.size() != kind.size() + 1 || strncasecmp(ext.c_str() + 1, std::string(kind).c_str(), kind.size()) != 0)
    return false;
  // With an error code the call does not throw: a path that does not exist yet gives false, and so
  // a new file is accepted.
  std::error_code ec;
  return !fs::is_directory(path, ec);
}

// Opens the client itself instead of using on_cloud, because there is local work on both sides of
// the service call: checks before it and writing the file after it.
Res<void> costs_save(workspace::Workspace& ws, Secrets& secrets, std::string tenant, std::string business,
                     std::string kind, std::uint32_t days, bool mine, std::optional<std::string> person,
                     const AbsolutePath& path) {
  // The session comes before the argument checks, so a caller without one gets the session's error
  // even when the path is also wrong.
  auto client = PELMORA_TRY(cloud_call(ws, secrets));
  // The order of the tests counts: the text must be known to be valid UTF-8 before costs_path_ok
  // decodes it. kind is compared exactly, so "CSV" is refused as a kind, while a file name ending
  // in ".CSV" goes with the kind "csv".
  if ((kind != "csv" && kind != "xlsx") || !core::is_valid_utf8(path.path().string()) || !costs_path_ok(path.path(), kind))
    return core::unexpected(ipc::IpcError::ServerInvalidOrigin);
  // The content is fetched into memory before the disk is touched, so a failed download leaves an
  // existing file as it was.
  auto bytes = pelmora::fetch_costs_file(client, tenant, business, kind, days, selection_of(mine, person));
  // Service errors are translated here, while a failed write below has an error of its own, so the
  // caller can tell the two apart.
  if (!bytes) return core::unexpected(cloud_error_to_ipc(bytes.error()));
  if (!replace_file(path.path(), *bytes)) return core::unexpected(ipc::IpcError::WorkspaceIo);
  return {};
}


// ---- tickets ----

Res<pelmora::TicketPage> tickets_list(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_my_tickets(c); });
}

// Goes through on_cloud without an event, so reading a thread does not announce a change.
Res<pelmora::TicketThread> ticket_view(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_ticket(c, id); });
}

Res<pelmora::Ticket> ticket_open(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string subject,
                                 std::string body, std::string category, bool urgent,
                                 std::optional<pelmora::BrandPair> brand, std::optional<std::string> kind,
                                 std::optional<std::vector<std::string>> file_ids, std::optional<bool> ai_ok) {
  // subject, body, category and brand are moved into the ticket and must not be used after these
  // lines; the lambda reads the ticket only.
  pelmora::NewTicket ticket;
  ticket.subject = std::move(subject);
  ticket.body = std::move(body);
  ticket.category = std::move(category);
  ticket.urgent = urgent;
  ticket.brand = std::move(brand);
  // Left-out arguments get their defaults here: a ticket sent without kind, files and ai_ok goes
  // out with kind "other", an empty file list and ai_ok false. brand has no default and stays
  // absent.
  ticket.kind = kind.value_or("other");
  ticket.file_ids = file_ids.value_or(std::vector<std::string>{});
  ticket.ai_ok = ai_ok.value_or(false);
  return on_cloud_announce(app, events::care_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::open_ticket(c, ticket); });
}

Res<void> ticket_reply(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id, std::string body,
                       std::optional<std::vector<std::string>> file_ids) {
  // No list and an empty list mean the same: a reply without files.
  const std::vector<std::string> files = file_ids.value_or(std::vector<std::string>{});
  return on_cloud_announce(app, events::care_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::reply_ticket(c, id, body, files); });
}

// The answer carries no ticket; a caller that needs the new state reads it with ticket_view.
Res<void> ticket_close(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud_announce(app, events::care_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::close_ticket(c, id); });
}

Res<pelmora::SupportContact> support_contact(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_support_contact(c); });
}

// ---- notices ----

Res<pelmora::NoticePage> notices_list(workspace::Workspace& ws, Secrets& secrets, bool unread_only,
                                      std::optional<std::int64_t> before) {
  // A missing before is passed on as missing, not as 0, so the two remain distinct for the service
  // call.
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_notices(c, unread_only, before); });
}

// Answers with a bare list, not a NoticePage, and takes no before, so there is no position to
// continue from.
Res<std::vector<pelmora::Notice>> notices_banner(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_notice_banner(c); });
}

// The ids go together in one call, so marking 20 notices takes one service call and one event, not
// 20 of each.
Res<void> notices_read(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::vector<std::string> ids) {
  return on_cloud_announce(app, events::care_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::mark_notices_read(c, ids); });
}

Res<pelmora::NoticeSettings> notice_settings(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_notice_settings(c); });
}

// Changes one pair of category and channel per call. No event is emitted; the caller learns the
// new state from the settings that come back, and other open pages are not told.
Res<pelmora::NoticeSettings> notice_pref_set(workspace::Workspace& ws, Secrets& secrets, std::string category,
                                             std::string channel, bool enabled) {
  return on_cloud(ws, secrets,
                  [&](const CloudClient& c) { return pelmora::set_notice_pref(c, category, channel, enabled); });
}

// An email or phone that was left out is passed on as absent, which is not the same as an empty
// string; nothing here turns one into the other.
Res<pelmora::NoticeSettings> notice_contact_set(workspace::Workspace& ws, Secrets& secrets,
                                                std::optional<std::string> email, std::optional<std::string> phone) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::set_notice_contact(c, email, phone); });
}

// No address is passed, so the service works from what it already holds for this session.
Res<pelmora::EmailCodeOutcome> notice_email_code_send(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::send_email_code(c); });
}

// The code goes on exactly as sent, without trimming. The outcome has the same type as for
// sending, so a page can handle both steps in one place.
Res<pelmora::EmailCodeOutcome> notice_email_code_confirm(workspace::Workspace& ws, Secrets& secrets, std::string code) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::confirm_email_code(c, code); });
}

Res<pelmora::SmsNotices> sms_notices_get(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_sms_notices(c); });
}

// SMS notices have a switch and a view of their own, apart from the category and channel pairs of
// notice_pref_set. The view after the change is the answer, and no event is emitted.
Res<pelmora::SmsNotices> sms_notices_set(workspace::Workspace& ws, Secrets& secrets, bool enabled) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::set_sms_notices(c, enabled); });
}

}  // namespace

// States are bound first, with app() ahead of them for the commands that announce a change, and
// then the arguments in the order of the C++ parameters. The names given to arg are what the
// caller sends: a C++ parameter can be renamed freely, these cannot without changing the caller.
void register_finance_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("work_estimate", &work_estimate, ws, secrets, arg<std::string>("kind"), arg<std::uint32_t>("units"));
  t.task("account_me", &account_me, ws, secrets);
  t.task("account_topup", &account_topup, app(), ws, secrets, arg<std::string>("currency"), arg<std::string>("amount"),
         arg<std::string>("method"), arg<std::string>("reference"), arg<std::string>("note"));
  t.task("account_cancel_topup", &account_cancel_topup, app(), ws, secrets, arg<std::string>("id"));
  // The caller sends amountUsd, while the parameter is plain amount; no currency is passed along
  // with it, unlike in account_topup.
  t.task("account_fund", &account_fund, app(), ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"),
         arg<std::string>("amountUsd"), arg<std::string>("idem"));
  t.task("account_plans", &account_plans, ws, secrets);
  t.task("account_brand", &account_brand, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"));
  // tenant, business, productId and idem are all strings, so the compiler would not notice a
  // changed order.
  t.task("account_buy_plan", &account_buy_plan, app(), ws, secrets, arg<std::string>("tenant"),
         arg<std::string>("business"), arg<std::string>("productId"), arg<std::string>("idem"));
  t.task("account_cancel_plan", &account_cancel_plan, app(), ws, secrets, arg<std::string>("tenant"),
         arg<std::string>("business"));
  t.task("account_prefs", &account_prefs, ws, secrets);
  t.task("account_set_prefs", &account_set_prefs, app(), ws, secrets, arg<std::string>("language"),
         arg<std::string>("currency"));
  t.task("account_locales", &account_locales, ws, secrets);
  t.task("account_rate", &account_rate, ws, secrets, arg<std::string>("currency"));
  t.task("ai_catalog", &ai_catalog, ws, secrets);
  t.task("ai_choose", &ai_choose, app(), ws, secrets, arg<std::string>("role"), arg<std::string>("model"),
         arg<bool>("brandDefault"));
  t.task("costs_report", &costs_report, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"),
         arg<std::uint32_t>("days"), arg<bool>("mine"), arg<std::optional<std::string>>("person"));
  t.task("work_report", &work_report, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"),
         arg<std::uint32_t>("days"), arg<bool>("mine"), arg<std::optional<std::string>>("person"));
  t.task("work_log", &work_log, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"),
         arg<bool>("mine"), arg<std::optional<std::string>>("person"), arg<std::optional<std::string>>("outcome"),
         arg<std::optional<std::int64_t>>("before"));
  // The path is turned into an AbsolutePath before costs_save runs. A failure there is given the
  // same error as the command's own path check, so the caller sees one error for both.
  t.task("costs_save", &costs_save, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"),
         arg<std::string>("kind"), arg<std::uint32_t>("days"), arg<bool>("mine"),
         arg<std::optional<std::string>>("person"),
         arg<AbsolutePath>("path", bad_path(ipc::IpcError::ServerInvalidOrigin)));
  t.task("tickets_list", &tickets_list, ws, secrets);
  t.task("ticket_view", &ticket_view, ws, secrets, arg<std::string>("id"));
  // brand, kind, fileIds and aiOk are optional; ticket_open supplies the defaults, so none are set
  // here.
  t.task("ticket_open", &ticket_open, app(), ws, secrets, arg<std::string>("subject"), arg<std::string>("body"),
         arg<std::string>("category"), arg<bool>("urgent"), arg<std::optional<pelmora::BrandPair>>("brand"),
         arg<std::optional<std::string>>("kind"), arg<std::optional<std::vector<std::string>>>("fileIds"),
         arg<std::optional<bool>>("aiOk"));
  t.task("ticket_reply", &ticket_reply, app(), ws, secrets, arg<std::string>("id"), arg<std::string>("body"),
         arg<std::optional<std::vector<std::string>>>("fileIds"));
  t.task("ticket_close", &ticket_close, app(), ws, secrets, arg<std::string>("id"));
  t.task("support_contact", &support_contact, ws, secrets);
  t.task("notices_list", &notices_list, ws, secrets, arg<bool>("unreadOnly"), arg<std::optional<std::int64_t>>("before"));
  t.task("notices_banner", &notices_banner, ws, secrets);
  t.task("notices_read", &notices_read, app(), ws, secrets, arg<std::vector<std::string>>("ids"));
  t.task("notice_settings", &notice_settings, ws, secrets);
  t.task("notice_pref_set", &notice_pref_set, ws, secrets, arg<std::string>("category"), arg<std::string>("channel"),
         arg<bool>("enabled"));
  t.task("notice_contact_set", &notice_contact_set, ws, secrets, arg<std::optional<std::string>>("email"),
         arg<std::optional<std::string>>("phone"));
  t.task("notice_email_code_send", &notice_email_code_send, ws, secrets);
  t.task("notice_email_code_confirm", &notice_email_code_confirm, ws, secrets, arg<std::string>("code"));
  t.task("sms_notices_get", &sms_notices_get, ws, secrets);
  t.task("sms_notices_set", &sms_notices_set, ws, secrets, arg<bool>("enabled"));
}

}  // namespace studio
