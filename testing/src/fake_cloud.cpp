/*
 * Plays the cloud to a client on an in-process HTTP or HTTPS server and notes what the client
 * sent. FakeCloud::dispatch() takes a request through a fixed order: journal, fault, route search
 * with token check, handler, and for some faults a last change to the finished answer. One mutex
 * guards journal, tokens, routes and faults; it is let go before a handler runs or a gate blocks.
 * HoldGate parks a server thread in hold() until the test calls release() or drop(). RawCapture
 * stands apart: a bare socket listener that keeps the request text unparsed and sends one fixed
 * answer.
 */
#include "testing/fake_cloud.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testing_support {
namespace {

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for a negative value, which a plain char above 127
  // can be.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Headers go out, then the connection closes before the body they announce.
void break_answer(httplib::Response& res) {
  res.status = 200;
  res.body.clear();
  res.set_content_provider(
      64, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

}  // namespace

// hold() only ever raises held_, so a call made after the request has already been parked returns
// true at once. False means that no request reached the gate in time.
bool HoldGate::wait_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return held_ > 0; });
}

// The first verdict wins and stays: a drop() after release() changes nothing, and a hold() that
// comes after the verdict passes straight through.
void HoldGate::release() {
  std::lock_guard lock(mutex_);
  if (verdict_ == Verdict::Wait) verdict_ = Verdict::Release;
  cv_.notify_all();
}

void HoldGate::drop() {
  std::lock_guard lock(mutex_);
  if (verdict_ == Verdict::Wait) verdict_ = Verdict::Drop;
  cv_.notify_all();
}

// Turns true only through mark_sent(), which runs for a released Hold fault with `after_change`
// once the whole answer is written. In other cases it waits out the timeout and gives false.
bool HoldGate::wait_sent(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return sent_; });
}

HoldGate::Verdict HoldGate::hold() {
  std::unique_lock lock(mutex_);
  // Counted and announced before the wait, or wait_held() would not learn that a request is
  // parked. The wait has no time limit, so somebody must call release() or drop().
  ++held_;
  cv_.notify_all();
  cv_.wait(lock, [this] { return verdict_ != Verdict::Wait; });
  return verdict_;
}

void HoldGate::mark_sent() {
  std::lock_guard lock(mutex_);
  sent_ = true;
  cv_.notify_all();
}

// The answer already in `res` goes out through a provider that reports when it has all been written.
void FakeCloud::report_when_sent(httplib::Response& res, const std::shared_ptr<HoldGate>& gate) {
  // The provider runs after the handler has returned, so the bytes move into shared storage that
  // the lambda keeps alive.
  auto body = std::make_shared<std::string>(std::move(res.body));
  const std::string type = res.get_header_value("Content-Type");
  // Read above, then erased, because set_content_provider() adds a Content-Type of its own and the
  // header would go out twice.
  res.headers.erase("Content-Type");
  res.body.clear();
  res.set_content_provider(
      body->size(), type,
      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
      },
      [gate](bool success) {
        if (success) gate->mark_sent();
      });
}

// The first header whose name matches in any letter case wins. nullopt means absent, which differs
// from a header sent with an empty value.
std::optional<std::string> CloudRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return std::nullopt;
}

FakeCloud::FakeCloud() { install(); }

FakeCloud::FakeCloud(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str()), "https") {
  install();
}

