#pragma once
// One file of a template download: the storage URL of a checked download ticket streamed into a
// local file. Each chunk is counted against the ticket's size, fed into a running SHA-256 and
// written as it arrives, so the file is never held in memory and read only once; at the end the
// count and digest must be the ticket's and the file is forced to the disk.
//
// Blocking work: run it on a thread that may block. A raised cancel flag stops the transfer at its
// next chunk or progress tick.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/result.hpp"
#include "pelmora/template_store.hpp"

namespace pelmora {

enum class TicketDownloadError : std::uint8_t {
  Refused,      // the storage answered 400, 401 or 403: the ticket is no longer good
  Unavailable,  // 404
  Unreachable,  // any other status (redirects too), a transport failure or the 300 s time-out
  Invalid,      // content type, encoding, length, size or digest differ from the ticket
  LocalFile,    // the target cannot be created, written, flushed or synced
  Canceled,     // the cancel flag was raised
};

struct TicketDownloadOptions {
  // After each chunk is written: the file's byte count so far.
  std::function<void(std::uint64_t done)> progress;
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::filesystem::path> ca_file;  // an additional trust root (tests)
};

// GET with "Accept-Encoding: identity", no redirects, 10 s to connect and 300 s in all; the file is
// created or truncated first. 200 goes on; the "Content-Type" must equal the ticket's exactly, a
// "Content-Encoding" must be absent, a "Content-Length" must be the ticket's size; a chunk that
// would pass the size fails before any of it is written.
core::Result<void, TicketDownloadError> download_ticket_file(const DownloadTicket& ticket,
                                                             const std::filesystem::path& target,
                                                             const TicketDownloadOptions& options = {});

}  // namespace pelmora
