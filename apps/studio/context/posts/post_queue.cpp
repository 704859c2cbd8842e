/*
 * Checks finished posts, keeps them in the local queue and sends them to the cloud. queue_post
 * ties a post to its project, brand, server and picture files before storing it; send_post_run
 * repeats the checks against a freshly fetched brand and hands payload and pictures to the outbox
 * driver. The stored outbox stage, not the row's own status, decides what the queue shows and
 * whether a post may be deleted. Sending and deleting share a SendCoordinator permit, so they
 * exclude one another. Tenant, brand and server origin are compared throughout, so a post stays
 * with the account it was made for.
 */
#include "context/posts/post_queue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <chrono>
#include <ctime>
#include <limits>

#include "brand/caption.hpp"
#include "context/common/session.hpp"
#include "context/posts/caption_pro.hpp"
#include "context/common/settings.hpp"
#include "context/common/cloud_context.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/workspace.hpp"
#include "media/codec.hpp"
#include "pelmora/outbox.hpp"
#include "workspace/catalog.hpp"
#include "workspace/outbox.hpp"
#include "workspace/photo.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "workspace/template_projects.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
constexpr std::string_view kLog = "studio_lib::commands::post";

auto refuse(Ipc code) { return core::unexpected(CommandError(code)); }

// The server origin of the settings, refused through the client-error table.
core::Result<std::string, CommandError> settings_origin(const workspace::Workspace& ws) {
  // Queueing, listing and sending all take their origin from here, so the values they compare have
  // passed through the same parser.
  auto server = PELMORA_TRY(load_server_url(ws));
  auto origin = pelmora::parse_server_origin(server);
  if (!origin) return core::unexpected(cloud_error_to_ipc(origin.error()));
  return std::move(*origin);
}

const brand::PlatformFormat* format_row(const brand::FormatTable& table, std::string_view network,
                                        std::string_view format) {
  return brand::find_platform_format(table, network, format);
}

bool is_post_kind(std::string_view format) {
  // content_format lists the same four names. A kind added here alone could be queued, but
  // payload_of would refuse it when it is sent.
  return format == "post" || format == "story" || format == "carousel" || format == "article";
}

// Rows of another tenant or server are not this brand's queue; empty values (older rows) pass.
bool row_in_scope(const QueuedPost& post, std::string_view tenant_id, std::string_view origin) {
  if (!post.tenant_id.empty() && post.tenant_id != tenant_id) return false;
  if (!post.server_origin.empty() && post.server_origin != origin) return false;
  return true;
}

CommandError media_refusal(Ipc code, std::string_view path, std::string_view detail = {}) {
  // The path and detail go to the log; the caller gets just the code.
  core::log::warn(kLog, "picture refused ({}): {} {}", ipc::ipc_error_code(code), core::log::outside(path),
                  core::log::outside(detail));
  return CommandError(code);
}

// The whole file, or one byte past the limit when it is larger.
core::Result<std::string, CommandError> read_capped(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::unexpected(media_refusal(Ipc::MediaIo, path, std::strerror(errno)));
  std::string bytes;
  struct stat st {};
  // The size from fstat is only a hint for the reservation. The loop below enforces the limit, so
  // a file that grows meanwhile is still cut off.
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, kMaxPictureBytes + 1)));
  std::array<char, 1 << 16> buf{};
  bool failed = false;
  while (bytes.size() <= kMaxPictureBytes) {
    // Asks for no more than one byte past the limit. That extra byte lets read_checked_picture
    // tell a file of exactly kMaxPictureBytes, which passes, from a larger one, without reading
    // the rest.
    const std::size_t want = std::min<std::size_t>(buf.size(), kMaxPictureBytes + 1 - bytes.size());
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      // A signal interrupted the read before any data came; this is no failure, so it is tried
      // again.
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  // Saved before close, which may change errno, so that the log names the read's own error.
  const int err = errno;
  ::close(fd);
  if (failed) return core::unexpected(media_refusal(Ipc::MediaIo, path, std::strerror(err)));
  return bytes;
}

// The local calendar date of a Unix time; none when the calendar cannot hold it.
std::optional<std::string> local_day(std::int64_t seconds) {
  // Checked before the cast, so that the value fits time_t and stays within the latest time a post
  // may have.
  if (seconds < std::numeric_limits<std::time_t>::min() || seconds > kLastSchedulableSecond) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  std::array<char, 32> out{};
  const std::size_t n = std::strftime(out.data(), out.size(), "%Y-%m-%d", &tm);
  if (n == 0) return std::nullopt;
  return std::string(out.data(), n);
}

}  // namespace

// ---- the checks

PostFields post_fields(const NewPost& p) {
  PostFields f{p.tenant_id, p.brand_id, p.network, p.format, p.project_id, p.account_ids, p.image_path,
               p.image_sha256, p.width, p.height, p.caption, p.title, std::nullopt};
  // The request's time is unsigned and the stored one signed. A value above the signed maximum is
  // held at that maximum instead of turning negative.
  if (p.scheduled_at)
    f.scheduled_at = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*p.scheduled_at, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  return f;
}

