/*
 * Tests how a local server program is started, probed and stopped, with real processes and sockets
 * on the loopback address. Most starts use a fake server that takes its script from the model file
 * and writes what it saw to a journal, which the tests read back. OneAnswer stands in where a
 * fixed reply, or a foreign program on the port, is needed. Waits are checked mainly by their
 * outcome and a least duration, so a slow machine does not fail them.
 */
#include "localai/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "testing/process_gone.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"
#include "testing/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using localai::SpawnError;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

const fs::path kFake = testing_support::tree_path(PELMORA_FAKE_LLAMA);

bool gone(pid_t pid) { return testing_support::process_gone(pid); }

// A listener on 127.0.0.1 that answers every connection with one fixed text and closes it; it
// keeps what it was sent.
class OneAnswer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. The
  // thread starts last, when the socket is listening and the port is known.
  explicit OneAnswer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listener";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneAnswer() {
    // The order matters: the flag is set first, then the shutdown wakes the blocked accept, and
    // the loop sees the flag and ends. The descriptor is closed after the join, so the thread
    // never uses a number that was given to something else.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      // A failed accept goes back to the loop condition, which is how the shutdown in the
      // destructor ends the thread.
      if (c < 0) continue;
      std::string got;
      char buf[1024];
      // A request may arrive in several pieces, so reading goes on to the blank line that ends the
      // headers, or until the peer closes.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      {
        // Stored before the reply is sent, so a client that has its answer will find its request
        // in requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(got);
      }
      ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  std::string reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A model file holding the fake server's script, with its journal beside it.
struct Script {
  TempDir dir;
  fs::path model, journal;
  explicit Script(nlohmann::json script) {
    journal = dir / "journal.json";
    // The journal's path is added to the script before it is written out, since the model file is
    // how the fake server learns where to report.
    script["journal"] = journal.string();
    model = dir.write("vision.gguf", script.dump());
  }
  nlohmann::json read_journal() const {
    std::ifstream in(journal);
    // With exceptions off, a missing or broken journal gives a discarded value, and the is_object
    // checks turn that into a test failure instead of a throw.
    return nlohmann::json::parse(in, nullptr, false);
  }
};

TEST(ProbeHealth, StatusLines) {
  const struct {
    const char* reply;
    bool healthy;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200", true},  // twelve bytes are enough
      {"HTTP/1.1 20", false},  // fewer are not
      {"HTTP/1.0 200 OK\r\n\r\n", false},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", false},
      {"HTTP/1.1 2000\r\n\r\n", true},  // only the first twelve bytes are read
      {"", false},
  };
  for (const auto& c : cases) {
    OneAnswer server(c.reply);
    EXPECT_EQ(localai::probe_health(server.port(), "/health"), c.healthy) << c.reply;
    // One probe makes exactly one connection; it does not retry by itself.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                        "\r\nConnection: close\r\n\r\n");
  }
  // Nothing listening.
  const auto port = localai::free_local_port();
  ASSERT_TRUE(port);
  EXPECT_FALSE(localai::probe_health(*port, "/health"));
}

