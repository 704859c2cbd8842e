// A stand-in for a Python interpreter, for tests. Each test copies it, as "python3", into a folder
// of its own beside a scenario file (scenario.json, read from the folder of the program file, links
// resolved). Every start appends {"argv", "cwd", "env"} as one line to journal.jsonl there, then
// writes the scenario's "stdout" and "stderr" texts and ends with "exit" (default 0), or raises
// "signal" (a signal number) with its default action.
//
// Two module runs act like the real ones:
//   -m venv DIR   makes a virtual environment's layout: DIR/pyvenv.cfg, DIR/bin/python3 (a link to
//                 this program, so that the environment's starts land in the same journal) and
//                 DIR/lib/python3.11/site-packages; "venv_exit" ends it with that status instead.
//   -m pip ...    also appends its arguments to pip.jsonl, creates the folders of "pip_mkdir" and
//                 ends with "pip_exit" when the scenario has one.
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
  const std::string module = argc > 2 && std::string(argv[1]) == "-m" ? argv[2] : "";
  std::string named_module;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-m") named_module = argv[i + 1];
  if (module == "venv" && argc > 3) {
    if (scenario.contains("venv_exit")) return scenario["venv_exit"].get<int>();
    const fs::path env = argv[3];
    fs::create_directories(env / "bin", ec);
    fs::create_directories(env / "lib" / "python3.11" / "site-packages", ec);
    fs::create_symlink(fs::read_symlink("/proc/self/exe", ec), env / "bin" / "python3", ec);
    std::ofstream cfg(env / "pyvenv.cfg");
    cfg << "home = " << dir.string() << "\ninclude-system-site-packages = false\nversion = 3.11.2\n";
    return 0;
  }
  if (named_module == "pip") {
    std::ofstream pip(dir / "pip.jsonl", std::ios::app);
    pip << run["argv"].dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    if (scenario.contains("pip_mkdir"))
      for (const auto& p : scenario["pip_mkdir"]) fs::create_directories(p.get<std::string>(), ec);
    if (scenario.contains("pip_exit")) scenario["exit"] = scenario["pip_exit"];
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
