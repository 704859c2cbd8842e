/*
 * Starts a WebKitWebDriver process on a loopback port and drives browser sessions through it with
 * JSON over HTTP. Each session call goes through request, which owns the curl transfer and turns a
 * timeout into CallCut; the callers then look for an error inside the JSON answer. Time limits
 * stretch by one process-wide pace, measured from how much wall time a thread needs for a little
 * processor time. The constructor waits until the driver reports ready, new_session must come
 * before calls that take a session id, and the destructor ends the driver.
 */
#include "webdriver.hpp"

#include "json/value.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gui {
namespace {

// Shared by all threads, hence atomic. It starts at 1.0 and takes only values from pace_over,
// which are never below 1, so scaling by it never shortens a limit.
std::atomic<double> g_pace{1.0};

// Processor time of the calling thread alone: it stands still while the thread waits for a core,
// which is what pace_over relies on.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// "212 s (the machine's pace 3.5)".
std::string limit_text(std::chrono::milliseconds limit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f s (the machine's pace %.1f)", static_cast<double>(limit.count()) / 1000, pace());
  return text;
}

// Port 0 asks the kernel to pick an unused port, and getsockname reads back which one it chose.
// The socket is closed before returning so that the driver can bind the port itself.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// Libcurl may deliver one answer in several pieces, so each is appended. Returning any other count
// than the one received would make curl fail the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Collects six bits a character and emits a byte once eight are there; bits counts from -8, so it
// reaches zero or more just when a byte is complete. For "TW": T is 19 and leaves bits at -2; W
// makes val 19 * 64 + 22 = 1238 and bits 4, and 1238 >> 4 = 77 is 'M'. Characters outside the
// alphabet, such as '=' padding and line breaks, are skipped.
std::string base64_decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    const auto pos = chars.find(c);
    if (pos == std::string::npos) continue;
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

// The processes whose parent is `parent`.
std::set<int> children_of(int parent) {
  std::set<int> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then passed over.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // For "812 (Web (x)) S 640 ..." the scan starts after the last parenthesis and reads state S
    // and parent 640, so 812 is kept when parent is 640.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) out.insert(std::stoi(name));
  }
  return out;
}

// What `file` holds past its first `from` bytes.
std::string tail_from(const std::filesystem::path& file, std::uintmax_t from) {
  // A file that cannot be opened, or that is no longer than the offset, gives an empty string.
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  return {std::istreambuf_iterator<char>(in), {}};
}

// Curl's progress callback: a result other than zero aborts the transfer. The pointer is the
// caller's std::function, which must outlive the call.
int give_up_when_asked(void* give_up, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(give_up))() ? 1 : 0;
}

// `seconds` of this thread's processor time, spent on arithmetic: the wall time it takes tells what
// share of a core the machine gives a thread now.
double pace_over(double seconds) {
  const auto wall = std::chrono::steady_clock::now();
  const double start = thread_seconds();
  std::uint64_t x = 1;
  double spent = 0;
  while ((spent = thread_seconds() - start) < seconds)
    for (int i = 0; i < 20000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  // The volatile store uses the result, so the compiler cannot drop the arithmetic loop as dead
  // code.
  [[maybe_unused]] volatile std::uint64_t sink = x;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  // If 0.1 s of processor time took 0.35 s of wall time, the pace is 3.5. The clamp keeps timer
  // noise from going below 1 and a brief stall from stretching limits more than tenfold.
  return std::clamp(elapsed / spent, 1.0, 10.0);
}

}  // namespace

double pace() { return g_pace.load(); }

// Replaces the held pace outright, so unlike raise_pace it can also lower it.
double measure_pace() {
  g_pace = pace_over(0.1);
  return g_pace;
}

// Half the start's sample: a step measures often.
double raise_pace() {
  const double now = pace_over(0.05);
  // An atomic maximum: a failed exchange reloads held with the current value, and the loop ends
  // once the new pace is stored or another thread has stored one at least as high.
  for (double held = g_pace.load(); now > held && !g_pace.compare_exchange_weak(held, now);) {
  }
  return g_pace.load();
}