TEST(ProbeHealth, AStuckServerCostsAtMostTheReadTimeOut) {
  // A listener that never accepts: the connection completes in the backlog, the read times out.
  OneAnswer server("HTTP/1.1 200 OK\r\n\r\n");
  const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(stuck, 8), 0);
  ASSERT_EQ(::getsockname(stuck, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const auto start = Clock::now();
  EXPECT_FALSE(localai::probe_health(ntohs(a.sin_port), "/health"));
  const auto took = Clock::now() - start;
  // The lower bound shows that the probe connected and waited for an answer instead of failing at
  // once; the upper one that it gives up after about two seconds.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3s);
  ::close(stuck);
}

TEST(LlamaServer, StartsWithTheArgumentLineAndTheKeyInAPrivateFile) {
  // Zero threads is passed on as 1, and any other count as it is; both go through the full start.
  for (const unsigned threads : {0u, 7u}) {
    Script script(nlohmann::json::object());
    auto server = localai::start_llama_server(kFake, script.model, script.dir / "mmproj.gguf", threads, 10s);
    ASSERT_TRUE(server) << localai::spawn_error_name(server.error());
    const auto port = std::to_string(server->child.port);
    const auto journal = script.read_journal();
    ASSERT_TRUE(journal.is_object());
    const auto argv = journal["argv"].get<std::vector<std::string>>();
    ASSERT_EQ(argv.size(), 17u);  // the program and sixteen arguments
    // The key file's path differs from start to start, so it is taken from the journal itself; the
    // other arguments are compared with fixed values or values the test knows.
    const std::vector<std::string> expected = {
        "-m", script.model.string(), "--mmproj", (script.dir / "mmproj.gguf").string(), "--host", "127.0.0.1",
        "--port", port, "-c", "8192", "-np", "1", "-t", threads == 0 ? "1" : "7", "--api-key-file", argv[16]};
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), expected);
    // The key reached the server only through a file of this user's, gone once it was healthy.
    EXPECT_EQ(journal["key"], server->api_key);
    EXPECT_EQ(journal["key_file_mode"], 0600);
    EXPECT_FALSE(fs::exists(argv[16]));
    // Command lines can be read by other users of the machine, so the key must not be part of any
    // argument.
    for (const auto& a : argv) EXPECT_EQ(a.find(server->api_key), std::string::npos);
    // It works in the server program's folder.
    EXPECT_EQ(fs::path(journal["cwd"].get<std::string>()), fs::canonical(kFake.parent_path()));
    // Its libraries are looked up in its folder first.
    const std::string libraries = journal["ld_library_path"].get<std::string>();
    // The text before the first colon is the first folder searched; without a colon the whole
    // value is taken.
    EXPECT_EQ(libraries.substr(0, libraries.find(':')), kFake.parent_path().string());
    EXPECT_EQ(localai::local_endpoint(*server), "http://127.0.0.1:" + port);

    // The caller's requests carry the key; others are refused.
    httplib::Client client(localai::local_endpoint(*server));
    const std::string body = R"({"messages":[{"role":"user","content":"hi"}]})";
    auto good = client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + server->api_key}}, body,
                            "application/json");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    auto bad = client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + std::string(64, '0')}}, body,
                           "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);

    // Read before the server is moved into the stop call, because the moved-from object can no
    // longer be asked.
    const pid_t pid = server->child.process.pid();
    EXPECT_TRUE(localai::child_running(server->child));
    localai::stop_local_server(std::move(*server));
    EXPECT_TRUE(gone(pid));
  }
}

TEST(LlamaServer, EveryStartHasItsOwnKey) {
  Script script(nlohmann::json::object());
  // Both servers run at the same time, so the ports have to differ as well as the keys. The model
  // file also serves as the second file, whose content does not matter here.
  auto first = localai::start_llama_server(kFake, script.model, script.model, 1, 10s);
  auto second = localai::start_llama_server(kFake, script.model, script.model, 1, 10s);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->api_key, second->api_key);
  EXPECT_NE(first->child.port, second->child.port);
  const auto key = localai::make_api_key();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Which way the wait ended shows in its outcome (a server, the time-out or the end of the program)
// and in the least time it took; a loaded machine only makes it longer.
TEST(LlamaServer, HowTheWaitEnds) {
  const struct {
    const char* name;
    nlohmann::json script;
    std::optional<SpawnError> error;
    // Set a little below the expected time: 1000 for a server ready after 1200, and 450 for a
    // second probe after half a second.
    std::chrono::milliseconds at_least;
  } cases[] = {
      // Loading for a while, then healthy.
      {"slow", {{"ready_after_ms", 1200}}, std::nullopt, 1000ms},
      // The first answer is cut short; the next probe, half a second later, succeeds.
      {"short", {{"short_first", true}}, std::nullopt, 450ms},
      {"never", {{"health", "never"}}, SpawnError::Timeout, 1500ms},
      {"http10", {{"health", "http10"}}, SpawnError::Timeout, 1500ms},
      // An end at once is seen as the program's end, not as the time-out.
      {"exits", {{"exit", 3}}, SpawnError::Exited, 0ms},
  };
  for (const auto& c : cases) {
    Script script(c.script);
    const auto start = Clock::now();
    // Cases that should fail get a short limit to keep the test quick. Cases that should succeed
    // get a minute, so that a loaded machine cannot turn them into a time-out.
    auto server = localai::start_llama_server(kFake, script.model, script.model, 1, c.error ? 1500ms : 60s);
    EXPECT_GE(Clock::now() - start, c.at_least) << c.name;
    if (!c.error) {
      EXPECT_TRUE(server) << c.name;
      continue;
    }
    ASSERT_FALSE(server) << c.name;
    EXPECT_EQ(server.error(), *c.error) << c.name;
    const auto journal = script.read_journal();
    ASSERT_TRUE(journal.is_object()) << c.name;
    // The key file is the last argument, and it has to be removed after a failed start too.
    const auto argv = journal["argv"].get<std::vector<std::string>>();
    EXPECT_FALSE(fs::exists(argv.back())) << c.name << ": the key file is left";
  }
}