PostFields post_fields(const QueuedPost& p) {
  return PostFields{p.tenant_id, p.brand_id, p.network, p.format, p.project_id, p.account_ids, p.image_path,
                    p.image_sha256, p.width, p.height, p.caption, p.title, p.scheduled_at};
}

std::optional<std::string> canonical_uuid(std::string_view text) {
  // Accepts four spellings: 32 bare digits, 36 characters with dashes, the latter in braces (38),
  // and the latter after "urn:uuid:" (9 + 36 = 45). Both wrappers are stripped to the 36-character
  // form; any other length is refused.
  std::string_view s = text;
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  std::string digits;
  if (s.size() == 36) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Dashes must stand at exactly these places. Leaving them out turns 36 characters into the
      // 32 digits that the loop below expects.
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash) {
        if (s[i] != '-') return std::nullopt;
      } else {
        digits += s[i];
      }
    }
  } else if (s.size() == 32) {
    digits = std::string(s);
  } else {
    return std::nullopt;
  }
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int v = core::hex_value(digits[i]);
    if (v < 0) return std::nullopt;
    // These positions count digits without dashes, so 8, 12, 16 and 20 here match 8, 13, 18 and 23
    // in the dashed text.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += "0123456789abcdef"[v];
  }
  return out;
}

core::Result<std::string, CommandError> check_post_output(const workspace::Workspace& ws, std::string_view project_id,
                                                          std::string_view picture_path) {
  const auto uuid = canonical_uuid(project_id);
  if (!uuid) return refuse(Ipc::PostInvalidOutput);
  const std::string projects = ws.projects_dir().string();
  // The closing slash keeps a sibling folder from matching: with a root of "projects", a path
  // under "projects-old" does not start with "projects/".
  const std::string prefix = projects.ends_with('/') ? projects : projects + "/";
  if (!picture_path.starts_with(prefix)) return refuse(Ipc::PostInvalidOutput);
  auto rel = core::validate_relative_path(picture_path.substr(prefix.size()));
  if (!rel) return refuse(Ipc::PostInvalidOutput);
  std::vector<std::string_view> parts;
  std::string_view rest = *rel;
  for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
    parts.push_back(rest.substr(0, slash));
  parts.push_back(rest);
  // The accepted layout is <uuid>/outputs/<name>.jpg and nothing deeper. The first part is
  // compared with the canonical id, so the folder must carry the lower-case dashed spelling even
  // when project_id came in another one.
  if (parts.size() != 3 || parts[0] != *uuid || parts[1] != "outputs" || !parts[2].ends_with(".jpg"))
    return refuse(Ipc::PostInvalidOutput);
  // The text checks above do not touch the disk; this step needs the file to open beneath the
  // projects folder. Callers read from the path returned here, not from the one they passed in.
  auto opened = core::open_file_under_root(ws.projects_dir(), *rel);
  if (!opened) return refuse(Ipc::PostInvalidOutput);
  return opened->string();
}

core::Result<void, CommandError> check_project_scope(const workspace::Workspace& ws, std::string_view project_id,
                                                     std::string_view origin, std::string_view tenant_id,
                                                     std::string_view brand_id) {
  auto project = workspace::template_project_scope(ws, project_id);
  if (!project) return core::unexpected(workspace_error_to_ipc(std::move(project).error()));
  auto session = workspace::photo_session_scope(ws, project_id);
  if (!session) return core::unexpected(workspace_error_to_ipc(std::move(session).error()));
  // The id may have a scope recorded as a template project, as a photo session, as both or as
  // neither. With neither there is nothing to compare and the post passes; otherwise each recorded
  // scope has to equal the key built from origin, tenant and brand.
  if (!*project && !*session) return {};
  const auto scope = build_scope_key(origin, tenant_id, brand_id);
  if (!scope) return refuse(Ipc::PostInvalidOutput);
  if ((*project && **project != *scope) || (*session && **session != *scope)) return refuse(Ipc::PostInvalidOutput);
  return {};
}

bool is_blocking_caption_code(std::string_view code, bool article) noexcept {
  // For an article only a blocked term stops the post. Other formats are also stopped by length,
  // by a caption where none is allowed and by too many hashtags; codes not named here do not
  // block.
  if (article) return code == "caption.blocked_term";
  return code == "caption.too_long" || code == "caption.not_allowed" || code == "caption.blocked_term" ||
         code == "caption.too_many_hashtags";
}

