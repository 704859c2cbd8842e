#pragma once
// A small WebDriver client over libcurl for the GUI tests: it starts WebKitWebDriver on a free
// loopback port, opens sessions on the studio program and runs scripts in its page.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gui {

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
  std::string new_session(const std::string& binary, const std::vector<std::string>& args);
  void delete_session(const std::string& session);
  void navigate(const std::string& session, const std::string& url);
  nlohmann::json execute(const std::string& session, const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // The script gets a callback as its last argument and calls it with its result.
  nlohmann::json execute_async(const std::string& session, const std::string& script,
                               const nlohmann::json& args = nlohmann::json::array());
  // A PNG of the window, saved to `file`.
  void screenshot(const std::string& session, const std::filesystem::path& file);

  // `give_up`, when given, is asked about once a second while the answer is awaited; true ends
  // the request, which then throws.
  nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json* body,
                         const std::function<bool()>& give_up = {});

 private:
  std::filesystem::path log_file_;
  int port_ = 0;
  int pid_ = -1;
};

}  // namespace gui
