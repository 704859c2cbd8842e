// Child processes over posix_spawn (or fork on the spawner thread) with pipes on the standard streams.

#include "core/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <algorithm>
#include <thread>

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

// What a start needs, made ready before any process is created.
struct Launch {
  std::filesystem::path program;
  std::vector<std::string> argv_text;
  // The child's environment when the command sets variables; empty: the caller's own.
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  std::vector<char*> argv;
  std::filesystem::path working_dir;
  std::array<int, 3> stdio = {-1, -1, -1};  // the descriptor for 0, 1 and 2; -1: the null device
};

char* const* launch_env(const Launch& launch) { return launch.envp.empty() ? environ : launch.envp.data(); }

// The caller's environment with the command's variables set over it.
void prepare_env(Launch& launch, const std::vector<std::pair<std::string, std::string>>& set) {
  if (set.empty()) return;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::none_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; })) launch.env_text.emplace_back(entry);
  }
  for (const auto& [name, value] : set) launch.env_text.push_back(name + "=" + value);
  for (auto& e : launch.env_text) launch.envp.push_back(e.data());
  launch.envp.push_back(nullptr);
}

Result<pid_t, std::error_code> spawn_plain(Launch& launch) {
  SpawnSetup s;
  if (int e = posix_spawn_file_actions_init(&s.actions); e != 0) return unexpected(errno_code(e));
  s.have_actions = true;
  if (int e = posix_spawnattr_init(&s.attr); e != 0) return unexpected(errno_code(e));
  s.have_attr = true;

  for (int target = 0; target < 3; ++target) {
    const int fd = launch.stdio[static_cast<std::size_t>(target)];
    const int e = fd >= 0 ? posix_spawn_file_actions_adddup2(&s.actions, fd, target)
                          : posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null",
                                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
    if (e != 0) return unexpected(errno_code(e));
  }
  // Nothing of ours beyond the three streams reaches the child.
  if (int e = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3); e != 0) return unexpected(errno_code(e));
  if (!launch.working_dir.empty()) {
    if (int e = posix_spawn_file_actions_addchdir_np(&s.actions, launch.working_dir.c_str()); e != 0)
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

  pid_t pid = -1;
  if (int e = ::posix_spawn(&pid, launch.program.c_str(), &s.actions, &s.attr, launch.argv.data(), launch_env(launch));
      e != 0)
    return unexpected(errno_code(e));
  return pid;
}

// In the forked child: the errno of a failed step goes to the parent, and the child ends.
[[noreturn]] void report_and_exit(int report) {
  const int e = errno;
  [[maybe_unused]] const ssize_t n = ::write(report, &e, sizeof e);
  ::_exit(127);
}

// In the forked child: only async-signal-safe calls.
[[noreturn]] void exec_tied(const Launch& launch, pid_t parent, int report) {
  const auto fail = [report] { report_and_exit(report); };
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // The parent may have ended before the signal was asked for.
  if (::getppid() != parent) ::_exit(127);
  for (int target = 0; target < 3; ++target) {
    int fd = launch.stdio[static_cast<std::size_t>(target)];
    if (fd < 0) {
      fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) fail();
    }
    if (fd == target) {
      if (::fcntl(fd, F_SETFD, 0) != 0) fail();
    } else if (::dup2(fd, target) < 0) {
      fail();
    }
  }
  // Every other descriptor closes at exec (the report pipe too, which tells the parent it worked).
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (!launch.working_dir.empty() && ::chdir(launch.working_dir.c_str()) != 0) fail();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGPIPE, &dfl, nullptr);
  ::execve(launch.program.c_str(), launch.argv.data(), launch_env(launch));
  report_and_exit(report);
}

// Runs on the spawner thread: fork, then exec in the child; the child's errno comes back through a
// close-on-exec pipe that stays empty when exec worked.
Result<pid_t, std::error_code> fork_tied(const Launch& launch) {
  auto report = make_pipe();
  if (!report) return unexpected(report.error());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return unexpected(errno_code(errno));
  if (pid == 0) exec_tied(launch, parent, report->write.get());
  report->write = UniqueFd();
  ::setpgid(pid, pid);  // also here, so that the group exists before a kill may be asked for
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report->read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof child_errno)) return pid;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return unexpected(errno_code(child_errno));
}

// The one thread that forks the children tied to this process. It is never ended (the object is
// left alive at exit), so the death signal of its children fires only when the process ends.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();
    return *spawner;
  }

  template <typename F>
  auto run(F&& job) -> decltype(job()) {
    std::packaged_task<decltype(job())()> task(std::forward<F>(job));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  Spawner() {
    std::thread([this] { loop(); }).detach();
  }
  [[noreturn]] void loop() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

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
  const std::array<ChildStdio, 3> modes = {command.in, command.out, command.err};
  if (command.in == ChildStdio::Fd) return unexpected(errno_code(EINVAL));
  if ((command.out == ChildStdio::Fd || command.err == ChildStdio::Fd) && command.output_fd < 0)
    return unexpected(errno_code(EBADF));

  // The pipes: the child's end goes on 0, 1 or 2; ours stays here.
  std::array<Pipe, 3> pipes;
  for (std::size_t i = 0; i < 3; ++i) {
    if (modes[i] != ChildStdio::Pipe) continue;
    auto p = make_pipe();
    if (!p) return unexpected(p.error());
    pipes[i] = std::move(*p);
  }

  Launch launch;
  for (std::size_t i = 0; i < 3; ++i) {
    if (modes[i] == ChildStdio::Pipe) launch.stdio[i] = i == 0 ? pipes[i].read.get() : pipes[i].write.get();
    if (modes[i] == ChildStdio::Fd) launch.stdio[i] = command.output_fd;
  }
  // The program is made absolute first: with a working folder, a relative name would be looked up
  // from there.
  std::error_code ec;
  launch.program = std::filesystem::absolute(command.program, ec);
  if (ec) return unexpected(ec);
  launch.working_dir = command.working_dir;
  launch.argv_text.reserve(command.args.size() + 1);
  launch.argv_text.push_back(launch.program.string());
  for (const auto& a : command.args) launch.argv_text.push_back(a);
  for (auto& a : launch.argv_text) launch.argv.push_back(a.data());
  launch.argv.push_back(nullptr);
  prepare_env(launch, command.env);

  auto pid = command.die_with_parent ? Spawner::instance().run([&launch] { return fork_tied(launch); })
                                     : spawn_plain(launch);
  if (!pid) return unexpected(pid.error());

  ChildProcess child;
  child.pid_ = *pid;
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

std::optional<CapturedRun> run_captured(const ChildCommand& command, std::size_t out_cap,
                                        std::chrono::nanoseconds limit) {
  auto child = ChildProcess::spawn(command);
  if (!child) return std::nullopt;
  CapturedRun run;
  // Reads what the pipe holds now; false when reading failed.
  auto drain = [&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(child->stdout_pipe().get(), buf, sizeof buf);
      if (n > 0) {
        // A program that keeps printing is not held in memory.
        if (run.out.size() < out_cap) run.out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!drain()) return std::nullopt;
    auto done = child->try_wait();
    if (!done) return std::nullopt;
    if (*done) {
      run.status = **done;
      break;
    }
    if (std::chrono::steady_clock::now() - start > limit) {
      child->kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!drain()) return std::nullopt;
  return run;
}

}  // namespace core
