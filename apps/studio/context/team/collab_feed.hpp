#pragma once
// The collaboration change feed: one background loop for the life of the program that long-polls
// the tenant's changes, hands each batch to the page ("collab-changes"), starts a team sync when
// shared documents changed, and after each batch checks the unread notifications
// ("collab-notifications", and for new ones a desktop notice and "pelmora-notice"). Every failure
// pauses the loop for 30 seconds; it ends only when stopped (the long poll and the pause wake at
// once).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "pelmora/client.hpp"
#include "pelmora/team_records.hpp"

namespace studio {

// Shows a few short lines as a desktop notice; the window program registers its own.
class DesktopNotices {
 public:
  virtual ~DesktopNotices() = default;
  virtual void show(std::span<const std::string> lines) = 0;
};

// The running feed: started once, stopped by the program that owns it.
class CollabFeed {
 public:
  CollabFeed();
  // Ends the loop: a held long poll is given up and a pause ends at once.
  void stop();
  bool stopped() const { return cancel_->load(); }
  // Waits `delay` or until stopped; false once stopped.
  bool pause(std::chrono::milliseconds delay);
  // The flag a long poll watches.
  std::shared_ptr<const std::atomic<bool>> cancel_flag() const { return cancel_; }

  // The pauses of the loop; tests shorten them.
  std::chrono::milliseconds failure_pause{30000};
  std::chrono::milliseconds empty_pause{1000};

 private:
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::mutex mutex_;
  std::condition_variable wake_;
};

// The loop; returns when the feed is stopped or the workspace or secrets are not registered.
void collab_change_feed(AppHandle& app, CollabFeed& feed);
// Starts the program's one feed (the managed CollabFeed, registered here when missing) on the
// runtime's blocking pool; a second call starts nothing.
void start_collab_change_feed(AppHandle& app, core::Runtime& runtime);

// After an answer of the feed: fetches the unread notifications and emits "collab-notifications"
// when the count moved (or none was seen); unless `first_pass`, a grown count shows the titles of
// the new ones (at most 3) as a desktop notice and in "pelmora-notice".
void collab_notification_check(AppHandle& app, const pelmora::CloudClient& c, bool first_pass);
// The titles of the first `count` notifications (at most 3).
std::vector<std::string> new_notice_titles(const std::vector<pelmora::CollabNotification>& items, std::int64_t count);

// The position the feed of a brand reached in this run of the program: -1 unless `key` is the one
// last stored. One slot for the whole process.
std::int64_t feed_position_lookup(std::string_view key);
void feed_position_store(std::string_view key, std::int64_t position);
// Forgets the stored position and the last unread count (tests).
void reset_feed_memory();

}  // namespace studio
