/*
 * Gathers facts about the selected brand, turns them into stored suggestions and announces the
 * change. `refresh_secretary` drives the whole path: `secretary_run` fills one facts record from
 * local data and, at full depth, from the cloud and the machine, then `keep_secretary_findings`
 * stores the notices built from it. Facts are read under the brand's scope key, but suggestions
 * are kept under the personal one. Cloud questions that fail leave their facts at the defaults,
 * while failures in the core local reads end the run.
 */
#include "context/production/secretary_run.hpp"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

#include "context/common/access.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/engine_page.hpp"
#include "context/posts/post_queue.hpp"
#include "context/production/brand_occasions.hpp"
#include "context/signin/onboarding.hpp"
#include "context/production/secretary_clock.hpp"
#include "context/signin/setup_checklist.hpp"
#include "context/signin/tutorial.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/errors/workspace.hpp"
#include "media/grant.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/brain_calls.hpp"
#include "pelmora/sync_calls.hpp"
#include "workspace/catalog.hpp"
#include "workspace/library.hpp"
#include "workspace/secretary.hpp"
#include "workspace/selected_brand.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using ipc::IpcError;
using production::SecretaryFacts;

constexpr std::string_view kTarget = "studio_lib::commands::secretary";
constexpr std::int64_t kStaleWindow = 2592000;   // 30 days
constexpr std::int64_t kRecentPhotos = 604800;   // 7 days
constexpr std::int64_t kLookOccasionDays = 30;
constexpr std::uint64_t kFolderScanLimit = 3000;
constexpr std::uint32_t kBrainNotesLimit = 1;
constexpr std::uint32_t kApprovalsLimit = 50;

// Counts are held within 32 bits instead of wrapping: -3 becomes 0 and 5000000000 becomes
// 4294967295. The signed overload matters for differences, which can go below zero.
std::uint32_t clamp_count(std::int64_t n) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, UINT32_MAX));
}
std::uint32_t clamp_count(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); }

// A cloud count asked only when the person holds both permissions; 0 on any failure.
template <class Ask>
auto with_permissions(const workspace::Workspace& ws, const Secrets& secrets, std::string_view first,
                      std::string_view second, Ask ask) -> decltype(ask(std::declval<const pelmora::CloudClient&>())) {
  using Out = decltype(ask(std::declval<const pelmora::CloudClient&>()));
  // The result type is whatever `ask` returns, and its empty value (0 or false) stands for a
  // missing permission, no client or no access list. Permissions are checked before the client is
  // made, so `ask` never runs for a person who lacks one of them.
  const auto permissions = current_access(ws, secrets);
  if (!permissions) return Out{};
  const auto holds = [&](std::string_view p) { return std::find(permissions->begin(), permissions->end(), p) != permissions->end(); };
  if (!holds(first) || !holds(second)) return Out{};
  auto client = cloud_call(ws, secrets);
  if (!client) return Out{};
  return ask(*client);
}

