#pragma once
// The post queue and sending: the checks every queued post passes (at queue time and again before
// it is sent), the one operation that stores a post, the queue's commands, the send state the
// queue shows, and `send_post`, which hands a queued post to the outbox driver.
//
// A post enters the queue only as a JPEG the studio rendered into a template project's `outputs`
// folder, checked against the brand, its platform format and the picture file's digest. The row is
// never changed afterwards; its send lives in `send_outbox`.

#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "brand/formats.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/secrets.hpp"
#include "pelmora/client.hpp"
#include "pelmora/outbox.hpp"
#include "context/post_queue.hpp"
#include "records/post.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// One send or result check at a time in the whole program; `delete_from_queue` shares the permit.
// The permit is taken without waiting and given back by `SendPermit` on every path.
class SendCoordinator {
 public:
  std::binary_semaphore& permit() noexcept { return permit_; }

 private:
  std::binary_semaphore permit_{1};
};

class SendPermit {
 public:
  // Takes the permit when it is free; `held()` says whether it was.
  explicit SendPermit(SendCoordinator& c) noexcept : c_(c), held_(c.permit().try_acquire()) {}
  ~SendPermit() {
    if (held_) c_.permit().release();
  }
  SendPermit(const SendPermit&) = delete;
  SendPermit& operator=(const SendPermit&) = delete;
  bool held() const noexcept { return held_; }

 private:
  SendCoordinator& c_;
  bool held_;
};

// ---- the queue

core::Result<QueuedPost, CommandError> queue_carousel(const workspace::Workspace& ws, NewPost post,
                                                      const std::vector<SlideFile>& slides);
core::Result<QueueSendView, CommandError> post_send_view(const workspace::Workspace& ws, const QueuedPost& post);
// The brand's queue counts for the daily briefing (rows of other tenants or servers left out).
core::Result<QueueBriefing, CommandError> queue_briefing_items(const workspace::Workspace& ws,
                                                               std::string_view brand_id, std::string_view tenant_id,
                                                               std::string_view origin);

core::Result<QueuedReply, CommandError> add_to_queue(workspace::Workspace& ws, NewPost request);
core::Result<QueuedReply, CommandError> add_carousel_to_queue(workspace::Workspace& ws, CarouselQueueRequest request);
core::Result<QueueReply, CommandError> get_queue(workspace::Workspace& ws, std::string brand_id);
core::Result<void, CommandError> delete_from_queue(workspace::Workspace& ws, SendCoordinator& coordinator,
                                                   std::string id);

// ---- sending

// A failure of the outbox driver: its client kinds through the send's client-error table (4 to 7
// "send.conflict", "send.unknown", "send.abandoned", "send.rejected"), then 42 "workspace.db",
// 43 "send.busy", 44 "send.scope_changed", 45 "post.file_changed", 46 "send.invalid_state".
CommandError outbox_error_to_ipc(pelmora::OutboxError e);

// The product facts a send carries: none without a product, or when it cannot be read.
std::optional<pelmora::WorkContext> product_send_context(const workspace::Workspace& ws, const QueuedPost& post);
core::Result<SendReply, CommandError> send_post_run(const workspace::Workspace& ws, const Secrets& secrets,
                                                    const SendPostRequest& request);
core::Result<SendReply, CommandError> send_post(workspace::Workspace& ws, Secrets& secrets,
                                                SendCoordinator& coordinator, SendPostRequest request);

void register_post_commands(CommandTable& t);

}  // namespace studio
