// The fake ComfyUI as a program of its own, for tests that start a server the way the studio does.
//
// `fake_comfy_server [scenario.json]` serves on a free port of 127.0.0.1, prints "port <n>" on its
// first line and runs until it is killed or its standard input closes. The scenario may give
// "object_info", "devices", "version", "argv" (by default the command line it was started with) and
// "picture_file", a file whose bytes "/view" serves as every prompt's picture.
//
// Run as ComfyUI's Python (the program a test puts at an installation's bin/python):
// `python -s <dir>/main.py --listen 127.0.0.1 --port <n> ...` serves on that port, reports
// `<dir>/main.py` and the arguments after it as its "argv" (as ComfyUI does), reads the scenario
// from "fake_comfy.json" beside main.py when there is one, and runs until it is killed (its input
// is empty there). A scenario member "exit" makes it end at once with that status instead.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_comfy.hpp"

namespace {

nlohmann::json read_scenario(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nlohmann::json::object();
  auto scenario = nlohmann::json::parse(in, nullptr, false);
  return scenario.is_object() ? scenario : nlohmann::json::object();
}

void apply_scenario(testing_support::FakeComfyUI& fake, const nlohmann::json& scenario) {
  if (scenario.contains("object_info")) fake.set_object_info(scenario["object_info"]);
  if (scenario.contains("devices")) fake.set_devices(scenario["devices"]);
  if (scenario.contains("version")) fake.set_version(scenario["version"].get<std::string>());
  if (scenario.contains("argv")) fake.set_argv(scenario["argv"].get<std::vector<std::string>>());
  if (scenario.contains("picture_file")) {
    std::ifstream in(scenario["picture_file"].get<std::string>(), std::ios::binary);
    fake.set_picture(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

int run_as_python(const std::vector<std::string>& args) {
  const std::string main_py = args[2];
  int port = 0;
  for (std::size_t i = 3; i + 1 < args.size(); ++i)
    if (args[i] == "--port") port = std::atoi(args[i + 1].c_str());
  const auto slash = main_py.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : main_py.substr(0, slash);
  const auto scenario = read_scenario(folder + "/fake_comfy.json");
  if (scenario.contains("exit")) return scenario["exit"].get<int>();
  if (port <= 0) return 2;
  // Scripted whole before it listens: the studio's health probe may ask as soon as the port is bound.
  testing_support::FakeComfyUI fake(port, [&](testing_support::FakeComfyUI& f) {
    f.set_argv(std::vector<std::string>(args.begin() + 2, args.end()));
    apply_scenario(f, scenario);
  });
  if (!fake.serving()) return 3;
  std::printf("fake ComfyUI on port %d\n", port);
  std::fflush(stdout);
  while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 3 && args[1] == "-s") return run_as_python(args);
  testing_support::FakeComfyUI fake([&](testing_support::FakeComfyUI& f) {
    f.set_argv(args);
    if (argc > 1) apply_scenario(f, read_scenario(argv[1]));
  });
  std::printf("port %d\n", fake.port());
  std::fflush(stdout);
  std::string ignored((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // At once: a clean stop would wait for the clients' kept-alive connections to time out.
  std::_Exit(0);
}
