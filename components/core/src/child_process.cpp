// Child processes over posix_spawn with pipes on the standard streams.

#include "core/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

extern char** environ;

namespace core {

namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// One pipe: [0] the read end, [1] the write end, both close-on-exec.
struct Pipe {
  UniqueFd read, write;
};

Result<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(errno_code(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool have_actions = false, have_attr = false;
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
};

ExitStatus decode_status(int st) {
  if (WIFSIGNALED(st)) return ExitStatus{0, WTERMSIG(st)};
  return ExitStatus{WIFEXITED(st) ? WEXITSTATUS(st) : 0, 0};
}

}  // namespace

void ignore_sigpipe() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

bool set_nonblocking(int fd) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string system_text(const std::error_code& e) {
  std::string text = e.message();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Result<ChildProcess, std::error_code> ChildProcess::spawn(const ChildCommand& command) {
  ignore_sigpipe();

  // The pipes: the child's end goes on 0, 1 or 2; ours stays here.
  std::array<Pipe, 3> pipes;
  const std::array<ChildStdio, 3> modes = {command.in, command.out, command.err};
  for (std::size_t i = 0; i < 3; ++i) {
    if (modes[i] != ChildStdio::Pipe) continue;
    auto p = make_pipe();
    if (!p) return unexpected(p.error());
    pipes[i] = std::move(*p);
  }

  SpawnSetup s;
  if (int e = posix_spawn_file_actions_init(&s.actions); e != 0) return unexpected(errno_code(e));
  s.have_actions = true;
  if (int e = posix_spawnattr_init(&s.attr); e != 0) return unexpected(errno_code(e));
  s.have_attr = true;

  for (int target = 0; target < 3; ++target) {
    int e = 0;
    const auto i = static_cast<std::size_t>(target);
    if (modes[i] == ChildStdio::Pipe) {
      const int child_end = target == 0 ? pipes[i].read.get() : pipes[i].write.get();
      e = posix_spawn_file_actions_adddup2(&s.actions, child_end, target);
    } else {
      e = posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (e != 0) return unexpected(errno_code(e));
  }
  // Nothing of ours beyond the three streams reaches the child.
  if (int e = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3); e != 0) return unexpected(errno_code(e));
  if (!command.working_dir.empty()) {
    if (int e = posix_spawn_file_actions_addchdir_np(&s.actions, command.working_dir.c_str()); e != 0)
      return unexpected(errno_code(e));
  }

  // A process group of its own; no blocked signals; SIGPIPE back to its default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The program is made absolute first: with a working folder, a relative name would be looked up
  // from there.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(command.program, ec);
  if (ec) return unexpected(ec);
  std::vector<std::string> argv_text;
  argv_text.reserve(command.args.size() + 1);
  argv_text.push_back(program.string());
  for (const auto& a : command.args) argv_text.push_back(a);
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (int e = ::posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ); e != 0)
    return unexpected(errno_code(e));

  ChildProcess child;
  child.pid_ = pid;
  child.in_ = std::move(pipes[0].write);
  child.out_ = std::move(pipes[1].read);
  child.err_ = std::move(pipes[2].read);
  if (child.out_.valid()) set_nonblocking(child.out_.get());
  if (child.err_.valid()) set_nonblocking(child.err_.get());
  return child;  // the child's ends close here
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_), status_(o.status_), in_(std::move(o.in_)), out_(std::move(o.out_)), err_(std::move(o.err_)) {
  o.pid_ = -1;
  o.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    reset();
    pid_ = o.pid_;
    status_ = o.status_;
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    o.pid_ = -1;
    o.status_.reset();
  }
  return *this;
}

ChildProcess::~ChildProcess() { reset(); }

void ChildProcess::reset() noexcept {
  in_ = UniqueFd();
  out_ = UniqueFd();
  err_ = UniqueFd();
  if (pid_ > 0 && !status_) kill();
  pid_ = -1;
  status_.reset();
}

Result<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return unexpected(errno_code(ECHILD));
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return unexpected(errno_code(errno));
  if (r == 0) return std::optional<ExitStatus>();
  status_ = decode_status(st);
  return status_;
}

void ChildProcess::kill() noexcept {
  if (pid_ <= 0 || status_) return;
  // The group id is the child's pid, which stays ours until the child is reaped.
  if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? decode_status(st) : ExitStatus{0, SIGKILL};
}

}  // namespace core