void FakeCloud::install() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, {}); };
  auto& http = server_.http();
  // Answers go out at once: with Nagle's rule, an answer written in two pieces would wait for the
  // client's delayed acknowledgement of the first.
  http.set_tcp_nodelay(true);
  // A POST with a body is read here: a multipart form part by part, in the order sent (the parsed
  // `req.files` is ordered by name), anything else into the body.
  http.Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // The request is const and its body still unread, so a copy is filled and handed on. For a
    // form copy.body stays empty: the journal then has the content in the parts alone.
    httplib::Request copy = req;
    std::vector<CloudPart> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&parts](const httplib::MultipartFormData& f) {
            parts.push_back(CloudPart{f.name, f.filename, f.content_type, {}});
            return true;
          },
          [&parts](const char* data, std::size_t n) {
            // httplib announces a part before it delivers that part's data, so the last element is
            // the one being received, even when the data comes in several chunks.
            parts.back().content.append(data, n);
            return true;
          });
      for (const auto& p : parts) copy.files.emplace(p.name, httplib::MultipartFormData{p.name, p.content, p.filename, p.content_type});
    } else {
      reader([&copy](const char* data, std::size_t n) {
        copy.body.append(data, n);
        return true;
      });
    }
    dispatch(copy, res, parts);
  });
  // Requests that come this way have their body already read by httplib and carry no parts, so a
  // form sent with PUT reaches a form handler with an empty part list.
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Patch(".*", handler);
  http.Delete(".*", handler);
  http.Options(".*", handler);
  route("GET", "/api/session", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    if (session_answer_) {
      res.status = session_answer_->first;
      res.set_content(session_answer_->second, "application/json");
      return;
    }
    const std::string auth = req.get_header_value("Authorization");
    // Cuts off the 7 characters of "Bearer ": "Bearer abc" gives "abc". The min() keeps substr()
    // from throwing when the header is shorter than that.
    const std::string token = auth.substr(std::min<std::size_t>(auth.size(), 7));
    nlohmann::json body = {{"authenticated", true}, {"user", {{"id", tokens_.at(token)}}}};
    res.set_content(body.dump(), "application/json");
  });
  server_.start();
}

// The order matters: a handler parked in a delay or a gate would keep its server thread busy, so
// both are woken before the server is stopped. The gates are copied out so that drop() runs
// without mutex_ held.
FakeCloud::~FakeCloud() {
  std::vector<std::shared_ptr<HoldGate>> gates;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    gates = gates_;
  }
  stop_cv_.notify_all();
  for (const auto& g : gates) g->drop();
  server_.stop();
}

void FakeCloud::go_away() { server_.stop(); }

// Journal, tokens, routes and faults live outside the server and survive go_away(), so the client
// meets the same state when it reconnects.
bool FakeCloud::come_back() { return server_.start_on(server_.port()); }

void FakeCloud::add_token(const std::string& token, const std::string& user_id) {
  std::lock_guard lock(mutex_);
  tokens_[token] = user_id;
}

void FakeCloud::remove_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.erase(token);
}

void FakeCloud::set_session_answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  session_answer_ = std::make_pair(status, std::move(body));
}

// Wraps the handler in one that ignores the parts, so both kinds sit in a single list and the
// newest-first search covers them together.
void FakeCloud::route(const std::string& method, const std::string& pattern, Handler handler, bool open) {
  form_route(
      method, pattern,
      [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res, const std::smatch& m,
                                     const std::vector<CloudPart>&) { handler(req, res, m); },
      open);
}

// The pattern has to match the whole path, not a piece of it. A later route with the same method
// and pattern takes the place of an earlier one, and `open` lets a request in without a token.
void FakeCloud::form_route(const std::string& method, const std::string& pattern, FormHandler handler, bool open) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{method, std::regex(pattern), std::move(handler), open});
}

void FakeCloud::answer(const std::string& method, const std::string& pattern, int status, std::string json) {
  route(method, pattern, [status, json = std::move(json)](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    res.status = status;
    res.set_content(json, "application/json");
  });
}

// An empty path hits every request. A positive `times` is the number of requests hit; zero or less
// keeps the fault until clear_faults().
void FakeCloud::add_fault(const std::string& path, CloudFault fault, int times) {
  std::lock_guard lock(mutex_);
  // Kept apart from faults_ because a used-up fault is erased while its request may still be
  // parked; the destructor needs the gate to wake it. It must also be read before `fault` is moved
  // from.
  if (fault.gate) gates_.push_back(fault.gate);
  faults_.push_back(FaultEntry{path, std::move(fault), times});
}

