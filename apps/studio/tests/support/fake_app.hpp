#pragma once
// A test double of the application handle and helpers to call commands and collect their answers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/call.hpp"
#include "lib/managed_state.hpp"
#include "lib/native_events.hpp"
#include "testing/wait.hpp"

namespace studio::test {

// A window that records what was asked of it; each query and change can be made to fail.
class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string_view label() const override { return label_; }
  void set_focus() override { ++focus_count; }
  bool focus() override {
    ++focus_count;
    return focus_works;
  }
  bool navigate(std::string_view url) override {
    navigations.emplace_back(url);
    return navigate_works;
  }
  bool close() override {
    ++close_count;
    return close_works;
  }
  std::optional<WindowSize> inner_size() override { return size; }
  std::optional<bool> minimized() override { return is_minimized; }
  std::optional<bool> maximized() override { return is_maximized; }
  bool set_maximized(bool on) override {
    changes.push_back(on ? "maximize" : "unmaximize");
    return true;
  }
  bool resize(int width, int height) override {
    changes.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    return true;
  }

  int focus_count = 0;
  int close_count = 0;
  bool focus_works = true, navigate_works = true, close_works = true;
  std::vector<std::string> navigations;
  std::vector<std::string> changes;
  std::optional<WindowSize> size = WindowSize{1280, 800, 1};
  std::optional<bool> is_minimized = false;
  std::optional<bool> is_maximized = false;

 private:
  std::string label_;
};

class FakeApp : public AppHandle {
 public:
  FakeApp() { windows_["main"] = std::make_shared<FakeWindow>("main"); }

  std::string_view version() const override { return version_; }
  // Every event a test sees sent must be one the page is told about (lib/native_events.hpp).
  void emit(std::string_view event, const nlohmann::json& payload) override {
    EXPECT_TRUE(events::known(event)) << "\"" << event << "\" is sent but missing from the events table";
    std::function<void(std::string_view, const nlohmann::json&)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = emit_hook;
    }
    // A hook that throws stands for a delivery that broke: the event is not recorded.
    if (hook) hook(event, payload);
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), payload);
  }
  // Runs before each event is recorded (from any thread); it may throw.
  void set_emit_hook(std::function<void(std::string_view, const nlohmann::json&)> hook) {
    std::lock_guard lock(mutex_);
    emit_hook = std::move(hook);
  }
  std::shared_ptr<Window> get_window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Window> open_window(const PageWindowRequest& request) override {
    std::lock_guard lock(mutex_);
    opened.push_back(request);
    if (!open_works || windows_.contains(request.label)) return nullptr;
    auto window = std::make_shared<FakeWindow>(request.label);
    windows_[request.label] = window;
    return window;
  }
  ManagedState& state() override { return state_; }

  // The window of that label as the double it is (null when there is none).
  std::shared_ptr<FakeWindow> fake_window(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : std::static_pointer_cast<FakeWindow>(it->second);
  }
  // What the person's closing does.
  void drop_window(const std::string& label) { windows_.erase(label); }

  std::vector<PageWindowRequest> opened;
  bool open_works = true;

  // A copy taken under the lock, for events sent from background tasks.
  std::vector<std::pair<std::string, nlohmann::json>> events_snapshot() {
    std::lock_guard lock(mutex_);
    return events;
  }

  std::string version_ = "0.6.9";
  std::vector<std::pair<std::string, nlohmann::json>> events;

 private:
  std::mutex mutex_;
  std::function<void(std::string_view, const nlohmann::json&)> emit_hook;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  ManagedState state_;
};

// One answer as the page gets it: the text the bridge carries and, for the tests' convenience, the
// value it reads as.
struct Answer {
  bool ok = false;
  std::string text;
  nlohmann::json value;
};

inline Answer answer_of(const Reply& r) {
  auto value = pjson::parse_value(r.text);
  return Answer{r.ok, r.text, value ? std::move(*value) : nlohmann::json("<not JSON: " + r.text + ">")};
}

// Collects the answers that go through the responders it makes. The answers live as long as the
// last of its responders: a command that answers after the test stopped waiting writes to them,
// not to a collector gone out of scope.
class Answers {
 public:
  Responder responder() {
    return Responder([state = state_](Reply&& r) {
      std::lock_guard lock(state->mutex);
      state->replies.push_back(answer_of(r));
      state->cv.notify_all();
    });
  }
  // Waits until `n` answers have arrived (a failure of the test after the long wait) and returns
  // all of them.
  std::vector<Answer> wait(std::size_t n = 1) {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, testing_support::kLongWait, [&] { return state_->replies.size() >= n; }))
      ADD_FAILURE() << "no answer within " << testing_support::kLongWait.count() << " s";
    return state_->replies;
  }
  std::size_t count() {
    std::lock_guard lock(state_->mutex);
    return state_->replies.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Answer> replies;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline Call make_call(std::string name, Payload payload, Answers& answers) {
  return Call{std::move(name), std::move(payload), nullptr, answers.responder()};
}

}  // namespace studio::test
