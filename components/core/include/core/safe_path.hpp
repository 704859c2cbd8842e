#pragma once
// Relative paths from outside (recipes, command arguments, plan steps, manifests, model answers)
// made safe for a folder the program controls or was granted, and the file access that keeps them
// inside it.
//
// Two layers:
//  - the rules on names: `validate_relative_path` checks a text and gives its normal form (segments
//    separated by "/"); `join_under_root`, `check_not_reparse_point` and `open_file_under_root` check
//    the file system along the path and give a path. Those paths are for handing to another program
//    (the photo engine); they can go stale between the check and the use.
//  - the descriptor layer (`Folder`): every folder is opened component by component from the root
//    with openat(O_NOFOLLOW | O_DIRECTORY), files with O_NOFOLLOW | O_NONBLOCK and an fstat, and
//    creation and renames happen relative to the held folder descriptor, so a folder swapped for a
//    link after a check cannot redirect the access. Reads and writes under a root go through it.
//
// The rules are the Windows ones, kept on every platform: packages and project folders travel
// between machines, and a name that Windows refuses would make them unusable there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core {

struct PathError {
  enum class Kind : std::uint8_t {
    Empty,
    TooLong,
    NotRelative,
    Traversal,
    InvalidCharacter,
    ReservedName,
    TrailingDotOrSpace,
    ReparsePoint,
    NotFound,
    NotAFile,
    Io,  // carries the lower-case system text of the failure ("permission denied"), never the path
  };

  Kind kind = Kind::Io;
  std::string detail;  // Io only

  static PathError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  // Io from an errno value: its system text in lower case.
  static PathError from_errno(int err);

  // "path.empty", ..., "path.io".
  std::string_view code() const noexcept;
  // The display text, e.g. "the path is not a regular file".
  std::string message() const;

  friend bool operator==(const PathError&, const PathError&) = default;
};

template <class T>
using PathResult = Result<T, PathError>;

// Longest accepted relative path, in Unicode code points.
inline constexpr std::size_t kMaxRelativePathChars = 1024;

// The safe form of `text`: backslashes turned into "/", nothing else changed; or the first rule it
// breaks. Pure.
PathResult<std::string> validate_relative_path(std::string_view text);

// `root` with the segments of the safe relative path appended one by one; every component that
// exists (the last included) must not be a symbolic link. Components that do not exist pass. The
// root itself is trusted as passed.
PathResult<std::filesystem::path> join_under_root(const std::filesystem::path& root, std::string_view safe_rel);

// Passes when `path` does not exist or is not a symbolic link (its own metadata, not followed).
PathResult<void> check_not_reparse_point(const std::filesystem::path& path);

// `join_under_root`, then the result must exist and be a regular file (not a folder, link, FIFO,
// socket or device). The file is not opened.
PathResult<std::filesystem::path> open_file_under_root(const std::filesystem::path& root, std::string_view safe_rel);

// ---- descriptors ----

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after interruptions and short writes; false on failure
// (errno tells why).
bool write_all(int fd, std::string_view bytes) noexcept;

// An open regular file as its file system tells it apart: where it is, its size and when its bytes
// and its entry last changed. Writing to it moves both times; a new link to it, the change time.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;
  // The same bytes in the same place: all but the change time alike.
  bool same_bytes(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified_s == o.modified_s &&
           modified_ns == o.modified_ns;
  }
};
// None when `fd` is no open regular file.
std::optional<FileIdentity> identity_of(int fd);

// The regular file at `path` opened for reading without following a link in its place: a link is
// ReparsePoint, a missing file NotFound, a folder, FIFO, socket or device NotAFile (a FIFO is
// judged without waiting for a writer). The folders above it are taken as they are: for a path
// chosen by the person or handed over by a caller, not for a relative path from outside.
PathResult<UniqueFd> open_regular_file(const std::filesystem::path& path);

// An open folder under a root. Every relative path given to it is a safe relative path (the output
// of `validate_relative_path`); a `name` is one segment of such a path.
class Folder {
 public:
  // The root, trusted as passed (a link to a folder is followed). A missing root is NotFound, a root
  // that is not a folder NotAFile; with `create` a missing root is made with its parents first.
  static PathResult<Folder> open_root(const std::filesystem::path& root, bool create = false);

