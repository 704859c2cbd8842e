/*
 * Follows the selected brand's change feed from a background loop and passes what it learns to the
 * window. collab_change_feed repeats feed_cycle, which fetches from the stored position, stores
 * the new one, emits the batch and then runs the unread check. Two process-wide slots, each under
 * its own mutex, keep the feed position and the last unread count between cycles. CollabFeed
 * carries the stop flag, which ends both the long poll and the pauses.
 */
#include "context/team/collab_feed.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/team/team_sync.hpp"
#include "core/log.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/collab_calls.hpp"
#include "workspace/workspace.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

constexpr std::string_view kTarget = "studio_lib::commands::collab";

// The one position slot of the process.
struct PositionSlot {
  std::mutex mutex;
  std::optional<std::pair<std::string, std::int64_t>> held;
};
PositionSlot& position_slot() {
  static PositionSlot slot;
  return slot;
}

// The last unread count seen, for every brand alike.
struct UnreadMemory {
  std::mutex mutex;
  std::optional<std::int64_t> seen;
};
UnreadMemory& unread_memory() {
  static UnreadMemory memory;
  return memory;
}

// One cycle; false when the feed should pause, with the reason logged.
bool feed_cycle(AppHandle& app, CollabFeed& feed, const workspace::Workspace& ws, const Secrets& secrets) {
  auto paused = [](const CommandError& e) {
    core::log::debug(kTarget, "change feed paused: {}", ipc::ipc_error_code(e));
    return false;
  };
  auto context = current_cloud_context(ws);
  if (!context) return paused(context.error());
  // The key joins origin, tenant and brand, so a switch of any of them makes the lookup below
  // answer -1 and the cycle run as a first pass.
  const std::string key = context->origin + "/" + context->tenant_id + "/" + context->brand_id;
  auto client = cloud_call(ws, secrets);
  if (!client) return paused(client.error());
  const std::int64_t after = feed_position_lookup(key);
  auto page = pelmora::fetch_changes(*client, after, feed.cancel_flag());
  // Tested before the page's error, so a poll given up by stop() is not logged as a failure; the
  // caller's loop then sees the flag and ends.
  if (feed.stopped()) return true;
  if (!page) return paused(collab_error_to_ipc(page.error()));
  if (after < 0) {
    // The first answer for this brand in this run: past changes are not replayed.
    feed_position_store(key, page->head);
    collab_notification_check(app, *client, true);
    return true;
  }
  feed_position_store(key, page->next);
  if (page->items.empty()) {
    feed.pause(feed.empty_pause);
    return true;
  }
  emit_event(app, events::collab_changes, page->items);
  if (std::any_of(page->items.begin(), page->items.end(), [](const pelmora::CollabChange& c) { return c.type == "document"; }))
    start_team_sync(app);
  collab_notification_check(app, *client, false);
  return true;
}

}  // namespace

CollabFeed::CollabFeed() : cancel_(std::make_shared<std::atomic<bool>>(false)) {}

void CollabFeed::stop() {
  {
    // The flag changes under the mutex that pause() tests it with; otherwise a stop between that
    // test and the wait would be missed and the pause would run its full delay.
    std::lock_guard lock(mutex_);
    cancel_->store(true);
  }
  wake_.notify_all();
}

bool CollabFeed::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, delay, [this] { return cancel_->load(); });
}

void collab_change_feed(AppHandle& app, CollabFeed& feed) {
  while (!feed.stopped()) {
    auto ws = app.state().try_get_shared<workspace::Workspace>();
    auto secrets = app.state().try_get_shared<Secrets>();
    if (!ws || !secrets) return;
    if (!feed_cycle(app, feed, *ws, *secrets)) feed.pause(feed.failure_pause);
  }
}

void start_collab_change_feed(AppHandle& app, core::Runtime& runtime) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  auto feed = app.state().try_get_shared<CollabFeed>();
  if (!feed) {
    feed = std::make_shared<CollabFeed>();
    app.state().manage(feed);
  }
  // The task shares ownership of the feed but holds app by reference, so app must outlive the
  // loop.
  runtime.spawn_blocking([&app, feed] { collab_change_feed(app, *feed); });
}

std::vector<std::string> new_notice_titles(const std::vector<pelmora::CollabNotification>& items, std::int64_t count) {
  std::vector<std::string> titles;
  // A count of 5 gives at most 3 titles and a negative one gives none; a shorter item list limits
  // the result further.
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 3));
  for (std::size_t i = 0; i < n && i < items.size(); ++i) titles.push_back(items[i].title);
  return titles;
}

void collab_notification_check(AppHandle& app, const pelmora::CloudClient& c, bool first_pass) {
  auto view = pelmora::fetch_collab_notifications(c, true);
  if (!view) return;
  const std::int64_t now = std::max<std::int64_t>(view->unread, 0);
  std::optional<std::int64_t> before;
  {
    UnreadMemory& memory = unread_memory();
    std::lock_guard lock(memory.mutex);
    // Swapped in one locked step, so two checks at once cannot both report the same rise. With 4
    // seen and 6 now, the first two titles are shown; a fall to 1 only emits the count.
    before = std::exchange(memory.seen, now);
  }
  if (before && *before == now) return;
  emit_event(app, events::collab_notifications, now);
  if (first_pass || !before || now <= *before) return;
  std::vector<std::string> titles = new_notice_titles(view->items, now - *before);
  if (titles.empty()) return;
  if (auto* notices = app.state().try_get<DesktopNotices>()) notices->show(titles);
  emit_event(app, events::pelmora_notice, titles);
}

std::int64_t feed_position_lookup(std::string_view key) {
  PositionSlot& slot = position_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.held || slot.held->first != key || slot.held->second < 0) return -1;
  return slot.held->second;
}

void feed_position_store(std::string_view key, std::int64_t position) {
  PositionSlot& slot = position_slot();
  std::lock_guard lock(slot.mutex);
  // Replaces whatever key was held, so going back to an earlier brand starts at the feed's head
  // again.
  slot.held.emplace(std::string(key), position);
}

void reset_feed_memory() {
  {
    std::lock_guard lock(position_slot().mutex);
    position_slot().held.reset();
  }
  std::lock_guard lock(unread_memory().mutex);
  unread_memory().seen.reset();
}

}  // namespace studio
