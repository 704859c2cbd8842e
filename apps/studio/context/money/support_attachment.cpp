/*
 * Reads one attachment in stages, each of which can refuse it: the path text, the file name, the
 * opened file's type, the name and size rules, the bytes, and last the match of content and
 * extension. After the open, the checks and reads use the same descriptor, so they concern one
 * file even if the path is replaced meanwhile.
 */
#include "context/money/support_attachment.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "pelmora/support_records.hpp"

namespace studio {
namespace {

constexpr auto kUnreadable = ipc::IpcError::SupportFileUnreadable;

// Walks whole characters, not bytes, because bytes 0x80 to 0x9F also occur inside ordinary UTF-8
// letters: "À" is C3 80 and must survive. A name "a\nb.pdf" becomes "ab.pdf".
std::string without_controls(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t ch = core::next_scalar(text, pos);
    if (ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F)) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// Owns the descriptor and closes it on every return path. Copying is forbidden because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly `size` bytes; false on an error, an early end or a file that grew.
bool read_exactly(int fd, std::string& out, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out.data() + done, size - done);
    // A signal interrupted the read before any data came; nothing was lost, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // One more read must report the end of the file; a byte here means the file is longer than the
  // size measured before.
  char extra = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd, &extra, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

}  // namespace

core::Result<AttachmentFile, CommandError> read_support_attachment(std::string_view path) {
  // An embedded NUL would cut the path short at c_str(), so another file than the one checked
  // would be opened.
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos || !core::is_valid_utf8(path))
    return core::unexpected(kUnreadable);
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.empty() || last == "." || last == "..") return core::unexpected(kUnreadable);
  AttachmentFile file;
  // Only the shown name is cleaned and cut to 120; the extension below comes from the uncut
  // component, so a long name keeps it. "a.tar.gz" gives "gz".
  file.name = std::string(core::truncate_scalars(without_controls(last), 120));
  if (file.name.empty()) return core::unexpected(kUnreadable);
  // A name whose only dot leads it has no extension.
  if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos && dot > 0)
    file.extension = core::ascii_lower(last.substr(dot + 1));

  const std::string p(path);
  Fd fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return core::unexpected(kUnreadable);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return core::unexpected(kUnreadable);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The size is accepted before read_exactly allocates a buffer of that length.
  if (const auto refused = pelmora::check_support_attachment(file.name, size))
    return core::unexpected(*refused == "type" ? ipc::IpcError::SupportFileType : ipc::IpcError::SupportFileSize);
  if (!read_exactly(fd.get(), file.bytes, static_cast<std::size_t>(size))) return core::unexpected(kUnreadable);
  if (!pelmora::attachment_content_matches(file.extension, file.bytes)) return core::unexpected(kUnreadable);
  return file;
}

}  // namespace studio