TEST(LlamaServer, TimedOutServerIsKilled) {
  Script script(nlohmann::json{{"health", "never"}});
  ASSERT_EQ(localai::start_llama_server(kFake, script.model, script.model, 1, 600ms).error(), SpawnError::Timeout);
  // Its port is free again: nothing of it runs on.
  const auto argv = script.read_journal()["argv"].get<std::vector<std::string>>();
  // A failed start returns no server to ask for its port, so it is read from the journal, where
  // index 7 is --port and index 8 its value.
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[8]));
  EXPECT_FALSE(localai::probe_health(port, "/health"));
  // A live server with this script would fail the health probe too, so a second request to another
  // path expects no answer at all.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1s);
  EXPECT_FALSE(client.Get("/slots"));
}

TEST(LlamaServer, BareProgramNameStartsInTheCurrentFolder) {
  Script script(nlohmann::json::object());
  // The folder change holds for the whole test process, not just for this test.
  ASSERT_EQ(::chdir(kFake.parent_path().c_str()), 0);
  // A bare file name has no parent folder, so the program has to be found in, and run from, the
  // current one.
  auto server = localai::start_llama_server(kFake.filename(), script.model, script.model, 1, 10s);
  ASSERT_TRUE(server);
  EXPECT_EQ(fs::path(script.read_journal()["cwd"].get<std::string>()), fs::canonical(kFake.parent_path()));
}

TEST(LlamaServer, MissingProgram) {
  TempDir dir;
  EXPECT_EQ(localai::start_llama_server(dir / "llama-server", dir / "m.gguf", dir / "p.gguf", 1, 10s).error(),
            SpawnError::SpawnFailed);
}

TEST(SpawnUntilHealthy, ASquatterOnThePortIsNotTheServer) {
  // Another program took the port and answers every probe with 200; the child never listens.
  OneAnswer squatter("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(localai::probe_health(squatter.port(), "/health"));
  // The listener belongs to this test process, which confirms that the ownership check can say yes
  // before the case below relies on it saying no.
  EXPECT_TRUE(localai::port_listener_is(::getpid(), squatter.port()));
  // The child stays alive but does not own the port, so the good answers there must not count, and
  // the wait can end only by its time limit.
  auto child = localai::spawn_until_healthy("/bin/sleep", {"30"}, {}, squatter.port(), "/health", 1200ms, std::nullopt);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), SpawnError::Timeout);
  // The direct probe above made one request, so a second one proves that the start also got an
  // answer from the foreign listener and still did not accept it.
  EXPECT_GE(squatter.requests().size(), 2u);
}

TEST(SpawnUntilHealthy, LogFileTakesBothStreamsAndIsEmptiedAtEachStart) {
  TempDir dir;
  // The old content is longer than the 8 bytes written later, so a log that was overwritten
  // without being emptied would show leftover letters.
  const auto log = dir.write("logs/comfyui.log", std::string(200, 'x'));
  // Nobody listens on this port, so the end of the child is what finishes the wait, well before
  // the 5 seconds.
  const auto port = localai::free_local_port();
  ASSERT_TRUE(port);
  auto ended = localai::spawn_until_healthy("/bin/sh", {"-c", "echo out; echo err >&2"}, dir.path(), *port,
                                            "/system_stats", 5s, log);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), SpawnError::Exited);
  EXPECT_EQ(dir.read("logs/comfyui.log"), "out\nerr\n");
  // A log that cannot be created: the start goes on with the output discarded.
  ended = localai::spawn_until_healthy("/bin/sh", {"-c", "exit 0"}, dir.path(), *port, "/system_stats", 5s,
                                       dir / "missing/folder/comfyui.log");
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), SpawnError::Exited);
}

TEST(SpawnUntilHealthy, StoppingAnEndedChildStillClosesIt) {
  Script script(nlohmann::json::object());
  auto server = localai::start_llama_server(kFake, script.model, script.model, 1, 10s);
  ASSERT_TRUE(server);
  const pid_t pid = server->child.process.pid();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The signal takes effect some time later, so the test waits until the child is seen as ended
  // before it calls stop.
  testing_support::wait_until([&] { return !localai::child_running(server->child); });
  EXPECT_FALSE(localai::child_running(server->child));
  // Stopping must still clean up after a child that ended by itself; otherwise its process entry
  // would remain and gone would not hold.
  localai::stop_child_process(std::move(server->child));
  EXPECT_TRUE(gone(pid));
}

}  // namespace
