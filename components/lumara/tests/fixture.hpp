#pragma once
// What the driver's tests share: the fake engine set up with short limits, a project folder with a
// fixture document, and the checks that a failure leaves no process and no thread behind.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "lumara/engine.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/fake_psd.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wait.hpp"

namespace lumara_test {

using namespace std::chrono_literals;
using nlohmann::json;

// A document of 1080 × 1350: a paragraph title, a point badge, a pixel layer and a smart object
// over a background, in one-shot ids (the session's are 1000 more).
inline const char* kTree = R"({"layers":[
  {"id":1,"name":"Title","kind":"Type","bounds":[100,100,400,80],"color":"#202020","box":{"width":400,"height":80},
   "text":{"font":"Vazir","sizePt":40,"text":"Hello"}},
  {"id":2,"name":"Badge","kind":"Type","bounds":[50,600,200,50],"color":"#c00000","text":{"font":"Roboto","sizePt":30,"text":"NEW"}},
  {"id":5,"name":"Photo","kind":"Pixel","bounds":[0,200,500,300],"color":"#808080"},
  {"id":6,"name":"Product","kind":"Smart Object","bounds":[500,200,400,300],"color":"#404040"},
  {"id":7,"name":"Background","kind":"Pixel","bounds":[0,0,1080,1350],"color":"#f0f0f0"}]})";

inline lumara::EngineLimits short_limits() {
  lumara::EngineLimits l;
  l.version_check = 2000ms;
  l.run = 5000ms;
  l.request = 5000ms;
  l.close = 2000ms;
  return l;
}

// The fake engine and a project folder holding doc.psd.
struct World {
  testing_support::FakeLumara fake;
  testing_support::TempDir root{"pelmora-lumara-root"};
  lumara::EngineSettings settings;

  explicit World(const json& scenario = json::object()) : fake(scenario) {
    settings.location = lumara::EngineLocation{fake.program(), std::string(lumara::kEngineVersion)};
    settings.limits = short_limits();
    root.write("doc.psd", testing_support::fake_psd(1080, 1350, kTree));
  }
};

// Whether no process of that id exists any more.
inline bool process_gone(int pid) { return ::kill(pid, 0) != 0; }

// The threads of this process that engine sessions started (they carry names of "lumara-"). A
// joined thread can stay listed for a moment while the kernel finishes it, and a thread just
// started names itself only once it runs (later on a busy machine): a count other than `expected`
// is asked again for up to ten seconds.
inline std::size_t count_session_threads() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name.rfind("lumara-", 0) == 0;
  }
  return n;
}
inline std::size_t session_threads(std::size_t expected = 0) {
  testing_support::wait_until([&] { return count_session_threads() == expected; }, std::chrono::seconds(10));
  return count_session_threads();
}

}  // namespace lumara_test
