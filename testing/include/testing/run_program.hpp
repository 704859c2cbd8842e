#pragma once
// Runs a program as the console starts it, for the tests of the console programs: an explicit
// argument list and environment, a working folder, standard input from a text, and both output
// streams captured.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int code = -1;    // the exit status when the program exited, else -1
  int signal = 0;   // the signal that ended it, else 0
  std::string out;  // standard output
  std::string err;  // standard error
};

// `argv` holds the program's own first argument; `env` entries are "NAME=value". Fails the
// current test (and gives code -1) when the program cannot be started; a program still running
// (or whose output is still held open) after four minutes is killed and fails the test.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::filesystem::path& cwd = {},
                       const std::string& input = {});

// This process's environment as "NAME=value" entries, without the names given.
std::vector<std::string> environment_without(const std::vector<std::string>& names);

// The file names of the objects whose initialisers the dynamic loader ran, from what a program
// run with LD_DEBUG=libs wrote to its standard error.
std::set<std::string> loader_initialised(const std::string& ld_debug_libs);

}  // namespace testing_support
