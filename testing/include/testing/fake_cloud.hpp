#pragma once
// A loopback fake of the Pelmora cloud service for tests of the cloud client and its calls.
//
// Every request is written to a journal (method, path, query, headers, body, the parts of a
// multipart form in the order sent), the bearer token is checked against the tokens the test
// registered, and faults can be switched on per path: a status with an error code, a delay past
// the client's time-out, a connection closed before the answer, an oversized body, an answer lost
// after the change was made, a failed status after the change, or a hold that stops the request
// before or after its change until the test lets it go. Routes of later areas are added with
// `route()` at any time, also while the server runs.
//
// `RawCapture` is a bare TCP listener that keeps the bytes of each request head, for tests that
// check the order of headers on the wire (cpp-httplib sorts them).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/loopback_server.hpp"

namespace testing_support {

// One part of a multipart/form-data body.
struct CloudPart {
  std::string name;
  std::string filename;
  std::string content_type;  // empty when the part has none
  std::string content;
};

struct CloudRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in name order
  std::string body;                                          // empty for a multipart form
  std::vector<CloudPart> parts;                              // a multipart form's parts, in the order sent

  // The first header of that name (any case), or nothing.
  std::optional<std::string> header(const std::string& name) const;
};

// A gate that holds requests until the test releases it. A held request waits before its route
// runs (nothing changed yet) or after it (the change made, the answer not yet sent). `release`
// lets it go on; `drop` ends it without an answer (a request held before its change then changes
// nothing). The fake lets every held request go when it stops.
class HoldGate {
 public:
  // Waits until a request reaches the gate; false when none did within `timeout`.
  bool wait_held(std::chrono::milliseconds timeout);
  void release();
  void drop();
  // Waits until the answer of a request released after its change has been written out in full.
  bool wait_sent(std::chrono::milliseconds timeout);

 private:
  friend class FakeCloud;
  enum class Verdict { Wait, Release, Drop };
  Verdict hold();  // called by the held request: blocks until released or dropped
  void mark_sent();
  std::mutex mutex_;
  std::condition_variable cv_;
  int held_ = 0;
  bool sent_ = false;
  Verdict verdict_ = Verdict::Wait;
};

struct CloudFault {
  enum class Kind {
    Status,       // answer `status` with {"code": code} (or `body` when given) and do nothing else
    Delay,        // wait `delay` before running the route normally
    Close,        // close the connection without a complete answer; the route does not run
    Oversized,    // answer `big_status` (200 unless set) with `size` bytes of body
    LostAnswer,   // run the route (the change is made), then close without a complete answer
    StatusAfter,  // run the route (the change is made), then answer `status` as Status does
    Hold,         // stop at `gate`, before the route runs or (`after_change`) after it
  };
  Kind kind = Kind::Status;
  int status = 500;
  std::optional<std::string> code;
  std::optional<std::string> body;
  std::chrono::milliseconds delay{0};
  std::size_t size = 0;
  bool announce_length = true;  // Oversized: Content-Length given (else chunked)
  bool compressible = false;    // Oversized: a JSON body that cpp-httplib compresses on request
  int big_status = 200;         // Oversized: the answer's status
  std::shared_ptr<HoldGate> gate;  // Hold
  bool after_change = false;       // Hold
};

class FakeCloud {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch&)>;
  // A handler that also gets the parts of a multipart form, in the order sent.
  using FormHandler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch&,
                                         const std::vector<CloudPart>&)>;

  FakeCloud();  // listening on 127.0.0.1 at once
  // The same over https with the given certificate and key (see test_tls.hpp).
  FakeCloud(const std::string& cert_file, const std::string& key_file);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::string origin() const { return server_.origin(); }
  int port() const { return server_.port(); }

  // The service goes away: nothing listens on its port, so connections are refused, until
  // `come_back` listens there again with every route, token and fault as they were.
  void go_away();
  // False when the port was taken meanwhile.
  bool come_back();

  // A bearer token the service accepts, and the user it belongs to.
  void add_token(const std::string& token, const std::string& user_id);
  void remove_token(const std::string& token);
  // Replaces the answer of GET "/api/session" for valid tokens (status and raw body).
  void set_session_answer(int status, std::string body);

  // Adds a route for `method` whose path matches `pattern` (a whole-path regular expression).
  // Later routes win over earlier ones with the same pattern. Routes need a valid bearer token
  // unless `open` is true.
  void route(const std::string& method, const std::string& pattern, Handler handler, bool open = false);
  void form_route(const std::string& method, const std::string& pattern, FormHandler handler, bool open = false);
  // A canned answer: `status` with the JSON text `json` for every request that the route matches.
  void answer(const std::string& method, const std::string& pattern, int status, std::string json);

  // A fault for requests whose path equals `path` ("" for every path), used `times` times (0: always).
  void add_fault(const std::string& path, CloudFault fault, int times = 0);
  void clear_faults();

  // Journal at most this many bytes of each request's body (all unless set).
  void set_journal_body_cap(std::size_t bytes);
  std::vector<CloudRequest> journal() const;
  std::size_t journal_size() const;
  void clear_journal();

  // Answers `status` with the JSON body {"code": code}.
  static void problem(httplib::Response& res, int status, const std::string& code);

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    FormHandler handler;
    bool open;
  };
  struct FaultEntry {
    std::string path;
    CloudFault fault;
    int left;  // 0: always
  };
  void install();
  void dispatch(const httplib::Request& req, httplib::Response& res, const std::vector<CloudPart>& parts);
  std::optional<CloudFault> take_fault(const std::string& path);
  bool wait_or_stop(std::chrono::milliseconds delay);
  static void report_when_sent(httplib::Response& res, const std::shared_ptr<HoldGate>& gate);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;  // token -> user id
  std::optional<std::pair<int, std::string>> session_answer_;
  std::vector<Route> routes_;
  std::vector<FaultEntry> faults_;
  std::vector<std::shared_ptr<HoldGate>> gates_;  // every gate ever added, let go when the fake stops
  std::vector<CloudRequest> journal_;
  std::size_t journal_body_cap_ = static_cast<std::size_t>(-1);
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

class RawCapture {
 public:
  // Answers every request with `answer` (a whole HTTP/1.1 answer, head and body).
  explicit RawCapture(std::string answer);
  ~RawCapture();
  RawCapture(const RawCapture&) = delete;
  RawCapture& operator=(const RawCapture&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The head (request line and header lines, without the final empty line) of each request so far.
  std::vector<std::string> heads() const;
  // The body of each request so far (as much as its Content-Length announced).
  std::vector<std::string> bodies() const;

 private:
  void serve();
  int listen_fd_ = -1;
  int port_ = 0;
  std::string answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

}  // namespace testing_support