core::Result<void, CommandError> check_post_shape(const Brand& brand, const brand::PlatformFormat& format,
                                                  const PostFields& post, std::string_view digest,
                                                  std::size_t picture_count) {
  // The checks run from identity to content, and the first failure is the one reported, so their
  // order decides which error the person sees.
  if (post.tenant_id != brand.tenant_id || post.brand_id != brand.id) return refuse(Ipc::PostBrandMismatch);
  // picture_count includes the main picture. Besides the format's own range, a carousel needs two
  // or more and other formats must stay below two: a "post" with 2 pictures gives false != true
  // and is refused, as is a carousel with 1.
  const bool carousel = post.format == "carousel";
  if (picture_count < format.media[0] || picture_count > format.media[1] || carousel != (picture_count >= 2))
    return refuse(Ipc::PostMediaCount);
  if (post.network != format.network || post.format != format.format || !is_post_kind(post.format))
    return refuse(Ipc::FormatUnknown);
  if (post.width != format.width || post.height != format.height) return refuse(Ipc::PostDimensions);
  // queue_post passes the hash of the bytes it has just read. send_post_run passes the row's own
  // hash, and there the file itself is compared afterwards by read_checked_picture.
  if (digest != post.image_sha256) return refuse(Ipc::PostFileChanged);
  const bool article = post.format == "article";
  if (article) {
    // An article goes to no social account, so naming one is an error. Other formats need at least
    // one, and each must belong to the brand, be ready and be on the post's network.
    if (!post.account_ids.empty()) return refuse(Ipc::PostAccountNetwork);
  } else {
    if (post.account_ids.empty()) return refuse(Ipc::PostAccountsRequired);
    for (const std::string& id : post.account_ids) {
      const auto it = std::find_if(brand.accounts.begin(), brand.accounts.end(),
                                   [&](const BrandAccount& a) { return a.id == id; });
      if (it == brand.accounts.end()) return refuse(Ipc::PostAccountUnknown);
      if (!it->ready) return refuse(Ipc::PostAccountDisconnected);
      if (it->platform != post.network) return refuse(Ipc::PostAccountNetwork);
    }
  }
  const auto issues = brand::check_caption(brand.policy ? &*brand.policy : nullptr, format, post.caption);
  const bool blocked = std::any_of(issues.begin(), issues.end(),
                                   [&](const brand::TextIssue& i) { return is_blocking_caption_code(i.code, article); });
  // kMaxCaptionChars is a ceiling on top of the format's findings. It also holds for articles, for
  // which caption.too_long does not block.
  if (blocked || core::scalar_count(post.caption) > kMaxCaptionChars) return refuse(Ipc::PostCaptionInvalid);
  return {};
}

bool schedule_allowed(std::int64_t scheduled_at, std::int64_t now) noexcept {
  // The time must lie strictly in the future: one equal to now is refused, and one exactly at
  // kLastSchedulableSecond is allowed.
  return scheduled_at >= 0 && scheduled_at > now && scheduled_at <= kLastSchedulableSecond;
}

core::Result<void, CommandError> check_post_title(const Brand& brand, const brand::PlatformFormat& format,
                                                  const PostFields& post, bool require_policy) {
  // The format may lower the title limit but not raise it above kMaxTitleChars.
  std::uint32_t limit = kMaxTitleChars;
  if (const auto it = format.text.find("title"); it != format.text.end()) limit = std::min(it->second, kMaxTitleChars);
  // The title goes through the caption check just to find blocked terms. The other codes are
  // ignored, since they measure it against caption limits.
  const auto issues = brand::check_caption(brand.policy ? &*brand.policy : nullptr, format, post.title);
  const bool blocked = std::any_of(issues.begin(), issues.end(),
                                   [](const brand::TextIssue& i) { return i.code == "caption.blocked_term"; });
  if (core::trim_white_space(post.title).empty() || core::scalar_count(post.title) > limit || blocked)
    return refuse(Ipc::PostTitleInvalid);
  // Queueing passes false, so a post can be stored while the brand's policy or accounts are
  // unavailable. Sending passes true and needs both.
  if (require_policy && (!brand.policy || brand.accounts_error)) return refuse(Ipc::PostPolicyUnavailable);
  // This also runs at sending, so a post whose time has passed while it waited in the queue is
  // refused then.
  if (post.scheduled_at && !schedule_allowed(*post.scheduled_at, core::unix_now()))
    return refuse(Ipc::PostScheduleInvalid);
  return {};
}

core::Result<std::string, CommandError> read_checked_picture(const std::string& path, std::string_view expected_sha256,
                                                             std::uint32_t width, std::uint32_t height) {
  auto bytes = PELMORA_TRY(read_capped(path));
  // read_capped stops one byte past the limit, so this comparison is what turns an oversized file
  // into a refusal. It comes before the hash, which would otherwise report a cut-off file as
  // changed.
  if (bytes.size() > kMaxPictureBytes) return core::unexpected(media_refusal(Ipc::MediaTooLarge, path));
  // The hash ties the bytes to the picture that was approved. The format and size checks below use
  // this same buffer rather than the file again, so their findings hold for the bytes returned.
  if (core::sha256_hex(bytes) != expected_sha256) return core::unexpected(media_refusal(Ipc::PostFileChanged, path));
  if (width < 1 || width > 8192 || height < 1 || height > 8192)
    return core::unexpected(media_refusal(Ipc::MediaInvalidCanvas, path));
  if (media::sniff_format(bytes) != media::Format::Jpeg)
    return core::unexpected(media_refusal(Ipc::MediaUnsupportedFormat, path));
  constexpr media::DecodeLimits kHeaderLimits{0, 0, 64ull << 20};
  auto size = media::picture_size(bytes, kHeaderLimits);
  if (!size) return core::unexpected(media_refusal(Ipc::MediaDecode, path, size.error().message()));
  // The picture's own size must equal the recorded one; the range check above looks just at the
  // recorded numbers.
  if (size->width != width || size->height != height)
    return core::unexpected(media_refusal(Ipc::MediaInvalidCanvas, path));
  return bytes;
}

