// The fake ComfyUI as a program of its own, for tests that start a server the way the studio does:
// `fake_comfy_server [scenario.json]` serves on a free port of 127.0.0.1, prints "port <n>" on its
// first line and runs until it is killed or its standard input closes. The scenario may give
// "object_info", "devices" and "argv" (by default the command line it was started with).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_comfy.hpp"

int main(int argc, char** argv) {
  testing_support::FakeComfyUI fake;
  std::vector<std::string> args(argv, argv + argc);
  fake.set_argv(args);
  if (argc > 1) {
    std::ifstream in(argv[1]);
    const auto scenario = nlohmann::json::parse(in, nullptr, false);
    if (scenario.is_object()) {
      if (scenario.contains("object_info")) fake.set_object_info(scenario["object_info"]);
      if (scenario.contains("devices")) fake.set_devices(scenario["devices"]);
      if (scenario.contains("argv")) fake.set_argv(scenario["argv"].get<std::vector<std::string>>());
    }
  }
  std::printf("port %d\n", fake.port());
  std::fflush(stdout);
  std::string ignored((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // At once: a clean stop would wait for the clients' kept-alive connections to time out.
  std::_Exit(0);
}
