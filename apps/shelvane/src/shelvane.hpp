#pragma once
// shelvane: curates a folder of layered template files into the workspace's library from a
// console, for a signed-in system administrator. The curation services are the studio's own,
// run in this process on the workspace the studio keeps; nothing goes to the cloud service and
// nothing talks to a running studio.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "template/cache.hpp"
#include "workspace/workspace.hpp"

namespace shelvane {

// The command line: `--folder`, `--workspace`, `--max-diff` and `--limit`, each followed by its
// value, in any order. Anything else is skipped; an option given twice takes the later value.
struct CommandLine {
  std::optional<std::string> folder;
  std::optional<std::string> workspace;
  double max_diff = 0.02;
  std::uint64_t limit = 0;  // 0: no limit
};
CommandLine read_command_line(std::span<const std::string> args);

// The largest difference from the designer's picture that a review may accept: 0 to 0.02
// (not-a-number stays).
double clamp_max_diff(double value);

struct CurateOptions {
  std::string folder;       // absolute
  double max_diff = 0.02;   // already clamped
  std::uint64_t limit = 0;  // 0: no limit
};

// The name the owner delegated the review to, in every licence note.
inline constexpr std::string_view kReviewAssistant = "the Pelmora Studio curation assistant";

// The licence note of a template that goes in: the owner's attestation, the check text, the
// delegated review and the installer.
std::string licence_note(std::string_view check, std::string_view username);

using LineSink = std::function<void(std::string_view)>;

// How an installed template is copied into another brand: the studio's install of a library
// template, unless a test hands in another.
using CopyToBrand = std::function<core::Result<void, ipc::IpcError>(const workspace::Workspace&,
                                                                    const tmpl::CacheScope&, std::string_view)>;

// Curates every template file of the folder into the selected brand and copies what goes in to
// the person's other brands; `line` gets each progress line. The summary line, or the error text
// (an error code, or the sentence for an account that is no administrator).
core::Result<std::string, std::string> curate_folder(const workspace::Workspace& ws, const CurateOptions& options,
                                                     const LineSink& line, const CopyToBrand& copy = {});

// The program: reads the arguments after its name, opens the workspace and curates. 0 after a
// run, 1 after a failure (one "shelvane: " line on `err`).
int library_main(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace shelvane
