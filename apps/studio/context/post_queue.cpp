/*
 * Takes a request to post a rendered picture through a chain of checks and stores it as a queue
 * row only if all of them pass. queue_post runs the chain: it holds the picture paths to the
 * project's outputs folder, finds the saved brand and platform format, resolves the server origin,
 * compares scopes, verifies the bytes, then checks shape, title and slides. A request and a stored
 * row are both flattened into PostFields, so the same shape and title checks can run on either.
 * The chain stops at the first refusal, and the insert comes after the last check, so a refused
 * post leaves no row.
 */
#include "context/post_queue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "brand/caption.hpp"
#include "context/caption_pro.hpp"
#include "context/cloud_context.hpp"
#include "context/session.hpp"
#include "context/settings.hpp"
#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/error_conversions.hpp"
#include "media/codec.hpp"
#include "pelmora/client.hpp"
#include "workspace/photo.hpp"
#include "workspace/template_projects.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
constexpr std::string_view kLog = "studio_lib::commands::post";

// The deduced return type is the bare error wrapper, so one helper serves functions whose Result
// carries a string, a row or nothing.
auto refuse(Ipc code) { return core::unexpected(CommandError(code)); }

// Gives 0 to 15 for a digit in either case and -1 for any other character; canonical_uuid must
// test for -1 before it uses the value as an index.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Two failures stay apart: an error from loading the settings is passed on as it is, while a URL
// that doesn't parse is mapped from the client's error kind.
core::Result<std::string, CommandError> post_settings_origin(const workspace::Workspace& ws) {
  auto settings = load_settings(ws);
  if (!settings) return core::unexpected(settings.error());
  auto origin = pelmora::parse_server_origin(settings->server_url);
  if (!origin) return core::unexpected(client_kind_to_ipc_error(origin.error()));
  return std::move(*origin);
}

namespace {

// The closed set of kinds that can be queued. A row in the platform table isn't enough:
// check_post_shape also refuses a format whose name is missing here.
bool is_post_kind(std::string_view format) {
  return format == "post" || format == "story" || format == "carousel" || format == "article";
}

// The path and the system's detail go to the log only; the returned error carries nothing but the
// code.
CommandError media_refusal(Ipc code, std::string_view path, std::string_view detail = {}) {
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
  // The file size is only a hint for reserving memory, capped at the limit plus one. If fstat
  // fails or the file grows meanwhile, the loop below still decides how much is read.
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, kMaxPictureBytes + 1)));
  std::array<char, 1 << 16> buf{};
  bool failed = false;
  // Runs until the string holds 20971521 bytes, so the caller can tell a file exactly at the limit
  // from a larger one without reading the rest. With 20971520 bytes already read, the last pass
  // asks for one byte, gets 0 and stops.
  while (bytes.size() <= kMaxPictureBytes) {
    const std::size_t want = std::min<std::size_t>(buf.size(), kMaxPictureBytes + 1 - bytes.size());
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      // A read interrupted by a signal before it delivered anything is simply repeated.
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  // Saved before close, which may overwrite errno and so falsify the logged reason.
  const int err = errno;
  ::close(fd);
  if (failed) return core::unexpected(media_refusal(Ipc::MediaIo, path, std::strerror(err)));
  return bytes;
}

}  // namespace

// ---- the checks

PostFields post_fields(const NewPost& p) {
  // The values are matched by position, so their order must follow the members of PostFields. Many
  // neighbours are strings, and swapping two of them would still compile.
  PostFields f{p.tenant_id, p.brand_id, p.network, p.format, p.project_id, p.account_ids, p.image_path,
               p.image_sha256, p.width, p.height, p.caption, p.title, std::nullopt};
  // A time above the signed 64-bit maximum is held at that maximum instead of turning negative;
  // schedule_allowed then refuses it as later than the last schedulable second.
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
  std::string_view s = text;
  // 45 is the nine-character prefix plus 36, and 38 is 36 plus two braces, so a wrapper is peeled
  // only off the hyphenated form. Braces around 32 bare digits (34 characters) are refused, and so
  // is an upper-case prefix.
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  std::string digits;
  if (s.size() == 36) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash) {
        if (s[i] != '-') return std::nullopt;
      } else {
        // A hyphen in the wrong place is collected here as well and is refused below, because
        // hex_value gives -1 for it.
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
    const int v = hex_value(digits[i]);
    if (v < 0) return std::nullopt;
    // These positions count digits only: the hyphens at 8, 13, 18 and 23 of the written form fall
    // before digits 8, 12, 16 and 20.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += "0123456789abcdef"[v];
  }
  return out;
}

