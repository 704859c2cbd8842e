#include "testing/fake_python.hpp"

#include <fstream>

#include "testing/tree_path.hpp"

namespace testing_support {

namespace fs = std::filesystem;

fs::path fake_python_program() { return tree_path(PELMORA_FAKE_PYTHON); }

FakePython::FakePython(const nlohmann::json& scenario) : dir_("pelmora-fake-python") {
  std::error_code ec;
  fs::create_hard_link(fake_python_program(), program(), ec);
  if (ec) fs::copy_file(fake_python_program(), program(), fs::copy_options::overwrite_existing);
  set_scenario(scenario);
}

void FakePython::set_scenario(const nlohmann::json& scenario) const { dir_.write("scenario.json", scenario.dump()); }

namespace {

std::vector<nlohmann::json> json_lines(const fs::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace

std::vector<nlohmann::json> FakePython::runs() const { return json_lines(dir_.path() / "journal.jsonl"); }

std::vector<nlohmann::json> FakePython::pip_runs() const { return json_lines(dir_.path() / "pip.jsonl"); }

}  // namespace testing_support