// ---- the queue

core::Result<QueuedPost, CommandError> queue_post(const workspace::Workspace& ws, NewPost post,
                                                  const std::vector<SlideFile>& slides, const PostStore& store) {
  auto main_path = PELMORA_TRY(check_post_output(ws, post.project_id, post.image_path));
  auto brand = PELMORA_TRY(find_saved_brand(ws, post.brand_id));
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* format = format_row(table, post.network, post.format);
  if (!format) return refuse(Ipc::FormatUnknown);
  auto origin = PELMORA_TRY(settings_origin(ws));
  // The origin comes from the settings and replaces whatever the request carried. send_post_run
  // later refuses the post if the settings point to another server.
  post.server_origin = origin;
  PELMORA_TRY(check_project_scope(ws, post.project_id, origin, brand.tenant_id, brand.id));
  auto bytes = PELMORA_TRY(read_checked_picture(main_path, post.image_sha256, post.width, post.height));
  const PostFields fields = post_fields(post);
  PELMORA_TRY(check_post_shape(brand, *format, fields, core::sha256_hex(bytes), slides.size() + 1));
  bytes.clear();
  // clear alone keeps the capacity. Asking for the memory back here avoids holding the main
  // picture while the slides are read one after another.
  bytes.shrink_to_fit();
  PELMORA_TRY(check_post_title(brand, *format, fields, false));
  std::vector<ExtraImage> extra;
  extra.reserve(slides.size());
  for (const SlideFile& slide : slides) {
    auto path = PELMORA_TRY(check_post_output(ws, post.project_id, slide.path));
    if (slide.width != format->width || slide.height != format->height) return refuse(Ipc::PostDimensions);
    // The bytes are read for the check and then dropped. The row keeps path and hash, and sending
    // reads and checks the file again.
    PELMORA_TRY(read_checked_picture(path, slide.sha256, slide.width, slide.height));
    extra.push_back({slide.path, slide.sha256, slide.width, slide.height});
  }
  // An empty PostStore means the plain insert; a caller can pass its own function to store the
  // post differently. In both cases the checks above have already passed.
  auto stored = store ? store(post, extra) : workspace::insert_queued_post(ws, post, extra);
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  // Runs after the insert succeeded, so a refused post teaches nothing. It returns no result, so
  // the post stays queued whatever it finds.
  learn_caption_outcome(ws, post.network, post.format, post.caption);
  // The row is read back by its id, so the caller gets what the workspace holds rather than the
  // request.
  auto row = workspace::get_queued_post(ws, stored->id);
  if (!row) return core::unexpected(workspace_error_to_ipc(std::move(row).error()));
  if (!*row) return refuse(Ipc::PostNotFound);
  return std::move(**row);
}

core::Result<QueuedPost, CommandError> queue_carousel(const workspace::Workspace& ws, NewPost post,
                                                      const std::vector<SlideFile>& slides,
                                                      const PostStore& store) {
  // slides holds the pictures after the first one, so a single entry already makes the two that a
  // carousel needs.
  if (post.format != "carousel" || slides.empty()) return refuse(Ipc::PostMediaCount);
  return queue_post(ws, std::move(post), slides, store);
}

namespace {

using StoredSend = std::optional<workspace::SendOutboxRow<pelmora::Outbox>>;

QueueSendView send_view_of(const QueuedPost& post, const StoredSend& row) {
  QueueSendView view;
  if (!row) {
    // Without an outbox row nothing has been recorded for sending. A row with no server origin is
    // marked Legacy, which send_post_run refuses as PostLegacy; both kinds may be deleted.
    view.state = post.server_origin.empty() ? SendState::Legacy : SendState::Pending;
    view.can_delete = true;
    return view;
  }
  // Once an outbox row exists, the post may go only when that row is finished; delete_from_queue
  // applies the same rule.
  view.can_delete = row->finished;
  std::visit(
      [&](const auto& stage) {
        using S = std::decay_t<decltype(stage)>;
        if constexpr (std::is_same_v<S, pelmora::UploadReady> || std::is_same_v<S, pelmora::MoreReady>) {
          view.state = SendState::UploadReady;
        } else if constexpr (std::is_same_v<S, pelmora::UploadUnknown> || std::is_same_v<S, pelmora::MoreUnknown>) {
          view.state = SendState::UploadUnknown;
        } else if constexpr (std::is_same_v<S, pelmora::WorkReady>) {
          view.state = SendState::WorkReady;
        } else if constexpr (std::is_same_v<S, pelmora::WorkUnknown>) {
          view.state = SendState::WorkUnknown;
        } else if constexpr (std::is_same_v<S, pelmora::DraftSaved>) {
          view.state = SendState::DraftSaved;
        } else {
          // The remaining stages land here and must have ready and receipt. A new stage without
          // those members fails to compile until it gets its own branch.
          view.state = stage.ready ? SendState::DraftReady : SendState::NeedsReview;
          view.draft_id = stage.receipt.draft_id;
          view.work_id = stage.receipt.work_id;
        }
      },
      row->body.stage);
  return view;
}

// The queue's word for a send state: an unclear send, a saved draft, or still waiting.
std::string_view queue_status(SendState state) {
  // queue_briefing_items and timed_posts_not_on_cloud compare these words as text, so a changed
  // word has to be changed there too. Legacy, Pending, UploadReady and WorkReady fall to the
  // default.
  switch (state) {
    case SendState::UploadUnknown:
    case SendState::WorkUnknown:
      return "unknown";
    case SendState::DraftSaved:
    case SendState::DraftReady:
    case SendState::NeedsReview:
      return "draft_saved";
    default:
      return "pending";
  }
}

// The rows in scope of the tenant and server, each with its send view; the outbox is read once
// for all of them.
core::Result<std::vector<std::pair<QueuedPost*, QueueSendView>>, CommandError> scoped_send_views(
    const workspace::Workspace& ws, std::vector<QueuedPost>& rows, std::string_view tenant_id,
    std::string_view origin) {
  // Holds pointers into rows, so the caller must keep that vector alive and unchanged in size
  // while it uses the result. ids is filled in step with scoped, and the stored outboxes are
  // matched to the posts by that same index.
  std::vector<QueuedPost*> scoped;
  std::vector<std::string> ids;
  for (QueuedPost& post : rows) {
    if (!row_in_scope(post, tenant_id, origin)) continue;
    scoped.push_back(&post);
    ids.push_back(post.id);
  }
  auto stored = workspace::read_send_outboxes<pelmora::Outbox>(ws, ids, pelmora::OutboxCodec{});
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  std::vector<std::pair<QueuedPost*, QueueSendView>> out;
  out.reserve(scoped.size());
  for (std::size_t i = 0; i < scoped.size(); ++i) out.emplace_back(scoped[i], send_view_of(*scoped[i], (*stored)[i]));
  return out;
}

}  // namespace