// At pace 3.5 a limit of 60 s becomes 210 s. The pace is read at the call, so a later rise does
// not change a result already handed out.
std::chrono::milliseconds paced(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(limit.count()) * pace()));
}

// The pace is measured again only once the limit seems over, so the usual check costs nothing.
// With a 10 s limit at pace 1, a check after 10 s that measures pace 2 moves the end to 20 s and
// answers false.
bool past_paced(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit) {
  if (std::chrono::steady_clock::now() < start + paced(limit)) return false;
  raise_pace();
  return std::chrono::steady_clock::now() >= start + paced(limit);
}

void pause_paced(std::chrono::milliseconds idle) {
  raise_pace();
  std::this_thread::sleep_for(paced(idle));
}

WebDriver::WebDriver(const std::filesystem::path& log_file) : log_file_(log_file) {
  port_ = free_port();
  const std::string port_arg = "--port=" + std::to_string(port_);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output is appended to the log, with stderr following stdout into it, because new_session
  // searches the text added there for the inspector's failure message.
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_arg.c_str()), nullptr};
  const int rc = posix_spawnp(&pid_, "WebKitWebDriver", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start WebKitWebDriver");
  const auto deadline = std::chrono::steady_clock::now() + paced(std::chrono::seconds(60));
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (request("GET", "/status", nullptr).value("value", nlohmann::json::object()).value("ready", false)) return;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("WebKitWebDriver did not become ready");
}

WebDriver::~WebDriver() {
  // The check matters because kill with a pid of zero or less would signal a whole group of
  // processes.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Up to 50 waits of 100 ms, about 5 s, for a clean end before SIGKILL. The waitpid calls also
    // reap the child, so no zombie stays behind.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

nlohmann::json WebDriver::request(const std::string& method, const std::string& path, const nlohmann::json* body,
                                  const std::function<bool()>& give_up, std::chrono::milliseconds limit) {
  // A limit of zero or less means the default call limit at the present pace.
  if (limit.count() <= 0) limit = paced(kCallLimit);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl");
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  // Curl does not copy the data given to CURLOPT_POSTFIELDS, so payload has to live until the
  // transfer is done.
  std::string out, payload = body != nullptr ? pjson::value_to_text(*body) : std::string();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (body != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (give_up) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, give_up_when_asked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &give_up);
    // Curl calls the progress function only when NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OPERATION_TIMEDOUT)
    throw CallCut(method + " " + path + ": no answer within " + limit_text(limit));
  // A transfer ended by give_up arrives here as an ordinary runtime_error. The HTTP status is not
  // examined: an error answer from the driver is returned as JSON for the caller to judge.
  if (rc != CURLE_OK) throw std::runtime_error(method + " " + path + ": " + curl_easy_strerror(rc));
  auto value = pjson::parse_value(out);
  if (!value) throw std::runtime_error(method + " " + path + ": the answer is not JSON");
  return std::move(*value);
}

std::string WebDriver::new_session(const std::string& binary, const std::vector<std::string>& args) {
  nlohmann::json all_args = nlohmann::json::array({"--automation"});
  for (const auto& a : args) all_args.push_back(a);
  // Kept because execute_async derives its own call limit from the script limit the session was
  // given.
  script_limit_ = paced(kScriptLimit);
  const nlohmann::json body = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", all_args}}},
          {"timeouts", {{"script", script_limit_.count()}, {"pageLoad", paced(kSessionLimit).count()}}}}}}}};
  // The driver hands the program a port of its own choosing for its inspector; on a busy machine
  // another process may take that port first, and the program then waits for a driver that never
  // reaches it. Such a start is ended and made again.
  constexpr const char* kNoInspector = "Failed to start remote inspector server";
  nlohmann::json res;
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    // The log's size before this attempt, so that a failure message left by an earlier one is not
    // taken for a new one.
    const std::uintmax_t from = std::filesystem::exists(log_file_, ec) ? std::filesystem::file_size(log_file_, ec) : 0;
    // Children already running belong to other sessions; only those that appear after this point
    // are killed.
    const std::set<int> before = children_of(pid_);
    bool ended = false;
    // Curl asks this repeatedly during the transfer. Once the message is seen, ended stays true,
    // so the killing is done once and the code below can tell this failure from others.
    const std::function<bool()> give_up = [&] {
      if (!ended && tail_from(log_file_, from).find(kNoInspector) != std::string::npos) {
        for (const int child : children_of(pid_))
          if (!before.contains(child)) ::kill(child, SIGKILL);
        ended = true;
      }
      return ended;
    };
    try {
      res = request("POST", "/session", &body, give_up, paced(kSessionLimit));
      if (!ended) break;
    } catch (const std::exception&) {
      // Only a start ended by give_up is tried again; any other failure, or the third one, goes to
      // the caller.
      if (!ended || attempt == 3) throw;
    }
    if (attempt == 3) throw std::runtime_error("no session: the program could not listen on its inspector port three times");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto& v = res.value("value", nlohmann::json::object());
  if (!v.contains("sessionId")) throw std::runtime_error("no session: " + pjson::value_to_text(res));
  return v["sessionId"].get<std::string>();
}

