// The package files: lookup, the source and reference checks, and the bounded placements of an
// install.

#include "template/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "reference_memo.hpp"

namespace tmpl {

namespace {

using K = CacheError::Kind;
constexpr std::size_t kBlock = 65536;
// A package file is copied and read back in blocks of this many bytes.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

core::Unexpected<CacheError> fail(K kind) { return core::unexpected(cache_error(kind)); }
core::Unexpected<ManifestError> mismatch(ManifestError::Kind kind) { return core::unexpected(ManifestError{kind}); }

// One read, going on after interruptions: the count read, 0 at the end, -1 on failure.
ssize_t read_some(int fd, char* buf, std::size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Reads until `n` bytes are in `buf` or the file ends; false on a read failure.
bool read_full(int fd, char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = read_some(fd, buf + got, n - got);
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The latest few of what this process found, each by a key; safe from any thread.
template <class Key, class Value>
class Latest {
 public:
  // The value of the newest entry whose key `matches`.
  template <class Match>
  std::optional<Value> find(const Match& matches) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i <= entries_.size(); ++i) {
      const Entry& e = entries_[(next_ + entries_.size() - i) % entries_.size()];
      if (e.used && matches(e.key)) return e.value;
    }
    return std::nullopt;
  }
  void add(Key key, Value value) {
    std::lock_guard lock(mutex_);
    entries_[next_] = Entry{std::move(key), std::move(value), true};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  struct Entry {
    Key key{};
    Value value{};
    bool used = false;
  };
  std::mutex mutex_;
  std::array<Entry, 16> entries_;
  std::size_t next_ = 0;
};

// The sizes of the references this process decoded and found good, or encoded itself, by the digest
// of their bytes: the same bytes decode the same, so a package checked again (installed, then copied
// to another brand, then listed) is not decoded again.
using DecodedReferences = Latest<std::string, std::pair<std::uint64_t, std::uint64_t>>;

DecodedReferences& decoded_references() {
  static DecodedReferences* known = new DecodedReferences();
  return *known;
}

using core::FileIdentity;
using core::identity_of;

// The digests of the sources this process wrote itself into a package, by the identity their file
// had once written: the package checked again while its source is unchanged (installed, copied to
// another brand through links) is not read again. A later write to the file gives it another
// identity, one in the same tick of the file system's clock excepted: only files this process
// made, in folders of its own making, are known here, not any file it read.
using KnownSources = Latest<FileIdentity, std::string>;

KnownSources& known_sources() {
  static KnownSources* known = new KnownSources();
  return *known;
}

std::optional<std::string> known_source(const FileIdentity& id) {
  return known_sources().find([&](const FileIdentity& k) { return k == id; });
}

// The file of a known source took one more link: only its change time moved.
void relinked_source(const FileIdentity& id) {
  if (auto digest = known_sources().find([&](const FileIdentity& k) { return k.same_bytes(id); }))
    known_sources().add(id, std::move(*digest));
}

}  // namespace

std::optional<PsdHeaderFacts> read_psd_header_facts(int fd) noexcept {
  char header[kPsdHeaderBytes];
  std::size_t got = 0;
  if (!read_full(fd, header, sizeof header, got)) return std::nullopt;
  return psd_header_facts(std::string_view(header, got));
}

void remember_good_reference(std::string sha256, std::uint64_t width, std::uint64_t height) {
  decoded_references().add(std::move(sha256), {width, height});
}

CacheResult<std::filesystem::path> package_file(const std::filesystem::path& folder, std::string_view name) {
  auto safe = core::validate_relative_path(name);
  if (!safe) return fail(K::CacheStorage);
  auto path = core::open_file_under_root(folder, *safe);
  if (!path) return fail(K::CacheStorage);
  return std::move(*path);
}

ManifestResult<std::string> check_source_file(const Manifest& manifest, core::UniqueFd file) {
  constexpr auto kMismatch = ManifestError::Kind::SourceMismatch;
  const std::uint64_t bytes = manifest.source.bytes;
  if (bytes < kMinSourceBytes || bytes > kMaxSourceBytes) return mismatch(kMismatch);
  const std::optional<FileIdentity> before = identity_of(file.get());
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buf = std::make_unique<char[]>(kBlock);
  std::size_t got = 0;
  if (!read_full(file.get(), buf.get(), kPsdHeaderBytes, got) || got < kPsdHeaderBytes) return mismatch(kMismatch);
  if (!psd_header_matches(manifest.source, std::string_view(buf.get(), kPsdHeaderBytes))) return mismatch(kMismatch);
  if (before && before->size == bytes)
    if (std::optional<std::string> known = known_source(*before)) {
      if (*known != manifest.source.sha256) return mismatch(kMismatch);
      return std::move(*known);
    }
  core::Sha256 digest;
  digest.update(buf.get(), kPsdHeaderBytes);
  std::uint64_t count = kPsdHeaderBytes;
  // The rest, read at most one byte past what it should hold.
  std::uint64_t left = bytes - (kPsdHeaderBytes - 1);
  while (left > 0) {
    const ssize_t n = read_some(file.get(), buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, left)));
    if (n < 0) return mismatch(kMismatch);
    if (n == 0) break;
    digest.update(buf.get(), static_cast<std::size_t>(n));
    count += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
  }
  if (count != bytes) return mismatch(kMismatch);
  std::string hex = digest.finish_hex();
  if (hex != manifest.source.sha256) return mismatch(kMismatch);
  return hex;
}

