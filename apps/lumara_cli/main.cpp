// lumara-cli: the photo engine the studio runs as a child process. It reads and writes layered
// documents in its working folder: `--version`, `info <doc> --compact`, `run <doc> --cmd ...
// --params ... --out <doc>` and `serve` (a session of JSON lines). Exit code 0 on success, else the
// reason on the last line of standard error.

#include <unistd.h>

#include <string>
#include <vector>

#include "cli.hpp"
#include "core/safe_path.hpp"

namespace lumara_cli {

constexpr const char* kUsage =
    "usage: lumara-cli <command>\n"
    "  --version                  the version line, with the drawing version\n"
    "  info <doc> [--compact]     the layer tree of a .psd or .psb in the working folder, as JSON\n"
    "  run <doc> --cmd <command> --params <json> [--cmd ... --params ...] --out <doc>\n"
    "                             the commands applied in order, written to a new document there\n"
    "                             (layer.smartObjects.convertToSmartObject, layer.smartObjects.replaceContents)\n"
    "  serve --automation-read-root <folder> --automation-write-root <folder>\n"
    "                             a session of JSON lines on standard input and output; both roots\n"
    "                             absolute paths of existing folders\n"
    "  --help, -h                 this text\n";

}  // namespace lumara_cli

int main(int argc, char** argv) {
  lumara_cli::cap_data_size();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return lumara_cli::fail("no command (--version, info, run or serve; --help tells more)");
  const std::string& cmd = args[0];
  // The heap is made ready for pictures only where a command draws them: `info` (a few milliseconds,
  // which curation and the studio pay for every template) reads records alone, and a heap grown by
  // 64 MiB and marked for huge pages cost it a twentieth of its time.
  if (cmd == "run" || cmd == "serve") lumara_cli::tune_heap();
  if (cmd == "--version") {
    const std::string line = lumara_cli::version_line() + "\n";
    return core::write_all(STDOUT_FILENO, line) ? 0 : 1;
  }
  if (cmd == "--help" || cmd == "-h") return core::write_all(STDOUT_FILENO, lumara_cli::kUsage) ? 0 : 1;
  int rc = 1;
  if (cmd == "info") rc = lumara_cli::info_command(args, lumara_cli::SessionEnd::ProcessExits);
  else if (cmd == "run") rc = lumara_cli::run_command(args);
  else if (cmd == "serve") rc = lumara_cli::serve_command(args, lumara_cli::SessionEnd::ProcessExits);
  else return lumara_cli::fail("unknown command " + cmd);
  // Every answer and file is written and closed by now (answers with write(2), files synced before
  // they are named): the process ends without taking its libraries and heap apart first, and
  // without waiting for a loader thread still loading what the run did not need.
  _exit(rc);
}
