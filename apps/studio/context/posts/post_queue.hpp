#pragma once
// The post queue and sending: the checks every queued post passes (at queue time and again before
// it is sent), the one operation that stores a post, the operations behind the queue's commands,
// the send state the queue shows, and `send_post`, which hands a queued post to the outbox driver.
//
// A post enters the queue only as a JPEG the studio rendered into a template project's `outputs`
// folder, checked against the brand, its platform format and the picture file's digest. The row is
// never changed afterwards; its send lives in `send_outbox`.

#include <cstdint>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "brand/formats.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/client.hpp"
#include "pelmora/outbox.hpp"
#include "records/post_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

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

inline constexpr std::uint64_t kMaxPictureBytes = 20971520;  // 20 MiB
inline constexpr std::uint32_t kMaxCaptionChars = 50000;
inline constexpr std::uint32_t kMaxTitleChars = 200;
// 9999-12-31T23:59:59Z: the last second an RFC 3339 time (four-digit year) can write.
inline constexpr std::int64_t kLastSchedulableSecond = 253402300799;

// The members of a post that the checks read, from a request at queue time or a row at send time.
struct PostFields {
  std::string tenant_id;
  std::string brand_id;
  std::string network;
  std::string format;
  std::string project_id;
  std::vector<std::string> account_ids;
  std::string image_path;
  std::string image_sha256;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string caption;
  std::string title;
  std::optional<std::int64_t> scheduled_at;
};
PostFields post_fields(const NewPost& post);
PostFields post_fields(const QueuedPost& post);

// The canonical lower-case hyphenated form of a UUID written hyphenated, as 32 digits, in braces or
// as a "urn:uuid:" name (digits in either case); none for anything else.
std::optional<std::string> canonical_uuid(std::string_view text);

// The picture's checked path: directly in `<projects>/<project uuid>/outputs/`, named "*.jpg", an
// existing regular file reached through no link. Every refusal is "post.invalid_output".
core::Result<std::string, CommandError> check_post_output(const workspace::Workspace& ws, std::string_view project_id,
                                                          std::string_view picture_path);

// A project that exists here must belong to the brand scope: a template project or a photo session
// of another scope is "post.invalid_output"; ids neither table knows pass.
core::Result<void, CommandError> check_project_scope(const workspace::Workspace& ws, std::string_view project_id,
                                                     std::string_view origin, std::string_view tenant_id,
                                                     std::string_view brand_id);

// Brand, picture count, format, size, digest, accounts and caption, stopping at the first refusal.
core::Result<void, CommandError> check_post_shape(const Brand& brand, const brand::PlatformFormat& format,
                                                  const PostFields& post, std::string_view digest,
                                                  std::size_t picture_count);
// Title, then (when asked) the brand's fresh policy and accounts, then the schedule.
core::Result<void, CommandError> check_post_title(const Brand& brand, const brand::PlatformFormat& format,
                                                  const PostFields& post, bool require_policy);
// Whether a scheduled time may be queued or sent now: later than `now`, at most 9999-12-31T23:59:59Z.
bool schedule_allowed(std::int64_t scheduled_at, std::int64_t now) noexcept;
// Whether one of the caption's issue codes keeps the post from being queued or sent.
bool is_blocking_caption_code(std::string_view code, bool article) noexcept;

// Reads the whole picture (at most one byte over 20 MiB), proves its digest, then its size limits,
// that it is a JPEG and that its header gives the expected size; gives the bytes.
core::Result<std::string, CommandError> read_checked_picture(const std::string& path, std::string_view expected_sha256,
                                                             std::uint32_t width, std::uint32_t height);

// ---- the queue

// How a checked post is stored (the batch queue writes the item's post id in the same transaction);
// none: the queue's plain insert.
using PostStore = std::function<workspace::WsResult<QueuedPost>(const NewPost& post,
                                                                const std::vector<workspace::ExtraImage>& extra)>;
core::Result<QueuedPost, CommandError> queue_post(const workspace::Workspace& ws, NewPost post,
                                                  const std::vector<SlideFile>& slides, const PostStore& store = {});
core::Result<QueuedPost, CommandError> queue_carousel(const workspace::Workspace& ws, NewPost post,
                                                      const std::vector<SlideFile>& slides, const PostStore& store = {});
core::Result<QueueSendView, CommandError> post_send_view(const workspace::Workspace& ws, const QueuedPost& post);
// The brand's queue counts for the daily briefing (rows of other tenants or servers left out).
core::Result<QueueBriefing, CommandError> queue_briefing_items(const workspace::Workspace& ws,
                                                               std::string_view brand_id, std::string_view tenant_id,
                                                               std::string_view origin);

// The brand's posts (in scope of the tenant and server) queued here with a time whose draft is not
// saved on the cloud yet, a send in doubt among them: the times the cloud's calendar does not hold.
core::Result<std::vector<QueuedPost>, CommandError> timed_posts_not_on_cloud(const workspace::Workspace& ws,
                                                                             std::string_view brand_id,
                                                                             std::string_view tenant_id,
                                                                             std::string_view origin);

core::Result<QueuedReply, CommandError> add_to_queue(workspace::Workspace& ws, NewPost request);
core::Result<QueuedReply, CommandError> add_carousel_to_queue(workspace::Workspace& ws, CarouselQueueRequest request);
core::Result<QueueReply, CommandError> get_queue(const workspace::Workspace& ws, std::string brand_id);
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

}  // namespace studio
