/*
 * Plays scripted model replies over HTTP or HTTPS and logs the calls that arrive. In ChatScripts,
 * note() records a call, and answer() takes a reply from next() and shapes it as a chat completion
 * or a message. FakeModelServer connects this to its POST route and serves fixed documents and a
 * model list over GET. The two classes have separate mutexes, and stop() ends delays still
 * running, so it has to come before the server shuts down.
 */
#include "testing/fake_models.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace testing_support {
namespace {

using nlohmann::json;

// Header names do not depend on case. The casts are needed because tolower is undefined for
// negative char values.
bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Text that is not JSON gives a discarded value instead of an exception, so callers test
// is_object() before looking for members.
json body_of(const std::string& text) { return json::parse(text, nullptr, false); }

}  // namespace

std::optional<std::string> ModelCall::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> ModelCall::model() const {
  const json b = body_of(body);
  if (!b.is_object() || !b.contains("model") || !b["model"].is_string()) return std::nullopt;
  return b["model"].get<std::string>();
}

bool ModelCall::body_has(const std::string& member) const {
  const json b = body_of(body);
  return b.is_object() && b.contains(member);
}

ChatScripts::~ChatScripts() { stop(); }

// Replaces what is left of an earlier script for the key, so play starts again at the first reply.
void ChatScripts::script(const std::string& key, std::vector<ModelReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_[key] = std::move(replies);
}

void ChatScripts::fallback(ModelReply reply) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(reply);
}

// Rules are tried in the order they were added and are not used up.
void ChatScripts::respond_when(const std::string& body_part, ModelReply reply) {
  std::lock_guard lock(mutex_);
  by_content_.emplace_back(body_part, std::move(reply));
}

ModelReply ChatScripts::next(const std::string& key, const std::string& body) {
  std::lock_guard lock(mutex_);
  // A rule that matches the body wins over the keyed script and leaves its position unchanged.
  for (const auto& [part, reply] : by_content_)
    if (body.find(part) != std::string::npos) return reply;
  const auto it = scripts_.find(key);
  if (it == scripts_.end() || it->second.empty()) return fallback_;
  ModelReply r = it->second.front();
  // The last reply stays and repeats: a script of A and B plays A, B, B, B. Only an unknown key or
  // an empty list gets the fallback.
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return r;
}

void ChatScripts::note(const httplib::Request& req) {
  ModelCall call{req.method, req.path, {}, req.body};
  // The library adds these four entries to the request headers itself; without them the journal
  // holds what the client sent.
  for (const auto& [k, v] : req.headers)
    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") call.headers.emplace_back(k, v);
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(call));
}

void ChatScripts::answer(const httplib::Request& req, httplib::Response& res, const std::string& key, bool messages_api) {
  const ModelReply r = next(key, req.body);
  if (r.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other calls and journal reads go on meanwhile. The reply was
    // picked before the delay, so a slow answer does not shift the script. On stop the handler
    // returns without a body.
    if (stop_cv_.wait_for(lock, r.delay, [this] { return stopping_; })) return;
  }
  const json request = body_of(req.body);
  // The same reply rejects a request that has response_format and answers one without it as usual.
  if (r.reject_response_format && request.is_object() && request.contains("response_format")) {
    res.status = 400;
    res.set_content(R"({"error":{"type":"invalid_request_error"}})", "application/json");
    return;
  }
  if (r.status != 200) {
    res.status = r.status;
    json err = json::object();
    // Without an error type the body is an empty object.
    if (r.error_type) err["error"] = {{"type", *r.error_type}};
    res.set_content(err.dump(), "application/json");
    return;
  }
  if (r.not_json) {
    res.set_content("<html>not json</html>", "text/html");
    return;
  }
  // A blank reply still has text, made of whitespace only, whereas no_content leaves the text out
  // altogether.
  const std::string text = r.blank ? std::string("  \n ") : r.content;
  json out;
  if (messages_api) {
    // A refusal shows only in this shape, as the stop reason; the chat completion below does not
    // use it.
    out = {{"type", "message"}, {"stop_reason", r.refusal ? "refusal" : "end_turn"}, {"content", json::array()}};
    if (!r.no_content) out["content"].push_back({{"type", "text"}, {"text", text}});
  } else {
    json message = {{"role", "assistant"}};
    if (!r.no_content) message["content"] = text;
    out = {{"choices", json::array({{{"index", 0}, {"message", message}}})}};
  }
  res.set_content(out.dump(), "application/json");
}

std::vector<ModelCall> ChatScripts::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::size_t ChatScripts::count(const std::string& path_part) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& c : journal_) n += c.path.find(path_part) != std::string::npos;
  return n;
}

void ChatScripts::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

void ChatScripts::stop() {
  {
    // Set under the lock so that a waiting handler cannot test the flag and then miss the wake-up.
    // It stays set, so later delays end at once and a second stop() does no harm.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
}

FakeModelServer::FakeModelServer() { install(); }

FakeModelServer::FakeModelServer(const TestTls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.key.c_str()), "https") {
  install();
}

FakeModelServer::~FakeModelServer() {
  // Wakes handlers still in a delay first, so that the shutdown need not sit it out.
  chat_.stop();
  server_.stop();
}

void FakeModelServer::set_models(int status, std::string body) {
  std::lock_guard lock(mutex_);
  models_ = {status, std::move(body)};
}

void FakeModelServer::set_document(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  documents_[path] = {status, std::move(body)};
}

void FakeModelServer::install() {
  auto& http = server_.http();
  http.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Noted before the path is looked at, so calls that end in 404 are in the journal too.
    chat_.note(req);
    const json body = body_of(req.body);
    // A missing or non-text model gives an empty key, which gets the fallback unless a script or
    // content rule applies.
    const std::string model = body.is_object() && body.contains("model") && body["model"].is_string()
                                  ? body["model"].get<std::string>()
                                  : std::string();
    if (req.path.ends_with("/v1/chat/completions")) {
      chat_.answer(req, res, model, false);
    } else if (req.path.ends_with("/v1/messages")) {
      chat_.answer(req, res, model, true);
    } else {
      res.status = 404;
    }
  });
  http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    chat_.note(req);
    std::lock_guard lock(mutex_);
    std::pair<int, std::string> answer{404, "{}"};
    // A document set for the exact path wins, even over the model list; a path with neither gets
    // 404 and an empty object.
    if (const auto it = documents_.find(req.path); it != documents_.end())
      answer = it->second;
    else if (req.path.ends_with("/v1/models"))
      answer = models_;
    res.status = answer.first;
    res.set_content(answer.second, "application/json");
  });
  // Started last, so no request arrives before both handlers are in place.
  server_.start();
}

}  // namespace testing_support