// Nothing here can fail the run, as each answer is used only if it arrives. An unanswered question
// therefore looks the same as one with nothing to report.
void look_at_cloud(const workspace::Workspace& ws, const Secrets& secrets, SecretaryFacts& f) {
  if (auto client = cloud_call(ws, secrets)) {
    if (auto status = pelmora::fetch_usage_status(*client))
      for (const pelmora::QuotaRow& row : *status)
        if (row.level != "ok")
          f.quotas.push_back(production::QuotaUse{row.kind, row.scope, row.period, row.percent, row.level == "full"});
  }
  if (auto client = cloud_call(ws, secrets)) {
    // This is the system clock in fractional seconds, not `secretary_now`, so replacing the
    // secretary clock does not move the subscription standings.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (auto wallet = pelmora::fetch_wallet(*client))
      for (const pelmora::WalletBrand& brand : wallet->brands) f.subscriptions.push_back(subscription_standing(brand, now));
    if (auto tickets = pelmora::fetch_my_tickets(*client)) f.support_replies = clamp_count(tickets->waiting_for_me);
  }
  // Holding the permissions is not enough: the answer must also say the person can act. The number
  // comes from the answer's `open` field, not from the notes listed, so a limit of one note is
  // sufficient.
  f.brain_notes = with_permissions(ws, secrets, "brain.read", "inbox.reply", [](const pelmora::CloudClient& c) {
    auto notes = pelmora::fetch_brain_notes(c, kBrainNotesLimit, false);
    return notes && notes->can_act ? notes->open : 0u;
  });
  f.knowledge_reviews =
      with_permissions(ws, secrets, "knowledge.read", "knowledge.approve", [](const pelmora::CloudClient& c) {
        auto summary = pelmora::fetch_knowledge_summary(c);
        return summary && summary->can_approve ? summary->review_open : 0u;
      });
  // True only when the answer holds a "scenarios" step that is not ok; no answer, or a list
  // without that step, counts as false.
  f.brain_unbuilt =
      with_permissions(ws, secrets, "brain.read", "brain.playbooks.manage", [](const pelmora::CloudClient& c) {
        auto readiness = pelmora::fetch_brain_readiness(c);
        if (!readiness) return false;
        return std::any_of(readiness->steps.begin(), readiness->steps.end(),
                           [](const pelmora::ReadinessStep& s) { return s.id == "scenarios" && !s.ok; });
      });
  // Unlike the notes, approvals are counted from the list itself, so the limit passed here also
  // bounds what can be counted.
  f.brain_approvals = with_permissions(ws, secrets, "brain.read", "brain.approve", [](const pelmora::CloudClient& c) {
    auto approvals = pelmora::fetch_brain_approvals(c, kApprovalsLimit, false);
    return approvals ? count_pending_approvals(*approvals) : 0u;
  });
}

// An engine overview that cannot be read is skipped, but unreadable folders or products end the
// look with an error, and `secretary_run` passes it on.
core::Result<void, IpcError> look_at_machine(const workspace::Workspace& ws, const Secrets& secrets,
                                             std::string_view scope, std::int64_t now, SecretaryFacts& f) {
  if (auto engines = image_engines_overview(ws)) {
    f.model_suggestions = clamp_count(static_cast<std::uint64_t>(engines->recommendations.size()));
    if (engines->comfyui) f.comfy_update = engines->comfyui->to;
  }
  auto folders = workspace::list_allowed_folders(ws);
  if (!folders) return core::unexpected(workspace_error_to_ipc(std::move(folders).error()));
  // Only the folder scan needs the products' photos.
  auto products = workspace::list_products(ws, scope);
  if (!products) return core::unexpected(workspace_error_to_ipc(std::move(products).error()));
  // Both this set and the scan in `count_recent_folder_photos` use lexically normal paths. The
  // lookup compares paths as written, so "/a/./b.jpg" left as it is would not match "/a/b.jpg" and
  // a product's photo would count as new.
  std::set<std::filesystem::path> known;
  for (const workspace::Product& p : *products)
    for (const workspace::ProductPhoto& photo : p.photos)
      known.insert((std::filesystem::path(workspace::photo_folder(p, photo)) / photo.rel_path).lexically_normal());
  f.new_photos = count_recent_folder_photos(*folders, known, now);
  // During a first run neither the setup count nor the profile count is filled in. Afterwards a
  // setup item counts only if it is still to do, chosen and new.
  const setup::SetupView setup = setup_checklist_view(ws, secrets);
  if (!setup.first_run)
    f.setup_open = clamp_count(static_cast<std::uint64_t>(
        std::count_if(setup.items.begin(), setup.items.end(),
                      [](const setup::ItemView& i) { return i.status == "todo" && i.chosen && i.is_new; })));
  if (!setup.first_run) f.profile_open = clamp_count(onboarding_progress(ws).open);
  return {};
}

}  // namespace

std::uint32_t count_pending_approvals(const pelmora::BrainApprovals& approvals) {
  if (!approvals.can_decide) return 0;
  return clamp_count(static_cast<std::uint64_t>(std::count_if(
      approvals.approvals.begin(), approvals.approvals.end(), [](const pelmora::BrainApproval& a) { return a.state == "pending"; })));
}

production::BrandStanding subscription_standing(const pelmora::WalletBrand& brand, double now) {
  const pelmora::SubscriptionState state = pelmora::subscription_state(brand.subscription, now);
  return production::BrandStanding{state.days, brand.name, state.state, brand.ai_total_n};
}

