#include "testing/fake_python.hpp"

#include <fstream>

namespace testing_support {

namespace fs = std::filesystem;

fs::path fake_python_program() { return PELMORA_FAKE_PYTHON; }

FakePython::FakePython(const nlohmann::json& scenario) : dir_("pelmora-fake-python") {
  std::error_code ec;
  fs::create_hard_link(fake_python_program(), program(), ec);
  if (ec) fs::copy_file(fake_python_program(), program(), fs::copy_options::overwrite_existing);
  set_scenario(scenario);
}

void FakePython::set_scenario(const nlohmann::json& scenario) const { dir_.write("scenario.json", scenario.dump()); }

std::vector<nlohmann::json> FakePython::runs() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(dir_.path() / "journal.jsonl");
  std::string line;
  while (std::getline(f, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace testing_support
