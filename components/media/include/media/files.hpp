#pragma once
// The ground every picture operation stands on: the digest that names stored pictures, the bounded
// copy that digests on the way, the one way a finished file is written, and which names are
// ordinary pictures.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "media/error.hpp"

namespace media {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string media_sha256_hex(std::string_view bytes);

struct CopiedFile {
  std::string sha256;
  std::uint64_t bytes = 0;
};

// Copies `source` to `target` (created or truncated) in 256 KiB pieces, digesting the same pieces,
// and flushes the target. More than `limit` bytes stop the copy with TooLarge carrying the limit;
// a partly written target is left for the caller to delete. The source is opened without following
// a link and must be a regular file (else Path NotAFile or ReparsePoint).
MediaResult<CopiedFile> copy_with_digest(const std::filesystem::path& source, const std::filesystem::path& target,
                                         std::uint64_t limit);
// The same from an open, readable descriptor.
MediaResult<CopiedFile> copy_fd_with_digest(int source_fd, const std::filesystem::path& target, std::uint64_t limit);

// Writes `bytes` to `target` through ".write-<uuid>.part" in the target's folder (made with its
// parents when missing), flushed, then renamed over the target. On failure the temporary file is
// removed and the target keeps what it had; the error is Io.
MediaResult<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
// The same with the contents written by `fill` into the temporary file's descriptor: 0 when it
// wrote them all, else an errno, which fails the write as Io with that errno's text.
MediaResult<void> write_file_atomic_with(const std::filesystem::path& target, const std::function<int(int fd)>& fill);

// "jpg", "jpeg", "png" or "webp" when the last component's extension is one of them (ASCII letters
// compared in lower case); nothing otherwise. The file is never looked at.
std::optional<std::string> picture_extension(std::string_view name);

// The extension of the last component of `name` as written: the text after its last "."; none when
// the component has no dot or only a leading one.
std::optional<std::string_view> file_extension(std::string_view name);

}  // namespace media
