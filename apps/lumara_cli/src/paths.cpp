/*
 * Resolves the relative paths of callers against two folders, one for reading and one for writing,
 * each kept as a path and as an opened folder. Roots::open checks and opens both; after that, each
 * operation passes its path through checked before it touches a folder. Writing runs from write
 * through write_with and writable to an atomic write in the opened folder. Most failures come back
 * as sentences for the caller, while written and link_again answer only with an empty optional or
 * false.
 */
#include "paths.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "core/text.hpp"
#include "core/try.hpp"

namespace lumara_cli {

namespace {

// The largest file the engine reads: a layered document or a picture.
constexpr std::size_t kMaxFile = std::size_t{4} << 30;

}  // namespace

// Turns the PathError of the validation into the sentence callers see, so the functions below can
// pass it on unchanged.
core::Result<std::string, std::string> checked(std::string_view rel) {
  auto p = core::validate_relative_path(rel);
  if (!p) return core::unexpected(path_refusal(rel, p.error()));
  return std::move(*p);
}

namespace {

core::Result<std::filesystem::path, std::string> root_folder(const std::filesystem::path& p, std::string_view what) {
  std::error_code ec;
  // A relative path is refused before the disk is touched. With the error_code overload, a folder
  // that is missing or cannot be examined gives false instead of throwing, and so the same
  // refusal.
  if (!p.is_absolute() || !std::filesystem::is_directory(p, ec))
    return core::unexpected(std::string(what) + " must be an absolute path of an existing folder");
  return p.lexically_normal();
}

}  // namespace

// The extension is given without its dot and compared without regard to case: "a/b.PNG" matches
// "png". Only the last name counts, so "v1.psd/readme" has no extension, nor does a name whose
// only dot is its first character, such as ".png".
bool has_extension(std::string_view path, std::string_view ext) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view e = name.substr(dot + 1);
  // The sizes are compared first because std::equal takes its length from e alone and would read
  // past a shorter ext.
  return e.size() == ext.size() && std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
           // std::tolower is undefined for negative values other than EOF, which a plain char of a
           // UTF-8 name can hold, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string path_refusal(std::string_view rel, const core::PathError& e) {
  return "the path \"" + std::string(rel) + "\" is refused: " + e.message() + " (" + std::string(e.code()) + ")";
}

// Works on the path's text alone. "/app/resources/tools/bin/x" and "/app/x" both give
// "/app/resources/tools/fonts": the first because the folder above its own is named "tools", the
// second by the fallback.
std::filesystem::path shipped_fonts_folder(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  const std::filesystem::path tools =
      folder.parent_path().filename() == "tools" ? folder.parent_path() : folder / "resources" / "tools";
  return tools / "fonts";
}

core::Result<Roots, std::string> Roots::open(const std::filesystem::path& read_root,
                                             const std::filesystem::path& write_root) {
  auto r = PELMORA_TRY(root_folder(read_root, "the read root"));
  auto w = PELMORA_TRY(root_folder(write_root, "the write root"));
  auto rf = core::Folder::open_root(r);
  if (!rf) return core::unexpected("the read root cannot be opened: " + rf.error().message());
  auto wf = core::Folder::open_root(w);
  if (!wf) return core::unexpected("the write root cannot be opened: " + wf.error().message());
  return Roots(std::move(r), std::move(w), std::move(*rf), std::move(*wf));
}

core::Result<std::string, std::string> Roots::read(std::string_view rel) const {
  auto p = PELMORA_TRY(checked(rel));
  auto bytes = read_.read_file(p, kMaxFile);
  if (!bytes) return core::unexpected(path_refusal(rel, bytes.error()));
  // A file of exactly kMaxFile bytes, 4 GiB, still passes.
  if (bytes->size() > kMaxFile) return core::unexpected("the file \"" + std::string(rel) + "\" is too large");
  return std::move(*bytes);
}

core::Result<psd::SourcePtr, std::string> Roots::map(std::string_view rel) const {
  auto p = PELMORA_TRY(checked(rel));
  auto fd = read_.open_read(p);
  if (!fd) return core::unexpected(path_refusal(rel, fd.error()));
  auto source = psd::Source::of_file(fd->get());
  if (!source) return core::unexpected("the file \"" + std::string(rel) + "\" cannot be read: " + source.error().message);
  if ((*source)->size() > kMaxFile) return core::unexpected("the file \"" + std::string(rel) + "\" is too large");
  return std::move(*source);
}

core::Result<std::string, std::string> Roots::writable(std::string_view rel) const {
  auto p = PELMORA_TRY(checked(rel));
  auto full = core::join_under_root(write_root_, p);
  if (!full) return core::unexpected(path_refusal(rel, full.error()));
  std::error_code ec;
  // symlink_status does not follow a link, so a link at the target is refused even when it points
  // to a regular file. A target that does not exist yet passes, as does one whose status cannot be
  // read; the write itself then reports the trouble.
  const auto st = std::filesystem::symlink_status(*full, ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
    return core::unexpected(path_refusal(rel, core::PathError{core::PathError::Kind::NotAFile, {}}));
  // The relative path is returned, not full, because the write goes through the opened folder.
  return p;
}

// Looks in the write root, not the read root. A refused path and a file that cannot be opened both
// give an empty result.
std::optional<core::FileIdentity> Roots::written(std::string_view rel) const {
  auto p = checked(rel);
  if (!p) return std::nullopt;
  auto fd = write_.open_read(*p);
  if (!fd) return std::nullopt;
  return core::identity_of(fd->get());
}

// Gives a file already written a second name without passing its bytes again. Both names must lie
// directly in the write root and differ; on false the caller still has to produce the target some
// other way.
bool Roots::link_again(std::string_view from, const core::FileIdentity& expected, std::string_view to) const {
  auto source = checked(from), target = checked(to);
  if (!source || !target || source->find('/') != std::string::npos || target->find('/') != std::string::npos ||
      *source == *target)
    return false;
  const auto now = written(*source);
  // The source may have been replaced since the caller noted its identity, and then its content is
  // no longer the expected one.
  if (!now || !now->same_bytes(expected)) return false;
  // Named as the atomic writes' temporaries are, so that one left by a killed engine is cleared
  // with theirs.
  const std::string temporary = ".tmp-" + core::uuid_v4();
  if (!write_.link_file(write_root_ / *source, temporary)) return false;
  // Linking under a temporary name and renaming afterwards keeps the target's old file in place
  // until the new one is ready.
  if (!write_.rename(temporary, *target)) {
    (void)write_.remove_file(temporary);
    return false;
  }
  return true;
}

core::Result<void, std::string> Roots::write(std::string_view rel, std::string_view bytes, bool durable) const {
  // The fill contract is 0 for success or an errno value, so errno is read straight after the
  // failed write. The lambda holds only a view: bytes must stay valid until the call returns.
  return write_with(rel, [bytes](int fd) { return core::write_all(fd, bytes) ? 0 : errno; }, durable);
}

core::Result<void, std::string> Roots::write_with(std::string_view rel, const std::function<int(int fd)>& fill,
                                                  bool durable) const {
  // A refused path ends here, before fill is called.
  auto p = PELMORA_TRY(writable(rel));
  if (auto w = write_.write_file_atomic_with(p, fill, durable); !w) {
    // The path was checked: a failure of the file system now (no space left, a quota) is the write's.
    if (w.error().kind == core::PathError::Kind::Io)
      return core::unexpected("\"" + std::string(rel) + "\" could not be written: " + w.error().detail);
    return core::unexpected(path_refusal(rel, w.error()));
  }
  return {};
}

}  // namespace lumara_cli