std::uint32_t count_recent_folder_photos(const std::vector<std::string>& folders,
                                         const std::set<std::filesystem::path>& known, std::int64_t now) {
  // The window includes its edge: a file changed exactly 604800 seconds before `now` still counts.
  const std::int64_t since = now - kRecentPhotos;
  std::uint64_t count = 0;
  for (const std::string& folder : folders) {
    // The folder is granted against the same list it comes from; one that is refused or cannot be
    // scanned is skipped and the others still count.
    auto granted = media::grant_folder(folder, folders);
    if (!granted) continue;
    auto pictures = media::scan_folder_pictures(*granted, kFolderScanLimit);
    if (!pictures) continue;
    for (const media::FolderFile& file : pictures->files) {
      const std::filesystem::path path = (granted->path() / file.rel_path).lexically_normal();
      if (known.contains(path)) continue;
      struct stat st {};
      // `lstat` does not follow links, so a symbolic link is judged by its own change time. A file
      // that vanished after the scan is passed over.
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (static_cast<std::int64_t>(st.st_mtime) >= since) ++count;
    }
  }
  return clamp_count(count);
}

// The brand scope comes first, since the local reads below depend on it. `now` is read once, so
// today's date, the stale window and the photo window are measured from the same instant.
core::Result<SecretaryFacts, IpcError> secretary_run(const workspace::Workspace& ws, const Secrets& secrets,
                                                     LookDepth depth) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  const auto scope = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return core::unexpected(IpcError(IpcError::BrandUnavailable));

  SecretaryFacts f;
  const std::int64_t now = secretary_now();
  f.today = local_date_at(now);
  const brand::BrandBook book = brand_book_or_default(ws, *scope);
  auto occasions = PELMORA_TRY(upcoming_occasions(ws, kLookOccasionDays));
  f.occasions = std::move(occasions.items);
  for (const brand::Campaign& c : book.campaigns) {
    const auto from = production::parse_date(c.from);
    const auto to = production::parse_date(c.to);
    // A campaign with an unreadable start or end date is left out, both here and in the price
    // check further down.
    if (from && to) f.campaigns.push_back(production::CampaignSpan{c.title, *from, *to});
  }
  f.days_off = book.schedule.days_off;

  auto queue = PELMORA_TRY(queue_briefing_items(ws, ctx.brand_id, ctx.tenant_id, ctx.origin));
  f.queued_dates = std::move(queue.scheduled_days);
  f.queued_posts = queue.waiting;
  f.troubled_sends = queue.unclear;
  f.cloud_drafts = queue.saved;

  auto products = workspace::list_product_facts(ws, *scope);
  if (!products) return core::unexpected(workspace_error_to_ipc(std::move(products).error()));
  f.products = clamp_count(static_cast<std::uint64_t>(products->size()));
  // Queue items already count as a post; otherwise one product with a last posting time is enough.
  // This keeps a brand with no posts distinct from one whose posts are old.
  f.any_post = queue.has_items;
  for (const workspace::ProductFacts& p : *products) {
    if (!p.last_posted_at) continue;
    f.any_post = true;
    // A posting time in the future counts as zero seconds ago, so it can never look stale.
    const std::int64_t since_post = std::max<std::int64_t>(now - *p.last_posted_at, 0);
    // Unknown stock counts as in stock, and a product with a note is left out. Exactly 30 days
    // (2592000 seconds) is already stale, but a product never posted is not, as the loop skipped
    // it above.
    if (p.in_stock.value_or(true) && p.note.empty() && since_post >= kStaleWindow) f.stale_products.push_back(p.name);
  }
  for (const brand::Campaign& c : book.campaigns) {
    const auto from = production::parse_date(c.from);
    const auto to = production::parse_date(c.to);
    // Both end dates belong to the campaign, so one running from today to today is checked.
    // Campaigns without an offer need no prices.
    if (!from || !to || f.today < *from || *to < f.today || c.offer.kind.empty() || c.offer.kind == "none") continue;
    std::uint64_t unpriced = 0;
    for (const std::string& id : c.product_ids) {
      const auto it =
          std::find_if(products->begin(), products->end(), [&](const workspace::ProductFacts& p) { return p.id == id; });
      // Ids that match no product are ignored, and a price of white space alone counts as missing.
      // With three ids, one unmatched, one priced and one priced "  ", the gap is 1.
      if (it != products->end() && core::trim_white_space(it->price).empty()) ++unpriced;
    }
    if (unpriced > 0) f.sale_gaps.push_back(production::SaleGap{c.title, unpriced});
  }

  // At a lesser depth these facts keep their defaults, so notices that rest on them cannot be
  // built from the result.
  if (depth == LookDepth::Full) {
    look_at_cloud(ws, secrets, f);
    PELMORA_TRY(look_at_machine(ws, secrets, *scope, now, f));
  }

  const tutorial::TutorialView lessons = tutorial_with_progress(ws);
  // The subtraction is signed so that more lessons done than listed, say 6 of 5, gives -1 and then
  // 0 rather than a huge count.
  f.lessons_left = clamp_count(static_cast<std::int64_t>(lessons.total) - static_cast<std::int64_t>(lessons.done));
  f.new_lessons = clamp_count(static_cast<std::uint64_t>(std::count_if(
      lessons.lessons.begin(), lessons.lessons.end(), [](const tutorial::LessonView& l) { return l.is_new && !l.done; })));
  f.tutorial_unstarted = lessons.fresh;
  // An unreadable library does not stop the run; the waiting count just stays at its default.
  if (auto library = workspace::library_state_counts(ws, *scope, std::nullopt)) f.library_waiting = library->raw;
  // A list of proposals that does not read is the brand book page's to report; none is counted here.
  if (auto pending = load_rule_proposals(ws, *scope)) f.rule_suggestions = clamp_count(static_cast<std::uint64_t>(pending->size()));
  return f;
}

