// The descriptor layer of the safe paths: folders opened one component at a time without following
// links, files checked on the descriptor they are read through, creation and renames relative to a
// held folder.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/safe_path.hpp"
#include "core/text.hpp"

namespace core {

namespace {

using K = PathError::Kind;

PathError err(K k) { return PathError{k, {}}; }

// Splits a safe relative path at its last "/": the folder part (maybe empty) and the name.
std::pair<std::string_view, std::string_view> split_last(std::string_view rel) {
  const auto slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {{}, rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

// What an openat that did not follow `name` in `dir` failed on: a link is ReparsePoint, a missing
// entry (or a file where a folder is wanted) NotFound, anything else Io.
PathError classify_open_failure(int dir, const std::string& name, int e) {
  if (e == ELOOP || e == ENOTDIR) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return err(K::ReparsePoint);
    if (e == ENOTDIR) return err(K::NotFound);
  }
  if (e == ENOENT) return err(K::NotFound);
  return PathError::from_errno(e);
}

PathResult<std::string> checked(std::string_view rel) { return validate_relative_path(rel); }

PathResult<void> checked_name(std::string_view name) {
  auto r = validate_relative_path(name);
  if (!r) return unexpected(std::move(r.error()));
  if (r->find('/') != std::string::npos) return unexpected(err(K::NotRelative));
  return {};
}

// The regular file `name` of `dir` (AT_FDCWD: a path) opened for reading, a link in its place not
// followed.
PathResult<UniqueFd> open_regular_at(int dir, const std::string& name) {
  int fd;
  do {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return unexpected(classify_open_failure(dir, name, errno));
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unexpected(PathError::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return unexpected(err(K::NotAFile));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return unexpected(PathError::from_errno(errno));
  return file;
}

int open_dir_at(int dir, const std::string& name) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The names in the open folder `dir` but "." and ".." (its descriptor stays owned by the caller).
// Read through a descriptor of its own: one duplicated from `dir` would share its position, so
// that a second listing through the same folder (or one on another thread) starts where the last
// ended and finds nothing.
PathResult<std::vector<std::string>> entry_names(int dir) {
  const int dup = open_dir_at(dir, ".");
  if (dup < 0) return unexpected(PathError::from_errno(errno));
  DIR* listing = ::fdopendir(dup);
  if (listing == nullptr) {
    const int e = errno;
    ::close(dup);
    return unexpected(PathError::from_errno(e));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int read_err = errno;
  ::closedir(listing);
  if (read_err != 0) return unexpected(PathError::from_errno(read_err));
  return names;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

PathResult<Folder> Folder::open_root(const std::filesystem::path& root, bool create) {
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec && ec != std::errc::file_exists) return unexpected(PathError::from_errno(ec.value()));
  }
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return unexpected(err(K::NotFound));
    if (e == ENOTDIR) return unexpected(err(K::NotAFile));
    return unexpected(PathError::from_errno(e));
  }
  return Folder(UniqueFd(fd));
}

PathResult<Folder> Folder::open_dir(std::string_view rel, bool create) const {
  auto safe = checked(rel);
  if (!safe) return unexpected(std::move(safe.error()));
  UniqueFd cur;
  int at = fd_.get();
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = safe->find('/', start);
    const std::string name = safe->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    int fd = open_dir_at(at, name);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return unexpected(PathError::from_errno(errno));
      fd = open_dir_at(at, name);
    }
    if (fd < 0) return unexpected(classify_open_failure(at, name, errno));
    cur = UniqueFd(fd);
    at = cur.get();
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return Folder(std::move(cur));
}

PathResult<UniqueFd> Folder::open_read(std::string_view rel) const {
  auto safe = checked(rel);
  if (!safe) return unexpected(std::move(safe.error()));
  const auto [dir_part, name_part] = split_last(*safe);
  std::optional<Folder> sub;
  if (!dir_part.empty()) {
    auto d = open_dir(dir_part);
    if (!d) return unexpected(std::move(d.error()));
    sub.emplace(std::move(*d));
  }
  return open_regular_at(sub ? sub->fd() : fd_.get(), std::string(name_part));
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

PathResult<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  if (path.empty()) return unexpected(err(K::Empty));
  return open_regular_at(AT_FDCWD, path.native());
}

PathResult<std::string> Folder::read_file(std::string_view rel, std::size_t limit) const {
  auto file = open_read(rel);
  if (!file) return unexpected(std::move(file.error()));
  std::string out;
  const std::size_t want = limit + 1;
  struct stat st {};
  if (::fstat(file->get(), &st) == 0 && st.st_size > 0)
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), want));
  char buf[65536];
  while (out.size() < want) {
    const std::size_t ask = std::min(sizeof buf, want - out.size());
    const ssize_t n = ::read(file->get(), buf, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(PathError::from_errno(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

PathResult<UniqueFd> Folder::create_new(std::string_view name) const {
  if (auto c = checked_name(name); !c) return unexpected(std::move(c.error()));
  const std::string n(name);
  int fd;
  do {
    fd = ::openat(fd_.get(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if (e == EEXIST) {
      struct stat st {};
      if (::fstatat(fd_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return unexpected(err(K::ReparsePoint));
    }
    return unexpected(PathError::from_errno(e));
  }
  return UniqueFd(fd);
}

PathResult<void> Folder::rename(std::string_view from, std::string_view to) const {
  if (auto c = checked_name(from); !c) return c;
  if (auto c = checked_name(to); !c) return c;
  if (::renameat(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str()) != 0) {
    const int e = errno;
    if (e == ENOENT) return unexpected(err(K::NotFound));
    return unexpected(PathError::from_errno(e));
  }
  return {};
}

PathResult<void> Folder::remove_file(std::string_view name) const {
  if (auto c = checked_name(name); !c) return c;
  if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) != 0 && errno != ENOENT) {
    return unexpected(PathError::from_errno(errno));
  }
  return {};
}

PathResult<Folder::EntryKind> Folder::entry_kind(std::string_view name) const {
  if (auto c = checked_name(name); !c) return unexpected(std::move(c.error()));
  struct stat st {};
  if (::fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return unexpected(err(K::NotFound));
    return unexpected(PathError::from_errno(e));
  }
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

namespace {

constexpr std::string_view kTempPrefix = ".tmp-";

// Whether `name` is one of the named temporaries below: the prefix and a UUID's 36 characters.
bool is_temporary_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + 36 || name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  const std::string_view id = name.substr(kTempPrefix.size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Makes the unnamed file `fd` the entry `name` of `dir`: through the descriptor itself where the
// process may, else through its /proc link. 0, or the errno of the failure.
int link_unnamed(int fd, int dir, const std::string& name) {
  if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Fills `fd` and, when `durable`, flushes what was written to the disk: 0, or the errno of the failure.
int fill_and_flush(int fd, const std::function<int(int)>& fill, bool durable) {
  if (const int e = fill(fd); e != 0) return e;
  if (durable && ::fsync(fd) != 0) return errno;
  return 0;
}

// Removes the stale temporaries of the open folder `dir`; true when it holds no temporary at all
// any more (none left to a live or a recent writer).
PathResult<bool> sweep_temporaries(int dir, long grace_seconds) {
  auto names = entry_names(dir);
  if (!names) return unexpected(std::move(names.error()));
  const auto now = ::time(nullptr);
  bool clean = true;
  for (const auto& n : *names) {
    if (!is_temporary_name(n)) continue;
    UniqueFd file(::openat(dir, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    clean = false;
    // A writer holds its temporary locked from the moment it has it; a lock free for the
    // taking means the writer is gone. The few seconds cover a writer between creating and
    // locking its file.
    if (now - st.st_mtime < grace_seconds) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    clean = ::unlinkat(dir, n.c_str(), 0) == 0;
  }
  return clean;
}

// The folders this process swept and found without temporaries lately. A save that replaces a
// file sweeps its folder only when it was not found so within the grace period: listing a folder
// of a thousand files costs about half a millisecond, as much as the rest of a save's work, and a
// temporary a writer leaves after the last sweep is not stale before the period is over anyway.
class CleanFolders {
 public:
  // A folder: its device and inode, and its birth where the file system keeps one (an inode
  // number freed by a removed folder is soon given to a new one).
  struct Id {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t born_s = 0;
    std::uint32_t born_ns = 0;
    friend bool operator==(const Id&, const Id&) = default;
  };
  static std::optional<Id> of(int dir) {
    struct statx st {};
    if (::statx(dir, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    Id id{std::uint64_t{st.stx_dev_major} << 32 | st.stx_dev_minor, st.stx_ino, 0, 0};
    if (st.stx_mask & STATX_BTIME) id.born_s = st.stx_btime.tv_sec, id.born_ns = st.stx_btime.tv_nsec;
    return id;
  }

  // Whether the folder was found clean within `period`.
  bool recent(const Id& id, std::chrono::steady_clock::duration period) {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& e : seen_)
      if (e.id == id) return now - e.at < period;
    return false;
  }
  // Notes the folder found clean now, or forgets it.
  void note(const Id& id, bool clean) {
    const std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(seen_, [&](const Seen& e) { return e.id == id; });
    if (!clean) return;
    if (seen_.size() >= kKept) seen_.erase(seen_.begin());  // the oldest
    seen_.push_back({id, std::chrono::steady_clock::now()});
  }

 private:
  static constexpr std::size_t kKept = 64;
  struct Seen {
    Id id;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex lock_;
  std::vector<Seen> seen_;
};

CleanFolders& clean_folders() {
  static CleanFolders c;
  return c;
}

}  // namespace

PathResult<void> Folder::remove_stale_temporaries() const {
  auto clean = sweep_temporaries(fd_.get(), kTemporaryGraceSeconds);
  if (!clean) return unexpected(std::move(clean.error()));
  return {};
}

PathResult<void> Folder::write_file_atomic(std::string_view rel, std::string_view bytes, bool durable) const {
  return write_file_atomic_with(rel, [bytes](int fd) { return write_all(fd, bytes) ? 0 : errno; }, durable);
}

PathResult<void> Folder::write_file_atomic_with(std::string_view rel, const std::function<int(int fd)>& fill,
                                                bool durable) const {
  auto safe = checked(rel);
  if (!safe) return unexpected(std::move(safe.error()));
  const auto [dir_part, name_view] = split_last(*safe);
  std::optional<Folder> sub;
  if (!dir_part.empty()) {
    auto d = open_dir(dir_part, true);
    if (!d) return unexpected(std::move(d.error()));
    sub.emplace(std::move(*d));
  }
  const Folder& dir = sub ? *sub : *this;
  const std::string name(name_view);

  // An unnamed file first: a writer killed halfway leaves nothing behind, and the file gets its
  // name only once it is whole.
  UniqueFd unnamed(::openat(dir.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (unnamed.valid()) {
    ::flock(unnamed.get(), LOCK_EX);
    if (const int e = fill_and_flush(unnamed.get(), fill, durable); e != 0) return unexpected(PathError::from_errno(e));
    int linked = link_unnamed(unnamed.get(), dir.fd(), name);
    const bool replaced = linked == EEXIST;
    if (replaced) {
      // Replacing a file: a name of its own first, then the one rename that swaps it in.
      const std::string tmp = std::string(kTempPrefix) + uuid_v4();
      linked = link_unnamed(unnamed.get(), dir.fd(), tmp);
      if (linked == 0) {
        if (auto r = dir.rename(tmp, name); !r) {
          (void)dir.remove_file(tmp);
          return r;
        }
      }
    }
    if (linked == 0) {
      if (durable) ::fsync(dir.fd());
      // A writer killed between naming its temporary and renaming it leaves the temporary
      // behind; a later save into the folder removes it once stale (a live writer's is kept).
      const auto period = std::chrono::seconds(kTemporaryGraceSeconds);
      if (const auto id = replaced ? CleanFolders::of(dir.fd()) : std::nullopt; id && !clean_folders().recent(*id, period))
        if (auto clean = sweep_temporaries(dir.fd(), kTemporaryGraceSeconds)) clean_folders().note(*id, *clean);
      return {};
    }
    // A file system that makes unnamed files but cannot name them: the named way below.
  }

  (void)dir.remove_stale_temporaries();
  const std::string tmp = std::string(kTempPrefix) + uuid_v4();
  auto file = dir.create_new(tmp);
  if (!file) return unexpected(std::move(file.error()));
  ::flock(file->get(), LOCK_EX);
  const int write_err = fill_and_flush(file->get(), fill, durable);
  const int fd = file->release();
  const int close_err = ::close(fd) == 0 ? 0 : errno;
  if (write_err != 0 || close_err != 0) {
    (void)dir.remove_file(tmp);
    return unexpected(PathError::from_errno(write_err != 0 ? write_err : close_err));
  }
  if (auto r = dir.rename(tmp, name); !r) {
    (void)dir.remove_file(tmp);
    return r;
  }
  if (durable) ::fsync(dir.fd());
  return {};
}

PathResult<std::optional<Folder>> Folder::make_dir_new(std::string_view name) const {
  if (auto c = checked_name(name); !c) return unexpected(std::move(c.error()));
  const std::string n(name);
  if (::mkdirat(fd_.get(), n.c_str(), 0777) != 0) {
    if (errno == EEXIST) return std::optional<Folder>();
    return unexpected(PathError::from_errno(errno));
  }
  const int fd = open_dir_at(fd_.get(), n);
  if (fd < 0) return unexpected(classify_open_failure(fd_.get(), n, errno));
  return std::optional<Folder>(Folder(UniqueFd(fd)));
}

PathResult<bool> Folder::rename_new(std::string_view from, std::string_view to) const {
  if (auto c = checked_name(from); !c) return unexpected(std::move(c.error()));
  if (auto c = checked_name(to); !c) return unexpected(std::move(c.error()));
  const std::string f(from), t(to);
  int rc = ::renameat2(fd_.get(), f.c_str(), fd_.get(), t.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) rc = ::renameat(fd_.get(), f.c_str(), fd_.get(), t.c_str());
  if (rc == 0) return true;
  const int e = errno;
  if (e == EEXIST || e == ENOTEMPTY) return false;
  if (e == ENOENT) return unexpected(err(K::NotFound));
  return unexpected(PathError::from_errno(e));
}

PathResult<void> Folder::link_file(const std::filesystem::path& source, std::string_view name) const {
  if (auto c = checked_name(name); !c) return c;
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return unexpected(err(K::NotFound));
    return unexpected(PathError::from_errno(e));
  }
  if (S_ISLNK(st.st_mode)) return unexpected(err(K::ReparsePoint));
  if (!S_ISREG(st.st_mode)) return unexpected(err(K::NotAFile));
  const std::string n(name);
  // Flags 0: a link swapped in after the check is linked as a link, not followed; that is refused
  // below and undone.
  if (::linkat(AT_FDCWD, source.c_str(), fd_.get(), n.c_str(), 0) != 0) return unexpected(PathError::from_errno(errno));
  if (::fstatat(fd_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    ::unlinkat(fd_.get(), n.c_str(), 0);
    return unexpected(err(K::ReparsePoint));
  }
  return {};
}

namespace {

// Empties the open folder `dir` (its descriptor stays owned by the caller).
PathResult<void> remove_contents(int dir) {
  auto names = entry_names(dir);
  if (!names) return unexpected(std::move(names.error()));
  for (const auto& n : *names) {
    struct stat st {};
    if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return unexpected(PathError::from_errno(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = open_dir_at(dir, n);
      if (sub < 0) return unexpected(PathError::from_errno(errno));
      UniqueFd held(sub);
      if (auto r = remove_contents(sub); !r) return r;
      if (::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return unexpected(PathError::from_errno(errno));
    } else if (::unlinkat(dir, n.c_str(), 0) != 0 && errno != ENOENT) {
      return unexpected(PathError::from_errno(errno));
    }
  }
  return {};
}

}  // namespace

PathResult<void> Folder::remove_tree(std::string_view name) const {
  if (auto c = checked_name(name); !c) return c;
  const std::string n(name);
  struct stat st {};
  if (::fstatat(fd_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return unexpected(PathError::from_errno(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(fd_.get(), n.c_str(), 0) != 0 && errno != ENOENT) return unexpected(PathError::from_errno(errno));
    return {};
  }
  const int sub = open_dir_at(fd_.get(), n);
  if (sub < 0) return unexpected(classify_open_failure(fd_.get(), n, errno));
  UniqueFd held(sub);
  if (auto r = remove_contents(sub); !r) return r;
  if (::unlinkat(fd_.get(), n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return unexpected(PathError::from_errno(errno));
  return {};
}

PathResult<void> Folder::sync() const {
  if (::fsync(fd_.get()) != 0) return unexpected(PathError::from_errno(errno));
  return {};
}

}  // namespace core
