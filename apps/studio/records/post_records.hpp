#pragma once
// Records of the post queue and of sending: what the page sends to queue and send a post, and what
// the queue and the send answer. The queued row itself (`QueuedPost`, `NewPost`, `ExtraImage`) is
// the store's type and is declared beside it. Also the request and reply of preparing a picture of
// a granted folder for a canvas.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "media/canvas.hpp"
#include "media/geometry.hpp"
#include "media/grant.hpp"
#include "pelmora/outbox_records.hpp"
#include "records/signin.hpp"
#include "workspace/queue.hpp"

namespace studio {

using workspace::ExtraImage;
using workspace::NewPost;
using workspace::QueuedPost;

// One picture of a carousel as the page names it.
struct SlideFile {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string sha256;
  friend bool operator==(const SlideFile&, const SlideFile&) = default;
};

// The `request` of `add_carousel_to_queue`; its format is always "carousel".
struct CarouselQueueRequest {
  std::string tenant_id;
  std::string brand_id;
  std::string network;
  std::string project_id;
  std::vector<std::string> account_ids;
  std::string caption;
  std::string title;
  std::optional<std::uint64_t> scheduled_at;
  std::vector<SlideFile> slides;
};

using pelmora::SendAction;

// The `request` of `send_post`.
struct SendPostRequest {
  std::string id;
  SendAction action = SendAction::Send;
};

// Where a queued post's send stands, derived from its outbox row on every read.
enum class SendState : std::uint8_t {
  Pending,
  Legacy,
  UploadReady,
  UploadUnknown,
  WorkReady,
  WorkUnknown,
  DraftSaved,
  DraftReady,
  NeedsReview,
};

struct QueueSendView {
  SendState state = SendState::Pending;
  std::optional<std::string> draft_id;
  std::optional<std::string> work_id;
  bool can_delete = false;
  friend bool operator==(const QueueSendView&, const QueueSendView&) = default;
};

// One element of the queue: the post's members at the top level, then `send`.
struct QueueItem {
  QueuedPost post;
  QueueSendView send;
};

// The reply of `get_queue`.
struct QueueReply {
  std::vector<QueueItem> items;
  Brand brand;
};

// The reply of `add_to_queue` and `add_carousel_to_queue`.
struct QueuedReply {
  std::string id;
  std::string status;
};

// The reply of `send_post`.
struct SendReply {
  std::string id;
  QueueSendView send;
};

// What the daily briefing takes of the queue.
struct QueueBriefing {
  std::vector<std::string> scheduled_days;  // "YYYY-MM-DD", local dates, ascending, no repeats
  std::uint32_t waiting = 0;
  std::uint32_t unclear = 0;
  std::uint32_t saved = 0;
  bool has_items = false;
  friend bool operator==(const QueueBriefing&, const QueueBriefing&) = default;
};

// A picture of a granted folder to put on a canvas of `width` × `height` around `focus`, in a new
// project or the given one.
struct PrepareImageRequest {
  std::string folder;
  std::string rel_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<media::Focus> focus;
  std::optional<std::string> project_id;
};

// The canvas project's id (hyphenated lower case), the imported copy and the rendered canvas.
struct PreparedImage {
  std::string project_id;
  media::ImportedInput input;
  media::Rendered output;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::SlideFile> {
  using T = studio::SlideFile;
  static constexpr auto desc =
      pjson::record<T>("SlideFile", pjson::Unknown::Skip, pjson::fld<&T::path>("path"), pjson::fld<&T::width>("width"),
                       pjson::fld<&T::height>("height"), pjson::fld<&T::sha256>("sha256"));
};

template <>
struct pjson::Describe<studio::CarouselQueueRequest> {
  using T = studio::CarouselQueueRequest;
  static constexpr auto desc = pjson::record<T>(
      "CarouselQueueRequest", pjson::Unknown::Skip, pjson::fld<&T::tenant_id>("tenant_id"),
      pjson::fld<&T::brand_id>("brand_id"), pjson::fld<&T::network>("network"),
      pjson::fld<&T::project_id>("project_id"), pjson::fld<&T::account_ids>("account_ids"),
      pjson::fld<&T::caption>("caption"), pjson::fld<&T::title>("title"), pjson::fld<&T::scheduled_at>("scheduled_at"),
      pjson::fld<&T::slides>("slides"));
};

template <>
struct pjson::Describe<studio::SendPostRequest> {
  using T = studio::SendPostRequest;
  static constexpr auto desc =
      pjson::record<T>("SendPostRequest", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                       pjson::fld<&T::action>("action", pjson::default_value<pelmora::SendAction::Send>));
};

template <>
struct pjson::DescribeEnum<studio::SendState> {
  static constexpr auto desc =
      pjson::enumeration<studio::SendState>("SendState", "pending", "legacy", "upload_ready", "upload_unknown",
                                            "work_ready", "work_unknown", "draft_saved", "draft_ready", "needs_review");
};

template <>
struct pjson::Describe<studio::QueueSendView> {
  using T = studio::QueueSendView;
  static constexpr auto desc =
      pjson::record<T>("QueueSendView", pjson::Unknown::Skip, pjson::fld<&T::state>("state"),
                       pjson::fld<&T::draft_id>("draft_id"), pjson::fld<&T::work_id>("work_id"),
                       pjson::fld<&T::can_delete>("can_delete"));
};

template <>
struct pjson::Describe<studio::QueueItem> {
  using T = studio::QueueItem;
  static constexpr auto desc = pjson::record<T>("QueueItem", pjson::Unknown::Skip,
                                                pjson::fld<&T::post>("post", pjson::flatten),
                                                pjson::fld<&T::send>("send"));
};

template <>
struct pjson::Describe<studio::QueueReply> {
  using T = studio::QueueReply;
  static constexpr auto desc = pjson::record<T>("QueueReply", pjson::Unknown::Skip,
                                                pjson::fld<&T::items>("items"), pjson::fld<&T::brand>("brand"));
};

template <>
struct pjson::Describe<studio::QueuedReply> {
  using T = studio::QueuedReply;
  static constexpr auto desc = pjson::record<T>("QueuedReply", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::status>("status"));
};

template <>
struct pjson::Describe<studio::SendReply> {
  using T = studio::SendReply;
  static constexpr auto desc = pjson::record<T>("SendReply", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::send>("send"));
};

template <>
struct pjson::Describe<studio::QueueBriefing> {
  using T = studio::QueueBriefing;
  static constexpr auto desc = pjson::record<T>(
      "QueueBriefing", pjson::Unknown::Skip, pjson::fld<&T::scheduled_days>("scheduled_days"),
      pjson::fld<&T::waiting>("waiting"), pjson::fld<&T::unclear>("unclear"), pjson::fld<&T::saved>("saved"),
      pjson::fld<&T::has_items>("has_items"));
};

template <>
struct pjson::Describe<studio::PrepareImageRequest> {
  using R = studio::PrepareImageRequest;
  static constexpr auto desc = pjson::record<R>(
      "PrepareImageRequest", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"),
      pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::width>("width"), pjson::fld<&R::height>("height"),
      pjson::fld<&R::focus>("focus"), pjson::fld<&R::project_id>("project_id"));
};

template <>
struct pjson::Describe<studio::PreparedImage> {
  using R = studio::PreparedImage;
  static constexpr auto desc =
      pjson::record<R>("PreparedImage", pjson::Unknown::Skip, pjson::fld<&R::project_id>("project_id"),
                       pjson::fld<&R::input>("input"), pjson::fld<&R::output>("output"));
};
