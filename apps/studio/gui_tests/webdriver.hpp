#pragma once
// A small WebDriver client over libcurl for the GUI tests: it starts WebKitWebDriver on a free
// loopback port, opens sessions on the studio program and runs scripts in its page.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gui {

// How many times slower than an idle machine this one runs now: the wall time a fixed piece of
// work takes over the processor time this thread was given for it (1 on an idle machine, about 5
// with five busy threads to each core), at most 10. It is 1 until first measured.
double pace();
// Measures the pace again, as each road does at its start, and returns it.
double measure_pace();
// Measures the pace again, as a step does before it waits for what a busy machine may hold back
// (a paint), and keeps the larger of it and the pace held: the limits that follow are stretched by
// it. The pace held.
double raise_pace();
// What takes `limit` on an idle machine takes this long now.
std::chrono::milliseconds paced(std::chrono::milliseconds limit);
// Whether `limit` (of an idle machine) has passed since `start` at the machine's pace: against the
// pace held and, once that bound has passed, against the pace measured again (raise_pace), so that
// a wait under which the machine grew busier is given the longer bound.
bool past_paced(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit);
// A pause of what `idle` is on an idle machine, at the pace measured now: the time a check that
// nothing happened gives what would happen.
void pause_paced(std::chrono::milliseconds idle);

// A call that got no answer within its limit, or a script the driver ended at its own.
struct CallCut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WebDriver {
 public:
  // Starts WebKitWebDriver (it inherits this process's environment) and waits until it is ready.
  explicit WebDriver(const std::filesystem::path& log_file);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // A new session on `binary` started with `args` (plus "--automation"); throws on failure. A
  // program that cannot listen on the inspector port the driver gave it (another process took it
  // first) is ended and started again, up to three times.
  // Every limit of a session follows the pace at its start: an asynchronous script may take
  // kScriptLimit of an idle machine before the driver ends it, a page's load kSessionLimit.
  std::string new_session(const std::string& binary, const std::vector<std::string>& args);
  void delete_session(const std::string& session);
  // Sets how long an asynchronous script of the session may take before the driver ends it.
  void set_script_limit(const std::string& session, std::chrono::milliseconds limit);
  void navigate(const std::string& session, const std::string& url);
  // A call that gets no answer within `limit` (paced kCallLimit when not given) throws CallCut.
  nlohmann::json execute(const std::string& session, const std::string& script, const nlohmann::json& args = nlohmann::json::array(),
                         std::chrono::milliseconds limit = {});
  // The script gets a callback as its last argument and calls it with its result.
  nlohmann::json execute_async(const std::string& session, const std::string& script,
                               const nlohmann::json& args = nlohmann::json::array());
  // A PNG of the window, saved to `file`.
  void screenshot(const std::string& session, const std::filesystem::path& file, std::chrono::milliseconds limit = {});

  // `give_up`, when given, is asked about once a second while the answer is awaited; true ends
  // the request, which then throws. No answer within `limit` (paced kCallLimit when not given)
  // throws CallCut.
  nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json* body,
                         const std::function<bool()>& give_up = {}, std::chrono::milliseconds limit = {});

  // What a call may take on an idle machine: the driver's answer to one step, the start of a
  // program and its first page, an asynchronous script.
  static constexpr std::chrono::seconds kCallLimit{120}, kSessionLimit{90}, kScriptLimit{30};

 private:
  std::filesystem::path log_file_;
  int port_ = 0;
  int pid_ = -1;
  std::chrono::milliseconds script_limit_{kScriptLimit};  // of the last session, as the driver holds it
};

}  // namespace gui
