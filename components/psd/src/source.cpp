#include "psd/source.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace psd {

namespace {

// The mapped sources the handler knows. A source that finds no free place is read into memory.
struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<const Source*> owner{nullptr};
};
constexpr int kSlots = 64;
std::array<Slot, kSlots> slots;
std::uintptr_t page_size = 4096;
struct sigaction previous {};

void on_bus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& s : slots) {
    const Source* owner = s.owner.load(std::memory_order_acquire);
    if (owner == nullptr) continue;
    if (at < s.begin.load(std::memory_order_relaxed) || at >= s.end.load(std::memory_order_relaxed)) continue;
    // The page lies past the file's end now: zeros in its place, and the reader told.
    void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
    if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
    owner->mark_broken();
    return;
  }
  // Not a mapped source's page: what the process would have done without this handler.
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const long p = ::sysconf(_SC_PAGESIZE); p > 0) page_size = static_cast<std::uintptr_t>(p);
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &previous);
  });
}

int claim(const Source* owner, const void* begin, std::size_t size) {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    slots[i].begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_relaxed);
    slots[i].end.store(reinterpret_cast<std::uintptr_t>(begin) + size, std::memory_order_relaxed);
    slots[i].owner.store(owner, std::memory_order_release);
    return i;
  }
  return -1;
}

void release(int i) {
  slots[i].owner.store(nullptr, std::memory_order_release);
  slots[i].begin.store(0, std::memory_order_relaxed);
  slots[i].end.store(0, std::memory_order_relaxed);
  slots[i].claimed.store(false, std::memory_order_release);
}

core::Unexpected<Error> io_error(const char* what) {
  return core::unexpected(Error{ErrorCode::Invalid, std::string(what) + ": " + std::strerror(errno), 0});
}

}  // namespace

std::shared_ptr<const Source> Source::of_string(std::string bytes) {
  return of_shared(std::make_shared<const std::string>(std::move(bytes)));
}

std::shared_ptr<const Source> Source::of_shared(std::shared_ptr<const std::string> bytes) {
  std::shared_ptr<Source> s(new Source());
  if (!bytes) bytes = std::make_shared<const std::string>();
  s->data_ = bytes->data();
  s->size_ = bytes->size();
  s->kept_ = std::move(bytes);
  return s;
}

core::Result<std::shared_ptr<const Source>, Error> Source::of_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io_error("the file cannot be read");
  if (!S_ISREG(st.st_mode)) return core::unexpected(Error{ErrorCode::Invalid, "not a regular file", 0});
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return of_string({});
  install_handler();
  std::shared_ptr<Source> s(new Source());
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map != MAP_FAILED) {
    const int slot = claim(s.get(), map, size);
    if (slot >= 0) {
      s->map_ = map;
      s->map_size_ = size;
      s->slot_ = slot;
      s->fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      s->mtime_sec_ = st.st_mtim.tv_sec;
      s->mtime_nsec_ = st.st_mtim.tv_nsec;
      s->data_ = static_cast<const char*>(map);
      s->size_ = size;
      return std::shared_ptr<const Source>(std::move(s));
    }
    ::munmap(map, size);
  }
  // Read by offset instead: the file's size as it was, or what is left of it.
  std::string bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return core::unexpected(Error{ErrorCode::TooLarge, "not enough memory for this file", 0});
  }
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error("the file cannot be read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return of_string(std::move(bytes));
}

core::Result<std::shared_ptr<const Source>, Error> Source::of_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::unexpected(Error{ErrorCode::Invalid, "cannot open " + path, 0});
  auto s = of_file(fd);
  ::close(fd);
  return s;
}

Source::~Source() {
  if (fd_ >= 0) ::close(fd_);
  if (slot_ < 0) return;
  release(slot_);
  ::munmap(map_, map_size_);
}

bool Source::read_at(std::uint64_t offset, void* out, std::size_t n) const noexcept {
  if (offset > size_ || n > size_ - offset) return false;
  if (fd_ < 0) {
    std::memcpy(out, data_ + offset, n);
    return true;
  }
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = ::pread(fd_, static_cast<char*>(out) + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      mark_broken();  // the file is shorter than when it was mapped
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void Source::expect_scattered_reads(bool scattered) const noexcept {
  if (slot_ >= 0) ::madvise(map_, map_size_, scattered ? MADV_RANDOM : MADV_NORMAL);
}

void Source::release_pages(std::uint64_t offset, std::uint64_t n) const noexcept {
  if (slot_ < 0 || offset >= size_) return;
  n = std::min<std::uint64_t>(n, size_ - offset);
  static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = (offset + page - 1) / page * page, to = (offset + n) / page * page;
  // The mapping is private and never written: a page given back reads the file again.
  if (to > from) ::madvise(static_cast<char*>(map_) + from, to - from, MADV_DONTNEED);
}

bool Source::unchanged() const noexcept {
  if (!intact()) return false;
  if (fd_ < 0) return true;  // held in memory (or a mapping whose file could not be kept open)
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  return static_cast<std::size_t>(st.st_size) == size_ && st.st_mtim.tv_sec == mtime_sec_ &&
         st.st_mtim.tv_nsec == mtime_nsec_;
}

int Source::copy_to(int fd, std::uint64_t offset, std::uint64_t n, std::optional<std::uint64_t> at) const noexcept {
  if (offset > size_ || n > size_ - offset) return EINVAL;
  auto out = static_cast<loff_t>(at.value_or(0));
  if (fd_ >= 0) {
    auto in = static_cast<loff_t>(offset);
    while (n > 0) {
      const ssize_t r = ::copy_file_range(fd_, &in, fd, at ? &out : nullptr, static_cast<std::size_t>(std::min<std::uint64_t>(n, 1U << 30)), 0);
      if (r > 0) {
        n -= static_cast<std::uint64_t>(r);
        continue;
      }
      if (r == 0) {
        mark_broken();  // the file is shorter than when it was mapped
        return -1;
      }
      if (errno == EINTR) continue;
      // Files the kernel does not copy between: the bytes go through this process instead.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
      return errno;
    }
    offset = static_cast<std::uint64_t>(in);
  }
  constexpr std::uint64_t kPart = std::uint64_t{8} << 20;
  while (n > 0) {
    const auto part = static_cast<std::size_t>(std::min(n, kPart));
    for (std::size_t done = 0; done < part;) {
      const ssize_t w = at ? ::pwrite(fd, data_ + offset + done, part - done, out + static_cast<loff_t>(done))
                           : ::write(fd, data_ + offset + done, part - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EFAULT && slot_ >= 0) {
        mark_broken();  // the kernel met a page of the mapping past the file's new end
        return -1;
      }
      if (w < 0) return errno;
      done += static_cast<std::size_t>(w);
    }
    if (!intact()) return -1;  // a page past the file's new end was read as zeros
    release_pages(offset, part);
    offset += part;
    out += static_cast<loff_t>(part);
    n -= part;
  }
  return 0;
}

Error Source::changed_error() {
  return Error{ErrorCode::Damaged, "the file was changed or cut short while it was read", 0};
}

}  // namespace psd
