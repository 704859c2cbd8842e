/*
 * Serves a user's pet settings, scene choice, care marks and daily summary from memory, through
 * routes added to a FakeCloud. The constructor fills the pet before install adds the handlers,
 * which then read and change the same fields that the test-side methods use. Those accesses go
 * through mutex_. The handlers capture this, so the object must outlive the requests they serve.
 */
#include "testing/fake_scene.hpp"

namespace testing_support {
namespace {

using nlohmann::json;

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

const json kLooks = json::array({"fox"});
const json kCorners = json::array({"bottom-start", "bottom-end", "top-start", "top-end"});
const json kChoices = json::array({"important", "daily", "never"});

}  // namespace

FakeScene::FakeScene(FakeCloud& cloud) : cloud_(cloud) {
  pet_ = {{"on", true}, {"look", "fox"}, {"name", ""}, {"corner", "bottom-start"}, {"collapsed", false}};
  install();
}

json FakeScene::pet() const {
  std::lock_guard lock(mutex_);
  return pet_;
}

std::string FakeScene::scene() const {
  std::lock_guard lock(mutex_);
  return scene_;
}

void FakeScene::set_today(json today) {
  std::lock_guard lock(mutex_);
  today_ = std::move(today);
}

std::vector<std::pair<std::string, std::string>> FakeScene::marks() const {
  std::lock_guard lock(mutex_);
  return marks_;
}

void FakeScene::install() {
  auto& c = cloud_;
  // Adds the option lists to a copy, so they are not stored in pet_. Callers must hold mutex_.
  const auto pet_answer = [this] {
    json out = pet_;
    out["looks"] = kLooks;
    out["corners"] = kCorners;
    return out;
  };
  c.route("GET", "/api/me/care/pet", [this, pet_answer](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, pet_answer());
  });
  c.route("PUT", "/api/me/care/pet", [this, pet_answer](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = json::parse(req.body, nullptr, false);
    if (!b.is_object()) return answer(res, 400, {{"code", "bad_request"}});
    std::lock_guard lock(mutex_);
    // Keys that pet_ lacks are dropped silently, so sending back a whole answer does not store its
    // looks and corners lists. Values are stored without a type check.
    for (const auto& [key, value] : b.items())
      if (pet_.contains(key)) pet_[key] = value;
    answer(res, 200, pet_answer());
  });
  c.route("GET", "/api/me/care/scene", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"scene", scene_}, {"choices", kChoices}});
  });
  c.route("PUT", "/api/me/care/scene", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = json::parse(req.body, nullptr, false);
    if (!b.is_object() || !b.contains("scene") || !b["scene"].is_string()) return answer(res, 400, {{"code", "bad_request"}});
    std::lock_guard lock(mutex_);
    // Any string is accepted; kChoices is sent to the client but not checked here.
    scene_ = b["scene"].get<std::string>();
    answer(res, 200, {{"scene", scene_}, {"choices", kChoices}});
  });
  c.route("POST", "/api/me/care/([^/]+)/([^/]+)", [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    marks_.emplace_back(m[1].str(), m[2].str());
    answer(res, 200, {{"ok", true}});
  });
  c.route("GET", "/api/me/secretary/today", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    json out = today_;
    // A scene given by set_today wins; the current one is filled in just when it is missing from
    // an object.
    if (out.is_object() && !out.contains("scene")) out["scene"] = scene_;
    answer(res, 200, out);
  });
}

}  // namespace testing_support
