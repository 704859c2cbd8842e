/*
 * Starts a llama.cpp server as a child process on the loopback address and decides when it is
 * ready for use. start_llama_server picks a free port, makes a key, hands it over in a short-lived
 * file and calls spawn_until_healthy. That function polls until the child answers its health path
 * and is itself the listener on the port, or until it exits or time runs out. The result owns the
 * process and carries the port and key that later requests need.
 */
#include "localai/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/safe_path.hpp"
#include "core/try.hpp"

namespace localai {

namespace {

using Clock = std::chrono::steady_clock;

// Both limits are short because probe_health runs inside a polling loop, where a stuck probe would
// delay noticing that the child has exited.
constexpr std::chrono::milliseconds kConnectTimeout{500};
constexpr int kReadTimeoutSeconds = 2;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Connects within the time-out; an invalid descriptor when that fails.
core::UniqueFd connect_loopback(std::uint16_t port) {
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fd;
  const sockaddr_in a = loopback(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect; anything else has failed at
    // once.
    if (errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(kConnectTimeout.count())) != 1) return {};
    int err = 0;
    socklen_t len = sizeof err;
    // poll also wakes up for a refused connection, so the socket's own error has to tell success
    // from failure.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return {};
  }
  // Back to blocking mode: on a non-blocking socket recv would return at once, and the receive
  // time-out set in probe_health would have no effect.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

// The inodes of the sockets listening on `port` in one of /proc/net/tcp and tcp6.
void listening_inodes(const char* table, std::uint16_t port, std::set<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
    // The port is in hexadecimal after the last colon: "0100007F:1F90" is port 8080.
    unsigned long p = 0;
    if (std::sscanf(local.c_str() + colon + 1, "%lx", &p) != 1 || p != port) continue;
    inodes.insert(inode);
  }
}

// The key in a new file of this user's only (0600), for "--api-key-file"; removed with the object.
class KeyFile {
 public:
  static std::optional<KeyFile> write(const std::string& key) {
    std::error_code ec;
    // mkostemp replaces the six X in place, so `name` holds the real path afterwards.
    std::string name = (std::filesystem::temp_directory_path(ec) / "pelmora-llama-key-XXXXXX").string();
    if (ec) return std::nullopt;
    const core::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created 0600
    if (!fd.valid()) return std::nullopt;
    // Takes over the path before the key is written, so a failed write removes the file on return.
    KeyFile file(name);
    if (!core::write_all(fd.get(), key + "\n")) return std::nullopt;
    return file;
  }
  // The source's path is cleared so that one object alone deletes the file; a moved-from path is
  // not guaranteed to be empty.
  KeyFile(KeyFile&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  KeyFile& operator=(KeyFile&&) = delete;
  ~KeyFile() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit KeyFile(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace

std::string_view spawn_error_name(SpawnError e) noexcept {
  switch (e) {
    case SpawnError::SpawnFailed:
      return "SpawnFailed";
    case SpawnError::Exited:
      return "Exited";
    case SpawnError::Timeout:
      return "Timeout";
  }
  return "SpawnFailed";
}

// Binding to port 0 lets the system choose, and getsockname reads the choice back. The socket
// closes on return, so the port is free but not reserved, which is one reason why
// spawn_until_healthy checks who listens there.
std::optional<std::uint16_t> free_local_port() {
  const core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return std::nullopt;
  const std::uint16_t port = ntohs(a.sin_port);
  if (port == 0) return std::nullopt;
  return port;
}

// True when the reply starts with exactly "HTTP/1.1 200". Any failure is just false, and the
// caller tries again in its next round.
bool probe_health(std::uint16_t port, std::string_view path) {
  const core::UniqueFd fd = connect_loopback(port);
  if (!fd.valid()) return false;
  const timeval limit{kReadTimeoutSeconds, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  // send may take part of the request, so the loop goes on from there. MSG_NOSIGNAL turns a closed
  // connection into an error instead of a SIGPIPE that would end this process.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  std::array<char, 16> buf{};
  ssize_t n;
  do {
    n = ::recv(fd.get(), buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  // The 12 characters of "HTTP/1.1 200" are all that is needed; the rest of the reply is left
  // unread.
  if (n < 12) return false;
  return std::string_view(buf.data(), 12) == "HTTP/1.1 200";
}

// Joins two views of /proc: the tables give the inodes of the sockets listening on the port, and
// the process's descriptors show whether it holds one of them. A process whose descriptors cannot
// be listed counts as not listening.
bool port_listener_is(pid_t pid, std::uint16_t port) {
  std::set<std::string> inodes;
  listening_inodes("/proc/net/tcp", port, inodes);
  listening_inodes("/proc/net/tcp6", port, inodes);
  if (inodes.empty()) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(fmt::format("/proc/{}/fd", pid), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
    if (link_ec || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
    // "socket:[12345]" has 14 characters; 8 for "socket:[" and 1 for "]" come off, which leaves
    // the 5 of the inode.
    if (inodes.contains(target.substr(8, target.size() - 9))) return true;
  }
  return false;
}

// Returns the child once it is ready. Exited and Timeout tell a program that ended by itself from
// one that was still running at the limit and was killed here.
SpawnResult<StartedChild> spawn_until_healthy(const std::filesystem::path& program, const std::vector<std::string>& args,
                                              const std::filesystem::path& working_folder, std::uint16_t port,
                                              std::string_view health_path, std::chrono::nanoseconds time_limit,
                                              const std::optional<std::filesystem::path>& log_file,
                                              const std::vector<std::pair<std::string, std::string>>& env) {
  core::ChildCommand command;
  command.env = env;
  command.program = program;
  command.args = args;
  command.working_dir = working_folder;
  command.in = core::ChildStdio::Null;
  command.out = core::ChildStdio::Null;
  command.err = core::ChildStdio::Null;
  command.die_with_parent = true;
  // A log that cannot be created leaves the output discarded; the start goes on.
  core::UniqueFd log;
  if (log_file) log = core::UniqueFd(::open(log_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (log.valid()) {
    command.out = core::ChildStdio::Fd;
    command.err = core::ChildStdio::Fd;
    // The command carries just the descriptor's number, so `log` has to stay open until spawn has
    // run.
    command.output_fd = log.get();
  }
  auto spawned = core::ChildProcess::spawn(command);
  if (!spawned) return core::unexpected(SpawnError::SpawnFailed);
  StartedChild child{std::move(*spawned), port};

  const auto start = Clock::now();
  while (true) {
    // Comes first in the round, so a child that ended is reported without waiting for the limit. A
    // failed wait is not taken for an exit.
    if (auto ended = child.process.try_wait(); ended && ended->has_value()) return core::unexpected(SpawnError::Exited);
    // A good answer alone is not enough: another program could hold the port and answer 200, and
    // the caller would then send its requests there.
    if (probe_health(port, health_path) && port_listener_is(child.process.pid(), port)) return child;
    // Tested after the probe, so even a limit of zero allows one try.
    if (Clock::now() - start > time_limit) {
      child.process.kill();
      return core::unexpected(SpawnError::Timeout);
    }
    std::this_thread::sleep_for(kHealthPollInterval);
  }
}

SpawnResult<LocalServer> start_llama_server(const std::filesystem::path& server_exe, const std::filesystem::path& model,
                                            const std::filesystem::path& projector, unsigned threads,
                                            std::chrono::nanoseconds time_limit) {
  const auto port = free_local_port();
  if (!port) return core::unexpected(SpawnError::SpawnFailed);
  std::string key = make_api_key();
  // The file lives only until the server is healthy or the start has failed.
  const auto key_file = KeyFile::write(key);
  if (!key_file) return core::unexpected(SpawnError::SpawnFailed);
  // The key itself is not among the arguments, which other processes can read; the server gets the
  // path of its file. A single slot ("-np 1") has the whole context of 8192 tokens, and a thread
  // count of 0 is raised to 1.
  const std::vector<std::string> args = {
      "-m",   model.string(), "--mmproj", projector.string(), "--host", std::string(kLocalHost),
      "--port", std::to_string(*port), "-c", "8192", "-np", "1",
      "-t",   std::to_string(threads == 0 ? 1 : threads), "--api-key-file", key_file->path().string()};
  // A bare program name has no parent path; "." then serves as working folder and library folder.
  const std::filesystem::path folder =
      server_exe.has_parent_path() ? server_exe.parent_path() : std::filesystem::path(".");
  // The program's own folder comes first, so the libraries beside it win over others of the same
  // name.
  std::string libraries = folder.string();
  // An empty value is left out: the loader would read the empty part after ":" as the current
  // folder.
  if (const char* more = std::getenv("LD_LIBRARY_PATH"); more != nullptr && *more != '\0') libraries += std::string(":") + more;
  auto child = PELMORA_TRY(spawn_until_healthy(server_exe, args, folder, *port, "/health", time_limit, std::nullopt,
                                               {{"LD_LIBRARY_PATH", libraries}}));
  // The key moves out with the process; once the key file is gone, this is the copy that callers
  // use for their requests.
  return LocalServer{std::move(child), std::move(key)};
}

// Not running also covers a wait that failed, so a process whose state is unknown is not reported
// as alive.
bool child_running(StartedChild& child) {
  const auto ended = child.process.try_wait();
  return ended && !ended->has_value();
}

// Moves the child into a local, so that its handle is released here after the kill and not
// whenever the caller's object goes away.
void stop_child_process(StartedChild&& child) {
  StartedChild gone = std::move(child);
  gone.process.kill();
}

void stop_local_server(LocalServer&& server) {
  LocalServer gone = std::move(server);
  stop_child_process(std::move(gone.child));
}

std::string local_endpoint(const LocalServer& server) { return fmt::format("http://{}:{}", kLocalHost, server.child.port); }

// 32 random bytes written as 64 hexadecimal digits; a byte of 10 gives "0a", so the length is
// fixed.
std::string make_api_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for or be interrupted, so the loop runs until
    // all 32 are filled.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no random source: nothing safe to go on with
    got += static_cast<std::size_t>(n);
  }
  std::string key;
  key.reserve(64);
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

}  // namespace localai
