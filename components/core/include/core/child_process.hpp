#pragma once
// Child processes with pipes: started with posix_spawn from an argument vector (never through a
// shell), in a process group of their own so that ending one also ends whatever it started.
//
// The child gets the caller's environment (with the variables the command sets), the working
// folder asked for, its standard streams as asked (the null device or a new pipe) and no other
// descriptor of the caller. The pipe
// ends this side keeps are close-on-exec, so a later child never inherits them. Writing to a child
// that has gone fails with EPIPE: SIGPIPE is ignored in this process from the first start on (the
// child itself gets the default action back).
//
// A child asked to die with this process is forked by one spawner thread that lives as long as the
// process, with SIGKILL as its parent-death signal: the kernel sends that signal when the thread
// that forked the child ends, so a short-lived caller thread could not be the one to fork it.
// However this process ends (a crash, SIGKILL), such a child ends with it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/safe_path.hpp"

namespace core {

// Null: the null device; Pipe: a new pipe; Fd: a duplicate of `ChildCommand::output_fd` (for
// standard output and standard error only).
enum class ChildStdio : std::uint8_t { Null, Pipe, Fd };

struct ChildCommand {
  std::filesystem::path program;       // run as given: no search along PATH
  std::vector<std::string> args;       // the arguments after the program's name
  std::filesystem::path working_dir;   // empty: the caller's
  ChildStdio in = ChildStdio::Null;
  ChildStdio out = ChildStdio::Pipe;
  ChildStdio err = ChildStdio::Pipe;
  int output_fd = -1;            // for the streams in the mode Fd; the caller keeps it open and owns it
  bool die_with_parent = false;  // killed when this process ends, however it ends
  // Variables set in the child's environment over the caller's (empty: the caller's unchanged).
  std::vector<std::pair<std::string, std::string>> env;
};

struct ExitStatus {
  int code = 0;    // the exit code when the child exited
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool success() const noexcept { return signal == 0 && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class ChildProcess {
 public:
  // Starts the child. A system refusal (no such program, not executable, no such working folder,
  // no descriptors left) is the error.
  static Result<ChildProcess, std::error_code> spawn(const ChildCommand& command);

  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed and reaped.
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }

  // The pipe ends of this side (invalid for a stream that is not a pipe). The caller may take them
  // over or close them; the read ends are non-blocking.
  UniqueFd& stdin_pipe() noexcept { return in_; }
  UniqueFd& stdout_pipe() noexcept { return out_; }
  UniqueFd& stderr_pipe() noexcept { return err_; }

  // Without waiting: the exit status once the child has ended (kept after the first reap, so asking
  // again gives it again), none while it runs.
  Result<std::optional<ExitStatus>, std::error_code> try_wait();

  // SIGKILL to the child's process group while the child is not yet reaped, then waits for it.
  // Failures are ignored; afterwards the child is reaped.
  void kill() noexcept;

  bool reaped() const noexcept { return status_.has_value(); }
  const std::optional<ExitStatus>& status() const noexcept { return status_; }

 private:
  ChildProcess() = default;
  void reset() noexcept;

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd in_, out_, err_;
};

struct CapturedRun {
  ExitStatus status;
  std::string out;  // the first `out_cap` bytes (or a little more: whole reads) of standard output
};

// Runs `command` (its standard output must be a pipe) to its end, keeping what it writes to
// standard output up to about `out_cap` bytes; none when it cannot be started, its status cannot
// be read, or it has not ended within `limit` (it is killed then).
std::optional<CapturedRun> run_captured(const ChildCommand& command, std::size_t out_cap,
                                        std::chrono::nanoseconds limit);

// Ignores SIGPIPE in this process (once; later calls do nothing).
void ignore_sigpipe() noexcept;

// Sets O_NONBLOCK on a descriptor; false on failure.
bool set_nonblocking(int fd) noexcept;

// The lower-case system text of an error ("no such file or directory").
std::string system_text(const std::error_code& e);

}  // namespace core
