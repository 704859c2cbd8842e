// A stand-in for a Python interpreter, for tests. Each test copies it, as "python3", into a folder
// of its own beside a scenario file (scenario.json, read from the folder of the program file, links
// resolved). Every start appends {"argv", "cwd", "env"} as one line to journal.jsonl there, then
// writes the scenario's "stdout" and "stderr" texts and ends with "exit" (default 0), or raises
// "signal" (a signal number) with its default action.
//
// Written with nlohmann's JSON on purpose: it shares no code with the programs under test.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using json = nlohmann::json;
  std::error_code ec;
  const fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return 120;

  json run = {{"argv", json::array()}, {"env", json::object()}, {"pid", ::getpid()}, {"ppid", ::getppid()}};
  for (int i = 0; i < argc; ++i) run["argv"].push_back(argv[i]);
  run["cwd"] = fs::current_path(ec).string();
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    run["env"][entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  {
    std::ofstream journal(dir / "journal.jsonl", std::ios::app);
    journal << run.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  }

  json scenario = json::object();
  {
    std::ifstream f(dir / "scenario.json");
    std::stringstream text;
    text << f.rdbuf();
    scenario = json::parse(text.str(), nullptr, false);
    if (!scenario.is_object()) scenario = json::object();
  }
  const std::string out = scenario.value("stdout", "");
  const std::string err = scenario.value("stderr", "");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(nullptr);
  if (scenario.contains("signal")) {
    const int sig = scenario["signal"].get<int>();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return scenario.value("exit", 0);
}
