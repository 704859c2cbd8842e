/*
 * Places a fake program in a directory with a scenario file beside it and reads the journal kept
 * there. The queries read the journal from disk anew on each call, so they reflect what has been
 * written by then.
 */
#include "testing/fake_lumara.hpp"

#include <fstream>
#include <sstream>

#include "testing/tree_path.hpp"

namespace testing_support {

namespace fs = std::filesystem;

fs::path fake_lumara_program() { return tree_path(PELMORA_FAKE_LUMARA); }

FakeLumara::FakeLumara(const nlohmann::json& scenario) : dir_("pelmora-fake-lumara") {
  std::error_code ec;
  // A hard link saves a copy but cannot cross file systems, so a failure here falls back to
  // copying. If that fails as well, the constructor throws.
  fs::create_hard_link(fake_lumara_program(), program(), ec);
  if (ec) fs::copy_file(fake_lumara_program(), program(), fs::copy_options::overwrite_existing);
  set_scenario(scenario);
}

void FakeLumara::set_scenario(const nlohmann::json& scenario) const {
  dir_.write("scenario.json", scenario.dump());
}

std::vector<nlohmann::json> FakeLumara::journal() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(dir_.path() / "journal.jsonl");
  std::string line;
  // With no journal file the loop never runs and the result is empty. A line that is not valid
  // JSON throws.
  while (std::getline(f, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::size_t FakeLumara::starts(std::string_view command) const {
  std::size_t n = 0;
  for (const auto& e : journal()) {
    if (e.contains("args") && !e["args"].empty() && e["args"][0] == command) ++n;
  }
  return n;
}

std::vector<nlohmann::json> FakeLumara::requests(std::string_view name) const {
  std::vector<nlohmann::json> out;
  for (const auto& e : journal()) {
    if (!e.contains("request") || !e["request"].is_object()) continue;
    const auto& r = e["request"];
    const std::string m = r.value("method", "");
    // Wrapped commands are matched by their inner name: a request with method "engine.execute" and
    // command "open" is found under "open", not under its method.
    const std::string n = m == "engine.execute" ? r["params"].value("command", "") : m;
    if (n == name) out.push_back(r);
  }
  return out;
}

// A process with several journal entries appears several times.
std::vector<int> FakeLumara::pids() const {
  std::vector<int> out;
  for (const auto& e : journal()) {
    if (e.contains("pid")) out.push_back(e["pid"].get<int>());
  }
  return out;
}

void FakeLumara::clear_journal() const {
  // The error code keeps a missing journal from throwing.
  std::error_code ec;
  fs::remove(dir_.path() / "journal.jsonl", ec);
}

}  // namespace testing_support
