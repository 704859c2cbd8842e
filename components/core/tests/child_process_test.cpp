/*
 * Starts real programs through core::ChildProcess::spawn and checks their streams, environment,
 * descriptors, exit status and end. Most tests build a command with shell(), read the output to
 * its end with read_all() and then collect the status with wait_for(). Children that must be
 * killed are long sleeps, and gone() tells whether a pid has ended. Where a sleeping process holds
 * the pipe open, the tests read a single line instead, as the end of the pipe would come too late.
 */
#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "testing/process_gone.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wait.hpp"
#include "testing/tree_path.hpp"

namespace {

using core::ChildCommand;
using core::ChildProcess;
using core::ChildStdio;

// The tests of both kinds of start run over both: `die_with_parent` false (posix_spawn) and true
// (fork on the spawner thread).
class ChildStart : public ::testing::TestWithParam<bool> {};

// Anything a test appends to `args` after the script becomes $0, $1 and so on inside it. The
// streams keep the defaults of ChildCommand; the tests count on pipes for output and errors and on
// an input that is empty.
ChildCommand shell(std::string script, bool tied = false) {
  ChildCommand c;
  c.die_with_parent = tied;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  return c;
}

// Everything a pipe gives until its end.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  // poll() waits up to 5 seconds a round, so a descriptor that does not block is not read in a
  // busy loop. EAGAIN and EINTR go round again; any other error returns what has been read so far.
  // The end comes only when every holder of the write end has closed it, the child's own children
  // included.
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

// try_wait() answers in two layers: the outer one says whether asking worked, the inner one
// whether the child has ended. The status is stored in the same call that makes the condition
// true, so it is set whenever wait_until succeeds. On a timeout the test fails and the child is
// killed, so that it does not outlive the test.
core::ExitStatus wait_for(ChildProcess& c) {
  core::ExitStatus status{};
  if (testing_support::wait_until([&] {
        auto st = c.try_wait();
        if (st && *st) status = **st;
        return st && *st;
      }))
    return status;
  ADD_FAILURE() << "the child did not end";
  c.kill();
  return {};
}

bool gone(pid_t pid) { return testing_support::process_gone(pid); }

TEST_P(ChildStart, PipesExitCodeAndKeptStatus) {
  auto cmd = shell("cat; echo oops >&2; exit 3", GetParam());
  cmd.in = ChildStdio::Pipe;
  auto child = ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  ASSERT_TRUE(core::write_all(child->stdin_pipe().get(), "hello\n"));
  // Assigning an empty UniqueFd closes the write end. `cat` ends only at the end of its input, so
  // without this the next read would never finish.
  child->stdin_pipe() = core::UniqueFd();
  // Reading one pipe to its end before the other works because the error text is short: a child
  // that filled the unread pipe would block.
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "hello\n");
  EXPECT_EQ(read_all(child->stderr_pipe().get()), "oops\n");
  const auto st = wait_for(*child);
  EXPECT_EQ(st, (core::ExitStatus{3, 0}));
  EXPECT_FALSE(st.success());
  // Asked again, the reaped status is kept.
  EXPECT_EQ(child->try_wait().value(), st);
}

TEST_P(ChildStart, WorkingFolderArgumentsAndNullInput) {
  testing_support::TempDir dir;
  auto cmd = shell("pwd; printf '%s|' \"$0\" \"$1\"; cat", GetParam());
  cmd.args.push_back("a b;c");  // $0: one argument, no shell splitting
  // The shell does not expand the result of "$1" again, so the text $HOME must come out unchanged.
  cmd.args.push_back("$HOME");
  // `pwd` may print the folder with links resolved, hence the canonical path in the expected text.
  // The closing `cat` adds nothing, as its input is empty.
  cmd.working_dir = dir.path();
  auto child = ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->stdout_pipe().get()),
            std::filesystem::canonical(dir.path()).string() + "\na b;c|$HOME|");
  EXPECT_TRUE(wait_for(*child).success());
}

TEST_P(ChildStart, SetVariablesOverTheCallersEnvironment) {
  auto cmd = shell("printf '%s|%s|%s' \"$PELMORA_T_SET\" \"$PELMORA_T_KEPT\" \"$HOME\"", GetParam());
  ::setenv("PELMORA_T_SET", "old", 1);
  ::setenv("PELMORA_T_KEPT", "kept", 1);
  // This variable is also in the caller's environment with the value "old"; the entry here must
  // win, while the other variables pass through.
  cmd.env = {{"PELMORA_T_SET", "new value"}};
  auto child = ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  // HOME may be unset, and building a std::string from a null pointer is undefined.
  const char* home = std::getenv("HOME");
  EXPECT_EQ(read_all(child->stdout_pipe().get()), std::string("new value|kept|") + (home ? home : ""));
  EXPECT_TRUE(wait_for(*child).success());
  ::unsetenv("PELMORA_T_SET");
  ::unsetenv("PELMORA_T_KEPT");
}

TEST_P(ChildStart, NoInheritedDescriptors) {
  // A descriptor of ours without close-on-exec must not reach the child: ls sees its three streams
  // and the folder it lists.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // A number below 3 would be a standard stream, which the child has in any case, and the test
  // would show nothing.
  ASSERT_GE(leaked, 3);
  ChildCommand ls;
  ls.program = "/bin/ls";
  ls.args = {"/proc/self/fd"};
  ls.die_with_parent = GetParam();
  auto child = ChildProcess::spawn(ls);
  ASSERT_TRUE(child);
  // `ls` gets 3, its lowest free number, for the folder it is listing. One leaked descriptor would
  // add a line.
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "0\n1\n2\n3\n");
  EXPECT_TRUE(wait_for(*child).success());
  ::close(leaked);
}