ManifestResult<void> check_reference_file(const Manifest& manifest, core::UniqueFd file) {
  constexpr auto kMismatch = ManifestError::Kind::ReferenceMismatch;
  if (!manifest.reference_render) return mismatch(kMismatch);
  std::string bytes;
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kMaxReferenceBytes + 1)));
  char buf[kBlock];
  while (bytes.size() <= kMaxReferenceBytes) {
    const std::size_t want = std::min<std::size_t>(sizeof buf, kMaxReferenceBytes + 1 - bytes.size());
    const ssize_t n = read_some(file.get(), buf, want);
    if (n < 0) return mismatch(kMismatch);
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  file = core::UniqueFd();
  if (bytes.size() > kMaxReferenceBytes) return mismatch(kMismatch);
  std::string sha256 = core::sha256_hex(bytes);
  if (sha256 != manifest.reference_render->sha256) return mismatch(kMismatch);
  constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, kPngSignature.size(), kPngSignature) != 0) return mismatch(kMismatch);
  std::uint64_t w = 0, h = 0;
  if (const auto known = decoded_references().find([&](const std::string& k) { return k == sha256; })) {
    std::tie(w, h) = *known;
  } else {
    auto decoded = media::decode_picture_bytes(bytes, {kMaxReferenceSide, kMaxReferenceSide, kMaxReferenceDecodedBytes});
    if (!decoded) return mismatch(kMismatch);
    w = decoded->image.width(), h = decoded->image.height();
    remember_good_reference(std::move(sha256), w, h);
  }
  const std::uint64_t sw = manifest.source.width, sh = manifest.source.height;
  if (w == 0 || h == 0) return mismatch(kMismatch);
  const std::uint64_t a = w * sh, b = h * sw;
  if ((a > b ? a - b : b - a) > std::max(sw, sh)) return mismatch(kMismatch);
  return {};
}

CacheResult<void> place_package_file(const core::Folder& staging, std::string_view name,
                                     const std::filesystem::path& source, std::uint64_t bound) {
  auto linked = staging.link_file(source, name);
  if (linked) {
    // A source known unchanged stays known through its new link.
    if (auto placed = staging.open_read(name))
      if (const auto id = identity_of(placed->get())) relinked_source(*id);
    return {};
  }
  // Only a file system that cannot link falls back to the copy: a link, a FIFO, a device or a
  // folder in the source's place is refused before a byte of it reaches the staging folder.
  if (linked.error().kind != core::PathError::Kind::Io) return fail(K::CacheStorage);
  auto file = core::open_regular_file(source);
  if (!file) return fail(K::CacheStorage);
  return place_open_file(staging, name, std::move(*file), bound);
}

namespace {

// The SHA-256 of what is left to read of `fd` (all of a file just opened); none on a read failure.
std::optional<std::string> file_digest(int fd, char* buf, std::size_t block) {
  core::Sha256 digest;
  for (ssize_t n; (n = read_some(fd, buf, block)) != 0;) {
    if (n < 0) return std::nullopt;
    digest.update(buf, static_cast<std::size_t>(n));
  }
  return digest.finish_hex();
}

}  // namespace

std::optional<std::string> read_file_sha256(int fd) {
  const auto buf = std::make_unique<char[]>(kCopyBlock);
  return file_digest(fd, buf.get(), kCopyBlock);
}

CacheResult<void> place_open_file(const core::Folder& folder, std::string_view name, core::UniqueFd source,
                                  std::uint64_t bound, bool known_source) {
  auto dest = folder.create_new(name);
  if (!dest) return fail(K::CacheStorage);
  ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buf = std::make_unique<char[]>(kCopyBlock);
  std::uint64_t total = 0;
  // Reads stop one byte past the bound, so a longer source is seen without reading it all.
  const std::uint64_t reader_limit = bound == UINT64_MAX ? bound : bound + 1;
  while (total < reader_limit) {
    const ssize_t n =
        read_some(source.get(), buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, reader_limit - total)));
    if (n < 0) return fail(K::CacheStorage);
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > bound) return fail(K::InvalidCachePackage);
    if (!core::write_all(dest->get(), std::string_view(buf.get(), static_cast<std::size_t>(n)))) return fail(K::CacheStorage);
  }
  if (!known_source) {
    if (::fsync(dest->get()) != 0) return fail(K::CacheStorage);
  } else {
    // The copy's digest is of the file as written, read back while the disk takes it: the bytes
    // the package holds, whatever happened to the source meanwhile.
    auto written = folder.open_read(name);
    if (!written) return fail(K::CacheStorage);
    const int fd = dest->get(), back = written->get();
    int synced = -1;
    std::optional<std::string> digest;
    try {
      std::thread flush([fd, &synced] { synced = ::fsync(fd); });
      digest = file_digest(back, buf.get(), kCopyBlock);
      flush.join();
    } catch (const std::system_error&) {  // no thread: one after the other
      synced = ::fsync(fd);
      if (synced == 0) digest = file_digest(back, buf.get(), kCopyBlock);
    }
    if (synced != 0 || !digest) return fail(K::CacheStorage);
    const auto id = identity_of(fd);
    // The file read back is the one written (the folder is held open, and its names are new).
    if (id && identity_of(back) == id) known_sources().add(*id, std::move(*digest));
  }
  if (::close(dest->release()) != 0) return fail(K::CacheStorage);
  return {};
}

CacheResult<void> write_manifest_file(const core::Folder& folder, std::string_view name, std::string_view bytes) {
  auto dest = folder.create_new(name);
  if (!dest) return fail(K::CacheStorage);
  if (bytes.size() > kMaxManifestBytes) return fail(K::InvalidCachePackage);
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    if (!core::write_all(dest->get(), bytes.substr(at, kBlock))) return fail(K::CacheStorage);
  }
  if (::fsync(dest->get()) != 0) return fail(K::CacheStorage);
  if (::close(dest->release()) != 0) return fail(K::CacheStorage);
  return {};
}

}  // namespace tmpl
