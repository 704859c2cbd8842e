#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

namespace {

using core::ChildCommand;
using core::ChildProcess;
using core::ChildStdio;

ChildCommand shell(std::string script) {
  ChildCommand c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  return c;
}

// Everything a pipe gives until its end.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return out;
    }
  }
}

core::ExitStatus wait_for(ChildProcess& c) {
  for (int i = 0; i < 500; ++i) {
    auto st = c.try_wait();
    if (st && *st) return **st;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the child did not end";
  c.kill();
  return {};
}

// Whether a process is gone (or only a zombie of someone else's).
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST(ChildProcess, PipesExitCodeAndKeptStatus) {
  auto cmd = shell("cat; echo oops >&2; exit 3");
  cmd.in = ChildStdio::Pipe;
  auto child = ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  ASSERT_TRUE(core::write_all(child->stdin_pipe().get(), "hello\n"));
  child->stdin_pipe() = core::UniqueFd();
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "hello\n");
  EXPECT_EQ(read_all(child->stderr_pipe().get()), "oops\n");
  const auto st = wait_for(*child);
  EXPECT_EQ(st, (core::ExitStatus{3, 0}));
  EXPECT_FALSE(st.success());
  // Asked again, the reaped status is kept.
  EXPECT_EQ(child->try_wait().value(), st);
}

TEST(ChildProcess, WorkingFolderArgumentsAndNullInput) {
  testing_support::TempDir dir;
  auto cmd = shell("pwd; printf '%s|' \"$0\" \"$1\"; cat");
  cmd.args.push_back("a b;c");  // $0: one argument, no shell splitting
  cmd.args.push_back("$HOME");
  cmd.working_dir = dir.path();
  auto child = ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->stdout_pipe().get()),
            std::filesystem::canonical(dir.path()).string() + "\na b;c|$HOME|");
  EXPECT_TRUE(wait_for(*child).success());
}

TEST(ChildProcess, NoInheritedDescriptors) {
  // A descriptor of ours without close-on-exec must not reach the child: ls sees its three streams
  // and the folder it lists.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  ChildCommand ls;
  ls.program = "/bin/ls";
  ls.args = {"/proc/self/fd"};
  auto child = ChildProcess::spawn(ls);
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "0\n1\n2\n3\n");
  EXPECT_TRUE(wait_for(*child).success());
  ::close(leaked);
}

TEST(ChildProcess, KillEndsTheGroup) {
  auto child = ChildProcess::spawn(shell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(child);
  // The grandchild's pid, then nothing until it ends.
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    pollfd p{child->stdout_pipe().get(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    if (::read(child->stdout_pipe().get(), &c, 1) == 1) line.push_back(c);
  }
  const pid_t grandchild = std::stoi(line);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  EXPECT_FALSE(child->try_wait().value());
  child->kill();
  ASSERT_TRUE(child->reaped());
  EXPECT_EQ(child->status()->signal, SIGKILL);
  EXPECT_TRUE(gone(child->pid()));
  for (int i = 0; i < 200 && !gone(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone(grandchild));
}

TEST(ChildProcess, DestructionKillsAndWritesToAGoneChildFail) {
  pid_t pid;
  {
    auto cmd = shell("exit 0");
    cmd.in = ChildStdio::Pipe;
    auto child = ChildProcess::spawn(cmd);
    ASSERT_TRUE(child);
    wait_for(*child);
    // Its input has no reader: EPIPE, and this process lives on.
    const std::string big(1 << 16, 'x');
    EXPECT_FALSE(core::write_all(child->stdin_pipe().get(), big));
    EXPECT_EQ(errno, EPIPE);
  }
  {
    auto child = ChildProcess::spawn(shell("sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, StartFailures) {
  ChildCommand missing;
  missing.program = "/nonexistent/lumara";
  auto r = ChildProcess::spawn(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(core::system_text(r.error()), "no such file or directory");

  auto cmd = shell("true");
  cmd.working_dir = "/nonexistent-folder";
  EXPECT_FALSE(ChildProcess::spawn(cmd));
}

}  // namespace