  // The folder at `rel` below this one, each component opened without following links; with
  // `create`, missing components are made (mode 0777 less the umask).
  PathResult<Folder> open_dir(std::string_view rel, bool create = false) const;

  // A regular file at `rel` opened for reading. A link anywhere is ReparsePoint, a missing component
  // NotFound, a folder, FIFO, socket or device NotAFile.
  PathResult<UniqueFd> open_read(std::string_view rel) const;

  // The bytes of the regular file at `rel`, reading at most `limit` + 1 bytes so that the caller can
  // tell an over-long file from one of exactly `limit` bytes.
  PathResult<std::string> read_file(std::string_view rel, std::size_t limit) const;

  // Writes `bytes` to `rel` (its folders made when missing) through a new temporary file in the
  // same folder, flushed, then put in place in one step; the file it replaces stays whole until
  // then. The temporary is unnamed where the file system can make one (a writer killed halfway
  // leaves nothing) and named `.tmp-<uuid>` only for the rename over a file that exists; elsewhere
  // it is `.tmp-<uuid>` from the start. Either is held locked from the moment the writer has it.
  // The stale ones of the folder (a writer killed before its rename) are removed before the next
  // write into it on the named road, and after the next write that replaces a file on the other
  // (at most once a grace period for a folder found without any). On failure no file is left
  // under either name. Not `durable`: the same, put in place whole and atomically, without waiting
  // for the file and the folder to reach the disk (for a file read back at once and thrown away,
  // which a crash of the machine may lose).
  PathResult<void> write_file_atomic(std::string_view rel, std::string_view bytes, bool durable = true) const;
  // The same with the contents written by `fill` into the new file's descriptor (at offset 0, the
  // file empty): 0 when it wrote them all, else an errno, which fails the write as Io with that
  // errno's text. For files too large to hold in memory first. Where the file system cannot name
  // an unnamed file, `fill` is called again for a named one.
  PathResult<void> write_file_atomic_with(std::string_view rel, const std::function<int(int fd)>& fill,
                                          bool durable = true) const;

  // Removes the named temporaries of `write_file_atomic` in this folder that no writer holds any
  // more and that are older than kTemporaryGraceSeconds.
  PathResult<void> remove_stale_temporaries() const;
  static constexpr long kTemporaryGraceSeconds = 5;

  // Creates a new file `name` in this folder (not an existing one, not through a link) for writing.
  PathResult<UniqueFd> create_new(std::string_view name) const;

  // Renames `from` to `to`, both names in this folder; `to` is replaced when it exists.
  PathResult<void> rename(std::string_view from, std::string_view to) const;

  // Removes the file `name` of this folder (not a folder); a missing file passes.
  PathResult<void> remove_file(std::string_view name) const;

  // Creates the folder `name` in this folder and opens it; none when an entry of that name exists.
  PathResult<std::optional<Folder>> make_dir_new(std::string_view name) const;

  // Renames `from` to `to`, both names in this folder, only when `to` does not exist: false when it
  // does. Where the file system cannot refuse to replace, a plain rename is made, which still
  // fails on a folder that is not empty.
  PathResult<bool> rename_new(std::string_view from, std::string_view to) const;

  // Makes `name` in this folder a new hard link to the regular file at `source`, which must not be
  // a link itself (ReparsePoint; a FIFO, device or folder is NotAFile). Fails as Io when the file
  // system cannot link (another volume, no link support) or `name` exists.
  PathResult<void> link_file(const std::filesystem::path& source, std::string_view name) const;

  // Removes the entry `name` of this folder with everything below it; links are removed, never
  // followed. A missing entry passes.
  PathResult<void> remove_tree(std::string_view name) const;

  // Flushes the folder's entries (creations and renames in it) to stable storage.
  PathResult<void> sync() const;

  // The file-system metadata kind of `name` in this folder without following links: NotFound when
  // it does not exist.
  enum class EntryKind : std::uint8_t { File, Folder, Link, Other };
  PathResult<EntryKind> entry_kind(std::string_view name) const;

  int fd() const noexcept { return fd_.get(); }

 private:
  explicit Folder(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace core