TEST_P(ChildStart, KillEndsTheGroup) {
  // A shell without job control leaves a background job in its own process group, so the sleep
  // shares the group of the child.
  auto child = ChildProcess::spawn(shell("sleep 30 & echo $!; wait", GetParam()));
  ASSERT_TRUE(child);
  // The grandchild's pid, then nothing until it ends.
  std::string line;
  char c;
  // read_all() would not do here: the sleep holds the pipe open for 30 seconds.
  while (line.find('\n') == std::string::npos) {
    pollfd p{child->stdout_pipe().get(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    if (::read(child->stdout_pipe().get(), &c, 1) == 1) line.push_back(c);
  }
  const pid_t grandchild = std::stoi(line);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  EXPECT_FALSE(child->try_wait().value());
  child->kill();
  // kill() also collects the status before it returns, so no wait is needed.
  ASSERT_TRUE(child->reaped());
  EXPECT_EQ(child->status()->signal, SIGKILL);
  EXPECT_TRUE(gone(child->pid()));
  // The grandchild is not ours to reap, so its end may take a moment longer than that of the
  // child.
  testing_support::wait_until([&] { return gone(grandchild); });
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
    // Nothing kills this child by hand: leaving the block must end and reap it, as its pid is
    // checked right after without a wait.
    auto child = ChildProcess::spawn(shell("sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_TRUE(gone(pid));
}

TEST_P(ChildStart, StartFailures) {
  ChildCommand missing;
  missing.program = "/nonexistent/lumara";
  missing.die_with_parent = GetParam();
  // A failed start has to come back from spawn() itself, with the system's error, and not as the
  // exit status of a child.
  auto r = ChildProcess::spawn(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(core::system_text(r.error()), "no such file or directory");

  auto cmd = shell("true", GetParam());
  cmd.working_dir = "/nonexistent-folder";
  EXPECT_FALSE(ChildProcess::spawn(cmd));
}

TEST(ChildProcess, OutputIntoAFile) {
  testing_support::TempDir dir;
  const auto log = dir.path() / "child.log";
  { std::ofstream(log) << "an older start's output, longer than this one\n"; }
  // The child's output and errors go through this one open file and share its offset, so the three
  // lines follow each other and none overwrites another.
  const core::UniqueFd fd(::open(log.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  auto cmd = shell("echo out; echo err >&2; echo out2", true);
  cmd.out = ChildStdio::Fd;
  cmd.err = ChildStdio::Fd;
  cmd.output_fd = fd.get();
  auto child = ChildProcess::spawn(cmd);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->stdout_pipe().valid());
  EXPECT_TRUE(wait_for(*child).success());
  std::ifstream in(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "out\nerr\nout2\n");

  // Fd asks for a descriptor, and is not a mode of the input.
  cmd.output_fd = -1;
  EXPECT_FALSE(ChildProcess::spawn(cmd));
  // The descriptor is valid again, so only the mode of the input can be the cause of the next
  // refusal.
  cmd.output_fd = fd.get();
  cmd.in = ChildStdio::Fd;
  EXPECT_FALSE(ChildProcess::spawn(cmd));
}

TEST(ChildProcess, TiedChildEndsWithItsParent) {
  // The holder starts `sleep 60` tied to itself and prints its pid; killing the holder outright
  // must end the sleep too.
  ChildCommand holder;
  holder.program = testing_support::tree_path(PELMORA_CHILD_HOLDER);
  holder.args = {"/bin/sleep", "60"};
  auto parent = ChildProcess::spawn(holder);
  ASSERT_TRUE(parent);
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    pollfd p{parent->stdout_pipe().get(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    const ssize_t n = ::read(parent->stdout_pipe().get(), &c, 1);
    // At the end of the pipe read() gives 0 again and again; without this check the loop would
    // never stop once the holder had ended.
    ASSERT_NE(n, 0) << "the holder ended: " << line;
    if (n == 1) line.push_back(c);
  }
  const pid_t tied = std::stoi(line);
  EXPECT_FALSE(gone(tied));
  ASSERT_EQ(::kill(parent->pid(), SIGKILL), 0);  // the holder only, not its group
  EXPECT_EQ(wait_for(*parent).signal, SIGKILL);
  testing_support::wait_until([&] { return gone(tied); });
  EXPECT_TRUE(gone(tied));
  // Only after a failed check: the sleep would otherwise live on after the test.
  if (!gone(tied)) ::kill(tied, SIGKILL);
}

TEST(ChildProcess, TiedStartsFromThreadsThatEnd) {
  // The thread that asked for the start has ended; the child must still be running.
  std::optional<ChildProcess> child;
  // On Linux a parent-death signal is sent when the thread that forked ends, not the whole
  // process. A tied child forked on this short-lived thread would therefore be killed at once.
  std::thread([&] {
    auto c = ChildProcess::spawn(shell("sleep 30", true));
    if (c) child.emplace(std::move(*c));
  }).join();
  ASSERT_TRUE(child);
  // Leaves time for a wrongly sent signal to arrive before the child is asked about.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(child->try_wait().value());
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTied, ChildStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tied" : "Plain"; });

}  // namespace
