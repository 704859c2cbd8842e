// lumara-cli: the photo engine the studio runs as a child process. It reads and writes layered
// documents in its working folder: `--version`, `info <doc> --compact`, `run <doc> --cmd ...
// --params ... --out <doc>` and `serve` (a session of JSON lines). Exit code 0 on success, else the
// reason on the last line of standard error.

#include <unistd.h>

#include <string>
#include <vector>

#include "cli.hpp"
#include "core/safe_path.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return lumara_cli::fail("no command (--version, info, run or serve)");
  const std::string& cmd = args[0];
  if (cmd == "--version") {
    const std::string line = std::string(lumara_cli::kVersionLine) + "\n";
    return core::write_all(STDOUT_FILENO, line) ? 0 : 1;
  }
  if (cmd == "info") return lumara_cli::info_command(args);
  if (cmd == "run") return lumara_cli::run_command(args);
  if (cmd == "serve") return lumara_cli::serve_command(args);
  return lumara_cli::fail("unknown command " + cmd);
}
