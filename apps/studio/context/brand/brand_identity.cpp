/*
 * Keeps a brand's visual identity in two places that share one hashed key: a settings record and a
 * logo.png in the workspace. Setters read the record, change their part and write it whole, while
 * logo input is decoded and size-limited before it is stored as PNG. Stamping and placement read
 * both and do nothing unless the record is enabled and the logo is present. Logo writes come
 * before record writes, so a failed save never enables an identity.
 */
#include "context/brand/brand_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "context/common/cloud_context.hpp"
#include "core/ascii.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "media/codec.hpp"
#include "workspace/keys.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

core::Unexpected<CommandError> fail(CommandError e) { return core::unexpected(e); }

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a picture is not a plain file. A missing
  // path or a failed query also gives false.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

// A text whose characters are none of U+0000..U+001F but the line feed, nor U+007F..U+009F, and
// that has at most `max` characters.
bool is_contact_line(std::string_view text, std::size_t max) {
  // Validity comes first because the loop decodes scalar by scalar. The limit counts characters,
  // not bytes: "é" is one character in two bytes. An empty text passes.
  if (!core::is_valid_utf8(text)) return false;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if ((c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F)) return false;
    ++chars;
  }
  return chars <= max;
}

// The whole file when it is a regular file of at most `max` bytes reached without following a
// link in its last component.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t max) {
  // O_NONBLOCK keeps the open from hanging on a named pipe, which the type check then rejects.
  // O_NOFOLLOW makes the open fail when the last component is a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  core::UniqueFd file(fd);
  struct stat st {};
  // Asks the open descriptor rather than the path, so type and size belong to the very file that
  // is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > max) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Reaching the end early means the file shrank after its size was taken; a partial logo is not
    // returned.
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

bool looks_like_svg(std::string_view bytes) {
  // Searches the first 2048 bytes in any letter case, which leaves room for an XML declaration or
  // comments before the tag.
  return core::ascii_lower(bytes.substr(0, 2048)).find("<svg") != std::string::npos;
}

BrandIdentity default_identity() { return BrandIdentity{}; }

}  // namespace

// ---- keys and paths

std::string identity_key(std::string_view scope_key) { return workspace::brand_identity_key(scope_key); }

std::string identity_setting_key(std::string_view scope_key) { return "brand_identity:" + identity_key(scope_key); }

std::filesystem::path identity_folder(const workspace::Workspace& ws, std::string_view scope_key) {
  // The hashed key gives a fixed-length hexadecimal folder name, whatever characters the scope key
  // contains.
  return ws.root() / "identity" / identity_key(scope_key);
}

std::filesystem::path identity_logo_path(const workspace::Workspace& ws, std::string_view scope_key) {
  return identity_folder(ws, scope_key) / "logo.png";
}

// ---- the record

std::optional<BrandIdentity> read_brand_identity(const workspace::Workspace& ws, std::string_view scope_key) {
  auto stored = workspace::get_setting<std::optional<BrandIdentity>>(ws, identity_setting_key(scope_key));
  // Three layers are checked in turn: the read succeeded, the setting exists, and its value is not
  // a JSON null.
  if (!stored || !*stored || !**stored) return std::nullopt;
  return std::move(***stored);
}

// Replaces the whole record, so a caller changing one part must start from the stored identity or
// lose the other fields.
core::Result<void, CommandError> write_brand_identity(const workspace::Workspace& ws, std::string_view scope_key,
                                                      const BrandIdentity& identity) {
  if (auto w = workspace::set_setting(ws, identity_setting_key(scope_key), identity); !w)
    return fail(workspace_error_to_ipc(std::move(w).error()));
  return {};
}

BrandIdentityView brand_identity_view(const workspace::Workspace& ws, std::string_view scope_key) {
  BrandIdentity identity = read_brand_identity(ws, scope_key).value_or(default_identity());
  // The values follow the member order of BrandIdentityView; reordering its members means
  // reordering this list.
  BrandIdentityView view{std::move(identity.colors), identity.placement, identity.enabled, identity.is_test,
                         std::move(identity.contact), std::nullopt};
  const auto logo = identity_logo_path(ws, scope_key);
  if (is_plain_file(logo)) view.logo = logo.string();
  return view;
}

std::vector<std::string> identity_colors(const workspace::Workspace& ws, std::string_view scope_key) {
  auto identity = read_brand_identity(ws, scope_key);
  return identity ? std::move(identity->colors) : std::vector<std::string>{};
}

