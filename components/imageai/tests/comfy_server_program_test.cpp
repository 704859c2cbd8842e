// The fake ComfyUI as a program: what tests of a started ComfyUI rely on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/child_process.hpp"
#include "imageai/comfy.hpp"
#include "imageai/discovery.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wait.hpp"

namespace {

using nlohmann::json;

struct Started {
  core::ChildProcess process;
  std::string origin;
};

// Starts the program with its input on a pipe and reads the "port <n>" line it prints first.
Started start(std::vector<std::string> args) {
  core::ChildCommand command;
  command.program = testing_support::fake_comfy_server_program();
  command.args = std::move(args);
  command.in = core::ChildStdio::Pipe;
  auto child = core::ChildProcess::spawn(command);
  EXPECT_TRUE(child);
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    pollfd p{child->stdout_pipe().get(), POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::read(child->stdout_pipe().get(), &c, 1);
    if (n == 0) break;
    if (n == 1) line.push_back(c);
  }
  EXPECT_TRUE(line.starts_with("port ")) << line;
  return {std::move(*child), "http://127.0.0.1:" + line.substr(5, line.find('\n') - 5)};
}

core::ExitStatus wait_for_end(core::ChildProcess& child) {
  core::ExitStatus status{};
  if (testing_support::wait_until([&] {
        auto st = child.try_wait();
        if (st && *st) status = **st;
        return st && *st;
      }))
    return status;
  ADD_FAILURE() << "the program did not end";
  child.kill();
  return {};
}

TEST(FakeComfyServerProgram, ServesItsScenarioUntilItsInputCloses) {
  testing_support::TempDir dir;
  const json scenario = {
      {"object_info", {{"LoadImage", {{"input", {{"required", {{"image", json::array({json::array({"a.png"})})}}}}}}}}},
      {"devices", json::array({{{"name", "cuda:0"}, {"vram_free", 6144LL << 20}, {"torch_vram_total", 1024LL << 20}}})},
      {"argv", {(dir.path() / "ComfyUI" / "main.py").string(), "--port", "8188"}}};
  const auto file = dir.write("scenario.json", scenario.dump());
  Started server = start({file.string()});
  auto client = imageai::ComfyClient::create(server.origin);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->get_json("/object_info").value(), scenario["object_info"]);
  EXPECT_EQ(client->free_vram_from_stats().value(), 7168u);
  const json stats = client->get_json("/system_stats").value();
  EXPECT_TRUE(imageai::comfy_dir_from_stats(stats, dir.path() / "ComfyUI"));
  EXPECT_FALSE(imageai::comfy_dir_from_stats(stats, dir.path()));

  server.process.stdin_pipe() = core::UniqueFd();
  EXPECT_TRUE(wait_for_end(server.process).success());
  EXPECT_FALSE(client->get_json("/system_stats"));
}

TEST(FakeComfyServerProgram, WithoutScenarioItNamesItsOwnCommandLine) {
  Started server = start({});
  auto client = imageai::ComfyClient::create(server.origin);
  ASSERT_TRUE(client);
  const json stats = client->get_json("/system_stats").value();
  EXPECT_EQ(stats["system"]["argv"], json::array({testing_support::fake_comfy_server_program().string()}));
  EXPECT_EQ(client->get_json("/object_info").value(), json::object());
  // No devices listed: no free card memory.
  EXPECT_EQ(client->free_vram_from_stats().value(), 0u);
}

// A port nothing listens on now (the kernel's pick of a free one, let go).
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(s);
  return bound ? ntohs(a.sin_port) : 0;
}

// The answer to "GET /system_stats" sent on the first connection the port takes, made as soon as
// it takes one (as the studio's probe asks a ComfyUI it has just started); empty when the port took
// none before `alive` turned false or the bound passed.
std::string first_stats(int port, const std::function<bool()>& alive) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  int fd = -1;
  testing_support::wait_until(
      [&] {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        ::close(fd);
        fd = -1;
        return !alive();
      },
      testing_support::kLongWait, std::chrono::milliseconds(0));
  if (fd < 0) return {};
  const std::string ask = "GET /system_stats HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Started as an installation's Python, the fake is scripted before it listens: the first answer
// of its port, asked the moment it takes a connection, names the command line it was started with,
// start after start (its default argv was answered now and then, in a start the studio had
// adopted). A thousand starts, eight at a time; a start that found its port taken (by a start of
// another worker) is made again on another.
TEST(FakeComfyServerProgram, AsAnInstallsPythonItsFirstAnswerNamesItsCommandLine) {
  testing_support::TempDir dir;
  const auto comfy = dir.path() / "ComfyUI";
  testing_support::make_fake_comfy_folder(comfy);
  const auto python = comfy / "venv" / "bin" / "python";
  const std::string main_py = (comfy / "main.py").string();
  constexpr int kStarts = 1000, kWorkers = 8;
  std::atomic<int> next{0}, right{0};
  std::mutex mutex;
  std::vector<std::string> wrong;
  const auto worker = [&] {
    for (int n = next++; n < kStarts; n = next++) {
      for (;;) {
        const int port = free_port();
        const std::vector<std::string> args = {"-s", main_py, "--listen", "127.0.0.1", "--port", std::to_string(port)};
        core::ChildCommand command;
        command.program = python;
        command.args = args;
        command.out = core::ChildStdio::Null;
        command.err = core::ChildStdio::Null;
        auto child = core::ChildProcess::spawn(command);
        if (!child) {
          std::lock_guard lock(mutex);
          wrong.push_back("start " + std::to_string(n) + " not started");
          break;
        }
        const std::string answer = first_stats(port, [&] {
          auto st = child->try_wait();
          return st && !*st;
        });
        child->kill();
        // Taken by another start before this one bound it: made again.
        if (child->status() && child->status()->code == 3) continue;
        const auto body = answer.find("\r\n\r\n");
        const json stats = json::parse(body == std::string::npos ? "" : answer.substr(body + 4), nullptr, false);
        const json want = json::array({main_py, "--listen", "127.0.0.1", "--port", std::to_string(port)});
        if (stats.is_object() && stats["system"]["argv"] == want) {
          ++right;
        } else {
          std::lock_guard lock(mutex);
          wrong.push_back("start " + std::to_string(n) + ": " + (answer.empty() ? "no answer" : answer.substr(answer.find('{') == std::string::npos ? 0 : answer.find('{'))));
        }
        break;
      }
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  EXPECT_EQ(right.load(), kStarts) << wrong.size() << " read wrong, the first: " << (wrong.empty() ? "" : wrong.front());
}

}  // namespace
