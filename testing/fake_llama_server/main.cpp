// The fake llama.cpp server, started the way the studio starts the real one:
//   fake_llama_server -m <model> --mmproj <projector> --host 127.0.0.1 --port <n> -c 8192 -np 1
//                     -t <threads> --api-key-file <file>
// It reads its script from the model file (JSON; a file that is not JSON gives the defaults):
//   "health":   "ok" (default), "never" (always 503) or "http10" (a 200 with an HTTP/1.0 status line)
//   "ready_after_ms": /health answers 503 until this long after the start (default 0)
//   "ready_when": /health answers 503 until this file exists
//   "short_first": the first /health answer is cut after 8 bytes
//   "exit":     ends with this code once the journal is written, before listening
//   "journal":  a file that gets {"argv", "cwd", "key", "key_file_mode", "ld_library_path"} once the
//               key is read
//   "slots":    the answer to /slots (default: one idle slot)
//   "chat_status": the status every chat request with the right key gets (default: 200 and a reply)
//   "chat_log": a file that gets each chat request's body as one line
// and serves /health, /slots and POST /v1/chat/completions (the key as a bearer token) on
// 127.0.0.1 until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void send_all(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string answer(int status, const std::string& body, const char* version = "HTTP/1.1") {
  const char* reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : status == 404 ? "Not Found"
                                                                                  : "Service Unavailable";
  return std::string(version) + " " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// One request: its head and as much body as Content-Length announces.
bool read_request(int fd, std::string& head, std::string& body) {
  std::string data;
  char buf[4096];
  std::size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  head = data.substr(0, end);
  body = data.substr(end + 4);
  std::size_t length = 0;
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::stoul(lower.substr(at + 17));
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string model, key_file;
  int port = 0;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "-m") model = args[i + 1];
    if (args[i] == "--port") port = std::stoi(args[i + 1]);
    if (args[i] == "--api-key-file") key_file = args[i + 1];
  }
  auto script = nlohmann::json::parse(read_file(model), nullptr, false);
  if (!script.is_object()) script = nlohmann::json::object();

  std::string key;
  if (!key_file.empty()) {
    key = read_file(key_file);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  }
  if (script.contains("journal")) {
    struct stat st {};
    const bool have_file = !key_file.empty() && ::stat(key_file.c_str(), &st) == 0;
    const nlohmann::json journal = {{"argv", args},
                                    {"cwd", std::filesystem::current_path().string()},
                                    {"key", key},
                                    {"key_file_mode", have_file ? static_cast<int>(st.st_mode & 0777) : -1},
                                    {"ld_library_path", std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : ""}};
    std::ofstream(script["journal"].get<std::string>()) << journal.dump();
  }
  if (script.contains("exit")) return script["exit"].get<int>();

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 16) != 0) {
    std::perror("fake_llama_server: listen");
    return 4;
  }

  const std::string health = script.value("health", std::string("ok"));
  const auto ready_at = Clock::now() + std::chrono::milliseconds(script.value("ready_after_ms", 0));
  const std::string ready_when = script.value("ready_when", std::string());
  bool cut_next_health = script.value("short_first", false);
  while (true) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string head, body;
    if (read_request(fd, head, body)) {
      const std::string line = head.substr(0, head.find("\r\n"));
      if (line.starts_with("GET /health ")) {
        const bool ready = health != "never" && Clock::now() >= ready_at &&
                           (ready_when.empty() || std::filesystem::exists(ready_when));
        const std::string text = answer(ready ? 200 : 503, ready ? R"({"status":"ok"})" : R"({"status":"loading"})",
                                        health == "http10" ? "HTTP/1.0" : "HTTP/1.1");
        send_all(fd, cut_next_health ? text.substr(0, 8) : text);
        cut_next_health = false;
      } else if (line.starts_with("GET /slots ")) {
        send_all(fd, answer(200, script.contains("slots") ? script["slots"].dump() : R"([{"id":0,"is_processing":false}])"));
      } else if (line.starts_with("POST /v1/chat/completions ")) {
        if (script.contains("chat_log")) std::ofstream(script["chat_log"].get<std::string>(), std::ios::app) << body << "\n";
        if (key.empty() || head.find("\r\nAuthorization: Bearer " + key + "\r\n") == std::string::npos) {
          send_all(fd, answer(401, R"({"error":{"message":"Invalid API Key"}})"));
        } else if (script.contains("chat_status")) {
          send_all(fd, answer(script["chat_status"].get<int>(), R"({"error":{"message":"scripted"}})"));
        } else {
          const nlohmann::json reply = {
              {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "a photo"}}}}}}};
          send_all(fd, answer(200, reply.dump()));
        }
      } else {
        send_all(fd, answer(404, "{}"));
      }
    }
    ::close(fd);
  }
}
