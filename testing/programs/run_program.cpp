#include "testing/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {

namespace {

// The longest a program run here may take: less than the limit a test runs under (300 s), so that
// a program that never ends fails its test with a word rather than outlasting it.
constexpr std::chrono::seconds kProgramLimit{240};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::filesystem::path& cwd,
                       const std::string& input) {
  ProgramRun run;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> args = argv, vars = env;
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(vars);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    return run;
  }
  // Both streams are read while the input is written, so that no pipe fills up and stops the child.
  std::size_t written = 0;
  int in_fd = in[1];
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true, killed = false;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
  const auto kill_for_time = [&] {
    ::kill(pid, SIGKILL);
    killed = true;
    ADD_FAILURE() << program << " (" << argv.size() << " arguments) did not end within " << kProgramLimit.count()
                  << " s and was killed; its standard error so far:\n"
                  << run.err.substr(run.err.size() > 4000 ? run.err.size() - 4000 : 0);
  };
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = left.count() > 0 ? ::poll(fds, 3, static_cast<int>(std::min<std::int64_t>(left.count(), 60000))) : 0;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      // A program that neither ends nor closes its output (or leaves a process behind that holds
      // it) fails the test that ran it, with what it wrote, instead of holding the test past its own
      // limit with nothing said.
      kill_for_time();
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (!fds[k].revents) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) (k == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      else (k == 0 ? out_open : err_open) = false;
    }
    if (in_fd >= 0 && fds[2].revents) {
      const ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  // A program that closed its output may still run: it is waited for within the same limit, then
  // killed. Once killed (here or above) it is reaped, so that no process is left behind.
  int status = 0;
  for (auto pause = std::chrono::milliseconds(1); !killed;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) break;
    if (got == 0 && std::chrono::steady_clock::now() >= deadline) kill_for_time();
    else if (got == 0) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
  if (killed)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& n : names) dropped = dropped || n == name;
    if (!dropped) out.push_back(entry);
  }
  return out;
}


std::set<std::string> loader_initialised(const std::string& ld_debug_libs) {
  std::set<std::string> names;
  const std::string marker = "calling init: ";
  for (std::size_t at = ld_debug_libs.find(marker); at != std::string::npos; at = ld_debug_libs.find(marker, at)) {
    at += marker.size();
    const std::string path = ld_debug_libs.substr(at, ld_debug_libs.find('\n', at) - at);
    names.insert(path.substr(path.find_last_of('/') + 1));
  }
  return names;
}

}  // namespace testing_support
