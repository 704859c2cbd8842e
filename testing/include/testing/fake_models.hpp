#pragma once
// Loopback fakes of the language-model protocols: a model server that answers the chat-completions
// form ("/v1/chat/completions"), the Messages API ("/v1/messages"), the model list ("/v1/models")
// and a metadata list at any path. Served over http on 127.0.0.1 (a server on this PC) or over https
// with the test CA (a provider off this PC).
//
// Each model (by the request's "model"; the service's gateway uses its role) follows a script of
// replies, taken in order with the last one repeating: a text, a JSON object, a blank or missing
// content, a body that is not JSON, a refusal, a 400 while "response_format" is asked for, any
// status with an optional Messages API error type, and a delay before answering. Every request is
// written to the journal.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/loopback_server.hpp"
#include "testing/test_tls.hpp"

namespace testing_support {

struct ModelReply {
  int status = 200;
  std::string content = "ok";   // the answer's text
  bool blank = false;           // the text is only blanks
  bool no_content = false;      // a 200 answer without a text
  bool not_json = false;        // a 200 answer whose body is not JSON
  bool refusal = false;         // Messages API: "stop_reason" "refusal" beside the text
  bool reject_response_format = false;  // 400 while the request asks for a JSON object
  std::optional<std::string> error_type{};  // the error body's "/error/type"
  std::chrono::milliseconds delay{0};     // waited before answering

  static ModelReply text(std::string t) { return ModelReply{.content = std::move(t)}; }
  static ModelReply status_code(int s) { return ModelReply{.status = s}; }
};

struct ModelCall {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  // The request's "model", when its body is a JSON object that has one.
  std::optional<std::string> model() const;
  bool body_has(const std::string& member) const;
};

// The chat side that the model server and the fake cloud's gateway share.
class ChatScripts {
 public:
  ~ChatScripts();
  void script(const std::string& key, std::vector<ModelReply> replies);
  // The reply of every model without a script.
  void fallback(ModelReply reply);
  // Replies by the request's content, before any script: the first rule whose text occurs in the
  // request body answers (so concurrent requests each get the reply of what they carry).
  void respond_when(const std::string& body_part, ModelReply reply);
  // Answers one chat request of the chat-completions form or of the Messages API.
  void answer(const httplib::Request& req, httplib::Response& res, const std::string& key, bool messages_api);
  void note(const httplib::Request& req);
  std::vector<ModelCall> journal() const;
  std::size_t count(const std::string& path_part) const;
  void clear_journal();
  // Wakes and ends every delayed answer (before the server stops).
  void stop();

 private:
  ModelReply next(const std::string& key, const std::string& body);
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, std::vector<ModelReply>> scripts_;
  std::vector<std::pair<std::string, ModelReply>> by_content_;
  ModelReply fallback_;
  std::vector<ModelCall> journal_;
};

class FakeModelServer {
 public:
  FakeModelServer();  // http on 127.0.0.1
  explicit FakeModelServer(const TestTls& tls);  // https with the test certificate
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string origin() const { return server_.origin(); }
  ChatScripts& chat() { return chat_; }

  // The answer of GET "/v1/models" (default: 200 with {"data": []}).
  void set_models(int status, std::string body);
  // The answer of GET at `path` (a metadata list).
  void set_document(const std::string& path, int status, std::string body);
  std::vector<ModelCall> journal() const { return chat_.journal(); }

 private:
  void install();
  LoopbackServer server_;
  ChatScripts chat_;
  std::mutex mutex_;
  std::pair<int, std::string> models_{200, R"({"data":[]})"};
  std::map<std::string, std::pair<int, std::string>> documents_;
};

}  // namespace testing_support