core::Result<std::string, CommandError> check_post_output(const workspace::Workspace& ws, std::string_view project_id,
                                                          std::string_view picture_path) {
  // The caller may write the id in any accepted form, but the folder must bear the canonical one,
  // since the comparison with the first path part below is exact.
  const auto uuid = canonical_uuid(project_id);
  if (!uuid) return refuse(Ipc::PostInvalidOutput);
  const std::string projects = ws.projects_dir().string();
  // The closing slash keeps a sibling folder such as "projects-old" from passing as a path that
  // starts with "projects".
  const std::string prefix = projects.ends_with('/') ? projects : projects + "/";
  if (!picture_path.starts_with(prefix)) return refuse(Ipc::PostInvalidOutput);
  auto rel = core::validate_relative_path(picture_path.substr(prefix.size()));
  if (!rel) return refuse(Ipc::PostInvalidOutput);
  std::vector<std::string_view> parts;
  std::string_view rest = *rel;
  for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
    parts.push_back(rest.substr(0, slash));
  parts.push_back(rest);
  // Exactly three parts allow no subfolder: "<uuid>/outputs/sub/a.jpg" has four and is refused.
  // The ".jpg" ending is matched in lower case only.
  if (parts.size() != 3 || parts[0] != *uuid || parts[1] != "outputs" || !parts[2].ends_with(".jpg"))
    return refuse(Ipc::PostInvalidOutput);
  // The tests so far looked only at text; this one goes to the disk. The path it gives is what
  // queue_post reads the picture from, not the request's own spelling.
  auto opened = core::open_file_under_root(ws.projects_dir(), *rel);
  if (!opened) return refuse(Ipc::PostInvalidOutput);
  return opened->string();
}

core::Result<void, CommandError> check_project_scope(const workspace::Workspace& ws, std::string_view project_id,
                                                     std::string_view origin, std::string_view tenant_id,
                                                     std::string_view brand_id) {
  // Each lookup answers on two levels: the outer result says whether the table could be read, the
  // inner optional whether it knows the project. Only the first kind of failure is passed on as an
  // error.
  auto project = workspace::template_project_scope(ws, project_id);
  if (!project) return core::unexpected(workspace_error_to_ipc(std::move(project).error()));
  auto session = workspace::photo_session_scope(ws, project_id);
  if (!session) return core::unexpected(workspace_error_to_ipc(std::move(session).error()));
  // Leaving before the key is built means that a project unknown to both tables passes even when
  // the origin and ids give no scope key.
  if (!*project && !*session) return {};
  const auto scope = build_scope_key(origin, tenant_id, brand_id);
  if (!scope) return refuse(Ipc::PostInvalidOutput);
  // A project known to both tables must match in both; one agreeing entry doesn't make up for the
  // other.
  if ((*project && **project != *scope) || (*session && **session != *scope)) return refuse(Ipc::PostInvalidOutput);
  return {};
}

// An article is held back only by a blocked term. Codes not named here, and for an article the
// length and hashtag codes too, don't stop a post; the fixed character cap in check_post_shape
// applies to either kind.
bool is_blocking_caption_code(std::string_view code, bool article) noexcept {
  if (article) return code == "caption.blocked_term";
  return code == "caption.too_long" || code == "caption.not_allowed" || code == "caption.blocked_term" ||
         code == "caption.too_many_hashtags";
}

