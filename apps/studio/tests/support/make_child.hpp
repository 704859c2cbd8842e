#pragma once
// The programs kill tests start (the catalogue make child: one make job in a process of its own,
// started on a request), killed with SIGKILL once they stop where they were told to.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/wait.hpp"

extern "C" char** environ;

namespace studio::test {

// A program that sits beside the test program.
inline std::filesystem::path child_beside(const std::string& name) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name;
}

// The catalogue make child.
inline std::filesystem::path make_child_program() { return child_beside("catalog_make_child"); }

// Starts the program `args[0]` with `args`, waits (bounded) until `reached()` holds, then kills it
// with SIGKILL and reaps it; `status` is its wait status. Fails when the child ended first or the
// wait ran out.
template <class Reached>
void kill_child_when(std::vector<std::string> args, Reached&& reached, int& status) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << argv[0];
  bool stopped = false;
  bool ended = false;
  status = 0;
  testing_support::wait_until([&] {
    stopped = reached();
    ended = !stopped && waitpid(pid, &status, WNOHANG) == pid;
    return stopped || ended;
  });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(stopped) << "the child ended or never stopped, status " << status;
}

// Kills with SIGKILL each of `pids` that still runs `program`: the helpers a killed child leaves
// behind. A number that now belongs to another program is left alone.
inline void kill_leftovers(const std::vector<int>& pids, const std::filesystem::path& program) {
  std::error_code ec;
  const auto wanted = std::filesystem::weakly_canonical(program, ec);
  for (const int pid : pids) {
    const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && running == wanted) ::kill(pid, SIGKILL);
  }
}

// The same, killed once it writes `marker`.
inline void kill_child_at_marker(std::vector<std::string> args, const std::filesystem::path& marker, int& status) {
  kill_child_when(std::move(args), [&] { return std::filesystem::exists(marker); }, status);
}

// Runs the child on the workspace folder `ws` with `request` until it stops at `stop` ("before:N"
// or "inside:N"), then kills it; `dir` takes the child's files.
inline void kill_make_child_at(const std::filesystem::path& dir, const std::filesystem::path& ws,
                               const nlohmann::json& request, const std::string& stop, const std::string& session) {
  const auto request_file = dir / "request.json";
  const auto marker = dir / "stopped";
  const auto session_file = dir / "session";
  std::ofstream(request_file) << request.dump();
  std::ofstream(session_file) << session;
  int status = 0;
  kill_child_at_marker({make_child_program().string(), ws.string(), request_file.string(), marker.string(), stop,
                        session_file.string()},
                       marker, status);
  ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace studio::test
