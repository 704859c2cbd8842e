#pragma once
// A stand-in for a Python interpreter (testing/fake_python), set up for one test: a folder of its
// own holding the program as "python3", its scenario file and the journal it appends every start
// to. A start writes one line: its arguments (its own first one included), working folder,
// environment and process ids; then it prints the scenario's "stdout" and "stderr" texts and ends with its "exit"
// status (0 without one) or, with "signal", by that signal.

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace testing_support {

class FakePython {
 public:
  explicit FakePython(const nlohmann::json& scenario = nlohmann::json::object());

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path program() const { return dir_.path() / "python3"; }

  void set_scenario(const nlohmann::json& scenario) const;
  // {"argv": [...], "cwd": "...", "env": {"NAME": "value", ...}, "pid": n, "ppid": n} for each
  // start, in order.
  std::vector<nlohmann::json> runs() const;
  // The argument lists of the "-m pip" starts, in order.
  std::vector<nlohmann::json> pip_runs() const;

 private:
  TempDir dir_;
};

// The built fake interpreter.
std::filesystem::path fake_python_program();

}  // namespace testing_support
