/*
 * Grants folders from an allowed list and imports pictures from them, storing each under the
 * SHA-256 of its stored bytes. grant_folder checks an absolute path and hands out a GrantedFolder;
 * import_granted_image then validates a relative path and opens it through a core::Folder on that
 * root. Raw files go to import_raw, which stores their JPEG preview, while other pictures are
 * copied byte for byte. On both ways a picture already stored under the same name is kept.
 */
#include "media/grant.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "fd.hpp"
#include "media/files.hpp"
#include "media/raw.hpp"

namespace media {

namespace fs = std::filesystem;

namespace {

// Works on the text alone and resolves no links: "/a/b/../c/" becomes "/a/c", and the root stays
// "/".
std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

MediaError path_error(core::PathError e) { return MediaError::from_path(std::move(e)); }

// Uses lstat, so a link under the name doesn't count as a stored picture.
bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

MediaResult<void> make_folder(const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return core::unexpected(MediaError::from_errno(ec.value()));
  return {};
}

MediaResult<ImportedInput> import_raw(const core::Folder& root, const std::string& safe, const fs::path& target,
                                      std::uint64_t limit) {
  auto fd = root.open_read(safe);
  if (!fd) return core::unexpected(path_error(std::move(fd.error())));
  auto size = PELMORA_TRY(file_size(fd->get()));
  // Turns away a large file before it is read; read_all applies the limit again, in case the file
  // grows meanwhile.
  if (size > limit) return core::unexpected(MediaError::too_large(limit));
  auto bytes = PELMORA_TRY(read_all(fd->get(), limit));
  const auto preview = raw_preview_jpeg(bytes);
  if (!preview) return core::unexpected(MediaError::unsupported_format());
  // Digest, file name and byte count are those of the preview, not of the raw file.
  const std::string digest = media_sha256_hex(*preview);
  PELMORA_TRY(make_folder(target));
  const fs::path final_path = target / (digest + ".jpg");
  if (!is_regular(final_path)) {
    PELMORA_TRY(write_file_atomic(final_path, *preview));
  }
  return ImportedInput{final_path, digest, preview->size(), safe};
}

}  // namespace

MediaResult<GrantedFolder> grant_folder(const fs::path& path, std::span<const std::string> allowed) {
  if (path.empty() || !path.is_absolute()) return core::unexpected(MediaError::invalid_grant());
  const std::string want = normal(path);
  bool listed = false;
  // The whole path must match: with "/photos" allowed, "/photos/" passes but "/photos/2020" does
  // not. Relative entries in the list never match.
  for (const auto& a : allowed) listed = listed || (fs::path(a).is_absolute() && normal(a) == want);
  std::error_code ec;
  if (!listed || !fs::is_directory(path, ec)) return core::unexpected(MediaError::invalid_grant());
  return GrantedFolder(fs::path(want));
}

bool is_importable_picture_name(std::string_view name) {
  return picture_extension(name).has_value() || raw_format_from_extension(name).has_value();
}

MediaResult<ImportedInput> import_granted_image(const GrantedFolder& folder, std::string_view rel,
                                                const fs::path& target, std::uint64_t limit) {
  auto safe = core::validate_relative_path(rel);
  if (!safe) return core::unexpected(path_error(std::move(safe.error())));
  const bool raw = raw_format_from_extension(*safe).has_value();
  const auto ext = picture_extension(*safe);
  // Past this check a name that isn't raw has an extension, which the `*ext` below relies on.
  if (!raw && !ext) return core::unexpected(MediaError::unsupported_format());
  auto root = core::Folder::open_root(folder.path());
  if (!root) return core::unexpected(path_error(std::move(root.error())));
  if (raw) return import_raw(*root, *safe, target, limit);

  auto fd = root->open_read(*safe);
  if (!fd) return core::unexpected(path_error(std::move(fd.error())));
  auto size = PELMORA_TRY(file_size(fd->get()));
  if (size > limit) return core::unexpected(MediaError::too_large(limit));
  PELMORA_TRY(make_folder(target));
  // The final name needs the digest, known only after the copy, so the bytes go to a unique
  // temporary name first. It lies in the target folder so that the rename stays within one folder.
  const fs::path tmp = target / (".import-" + core::uuid_v4() + ".part");
  auto copied = copy_fd_with_digest(fd->get(), tmp, limit);
  if (!copied) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return core::unexpected(std::move(copied.error()));
  }
  // The extension is part of the name, so the same bytes imported as .jpg and as .jpeg are stored
  // twice.
  const fs::path final_path = target / (copied->sha256 + "." + *ext);
  if (is_regular(final_path)) {
    // The same content is stored already.
    if (::unlink(tmp.c_str()) != 0) return core::unexpected(MediaError::from_errno(errno));
  } else if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return core::unexpected(MediaError::from_errno(e));
  }
  return ImportedInput{final_path, copied->sha256, copied->bytes, *safe};
}

}  // namespace media