BrandContact identity_contact(const workspace::Workspace& ws, std::string_view scope_key) {
  auto identity = read_brand_identity(ws, scope_key);
  return identity ? std::move(identity->contact) : BrandContact{};
}

bool identity_logo_exists(const workspace::Workspace& ws, std::string_view scope_key) {
  // Tells only that a regular file is there, not that it decodes as a picture.
  return is_plain_file(identity_logo_path(ws, scope_key));
}

bool is_hex_color(std::string_view text) noexcept {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool is_valid_brand_contact(const BrandContact& contact) {
  return is_contact_line(contact.phone, 60) && is_contact_line(contact.address, 300) &&
         is_contact_line(contact.website, 200);
}

// " #F2C14E " is kept as "#f2c14e", and "red" is skipped without an error. Repeated colours are
// not merged, so each takes one of the three places. Placement, contact and flags stay as stored.
core::Result<void, CommandError> set_identity_colors(const workspace::Workspace& ws, std::string_view scope_key,
                                                     const std::vector<std::string>& candidates) {
  std::vector<std::string> kept;
  for (const std::string& c : candidates) {
    std::string colour = core::ascii_lower(core::trim_white_space(c));
    if (is_hex_color(colour)) kept.push_back(std::move(colour));
    if (kept.size() == 3) break;
  }
  // Returns before the record is touched, so a list without a usable colour leaves the earlier
  // colours in place.
  if (kept.empty()) return fail(Ipc::IdentityInvalid);
  BrandIdentity identity = read_brand_identity(ws, scope_key).value_or(default_identity());
  identity.colors = std::move(kept);
  return write_brand_identity(ws, scope_key, identity);
}

// ---- logos

core::Result<media::Image, CommandError> load_logo_file(const std::filesystem::path& path) {
  // "Logo.PNG" gives "png": the dot is cut off and the case folded. A name without an extension
  // gives an empty text, which the next check refuses.
  const std::string ext = core::ascii_lower(path.extension().string().substr(path.extension().empty() ? 0 : 1));
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp" && ext != "svg") return fail(Ipc::IdentityLogoInvalid);
  auto bytes = read_small_file(path, kMaxLogoFileBytes);
  if (!bytes) return fail(Ipc::IdentityLogoInvalid);
  return decode_logo_image(*bytes, ext);
}

core::Result<media::Image, CommandError> decode_logo_image(std::string_view bytes, std::string_view extension) {
  if (bytes.size() > kMaxLogoFileBytes) return fail(Ipc::IdentityLogoInvalid);
  // Content counts as well as the name: SVG text in a file named .png is drawn as SVG instead of
  // failing in the picture decoder.
  if (extension == "svg" || looks_like_svg(bytes)) {
    auto drawn = media::render_svg_logo(bytes, kLogoSide);
    if (!drawn) return fail(media_error_to_ipc(drawn.error()));
    return std::move(*drawn);
  }
  auto decoded = media::decode_picture_bytes(bytes);
  if (!decoded) return fail(Ipc::IdentityLogoInvalid);
  // Four channels, so that a logo without transparency has the same layout as one with it.
  media::Image image = media::convert(std::move(decoded->image), 4);
  // Only the width is bounded and smaller pictures are not enlarged. 4000 × 1000 becomes 1024 ×
  // 256.
  if (image.width() > kLogoSide) {
    const auto height = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, std::uint64_t{image.height()} * kLogoSide / image.width()));
    image = media::resize(image, kLogoSide, height, media::Filter::Lanczos3);
  }
  return image;
}

core::Result<void, CommandError> save_identity_logo(const workspace::Workspace& ws, std::string_view scope_key,
                                                    const media::Image& logo) {
  const auto folder = identity_folder(ws, scope_key);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(Ipc::WorkspaceIo);
  auto png = media::encode_png(logo);
  if (!png) return fail(Ipc::MediaIo);
  // Lies in the same folder as the target, since a rename cannot cross file systems. The random
  // part keeps two saves from sharing a file.
  const auto temp = folder / (".logo-" + core::uuid_v4() + ".part");
  {
    // The inner block closes the stream before the rename, and the flush brings write errors to
    // light while the old logo is still in place.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(png->data(), static_cast<std::streamsize>(png->size()));
    if (!out.flush()) return fail(Ipc::MediaIo);
  }
  std::filesystem::rename(temp, folder / "logo.png", ec);
  if (ec) return fail(Ipc::WorkspaceIo);
  return {};
}

