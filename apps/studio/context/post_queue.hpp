#pragma once
// The one operation that stores a post in the queue, and the checks every queued post passes (at
// queue time and again before it is sent). A post enters the queue only as a JPEG the studio
// rendered into a template project's `outputs` folder, checked against the brand, its platform
// format and the picture file's digest. The post commands and the batch queue share it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/formats.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/post.hpp"
#include "records/signin.hpp"
#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace studio {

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

// The server origin of the settings, refused through the client-error table.
core::Result<std::string, CommandError> post_settings_origin(const workspace::Workspace& ws);

// How a checked post is stored; the queue's plain insert when empty.
using StorePost = std::function<workspace::WsResult<QueuedPost>(const NewPost& post,
                                                                const std::vector<workspace::ExtraImage>& extra)>;

// Checks the post and its slides, stores it, learns from its caption and answers the stored row.
core::Result<QueuedPost, CommandError> queue_post(const workspace::Workspace& ws, NewPost post,
                                                  const std::vector<SlideFile>& slides, const StorePost& store = {});

}  // namespace studio