core::Result<QueueSendView, CommandError> post_send_view(const workspace::Workspace& ws, const QueuedPost& post) {
  auto row = workspace::read_send_outbox<pelmora::Outbox>(ws, post.id, pelmora::OutboxCodec{});
  if (!row) return core::unexpected(workspace_error_to_ipc(std::move(row).error()));
  return send_view_of(post, *row);
}

core::Result<QueueBriefing, CommandError> queue_briefing_items(const workspace::Workspace& ws,
                                                               std::string_view brand_id, std::string_view tenant_id,
                                                               std::string_view origin) {
  auto rows = workspace::list_queued_posts(ws, brand_id);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  auto views = PELMORA_TRY(scoped_send_views(ws, *rows, tenant_id, origin));
  QueueBriefing out;
  out.has_items = !views.empty();
  for (const auto& [post, view] : views) {
    const std::string_view status = queue_status(view.state);
    // An unclear send is counted apart from the waiting ones, and its planned time is not added to
    // the days.
    if (status == "unknown") {
      ++out.unclear;
    } else if (status == "draft_saved") {
      ++out.saved;
    } else {
      ++out.waiting;
      if (post->scheduled_at)
        if (auto day = local_day(*post->scheduled_at)) out.scheduled_days.push_back(std::move(*day));
    }
  }
  // unique drops only neighbouring repeats, so the sort has to come first. Year-month-day text
  // sorts in calendar order; three posts on two days leave two entries.
  std::sort(out.scheduled_days.begin(), out.scheduled_days.end());
  out.scheduled_days.erase(std::unique(out.scheduled_days.begin(), out.scheduled_days.end()),
                           out.scheduled_days.end());
  return out;
}

core::Result<std::vector<QueuedPost>, CommandError> timed_posts_not_on_cloud(const workspace::Workspace& ws,
                                                                             std::string_view brand_id,
                                                                             std::string_view tenant_id,
                                                                             std::string_view origin) {
  auto rows = workspace::list_queued_posts(ws, brand_id);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  auto views = PELMORA_TRY(scoped_send_views(ws, *rows, tenant_id, origin));
  std::vector<QueuedPost> out;
  for (const auto& [post, view] : views)
    if (post->scheduled_at && queue_status(view.state) != "draft_saved") out.push_back(*post);
  return out;
}

core::Result<QueuedReply, CommandError> add_to_queue(workspace::Workspace& ws, NewPost request) {
  // No slides are passed, so a request with the format "carousel" counts one picture and
  // check_post_shape refuses it.
  auto row = PELMORA_TRY(queue_post(ws, std::move(request), {}));
  return QueuedReply{row.id, row.status};
}

core::Result<QueuedReply, CommandError> add_carousel_to_queue(workspace::Workspace& ws, CarouselQueueRequest request) {
  if (request.slides.empty()) return refuse(Ipc::PostMediaCount);
  NewPost post;
  post.tenant_id = std::move(request.tenant_id);
  post.brand_id = std::move(request.brand_id);
  post.network = std::move(request.network);
  post.format = "carousel";
  post.project_id = std::move(request.project_id);
  post.account_ids = std::move(request.account_ids);
  // The first slide becomes the main picture and the others follow as extras: with four slides,
  // rest holds three. The first is copied here and left out of the moved range below.
  post.image_path = request.slides.front().path;
  post.image_sha256 = request.slides.front().sha256;
  post.width = request.slides.front().width;
  post.height = request.slides.front().height;
  post.caption = std::move(request.caption);
  post.title = std::move(request.title);
  post.scheduled_at = request.scheduled_at;
  std::vector<SlideFile> rest(std::make_move_iterator(request.slides.begin() + 1),
                              std::make_move_iterator(request.slides.end()));
  auto row = PELMORA_TRY(queue_carousel(ws, std::move(post), rest));
  return QueuedReply{row.id, row.status};
}

