/*
 * Gives the model tests a common base. WorkspaceTest owns the folder, the settings, the secrets
 * and a FakeHost, and its helpers write and read settings through the workspace functions. A test
 * fills the public fields of the host before the call it examines, and the overrides hand those
 * values back. LogCapture sends the log to a file for as long as it lives, and the builders at the
 * end make records that a test then adjusts.
 */
#pragma once
// A temporary workspace, an in-memory secret store and a host whose answers each test sets.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "json/value.hpp"
#include "models/host.hpp"
#include "models/records.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"

namespace models::test {

// Fields read under the mutex may be changed while other threads call the host, if the test takes
// the lock too. The fields net, anthropic and directory are read without it, so set them before
// such threads start.
class FakeHost : public RoutingHost {
 public:
  Result<CloudContext> cloud_context(const Workspace&) override {
    std::lock_guard lock(mutex);
    if (!context) return core::unexpected(Error(Error::BrandUnavailable));
    return *context;
  }
  Result<std::string> session_token(const Secrets& secrets, std::string_view origin) override {
    // The result wraps an optional: a failing store and an absent token give different errors.
    auto got = secrets.get(secret_store::session_secret_key(origin));
    if (!got) return core::unexpected(Error(Error::SecretStore));
    if (!*got) return core::unexpected(Error(Error::AuthRequired));
    return **got;
  }
  std::string brand_role(const Workspace&) override {
    std::lock_guard lock(mutex);
    return role;
  }
  Result<std::string> llm_endpoint(const Workspace&) override {
    std::lock_guard lock(mutex);
    return settings_endpoint;
  }
  void count_local_llm_call(const Workspace&) override { ++local_calls; }
  std::optional<LocalVision> local_vision_endpoint(const Workspace&) override {
    std::lock_guard lock(mutex);
    return vision;
  }
  std::optional<std::string> freed_text_model() override {
    std::lock_guard lock(mutex);
    return freed;
  }
  bool image_work_recent() override { return recent_image_work; }
  Result<void> work_check(const Secrets&, std::string_view kind, std::uint32_t units, const Workspace&) override {
    std::lock_guard lock(mutex);
    // Noted before the refusal, so a refused check is recorded too; kind "x" with 3 units gives
    // "x:3".
    checks.push_back(std::string(kind) + ":" + std::to_string(units));
    if (refuse_work) return core::unexpected(*refuse_work);
    return {};
  }
  pelmora::HttpProfile cloud_profile() override {
    // Keeps the regular profile and changes the CA file alone, so a test server's certificate can
    // be accepted.
    auto p = pelmora::cloud_profile();
    p.ca_file = net.ca_file;
    return p;
  }
  const ModelNetwork& network() override { return net; }
  std::string_view anthropic_host() override { return anthropic; }
  // The view points into the stored string, so replacing directory while a caller still holds the
  // view would leave it dangling.
  std::string_view builtin_directory() override { return directory ? std::string_view(*directory) : RoutingHost::builtin_directory(); }
  // Zero stands for the real clock, so it cannot serve as a faked time.
  std::int64_t unix_now() override { return clock_seconds ? clock_seconds.load() : RoutingHost::unix_now(); }
  // Stands still until the test changes monotonic_seconds, which lets a test pass time without
  // waiting.
  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(monotonic_seconds.load()));
  }

  std::mutex mutex;
  std::optional<CloudContext> context;
  std::string role;
  std::string settings_endpoint = "http://127.0.0.1:9";
  std::optional<LocalVision> vision;
  std::optional<std::string> freed;
  std::atomic<bool> recent_image_work{false};
  std::optional<Error> refuse_work;
  std::vector<std::string> checks;
  std::atomic<int> local_calls{0};
  ModelNetwork net;
  std::string anthropic = "anthropic.test";
  std::optional<std::string> directory;
  std::atomic<std::int64_t> clock_seconds{0};
  std::atomic<std::int64_t> monotonic_seconds{1000};
};

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    auto opened = workspace::Workspace::open(dir / "ws");
    // The ASSERT macros of gtest return from the function and cannot be used in a constructor.
    EXPECT_TRUE(opened.has_value());
    ws = std::make_shared<Workspace>(std::move(*opened));
  }

  template <class T>
  void put(std::string_view key, const T& value) {
    // A failure here ends the helper alone; the calling test goes on.
    ASSERT_TRUE(workspace::set_setting(*ws, key, value).has_value());
  }
  void put_text(std::string_view key, std::string_view text) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, key, text).has_value());
  }
  std::optional<std::string> text(std::string_view key) { return workspace::get_setting_text(*ws, key).value(); }
  template <class T>
  T get(std::string_view key) {
    auto t = text(key);
    // An absent setting looks like an empty value here; use text to tell the two apart.
    if (!t) return T{};
    return pjson::from_text<T>(*t).value();
  }

  // Declared first and thus destroyed last, after ws has let go of the workspace inside it.
  // Likewise store must precede secrets, which is built from it.
  testing_support::TempDir dir{"pelmora-models"};
  std::shared_ptr<Workspace> ws;
  std::shared_ptr<secret_store::MemorySecretStore> store = std::make_shared<secret_store::MemorySecretStore>();
  Secrets secrets{store};
  FakeHost host;
};

// The log lines written while it lives.
class LogCapture {
 public:
  // The body uses path_ because file has been moved from. No handle is kept for the installed log,
  // so the lifetimes of two captures should not overlap.
  explicit LogCapture(std::filesystem::path file) : path_(std::move(file)) {
    core::log::install({.to_stdout = false, .file = path_, .level = core::log::Level::Info});
  }
  ~LogCapture() { core::log::uninstall(); }
  std::string text() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// json and vision are on, so a test for a weaker model has to clear them; without price_in the
// price is unknown.
inline ModelInfo chat_model(std::string provider, std::string id, std::optional<double> price_in = std::nullopt) {
  ModelInfo m;
  m.provider = std::move(provider);
  m.id = std::move(id);
  m.mode = "chat";
  m.json = true;
  m.vision = true;
  m.price_in = price_in;
  return m;
}

inline Provider provider(std::string id, std::string endpoint, bool enabled = true) {
  Provider p;
  p.id = std::move(id);
  // Copied from the member, since the parameter id has been moved from.
  p.name = p.id;
  p.endpoint = std::move(endpoint);
  p.enabled = enabled;
  return p;
}

}  // namespace models::test
