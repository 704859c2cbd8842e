#pragma once
// The fake photo engine (testing/fake_lumara) set up for one test: a folder of its own holding the
// program as "lumara-cli", its scenario file and the journal it appends every argument list and
// session request to.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace testing_support {

class FakeLumara {
 public:
  // The program put into a new folder, with `scenario` as its scenario (see fake_lumara/main.cpp).
  explicit FakeLumara(const nlohmann::json& scenario = nlohmann::json::object());

  const std::filesystem::path& dir() const { return dir_.path(); }
  // The program, named "lumara-cli".
  std::filesystem::path program() const { return dir_.path() / "lumara-cli"; }

  void set_scenario(const nlohmann::json& scenario) const;

  // The journal: {"args": [...], "cwd": ...} for each start, {"request": {...}} for each request.
  std::vector<nlohmann::json> journal() const;
  // The starts whose first argument is `command` ("--version", "info", "run", "serve").
  std::size_t starts(std::string_view command) const;
  // The session requests with this method (for "engine.execute", give the command's name).
  std::vector<nlohmann::json> requests(std::string_view name) const;
  // The process ids of every start, in order.
  std::vector<int> pids() const;
  void clear_journal() const;

 private:
  TempDir dir_;
};

// The built fake engine program.
std::filesystem::path fake_lumara_program();

}  // namespace testing_support