core::Result<QueueReply, CommandError> get_queue(const workspace::Workspace& ws, std::string brand_id) {
  auto brand = PELMORA_TRY(find_saved_brand(ws, brand_id));
  auto origin = PELMORA_TRY(settings_origin(ws));
  auto rows = workspace::list_queued_posts(ws, brand_id);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  auto views = PELMORA_TRY(scoped_send_views(ws, *rows, brand.tenant_id, origin));
  QueueReply reply;
  reply.items.reserve(views.size());
  for (auto& [post, view] : views) {
    // The stored status is overwritten in the reply with the word derived from the outbox; nothing
    // is written to the workspace.
    post->status = queue_status(view.state);
    reply.items.push_back(QueueItem{std::move(*post), std::move(view)});
  }
  // Moved last, because the lookup above still needs the brand's tenant id.
  reply.brand = std::move(brand);
  return reply;
}

core::Result<void, CommandError> delete_from_queue(workspace::Workspace& ws, SendCoordinator& coordinator,
                                                   std::string id) {
  // Held until the function returns, so that no send under the same coordinator can start between
  // the outbox check and the deletion.
  SendPermit permit(coordinator);
  if (!permit.held()) return refuse(Ipc::SendBusy);
  auto outbox = workspace::read_send_outbox_text(ws, id);
  if (!outbox) return core::unexpected(workspace_error_to_ipc(std::move(outbox).error()));
  // A started but unfinished send may have reached the cloud. Its row has to stay so that it can
  // still be reconciled.
  if (*outbox && !(*outbox)->finished) return refuse(Ipc::SendUnresolved);
  // Only a post of the brand the person works in goes; older rows without tenant or server pass.
  auto post = workspace::get_queued_post(ws, id);
  if (!post) return core::unexpected(workspace_error_to_ipc(std::move(post).error()));
  if (!*post) return refuse(Ipc::PostNotFound);
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  // A post of another brand, tenant or server gets the same answer as a missing one.
  if ((*post)->brand_id != ctx.brand_id || !row_in_scope(**post, ctx.tenant_id, ctx.origin))
    return refuse(Ipc::PostNotFound);
  auto deleted = workspace::delete_queued_post(ws, id);
  if (!deleted) return core::unexpected(workspace_error_to_ipc(std::move(deleted).error()));
  // Zero rows means the post went away after it was read above.
  if (*deleted == 0) return refuse(Ipc::PostNotFound);
  return {};
}

// ---- sending

namespace {

// The client-error table of a send: kinds 4 to 7 are the send's own outcomes.
CommandError send_kind_to_ipc(pelmora::ClientErrorKind kind) {
  switch (pelmora::kind_number(kind)) {
    case 4: return CommandError(Ipc::SendConflict);
    case 5: return CommandError(Ipc::SendUnknown);
    case 6: return CommandError(Ipc::SendAbandoned);
    case 7: return CommandError(Ipc::SendRejected);
    default: return cloud_error_to_ipc(kind);
  }
}

}  // namespace

CommandError outbox_error_to_ipc(pelmora::OutboxError e) {
  // Errors that carry a client error kind are translated by the send table; the switch handles the
  // outbox's own, and whatever it does not name is reported as a database error.
  if (auto kind = pelmora::client_kind_of(e)) return send_kind_to_ipc(*kind);
  switch (e) {
    case pelmora::OutboxError::Busy: return CommandError(Ipc::SendBusy);
    case pelmora::OutboxError::ScopeChanged: return CommandError(Ipc::SendScopeChanged);
    case pelmora::OutboxError::FileChanged: return CommandError(Ipc::PostFileChanged);
    case pelmora::OutboxError::InvalidState: return CommandError(Ipc::SendInvalidState);
    default: return CommandError(Ipc::WorkspaceDb);
  }
}