void FakeCloud::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void FakeCloud::set_journal_body_cap(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  journal_body_cap_ = bytes;
}

std::vector<CloudRequest> FakeCloud::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::size_t FakeCloud::journal_size() const {
  std::lock_guard lock(mutex_);
  return journal_.size();
}

void FakeCloud::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

void FakeCloud::problem(httplib::Response& res, int status, const std::string& code) {
  res.status = status;
  res.set_content(nlohmann::json{{"code", code}}.dump(), "application/json");
}

// The oldest matching fault is taken, with the path compared exactly and without its query.
std::optional<CloudFault> FakeCloud::take_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->path.empty() && it->path != path) continue;
    CloudFault f = it->fault;
    // With `times` 2 the first request leaves 1, the second reaches 0 and erases the entry, and
    // the third finds nothing. The fault was copied above because erase() destroys the entry.
    if (it->left > 0 && --it->left == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

// True when the full delay has passed, false when the destructor cut it short.
bool FakeCloud::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

// Journalling comes first, so requests refused by a fault or the token check are recorded too.
// Faults come before the token check, so a Status fault answers even a caller without a token.
void FakeCloud::dispatch(const httplib::Request& req, httplib::Response& res, const std::vector<CloudPart>& parts) {
  {
    std::size_t cap = 0;
    {
      std::lock_guard lock(mutex_);
      cap = journal_body_cap_;
    }
    // The cap shortens the body only; form parts are journalled in full.
    CloudRequest entry{req.method, req.path, {}, {}, req.body.substr(0, std::min(cap, req.body.size())), parts};
    const auto q = req.target.find('?');
    if (q != std::string::npos) entry.query = req.target.substr(q + 1);
    // httplib adds these four entries itself; the client never sent them.
    for (const auto& [k, v] : req.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
        entry.headers.emplace_back(k, v);
    std::lock_guard lock(mutex_);
    journal_.push_back(std::move(entry));
  }

  const auto fault = take_fault(req.path);
  if (fault) {
    switch (fault->kind) {
      case CloudFault::Kind::Status:
        res.status = fault->status;
        // A full body wins over a code; with neither, the status goes out without content.
        if (fault->body)
          res.set_content(*fault->body, "application/json");
        else if (fault->code)
          res.set_content(nlohmann::json{{"code", *fault->code}}.dump(), "application/json");
        return;
      case CloudFault::Kind::Close:
        break_answer(res);
        return;
      case CloudFault::Kind::Oversized: {
        res.status = fault->big_status;
        // httplib may compress JSON for a client that accepts it, but sends an octet-stream as it
        // is.
        const std::string type = fault->compressible ? "application/json" : "application/octet-stream";
        if (fault->announce_length) {
          res.set_content(std::string(fault->size, 'a'), type);
        } else {
          const std::size_t total = fault->size;
          res.set_chunked_content_provider(type, [total](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
              sink.done();
              return true;
            }
            // A size of 100000 goes out as 65536 and then 34464 bytes; the next call has offset
            // 100000 and ends the stream.
            const std::string piece(std::min<std::size_t>(65536, total - offset), 'a');
            return sink.write(piece.data(), piece.size());
          });
        }
        return;
      }
      case CloudFault::Kind::Delay:
        if (!wait_or_stop(fault->delay)) return;
        break;
      case CloudFault::Kind::Hold:
        // Dropped here, the request never reaches its handler, so nothing has changed on the
        // server. With `after_change` the gate is left for the second switch, after the handler. A
        // Hold fault must carry a gate.
        if (!fault->after_change && fault->gate->hold() == HoldGate::Verdict::Drop) {
          break_answer(res);
          return;
        }
        break;
      case CloudFault::Kind::LostAnswer:
      case CloudFault::Kind::StatusAfter:
        break;
    }
  }

  std::optional<Route> found;
  std::smatch match;
  {
    std::lock_guard lock(mutex_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method == req.method && std::regex_match(req.path, match, it->pattern)) {
        // Copied, since the handler runs after the lock is released and routes_ may grow
        // meanwhile.
        found = *it;
        break;
      }
    }
    // An unknown path is also checked for a token: without a valid one it gives 401, with one 404.
    // A fault taken above is used up either way.
    if (!found || !found->open) {
      const std::string auth = req.get_header_value("Authorization");
      const bool ok = auth.rfind("Bearer ", 0) == 0 && tokens_.count(auth.substr(7)) != 0;
      if (!ok) {
        problem(res, 401, "unauthorized");
        return;
      }
    }
  }
  if (!found) {
    problem(res, 404, "route_missing");
    return;
  }
  // Match again on our own copy: the results must point into a string that outlives them.
  std::smatch own;
  std::regex_match(req.path, own, found->pattern);
  found->handler(req, res, own, parts);
  if (!fault) return;
  switch (fault->kind) {
    // The handler's change stands, but the client cannot tell: it sees a broken answer to a
    // request that took effect.
    case CloudFault::Kind::LostAnswer:
      break_answer(res);
      return;
    case CloudFault::Kind::StatusAfter:
      res.headers.erase("Content-Type");
      res.body.clear();
      res.status = fault->status;
      // Unlike a Status fault, this one always sends JSON: without a body or a code it is
      // {"code":""}.
      res.set_content(fault->body.value_or(nlohmann::json{{"code", fault->code.value_or("")}}.dump()),
                      "application/json");
      return;
    case CloudFault::Kind::Hold:
      if (!fault->after_change) return;
      if (fault->gate->hold() == HoldGate::Verdict::Drop) {
        break_answer(res);
        return;
      }
      report_when_sent(res, fault->gate);
      return;
    default:
      return;
  }
}