// The order matters: every notice is stored first, and only then are detector items outside `kept`
// resolved. A store failure returns before that step, so suggestions not yet reached are not taken
// for stale. Pass facts from a full look, because a shallower one yields a shorter `kept` list.
core::Result<void, IpcError> keep_secretary_findings(const workspace::Workspace& ws, std::string_view scope_key,
                                                     const SecretaryFacts& facts) {
  std::vector<std::string> kept;
  for (const production::SecretaryNotice& n : production::build_secretary_notices(facts)) {
    workspace::NewSecretaryItem item;
    item.item_type = "suggestion";
    item.kind = n.kind;
    item.title_fa = n.text;
    item.detail_fa = n.hint;
    item.priority = n.priority == production::Priority::High     ? "high"
                    : n.priority == production::Priority::Normal ? "normal"
                                                                 : "low";
    item.route = n.route;
    item.origin = "detector";
    // The notice id ties the two steps together: it is the key the item is stored under and the
    // entry in `kept` that spares it from being resolved.
    item.dedupe_key = n.id;
    auto stored = workspace::upsert_secretary_item(ws, scope_key, item);
    if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
    // When the store answers false, the id stays out of `kept`. With no notices at all the list is
    // empty, and the resolve step still runs.
    if (*stored) kept.push_back(n.id);
  }
  if (auto resolved = workspace::resolve_stale_detector_items(ws, scope_key, kept); !resolved)
    return core::unexpected(workspace_error_to_ipc(std::move(resolved).error()));
  return {};
}

// True means the findings were stored and the event sent. A missing personal scope answers false
// without a log line, a failed look is logged at debug level and a failed store as a warning.
bool refresh_secretary(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets) {
  auto scope = personal_scope_key(ws);
  if (!scope) return false;
  auto facts = secretary_run(ws, secrets, LookDepth::Full);
  if (!facts) {
    core::log::debug(kTarget, "secretary did not look: {}", ipc::ipc_error_code(facts.error()));
    return false;
  }
  if (auto kept = keep_secretary_findings(ws, *scope, *facts); !kept) {
    core::log::warn(kTarget, "secretary could not keep its findings: {}", ipc::ipc_error_code(kept.error()));
    return false;
  }
  // Sent only after the findings are stored, so a listener that reloads the list on this event
  // reads the new items.
  emit_event(app, events::secretary_changed);
  return true;
}

}  // namespace studio