namespace {

std::optional<pelmora::ContentFormat> content_format(std::string_view format) {
  if (format == "post") return pelmora::ContentFormat::Post;
  if (format == "story") return pelmora::ContentFormat::Story;
  if (format == "carousel") return pelmora::ContentFormat::Carousel;
  if (format == "article") return pelmora::ContentFormat::Article;
  return std::nullopt;
}

// Cuts by Unicode scalars, so a multi-byte Persian letter is not split.
std::string cut(std::string_view text, std::size_t n) { return std::string(core::truncate_scalars(text, n)); }

core::Result<pelmora::Payload, CommandError> payload_of(const QueuedPost& row) {
  pelmora::Payload p;
  p.image_sha256 = row.image_sha256;
  p.width = row.width;
  p.height = row.height;
  p.title = row.title;
  std::optional<std::string> scheduled;
  if (row.scheduled_at) {
    // The range is checked before the time is formatted. Whether it still lies in the future is
    // not asked here; check_post_title does that.
    if (*row.scheduled_at < 0 || *row.scheduled_at > kLastSchedulableSecond) return refuse(Ipc::PostScheduleInvalid);
    scheduled = pelmora::format_utc_time(std::chrono::sys_seconds(std::chrono::seconds(*row.scheduled_at)));
  }
  const auto format = content_format(row.format);
  if (!format) return refuse(Ipc::FormatUnknown);
  p.format = *format;
  for (const ExtraImage& e : row.extra_images) p.more.push_back({e.sha256, e.width, e.height});
  // The planned time is written as UTC text and the zone is named to match. The payload's context
  // is not set here; send_post_run adds it.
  p.fields = pelmora::DraftFields{row.title, row.caption, row.account_ids, {}, std::move(scheduled), "UTC"};
  return p;
}

// The brand as the service has it now: its policy from the businesses answer, its accounts.
core::Result<Brand, CommandError> fresh_brand(const pelmora::CloudClient& client, const Brand& saved,
                                              std::string_view brand_id) {
  // Both answers are fetched before either is read, so a failed request is reported ahead of
  // unreadable content.
  auto businesses = pelmora::send_and_read_json(client, pelmora::HttpRequest("GET", pelmora::tenant_api_url(client, "businesses")));
  if (!businesses) return core::unexpected(send_kind_to_ipc(businesses.error()));
  auto accounts = pelmora::send_and_read_json(client, pelmora::HttpRequest("GET", pelmora::tenant_api_url(client, "accounts")));
  if (!accounts) return core::unexpected(send_kind_to_ipc(accounts.error()));
  Tenant tenant;
  // The businesses answer is read under a tenant, whose id, name and role are taken from the saved
  // brand.
  tenant.id = saved.tenant_id;
  tenant.name = saved.tenant_name;
  tenant.role = saved.role;
  auto brands = read_cloud_businesses(tenant, *businesses);
  if (!brands) return refuse(Ipc::PostPolicyUnavailable);
  const auto it = std::find_if(brands->begin(), brands->end(), [&](const Brand& b) { return b.id == brand_id; });
  if (it == brands->end()) {
    // An unreadable accounts answer is the policy's failure even when the business is gone.
    std::vector<Brand> none;
    if (!read_cloud_accounts(none, *accounts)) return refuse(Ipc::PostPolicyUnavailable);
    return refuse(Ipc::BrandUnavailable);
  }
  // A span over the one matching brand, so the accounts are filled in there and the other brands
  // of the answer stay untouched.
  std::span<Brand> one(&*it, 1);
  if (!read_cloud_accounts(one, *accounts)) return refuse(Ipc::PostPolicyUnavailable);
  return std::move(*it);
}

}  // namespace

std::optional<pelmora::WorkContext> product_send_context(const workspace::Workspace& ws, const QueuedPost& post) {
  // The context is an optional extra: no product, no current cloud context, no scope key and a
  // failed lookup all give none, and the post is sent without it.
  if (!post.product_id) return std::nullopt;
  auto ctx = current_cloud_context(ws);
  if (!ctx) return std::nullopt;
  const auto scope = build_scope_key(ctx->origin, ctx->tenant_id, ctx->brand_id);
  if (!scope) return std::nullopt;
  auto product = workspace::get_product(ws, *scope, *post.product_id);
  if (!product || !*product) return std::nullopt;
  const workspace::Product& p = **product;
  pelmora::WorkContext c;
  c.source.kind = "product_folder";
  c.source.label = cut(p.name, 200);
  c.source.ref["product_id"] = p.id;
  c.brief.notes = cut(post.brief, 2000);
  // One source holds for all facts of the product: created at 100 and updated at 250 gives
  // "person", while equal times give "assistant".
  const std::string source = p.updated_at > p.created_at ? "person" : "assistant";
  const auto fact = [&](std::string key, std::string label, std::string_view value) {
    c.facts.push_back({std::move(key), std::move(label), cut(value, 1000), source, false});
  };
  // The name is included even when empty; the other facts are left out when they have no value.
  fact("product_name", "نام محصول", p.name);
  if (!p.category.empty()) fact("category", "دسته", p.category);
  if (!p.colors.empty()) {
    std::string joined;
    // The Persian comma goes before each colour but the first, so two colours get one separator.
    for (std::size_t i = 0; i < p.colors.size(); ++i) joined += (i ? "، " : "") + p.colors[i];
    fact("colors", "رنگها", joined);  // spelling: data (the cloud reads the label as it stands)
  }
  if (!p.details.empty()) fact("details", "جزئیات", p.details);
  return c;
}