// --- RawCapture ---------------------------------------------------------------------------------

RawCapture::RawCapture(std::string answer) : answer_(std::move(answer)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname() below tells which.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
    throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket is listening and port_ is set. A client that connects earlier
  // waits in the listen queue.
  thread_ = std::thread([this] { serve(); });
}

RawCapture::~RawCapture() {
  stop_ = true;
  // Joined before the socket is closed, because serve() still polls it. The loop looks at stop_ at
  // least every 50 ms while idle, later if an exchange is under way.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::vector<std::string> RawCapture::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::vector<std::string> RawCapture::bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

// Serves one connection at a time and one request on each, then closes it. A client that hangs up
// or stays silent for 2 seconds before its head is complete is neither recorded nor answered.
void RawCapture::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      head_end = data.find("\r\n\r\n");
    }
    if (head_end != std::string::npos) {
      std::string head = data.substr(0, head_end);
      // Read the announced body so that the client sees a clean exchange.
      std::size_t want = 0;
      std::string lower = head;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The lowered copy has the same length, so positions found in it hold for `head`. 17 is the
      // length of the searched text, and stoul() skips the space after it. Without the header the
      // body is recorded as empty.
      if (auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
        want = std::stoul(head.substr(cl + 17));
      // The 4 is the blank line after the head: with head_end 100 and 20 bytes announced, reading
      // goes on to 124. A body that stops short is still recorded and answered.
      while (data.size() < head_end + 4 + want) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      {
        // Both lists grow under one lock, so the same index means the same request. This happens
        // before the answer is sent, so a client that has its answer can count on the record.
        std::lock_guard lock(mutex_);
        heads_.push_back(std::move(head));
        bodies_.push_back(data.substr(std::min(data.size(), head_end + 4), want));
      }
      std::size_t sent = 0;
      while (sent < answer_.size()) {
        // MSG_NOSIGNAL: a client that hung up must not take the test process down with SIGPIPE.
        const ssize_t n = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  }
}

}  // namespace testing_support