void WebDriver::delete_session(const std::string& session) { request("DELETE", "/session/" + session, nullptr); }

void WebDriver::set_script_limit(const std::string& session, std::chrono::milliseconds limit) {
  const nlohmann::json body = {{"script", limit.count()}};
  const auto res = request("POST", "/session/" + session + "/timeouts", &body);
  if (res.value("value", nlohmann::json()).is_object() && res["value"].contains("error"))
    throw std::runtime_error("timeouts: " + pjson::value_to_text(res));
  // Stored only after the driver has accepted the new limit, so the two stay in step.
  script_limit_ = limit;
}

void WebDriver::navigate(const std::string& session, const std::string& url) {
  const nlohmann::json body = {{"url", url}};
  const auto res = request("POST", "/session/" + session + "/url", &body);
  if (res.value("value", nlohmann::json()).is_object() && res["value"].contains("error"))
    throw std::runtime_error("navigate: " + pjson::value_to_text(res));
}

nlohmann::json WebDriver::execute(const std::string& session, const std::string& script, const nlohmann::json& args,
                                  std::chrono::milliseconds limit) {
  const nlohmann::json body = {{"script", script}, {"args", args}};
  const auto res = request("POST", "/session/" + session + "/execute/sync", &body, {}, limit);
  // The script's result and the driver's error share the "value" field, so an object with the key
  // "error" counts as a failure even when the script returned it.
  if (res.value("value", nlohmann::json()).is_object() && res["value"].contains("error"))
    throw std::runtime_error("execute: " + pjson::value_to_text(res));
  return res.value("value", nlohmann::json());
}

nlohmann::json WebDriver::execute_async(const std::string& session, const std::string& script, const nlohmann::json& args) {
  const nlohmann::json body = {{"script", script}, {"args", args}};
  // The driver ends a script that has not called back within the session's script limit, and
  // answers so; the call's own limit leaves room for that answer.
  const auto res = request("POST", "/session/" + session + "/execute/async", &body, {}, script_limit_ + paced(kCallLimit));
  const nlohmann::json value = res.value("value", nlohmann::json());
  if (value.is_object() && value.value("error", "") == "script timeout")
    throw CallCut("POST /session/" + session + "/execute/async: the script did not call back within " + limit_text(script_limit_));
  if (value.is_object() && value.contains("error")) throw std::runtime_error("execute_async: " + pjson::value_to_text(res));
  return value;
}

void WebDriver::screenshot(const std::string& session, const std::filesystem::path& file, std::chrono::milliseconds limit) {
  const auto res = request("GET", "/session/" + session + "/screenshot", nullptr, {}, limit);
  // An answer without image text, such as a driver error, writes no file and raises nothing; a
  // failed transfer still throws from request.
  if (!res.value("value", nlohmann::json()).is_string()) return;
  std::ofstream(file, std::ios::binary) << base64_decode(res["value"].get<std::string>());
}

}  // namespace gui
