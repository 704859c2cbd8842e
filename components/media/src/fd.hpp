#pragma once
// Opening a picture source by path: no link followed, no wait on a FIFO, and only a regular file.

#include <filesystem>

#include "core/safe_path.hpp"
#include "media/error.hpp"

namespace media {

// Opens `path` for reading with O_NOFOLLOW | O_NONBLOCK and checks on the descriptor that it is a
// regular file: a link is Path ReparsePoint, a FIFO, device or folder Path NotAFile, a missing file
// or any other failure Io.
MediaResult<core::UniqueFd> open_regular_file(const std::filesystem::path& path);

// The size of an open file from its metadata.
MediaResult<std::uint64_t> file_size(int fd);

// Reads the whole of an open file, at most `limit` bytes: a longer one is TooLarge(limit).
MediaResult<std::string> read_all(int fd, std::uint64_t limit);

}  // namespace media
