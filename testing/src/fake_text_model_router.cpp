/*
 * Answers model listing, slot, load and unload requests over HTTP from state that a test scripts
 * through the setters. Each handler first records its request in the journal, then replies from a
 * preset body or from models_. A load or unload mostly just marks the model; later GET /models
 * calls move it on, so progress is counted in listings rather than in time. The test's thread and
 * the server's handlers share this state under mutex_.
 */
#include "testing/fake_text_model_router.hpp"

#include <nlohmann/json.hpp>

#include <thread>

namespace testing_support {

// Routes go in before start(), so the first request already finds its handler.
FakeTextModelRouter::FakeTextModelRouter() {
  routes();
  server_.start();
}

FakeTextModelRouter::~FakeTextModelRouter() {
  // Raised before stop() so that an action() still waiting out its delay leaves its loop within
  // about 10 ms.
  stopping_ = true;
  server_.stop();
}

void FakeTextModelRouter::set_action_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  action_delay_ = delay;
}

// Takes no lock: the caller must hold mutex_ and use the pointer only while holding it, since it
// points into models_.
FakeTextModelRouter::Model* FakeTextModelRouter::find(const std::string& id) {
  for (auto& m : models_)
    if (m.id == id) return &m;
  return nullptr;
}

void FakeTextModelRouter::set_model(const std::string& id, const std::string& status) {
  std::lock_guard lock(mutex_);
  if (Model* m = find(id)) {
    m->status = status;
    // Drops a pending load or unload, so listings keep showing the status set here.
    m->leaves_in.reset();
  } else {
    models_.push_back(Model{id, status, false, std::nullopt});
  }
}

std::optional<std::string> FakeTextModelRouter::status_of(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& m : models_)
    if (m.id == id) return m.status;
  return std::nullopt;
}

void FakeTextModelRouter::set_busy(const std::string& id, bool busy) {
  std::lock_guard lock(mutex_);
  if (Model* m = find(id)) m->busy = busy;
}

// For a loaded model, n = 3 makes the listings after an unload show "unloading", "unloading",
// "unloaded"; 0 and 1 both give "unloaded" at once. With nullopt the model stays "unloading".
void FakeTextModelRouter::set_unload_after_listings(std::optional<std::size_t> n) {
  std::lock_guard lock(mutex_);
  unload_after_ = n;
}

void FakeTextModelRouter::fail_next_listings(std::size_t n) {
  std::lock_guard lock(mutex_);
  failing_listings_ = n;
}

// While a body is set, listings return it as it is and pending loads and unloads stand still.
void FakeTextModelRouter::set_models_body(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  models_body_ = std::move(body);
}

void FakeTextModelRouter::set_slots_body(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  slots_body_ = std::move(body);
}

void FakeTextModelRouter::set_action_answer(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  action_answers_[path] = {status, std::move(body)};
}

std::vector<RouterCall> FakeTextModelRouter::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::size_t FakeTextModelRouter::count(const std::string& method, const std::string& path_prefix) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // rfind(prefix, 0) == 0 means "starts with", so "/models" also counts "/models/load", and
  // "/slots" counts calls with a query string.
  for (const auto& c : journal_) n += c.method == method && c.path.rfind(path_prefix, 0) == 0;
  return n;
}

void FakeTextModelRouter::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

// The caller holds mutex_.
void FakeTextModelRouter::note(const httplib::Request& req) {
  RouterCall call{req.method, req.target, req.body, req.get_header_value("Authorization")};
  journal_.push_back(std::move(call));
}

void FakeTextModelRouter::action(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  std::chrono::milliseconds delay;
  {
    // This scope frees the lock before the wait; otherwise setters and listings would block for
    // the whole delay. The call is already in the journal while its answer is pending.
    std::lock_guard lock(mutex_);
    note(req);
    delay = action_delay_;
  }
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(mutex_);
  int status = 200;
  std::string body = R"({"success":true})";
  if (auto it = action_answers_.find(path); it != action_answers_.end()) std::tie(status, body) = it->second;
  res.status = status;
  res.set_content(body, "application/json");
  // Parsing without exceptions turns a malformed body into a non-object. The model changes only if
  // the status is 200 and the answer itself says success, so a preset failure leaves it untouched.
  const auto request = nlohmann::json::parse(req.body, nullptr, false);
  if (status != 200 || !request.is_object() || !request.contains("model") || !request["model"].is_string()) return;
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (!answer.is_object() || answer.value("success", false) != true) return;
  Model* m = find(request["model"].get<std::string>());
  if (!m) return;
  if (path == "/models/unload") {
    m->leaves_in = unload_after_;
    if (!m->leaves_in) m->status = "unloading";
  } else {
    m->status = "loading";
    m->leaves_in = 0;  // marks the load: "loaded" from the next listing
  }
}

void FakeTextModelRouter::routes() {
  auto& http = server_.http();
  http.Get("/models", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    note(req);
    // Failures come before the preset body, and a failed listing advances no model.
    if (failing_listings_ > 0) {
      --failing_listings_;
      res.status = 503;
      return;
    }
    if (models_body_) {
      res.set_content(*models_body_, "application/json");
      return;
    }
    nlohmann::json data = nlohmann::json::array();
    for (auto& m : models_) {
      if (m.leaves_in) {
        // After a load the first listing finds 0, stores 1 and shows "loading"; the second finds 1
        // and shows "loaded".
        if (m.status == "loading") {
          if (*m.leaves_in == 0) {
            m.leaves_in = 1;  // shown "loading" once
          } else {
            m.status = "loaded";
            m.leaves_in.reset();
          }
        } else if (*m.leaves_in <= 1) {
          m.status = "unloaded";
          m.leaves_in.reset();
        } else {
          --*m.leaves_in;
          m.status = "unloading";
        }
      }
      data.push_back({{"id", m.id}, {"status", {{"value", m.status}}}});
    }
    res.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
  });
  http.Get("/slots", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    note(req);
    if (slots_body_) {
      res.set_content(*slots_body_, "application/json");
      return;
    }
    const std::string id = req.get_param_value("model");
    nlohmann::json slots = nlohmann::json::array();
    // An unknown model gets an empty list, a known one a single slot that mirrors its busy flag.
    if (const Model* m = find(id)) slots.push_back({{"id", 0}, {"is_processing", m->busy}});
    res.set_content(slots.dump(), "application/json");
  });
  http.Post("/models/unload",
            [this](const httplib::Request& req, httplib::Response& res) { action(req, res, "/models/unload"); });
  http.Post("/models/load",
            [this](const httplib::Request& req, httplib::Response& res) { action(req, res, "/models/load"); });
}

}  // namespace testing_support
