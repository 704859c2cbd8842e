#pragma once
// The bytes a document is read from: a string held in memory, or a file mapped read-only so that
// only the pages a reader touches are ever read (describing a file of a gigabyte reads its header,
// resources and layer records, not its pixels).
//
// A mapped file may be cut short by another program while it is mapped. Touching a page past the
// new end would stop the process with SIGBUS; instead, a handler installed with the first mapping
// puts a page of zeros in its place and marks the source as no longer intact. Every reader of a
// source checks `intact()` after it has read, so a file cut short under it is an error, never a
// crash and never a silently wrong result. A SIGBUS outside any mapped source goes to the handler
// that was there before (by default the process ends, as it would have).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "psd/error.hpp"

namespace psd {

class Source {
 public:
  // The bytes of `bytes`, owned by the source.
  static std::shared_ptr<const Source> of_string(std::string bytes);
  // The bytes of a string shared with the caller, not copied.
  static std::shared_ptr<const Source> of_shared(std::shared_ptr<const std::string> bytes);
  // The regular file open for reading at `fd` as it is now (its size taken once); the descriptor
  // may be closed afterwards. An empty file is an empty source. A file that cannot be mapped (a
  // file system without mappings, too many mapped sources) is read into memory instead.
  static core::Result<std::shared_ptr<const Source>, Error> of_file(int fd);
  // The same for a path (opened here and closed again).
  static core::Result<std::shared_ptr<const Source>, Error> of_path(const std::string& path);

  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  bool mapped() const noexcept { return slot_ >= 0; }
  // False once a page could not be read from the file (the file was cut short while mapped); the
  // bytes of such a page read as zeros.
  bool intact() const noexcept { return !broken_.load(std::memory_order_acquire); }

  // `n` bytes at `offset` copied to `out`, false when they lie past the end. From a mapping they are
  // read from the file itself, so that a few bytes far apart (the compression code at the head of
  // each channel) do not map the pages around them.
  bool read_at(std::uint64_t offset, void* out, std::size_t n) const noexcept;

  // How the pages of a mapping are read ahead: `scattered` while a reader jumps from structure to
  // structure (only the pages touched are read), as usual otherwise (decoding reads in order).
  void expect_scattered_reads(bool scattered) const noexcept;

  // A reader done with the bytes at `offset`, `n` long: the pages of a mapping wholly inside them
  // leave the process's resident memory (they stay in the system's file cache and are read again
  // if touched again), so that reading a large file through once does not keep it resident.
  void release_pages(std::uint64_t offset, std::uint64_t n) const noexcept;

  // Intact, and the file still of the size and modification time it had when it was mapped: a file
  // rewritten in place under the mapping (its bytes changed, its size not) shows here. A source held
  // in memory is always unchanged.
  bool unchanged() const noexcept;

  // Copies `n` bytes at `offset` to the file open for writing at `fd`, at that file's offset. From a
  // mapping the kernel copies file to file, so that the mapping's pages are not made resident;
  // where it cannot (files on different kinds of file system), the bytes are written from the
  // mapping a few megabytes at a time, each part's pages given back after it. 0 when all were
  // written; -1 when the file ended before them (cut short: the source is marked broken); else the
  // errno of the failed write. With `at`, the bytes go to that offset of the file instead, its own
  // offset left as it is (for a second writer of the same file).
  int copy_to(int fd, std::uint64_t offset, std::uint64_t n, std::optional<std::uint64_t> at = std::nullopt) const noexcept;

  // The error every reader gives when `intact()` turned false under it, and every writer when
  // `unchanged()` did.
  static Error changed_error();

  // For the signal handler: marks the source whose mapping holds the slot.
  void mark_broken() const noexcept { broken_.store(true, std::memory_order_release); }

 private:
  Source() = default;
  std::shared_ptr<const std::string> kept_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  int slot_ = -1;  // the mapping's place in the handler's table
  int fd_ = -1;    // the mapped file, kept open for `read_at` and `copy_to`
  std::int64_t mtime_sec_ = 0, mtime_nsec_ = 0;  // the mapped file's modification time when mapped
  mutable std::atomic<bool> broken_{false};
};

using SourcePtr = std::shared_ptr<const Source>;

}  // namespace psd
