// The fake ComfyUI as a program: what tests of a started ComfyUI rely on.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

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

}  // namespace
