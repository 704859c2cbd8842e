/*
 * Imitates the sign-in hand-over to a web panel: a posted target path is exchanged for a ticket,
 * redeeming the ticket redirects to that path, and a plain page then shows the path it was reached
 * by. A separate route serves an export text and counts its requests. What the handlers record,
 * and the answers a test presets, are guarded by mutex_, which the test-side methods also take.
 */
#include "testing/fake_panel.hpp"

namespace testing_support {
namespace {

// Escaping < and & is enough because the path is placed in element text, not in an attribute.
std::string page_html(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '<') escaped += "&lt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  return "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>پنل پلمورا</title></head>"
         "<body style=\"font-family:sans-serif\"><h1>پنل پلمورا (آزمایشی)</h1><p id=\"path\">" +
         escaped + "</p></body></html>";
}

}  // namespace

FakePanel::FakePanel(FakeCloud& cloud) : cloud_(cloud) {
  cloud_.route("POST", "/api/sso/ticket", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    // A body that is not JSON with a string "to" is recorded whole, so a test can still see what
    // was sent.
    const std::string to = body.is_object() && body.contains("to") && body["to"].is_string() ? body["to"].get<std::string>()
                                                                                             : req.body;
    std::lock_guard lock(mutex_);
    targets_.push_back(to);
    // A preset answer skips ticket creation, though the target has already been recorded.
    if (ticket_answer_) {
      res.set_content(*ticket_answer_, "application/json");
      return;
    }
    const std::string ticket = "tk" + std::to_string(++next_);
    tickets_.emplace_back(ticket, to);
    res.set_content(nlohmann::json{{"url", "/api/sso/redeem?ticket=" + ticket}}.dump(), "application/json");
  });
  cloud_.route(
      "GET", "/api/sso/redeem",
      [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
        const std::string ticket = req.get_param_value("ticket");
        std::string to = "/app/";
        {
          std::lock_guard lock(mutex_);
          redeemed_.push_back(ticket);
          // Redeeming does not use a ticket up: a second redeem leads to the same path, and an
          // unknown ticket to the default.
          for (const auto& [t, path] : tickets_)
            if (t == ticket) to = path;
        }
        res.status = 302;
        res.set_header("Location", to);
      },
      true);
  cloud_.route(
      "GET", "/app(/.*)?",
      [](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
        res.set_content(page_html(req.path), "text/html; charset=utf-8");
      },
      true);
  cloud_.route("GET", "/api/me/export", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    ++exports_;
    res.set_content(export_, "application/json");
  });
}

std::vector<std::string> FakePanel::ticket_targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

std::vector<std::string> FakePanel::redeemed() const {
  std::lock_guard lock(mutex_);
  return redeemed_;
}

void FakePanel::set_ticket_answer(std::optional<std::string> json_text) {
  std::lock_guard lock(mutex_);
  ticket_answer_ = std::move(json_text);
}

void FakePanel::set_export(std::string json_text) {
  std::lock_guard lock(mutex_);
  export_ = std::move(json_text);
}

int FakePanel::exports() const {
  std::lock_guard lock(mutex_);
  return exports_;
}

}  // namespace testing_support