core::Result<void, CommandError> check_post_shape(const Brand& brand, const brand::PlatformFormat& format,
                                                  const PostFields& post, std::string_view digest,
                                                  std::size_t picture_count) {
  if (post.tenant_id != brand.tenant_id || post.brand_id != brand.id) return refuse(Ipc::PostBrandMismatch);
  const bool carousel = post.format == "carousel";
  // media holds the smallest and largest picture count. The last test ties the kind to the count:
  // a carousel needs two or more and any other kind fewer than two, so a "post" with three
  // pictures is refused even where the format's range would allow three.
  if (picture_count < format.media[0] || picture_count > format.media[1] || carousel != (picture_count >= 2))
    return refuse(Ipc::PostMediaCount);
  if (post.network != format.network || post.format != format.format || !is_post_kind(post.format))
    return refuse(Ipc::FormatUnknown);
  if (post.width != format.width || post.height != format.height) return refuse(Ipc::PostDimensions);
  // The digest must come from the bytes just read; passing the post's own image_sha256 would make
  // this comparison always succeed.
  if (digest != post.image_sha256) return refuse(Ipc::PostFileChanged);
  const bool article = post.format == "article";
  // An article must name no account, any other kind at least one. Each account must be known to
  // the brand, then ready, then on the post's network, and this order decides which error is
  // reported when several apply.
  if (article) {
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
  if (blocked || core::scalar_count(post.caption) > kMaxCaptionChars) return refuse(Ipc::PostCaptionInvalid);
  return {};
}

// The time must be strictly later than now: with now at 1000, 1000 is refused and 1001 allowed.
// The test against zero matters only for a clock set before 1970.
bool schedule_allowed(std::int64_t scheduled_at, std::int64_t now) noexcept {
  return scheduled_at >= 0 && scheduled_at > now && scheduled_at <= kLastSchedulableSecond;
}

core::Result<void, CommandError> check_post_title(const Brand& brand, const brand::PlatformFormat& format,
                                                  const PostFields& post, bool require_policy) {
  std::uint32_t limit = kMaxTitleChars;
  // The format's own title limit can only lower the cap: 100 gives 100, while 300 still gives 200.
  if (const auto it = format.text.find("title"); it != format.text.end()) limit = std::min(it->second, kMaxTitleChars);
  const auto issues = brand::check_caption(brand.policy ? &*brand.policy : nullptr, format, post.title);
  // The title goes through the caption checker, but only a blocked term counts from its findings;
  // the length is measured separately below.
  const bool blocked = std::any_of(issues.begin(), issues.end(),
                                   [](const brand::TextIssue& i) { return i.code == "caption.blocked_term"; });
  // A title of white space alone counts as empty, yet the length is taken from the untrimmed text.
  if (core::trim_white_space(post.title).empty() || core::scalar_count(post.title) > limit || blocked)
    return refuse(Ipc::PostTitleInvalid);
  // queue_post passes false here, so a post can enter the queue while the brand has no policy or
  // its accounts show an error.
  if (require_policy && (!brand.policy || brand.accounts_error)) return refuse(Ipc::PostPolicyUnavailable);
  if (post.scheduled_at && !schedule_allowed(*post.scheduled_at, core::unix_now()))
    return refuse(Ipc::PostScheduleInvalid);
  return {};
}

core::Result<std::string, CommandError> read_checked_picture(const std::string& path, std::string_view expected_sha256,
                                                             std::uint32_t width, std::uint32_t height) {
  auto bytes = read_capped(path);
  if (!bytes) return core::unexpected(bytes.error());
  // Must come before the digest: a file over the limit was read only in part, so its hash would
  // differ and it would be reported as changed instead of too large.
  if (bytes->size() > kMaxPictureBytes) return core::unexpected(media_refusal(Ipc::MediaTooLarge, path));
  if (core::sha256_hex(*bytes) != expected_sha256) return core::unexpected(media_refusal(Ipc::PostFileChanged, path));
  // These are the sizes the caller claims, bounded before the picture is parsed; the sizes found
  // in the picture must then equal them.
  if (width < 1 || width > 8192 || height < 1 || height > 8192)
    return core::unexpected(media_refusal(Ipc::MediaInvalidCanvas, path));
  // The type is judged by the content, since a name ending in ".jpg" proves nothing about it.
  if (media::sniff_format(*bytes) != media::Format::Jpeg)
    return core::unexpected(media_refusal(Ipc::MediaUnsupportedFormat, path));
  constexpr media::DecodeLimits kHeaderLimits{0, 0, 64ull << 20};
  auto size = media::picture_size(*bytes, kHeaderLimits);
  if (!size) return core::unexpected(media_refusal(Ipc::MediaDecode, path, size.error().message()));
  if (size->width != width || size->height != height)
    return core::unexpected(media_refusal(Ipc::MediaInvalidCanvas, path));
  // Moved out of the Result to avoid copying up to 20 MiB.
  return std::move(*bytes);
}

// ---- the queue

core::Result<QueuedPost, CommandError> queue_post(const workspace::Workspace& ws, NewPost post,
                                                  const std::vector<SlideFile>& slides, const StorePost& store) {
  auto main_path = check_post_output(ws, post.project_id, post.image_path);
  if (!main_path) return core::unexpected(main_path.error());
  auto brand = find_saved_brand(ws, post.brand_id);
  if (!brand) return core::unexpected(brand.error());
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* format = brand::find_platform_format(table, post.network, post.format);
  if (!format) return refuse(Ipc::FormatUnknown);
  auto origin = post_settings_origin(ws);
  if (!origin) return core::unexpected(origin.error());
  // Overwrites whatever origin the request carried, so the stored row names the server from the
  // settings.
  post.server_origin = *origin;
  // The scope is built from the saved brand's ids, not the request's; check_post_shape refuses a
  // request whose ids differ from them.
  if (auto scoped = check_project_scope(ws, post.project_id, *origin, brand->tenant_id, brand->id); !scoped)
    return core::unexpected(scoped.error());
  auto bytes = read_checked_picture(*main_path, post.image_sha256, post.width, post.height);
  if (!bytes) return core::unexpected(bytes.error());
  const PostFields fields = post_fields(post);
  // The main picture counts as well, so two slides make a picture count of 3.
  if (auto shape = check_post_shape(*brand, *format, fields, core::sha256_hex(*bytes), slides.size() + 1); !shape)
    return core::unexpected(shape.error());
  // Lets go of the main picture's bytes before the slides are read, so that large pictures don't
  // pile up in memory; each slide's bytes likewise end with its own check.
  bytes->clear();
  bytes->shrink_to_fit();
  if (auto title = check_post_title(*brand, *format, fields, false); !title) return core::unexpected(title.error());
  std::vector<ExtraImage> extra;
  extra.reserve(slides.size());
  for (const SlideFile& slide : slides) {
    auto path = check_post_output(ws, post.project_id, slide.path);
    if (!path) return core::unexpected(path.error());
    if (slide.width != format->width || slide.height != format->height) return refuse(Ipc::PostDimensions);
    if (auto read = read_checked_picture(*path, slide.sha256, slide.width, slide.height); !read)
      return core::unexpected(read.error());
    // The path is kept as the caller wrote it; the resolved one served only for reading.
    extra.push_back({slide.path, slide.sha256, slide.width, slide.height});
  }
  // A given store callback replaces the plain insert and must answer the stored row, because its
  // id is used below to read the row back.
  auto stored = store ? store(post, extra) : workspace::insert_queued_post(ws, post, extra);
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  // Comes after the insert so that a refused post teaches nothing. It returns no result, so
  // trouble in learning isn't reported as a failure to queue.
  learn_caption_outcome(ws, post.network, post.format, post.caption);
  // The answer is the row as the queue now holds it; if it has gone in the meantime, the caller
  // gets a not-found error although the insert succeeded.
  auto row = workspace::get_queued_post(ws, stored->id);
  if (!row) return core::unexpected(workspace_error_to_ipc(std::move(row).error()));
  if (!*row) return refuse(Ipc::PostNotFound);
  return std::move(**row);
}

}  // namespace studio
