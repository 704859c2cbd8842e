#pragma once
// A loopback fake of a local text-model server in router mode (several models, loaded and unloaded
// on request), answering as such a server does:
//   GET  /models                          {"data": [{"id", "status": {"value"}}]}
//   GET  /slots?model=<id>&autoload=false [{"id", "is_processing"}]
//   POST /models/unload, /models/load     {"model": id} -> {"success": true}
// Scripts: a model leaves the card only after a number of listings, or never; the next listings
// fail; "/models" or "/slots" answer a raw body; an action answers another status or success.
// Every request is written to the journal.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.hpp"

namespace testing_support {

struct RouterCall {
  std::string method;
  std::string path;   // with the query as sent
  std::string body;
  std::string authorization;  // empty when none was sent
};

class FakeTextModelRouter {
 public:
  FakeTextModelRouter();
  ~FakeTextModelRouter();
  FakeTextModelRouter(const FakeTextModelRouter&) = delete;
  FakeTextModelRouter& operator=(const FakeTextModelRouter&) = delete;

  std::string origin() const { return server_.origin(); }
  int port() const { return server_.port(); }

  // The models in listing order with their status ("loaded", "loading", "unloaded", ...).
  void set_model(const std::string& id, const std::string& status);
  std::optional<std::string> status_of(const std::string& id) const;
  // Whether a slot of the model is processing.
  void set_busy(const std::string& id, bool busy);
  // After an accepted unload the model shows "unloaded" from the n-th listing on (1: the first
  // listing after the answer); none: it never leaves.
  void set_unload_after_listings(std::optional<std::size_t> n);
  // The next n listings answer 503.
  void fail_next_listings(std::size_t n);
  // Raw bodies in place of the answers of "/models" or "/slots" (none: the usual answer).
  void set_models_body(std::optional<std::string> body);
  void set_slots_body(std::optional<std::string> body);
  // The answer of "/models/unload" or "/models/load": the status and the body sent with it (the
  // model's state changes only on 200 with success true). A loaded model shows "loading" on the
  // first listing after the load and "loaded" from the second.
  void set_action_answer(const std::string& path, int status, std::string body);
  // "/models/load" and "/models/unload" answer only after this long (cut short when the fake stops).
  void set_action_delay(std::chrono::milliseconds delay);

  std::vector<RouterCall> journal() const;
  std::size_t count(const std::string& method, const std::string& path_prefix) const;
  void clear_journal();

 private:
  struct Model {
    std::string id;
    std::string status;
    bool busy = false;
    std::optional<std::size_t> leaves_in;  // listings until "unloaded"
  };
  void routes();
  void note(const httplib::Request& req);
  Model* find(const std::string& id);
  void action(const httplib::Request& req, httplib::Response& res, const std::string& path);

  mutable std::mutex mutex_;
  std::vector<Model> models_;
  std::optional<std::size_t> unload_after_ = 1;
  std::size_t failing_listings_ = 0;
  std::optional<std::string> models_body_;
  std::optional<std::string> slots_body_;
  std::map<std::string, std::pair<int, std::string>> action_answers_;
  std::vector<RouterCall> journal_;
  std::chrono::milliseconds action_delay_{0};
  std::atomic<bool> stopping_{false};
  LoopbackServer server_;
};

}  // namespace testing_support