core::Result<void, CommandError> set_identity_logo(const workspace::Workspace& ws, std::string_view scope_key,
                                                   const media::Image& logo) {
  // The file goes first: if it cannot be saved, the record keeps its former state.
  if (auto saved = save_identity_logo(ws, scope_key, logo); !saved) return saved;
  BrandIdentity identity;
  if (auto stored = read_brand_identity(ws, scope_key)) {
    identity = std::move(*stored);
  } else {
    // Only a new record gets the automatic corner, in place of the struct's bottom right default;
    // an existing placement is kept.
    identity.placement.corner = media::Corner::Auto;
  }
  identity.enabled = true;
  // A logo set here makes a sample identity a real one, which make_test_identity will then refuse
  // to replace.
  identity.is_test = false;
  return write_brand_identity(ws, scope_key, identity);
}

core::Result<void, CommandError> make_test_identity(const workspace::Workspace& ws, std::string_view scope_key) {
  const auto stored = read_brand_identity(ws, scope_key);
  // Checked before the logo is written, so a real brand's logo.png is not overwritten. An earlier
  // sample may be made again.
  if (stored && !stored->is_test) return fail(Ipc::IdentityInvalid);
  if (auto saved = save_identity_logo(ws, scope_key, media::sample_logo(media::Rgb{0x6b, 0x3f, 0xa0}, 512)); !saved)
    return saved;
  BrandIdentity sample;
  sample.colors = {"#6b3fa0", "#f2c14e", "#2d2d34"};
  sample.enabled = true;
  sample.is_test = true;
  // Contact lines entered on an earlier sample survive; its colours, placement and flags are
  // reset.
  if (stored) sample.contact = stored->contact;
  return write_brand_identity(ws, scope_key, sample);
}

std::optional<media::PixelRect> identity_logo_rect(const workspace::Workspace& ws, std::string_view scope_key,
                                                   std::uint32_t width, std::uint32_t height) {
  const auto identity = read_brand_identity(ws, scope_key);
  if (!identity || !identity->enabled) return std::nullopt;
  const auto bytes = read_small_file(identity_logo_path(ws, scope_key), kMaxLogoFileBytes);
  if (!bytes) return std::nullopt;
  // The size comes from the stored file, because the record does not hold it. The stored corner is
  // passed on as it is, including the automatic one.
  const auto size = media::picture_size(*bytes);
  if (!size) return std::nullopt;
  return media::logo_rect(width, height, size->width, size->height, identity->placement);
}

core::Result<media::Rendered, CommandError> stamp_brand_logo(const workspace::Workspace& ws, std::string_view scope_key,
                                                             const media::Rendered& picture, bool auto_to_bottom_right) {
  const auto identity = read_brand_identity(ws, scope_key);
  if (!identity || !identity->enabled) return picture;
  // Works on a copy, so the changed corner applies to this picture alone and is not saved.
  media::LogoPlacement placement = identity->placement;
  if (placement.corner == media::Corner::Auto && auto_to_bottom_right) placement.corner = media::Corner::BottomRight;
  const auto logo = identity_logo_path(ws, scope_key);
  if (!is_plain_file(logo)) return picture;
  // The stamped file is written to the picture's own folder, so a bare file name without a folder
  // is refused.
  if (!picture.path.has_parent_path()) return fail(Ipc::MediaIo);
  auto stamped = media::place_logo(picture.path, logo, placement, picture.path.parent_path(), 90);
  if (!stamped) return fail(media_error_to_ipc(stamped.error()));
  std::error_code ec;
  // Runs only after stamping has succeeded; on failure the input remains. A failed removal is
  // ignored, as the new picture is already complete.
  std::filesystem::remove(picture.path, ec);
  return std::move(*stamped);
}

// ---- the brand kit

std::string brand_kit_key(const CloudContext& ctx) {
  // Uses the full scope key, unlike the identity setting, which uses its hash.
  return "brand_kit:" + workspace::brand_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
}

std::vector<std::string> brand_kit_colors(const workspace::Workspace& ws, const CloudContext& ctx) {
  auto kit = workspace::get_setting<BrandKit>(ws, brand_kit_key(ctx));
  // A kit that exists but has no colours counts as absent, so the identity's colours are used.
  if (kit && *kit && !(*kit)->colors.empty()) return std::move((*kit)->colors);
  return identity_colors(ws, workspace::brand_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id));
}

}  // namespace studio
