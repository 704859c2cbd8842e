/*
 * Starts the server and joins the line loop to the message dispatcher. One Server value travels as
 * an untyped pointer through serve_lines and comes back in the handler on every line. The bus
 * address is put in the environment before the secret store is made, so whatever the store reads
 * there already sees it.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>

#include "console_app.hpp"
#include "ondrix.hpp"
#include "secrets/keyring_secret_store.hpp"
#include "workspace/data_folder.hpp"

namespace ondrix {

namespace {

std::optional<std::string> handle_for_server(void* context, std::string_view line) {
  return handle_message(*static_cast<const Server*>(context), line);
}

}  // namespace

// The const_cast only fits the pointer into void*; the handler casts it back to a const Server.
core::Result<void, LoopError> serve_stdio(const Server& server, int in_fd, int out_fd) {
  return serve_lines(in_fd, out_fd, handle_for_server, const_cast<Server*>(&server));
}

std::optional<std::string> workspace_argument(std::span<const std::string> args) {
  std::optional<std::string> folder;
  // A trailing "--workspace" clears an earlier value, so "--workspace a --workspace" gives none. A
  // value is skipped once taken, even when it is itself spelled "--workspace".
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--workspace") continue;
    folder = i + 1 < args.size() ? std::optional<std::string>(args[i + 1]) : std::nullopt;
    ++i;
  }
  return folder;
}

int mcp_main(std::span<const std::string> args, std::ostream& err) {
  // A closed output is a write failure that ends with 1, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  auto failed = [&](std::string_view text) {
    err << "ondrix: " << text << '\n' << std::flush;
    return 1;
  };
  auto ws = workspace::open_console_workspace(workspace_argument(args));
  if (!ws) return failed(ws.error());
  use_own_session_bus();
  const auto shared_ws = std::make_shared<workspace::Workspace>(std::move(*ws));
  const std::shared_ptr<studio::Secrets> secrets = secret_store::make_desktop_secrets();
  ConsoleSlot console(shared_ws, secrets);
  // Holds references and a raw pointer to the locals above, which must live until the loop
  // returns.
  const Server server{*shared_ws, *secrets, &console};
  return serve_stdio(server, STDIN_FILENO, STDOUT_FILENO) ? 0 : 1;
}

std::optional<std::string> own_session_bus(const char* named, const std::filesystem::path& socket, unsigned uid) {
  if (named && *named) return std::nullopt;
  struct stat st {};
  // lstat does not follow links, so a symbolic link at this path is refused even when it leads to
  // a socket.
  if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid) return std::nullopt;
  return "unix:path=" + socket.string();
}

void use_own_session_bus() {
  const unsigned uid = ::getuid();
  const auto address = own_session_bus(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                       "/run/user/" + std::to_string(uid) + "/bus", uid);
  // Overwriting is needed because a variable that is set but empty also counts as unnamed.
  if (address) ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

}  // namespace ondrix
