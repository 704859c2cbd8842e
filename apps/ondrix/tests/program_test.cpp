// ondrix run as an MCP client starts it: a child on pipes, one table of input lines and the
// replies (or the end) they give; start-up failures; a closed output; what it links.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstring>
#include <fstream>

#include "fixture.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

namespace ondrix::test {
namespace {

const fs::path kOndrix = testing_support::tree_path(PELMORA_ONDRIX);

std::vector<std::string> bare_env(std::vector<std::string> vars = {}) {
  vars.push_back("PATH=/usr/bin:/bin");
  // No keyring in the tests: a session bus that is not there.
  vars.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
  return vars;
}

const std::string kPing1 = R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n";

std::string ping(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"; }

TEST(OndrixProgram, LinesOnPipes) {
  testing_support::TempDir dir;
  testing_support::make_ondrix_fixture(dir / "ws");
  const std::string big_pad(32u << 20, 'a');
  struct Case {
    const char* what;
    std::string input;
    std::string out;
    int code = 0;
  };
  const std::vector<Case> cases = {
      {"nothing", "", ""},
      {"blank, tabs, a no-break space, CR alone", " \n\t\t\n\u00a0\u3000\n\r\n\n", ""},
      {"CRLF", ping("1") + "\r\n", kPing1},
      {"no final line feed", ping("1"), kPing1},
      {"two in order", ping("1") + "\n" + ping("\"b\"") + "\n",
       kPing1 + R"({"id":"b","jsonrpc":"2.0","result":{}})" "\n"},
      {"keys sorted, no white space", R"(  {"method" : "ping" , "id" : [ 2 , 1 ] }  )" "\n",
       R"({"id":[2,1],"jsonrpc":"2.0","result":{}})" "\n"},
      {"a bare word", "hello\n", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})" "\n"},
      {"200 brackets", std::string(200, '[') + std::string(200, ']') + "\n",
       R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})" "\n"},
      {"an id, no method", R"({"id":3})" "\n",
       R"({"error":{"code":-32600,"message":"invalid request"},"id":3,"jsonrpc":"2.0"})" "\n"},
      {"method 5", R"({"method":5})" "\n",
       R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})" "\n"},
      {"an array", "[1,2]\n", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})" "\n"},
      {"ids", ping("7") + "\n" + ping("\"x\"") + "\n" + ping("null") + "\n" + ping("1.5") + "\n" +
                  ping("18446744073709551616") + "\n",
       R"({"id":7,"jsonrpc":"2.0","result":{}})" "\n" R"({"id":"x","jsonrpc":"2.0","result":{}})" "\n"
       R"({"id":null,"jsonrpc":"2.0","result":{}})" "\n" R"({"id":1.5,"jsonrpc":"2.0","result":{}})" "\n"
       R"({"id":1.8446744073709552e+19,"jsonrpc":"2.0","result":{}})" "\n"},
      {"notifications and a call without id",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
       R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"template_list"}})" "\n" + ping("1") + "\n",
       kPing1},
      {"method case", R"({"id":1,"method":"PING"})" "\n",
       R"({"error":{"code":-32601,"message":"method not found"},"id":1,"jsonrpc":"2.0"})" "\n"},
      {"params an array", R"({"id":1,"method":"prompts/get","params":["make_campaign"]})" "\n",
       R"({"error":{"code":-32602,"message":"unknown prompt"},"id":1,"jsonrpc":"2.0"})" "\n"},
      {"versions",
       R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n"
       R"({"id":2,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})" "\n",
       ""},  // checked below
      {"invalid UTF-8 ends the loop", ping("1") + "\n" + "{\"id\":\"\xff\"}\n" + ping("2") + "\n", kPing1, 1},
      {"a broken sequence in a blank line", ping("1") + "\n" + " \xe2\x80\n", kPing1, 1},
      {"a 32 MiB line, then another",
       R"({"id":1,"method":"ping","params":{"pad":")" + big_pad + "\"}}\n" + ping("2") + "\n",
       kPing1 + R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = testing_support::run_program(kOndrix, {"ondrix", "--workspace", (dir / "ws").string()}, bare_env(),
                                                dir.path(), c.input);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "");
    if (std::string(c.what) == "versions") {
      std::vector<json> replies;
      std::size_t start = 0;
      for (std::size_t at = r.out.find('\n'); at != std::string::npos; at = r.out.find('\n', start)) {
        replies.push_back(json::parse(r.out.substr(start, at - start)));
        start = at + 1;
      }
      ASSERT_EQ(replies.size(), 2u);
      EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2024-11-05");
      EXPECT_EQ(replies[1]["result"]["protocolVersion"], "2025-06-18");
      continue;
    }
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(OndrixProgram, StartFailuresEndWithOneAndALine) {
  testing_support::TempDir dir;
  const fs::path newer = dir / "newer";
  fs::create_directories(newer);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((newer / "studio.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1000", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  fs::create_directories(dir / "file-parent");
  // Without an absolute XDG_DATA_HOME or HOME there is no default folder; the text names both.
  const std::string no_folder =
      "ondrix: no workspace folder: neither XDG_DATA_HOME nor HOME names an absolute folder (give one with --workspace)\n";
  { std::ofstream(dir / "file-parent" / "plain") << "x"; }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
    int code;
    std::vector<fs::path> made;
  };
  const std::vector<Case> cases = {
      {"no data folder", {}, bare_env(), no_folder, 1, {}},
      {"--workspace without its value", {"--workspace"}, bare_env(), no_folder, 1, {}},
      {"a newer workspace", {"--workspace", newer.string()}, bare_env(),
       "ondrix: workspace could not be opened (workspace.newer_schema)\n", 1, {}},
      {"a folder under a file", {"--workspace", (dir / "file-parent" / "plain" / "ws").string()}, bare_env(),
       "ondrix: workspace could not be opened (workspace.io)\n", 1, {}},
      {"the data folder, never the studio's variable", {},
       bare_env({"XDG_DATA_HOME=" + (dir / "xdg").string(), "PELMORA_STUDIO_WORKSPACE=" + (dir / "env").string()}), "",
       0, {dir / "xdg" / "PelmoraStudio"}},
      {"the home folder", {}, bare_env({"HOME=" + (dir / "home").string()}), "", 0,
       {dir / "home" / ".local" / "share" / "PelmoraStudio"}},
      {"a relative --workspace, from where it runs", {"--workspace", "rel/ws"}, bare_env(), "", 0,
       {dir / "rel" / "ws"}},
      {"the last --workspace; --workspace= is ignored", {"--workspace", (dir / "a").string(), "--workspace=x", "--workspace", (dir / "b").string()},
       bare_env(), "", 0, {dir / "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {"ondrix"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testing_support::run_program(kOndrix, argv, c.env, dir.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    for (const fs::path& p : c.made) EXPECT_TRUE(fs::exists(p / "studio.db")) << p;
  }
  EXPECT_FALSE(fs::exists(dir / "env"));
  EXPECT_FALSE(fs::exists(dir / "a" / "studio.db"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(OndrixProgram, AClosedOutputEndsWithOne) {
  testing_support::TempDir dir;
  testing_support::make_ondrix_fixture(dir / "ws");
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string ws = (dir / "ws").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    char* const argv[] = {const_cast<char*>("ondrix"), const_cast<char*>("--workspace"), const_cast<char*>(ws.c_str()),
                          nullptr};
    char* const envp[] = {const_cast<char*>("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"), nullptr};
    ::execve(kOndrix.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(out[0]);  // nobody reads the replies
  const std::string line = ping("1") + "\n";
  signal(SIGPIPE, SIG_IGN);
  (void)!::write(in[1], line.data(), line.size());
  ::close(in[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace ondrix::test

namespace ondrix::test {
namespace {

TEST(OndrixSessionBus, TheUsersOwnSocketWhenNoneIsNamed) {
  testing_support::TempDir dir;
  const fs::path socket = dir / "bus";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  { std::ofstream(dir / "plain") << "x"; }
  const unsigned me = ::getuid();
  const std::string address = "unix:path=" + socket.string();
  EXPECT_EQ(own_session_bus(nullptr, socket, me), address);
  EXPECT_EQ(own_session_bus("", socket, me), address);
  EXPECT_EQ(own_session_bus("unix:path=/elsewhere", socket, me), std::nullopt);
  EXPECT_EQ(own_session_bus(nullptr, socket, me + 1), std::nullopt) << "another user's socket";
  EXPECT_EQ(own_session_bus(nullptr, dir / "plain", me), std::nullopt) << "not a socket";
  EXPECT_EQ(own_session_bus(nullptr, dir / "missing", me), std::nullopt);
  ::close(fd);
}

}  // namespace
}  // namespace ondrix::test
