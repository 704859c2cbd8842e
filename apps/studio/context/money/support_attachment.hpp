#pragma once
// A file the person attaches to a support request, read from an absolute path: opened once
// without following a link and without blocking (a FIFO or device answers at once), it must be a
// regular file of a kind and size support accepts, read whole in one pass, and its content must
// fit its extension. Every refusal is one fixed code; the path and the system's error text are
// never reported.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/codec.hpp"

namespace studio {

struct AttachmentFile {
  std::string name;       // the last component, control characters dropped, at most 120 characters
  std::string extension;  // lower case, empty when none
  std::string bytes;
};

// "support.file_unreadable", "support.file_type" or "support.file_size" on refusal.
core::Result<AttachmentFile, CommandError> read_support_attachment(std::string_view path);

}  // namespace studio