core::Result<SendReply, CommandError> send_post_run(const workspace::Workspace& ws, const Secrets& secrets,
                                                    const SendPostRequest& request) {
  auto found = workspace::get_queued_post(ws, request.id);
  if (!found) return core::unexpected(workspace_error_to_ipc(std::move(found).error()));
  if (!*found) return refuse(Ipc::PostNotFound);
  const QueuedPost& row = **found;
  auto origin = PELMORA_TRY(settings_origin(ws));
  // Older rows lack the fields that tie a post to a server, tenant and picture, so they are
  // refused before a session is opened.
  if (row.server_origin.empty() || row.image_sha256.empty() || row.tenant_id.empty()) return refuse(Ipc::PostLegacy);
  if (origin != row.server_origin) return refuse(Ipc::SendScopeChanged);
  auto selected = workspace::read_selected_brand(ws);
  if (!selected) return core::unexpected(workspace_error_to_ipc(std::move(selected).error()));
  if (!*selected) return refuse(Ipc::BrandUnavailable);
  // The post must belong to the brand selected now. product_send_context relies on this, since it
  // builds its scope from the current context and not from the row.
  if ((*selected)->brand_id != row.brand_id || (*selected)->tenant_id != row.tenant_id)
    return refuse(Ipc::PostBrandMismatch);
  auto token = PELMORA_TRY(read_session_token(secrets, origin));
  auto client = pelmora::open_cloud_session(core::Runtime::global(), std::move(token), origin, row.tenant_id,
                                            row.brand_id);
  if (!client) return core::unexpected(send_kind_to_ipc(client.error()));
  // Built from what the opened session reports, including the user. A send begun by one user is
  // therefore refused below when another signs in.
  const pelmora::Scope scope{client->origin, client->tenant_id, client->business_id, client->user_id};

  auto stored = workspace::read_send_outbox<pelmora::Outbox>(ws, row.id, pelmora::OutboxCodec{});
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  if (*stored && (*stored)->body.scope != scope) return refuse(Ipc::SendScopeChanged);

  pelmora::Payload payload;
  std::optional<std::string> main_image;
  std::vector<std::string> extra_images;
  // Reconciling settles a send that was already recorded: it reuses the stored payload and reads
  // no pictures, and the brand, schedule and file checks are skipped. Without an outbox row there
  // is nothing to settle.
  if (request.action == SendAction::Reconcile) {
    if (!*stored) return refuse(Ipc::SendInvalidState);
    payload = (*stored)->body.payload;
  } else {
    auto built = PELMORA_TRY(payload_of(row));
    payload = std::move(built);
    // A repeated send keeps the context recorded the first time, so editing the product in between
    // does not change the payload. A first send builds it from the product.
    payload.context = *stored ? (*stored)->body.payload.context : product_send_context(ws, row);

    auto saved = PELMORA_TRY(find_saved_brand(ws, row.brand_id));
    auto fresh = PELMORA_TRY(fresh_brand(*client, saved, row.brand_id));
    auto kept = workspace::update_setting<std::vector<Brand>>(ws, kBrandsKey, [&](std::optional<std::vector<Brand>> list) {
      std::vector<Brand> out = list ? std::move(*list) : std::vector<Brand>{};
      // Replaces this brand's entry and leaves the others in place. fresh is copied into the list
      // because the checks below still use it; the update is kept even if they refuse the post.
      std::erase_if(out, [&](const Brand& b) { return b.id == fresh.id && b.tenant_id == fresh.tenant_id; });
      out.push_back(fresh);
      return out;
    });
    if (!kept) return core::unexpected(workspace_error_to_ipc(std::move(kept).error()));

    const brand::FormatTable table = brand::platform_formats();
    const brand::PlatformFormat* format = format_row(table, row.network, row.format);
    if (!format) return refuse(Ipc::FormatUnknown);
    const PostFields fields = post_fields(row);
    PELMORA_TRY(check_post_title(fresh, *format, fields, true));
    // extra_images does not include the main picture, hence the added 1, as in queue_post.
    PELMORA_TRY(check_post_shape(fresh, *format, fields, row.image_sha256, row.extra_images.size() + 1));
    auto main_path = PELMORA_TRY(check_post_output(ws, row.project_id, row.image_path));
    for (const ExtraImage& e : row.extra_images) {
      auto path = PELMORA_TRY(check_post_output(ws, row.project_id, e.path));
      // Extras are loaded in the row's order, the same order in which payload_of lists their
      // hashes, so position i means the same picture in both.
      auto bytes = PELMORA_TRY(read_checked_picture(path, e.sha256, e.width, e.height));
      extra_images.push_back(std::move(bytes));
    }
    auto bytes = PELMORA_TRY(read_checked_picture(main_path, row.image_sha256, row.width, row.height));
    main_image = std::move(bytes);
  }

  // For a reconcile, main_image is empty and extra_images holds nothing; for other actions they
  // hold bytes that have just been matched with their hashes.
  auto driven = pelmora::drive_outbox(ws, row.id, *client, payload, main_image, extra_images, request.action);
  if (!driven) return core::unexpected(outbox_error_to_ipc(driven.error()));
  // The reply is read back from the stored outbox, so it shows the stage the send actually
  // reached.
  auto view = PELMORA_TRY(post_send_view(ws, row));
  return SendReply{row.id, std::move(view)};
}

core::Result<SendReply, CommandError> send_post(workspace::Workspace& ws, Secrets& secrets,
                                                SendCoordinator& coordinator, SendPostRequest request) {
  // send_post_run takes no permit itself. This one lasts for the whole run, so a second send or a
  // deletion meanwhile is answered SendBusy instead of waiting.
  SendPermit permit(coordinator);
  if (!permit.held()) return refuse(Ipc::SendBusy);
  return send_post_run(ws, secrets, request);
}

}  // namespace studio
