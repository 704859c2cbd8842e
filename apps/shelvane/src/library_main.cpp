#include <filesystem>
#include <ostream>

#include "context/localai/manifest_tools.hpp"
#include "context/templates/template_fonts.hpp"
#include "shelvane.hpp"
#include "workspace/data_folder.hpp"

namespace shelvane {

int library_main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  namespace fs = std::filesystem;
  auto failed = [&](std::string_view text) {
    err << "shelvane: " << text << '\n' << std::flush;
    return 1;
  };
  const CommandLine command = read_command_line(args);
  if (!command.folder) return failed("--folder <library folder> is required");
  auto ws = workspace::open_console_workspace(command.workspace);
  if (!ws) return failed(ws.error());
  // The fonts the program ships are known as the studio knows them, so that a template set in one
  // of them records it as bundled rather than as a stand-in for a missing font.
  studio::set_tools_catalog(studio::make_manifest_tools_catalog());

  // A relative folder is taken from where the program runs, never from the studio's own folder.
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(*command.folder), ec);
  if (ec) folder = *command.folder;
  const CurateOptions options{folder.string(), clamp_max_diff(command.max_diff), command.limit};
  auto summary = curate_folder(*ws, options, [&](std::string_view line) { out << line << '\n' << std::flush; });
  if (!summary) return failed(summary.error());
  out << *summary << '\n' << std::flush;
  return 0;
}

}  // namespace shelvane
