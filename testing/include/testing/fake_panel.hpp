#pragma once
// The cloud panel side of the fake cloud: POST "/api/sso/ticket" (a signed-in request; its `to`
// kept in a journal; the answer a redeem address with a fresh ticket, or one the test sets), the
// redeem address "/api/sso/redeem?ticket=…" (kept in a journal; it moves the browser on to the
// ticket's page) and the panel's pages under "/app/" (a small HTML page naming its path). The
// export of the person's data, GET "/api/me/export" (a signed-in request), answers the text the
// test sets, as it stands (so a test can choose the order of an object's members).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

class FakePanel {
 public:
  explicit FakePanel(FakeCloud& cloud);

  // The `to` of each ticket request, in order (the raw body when it has none).
  std::vector<std::string> ticket_targets() const;
  // The tickets redeemed, in order.
  std::vector<std::string> redeemed() const;
  // Replaces the ticket answer (status 200 with this raw JSON text); none: the normal answer.
  void set_ticket_answer(std::optional<std::string> json_text);
  // The answer of "/api/me/export" (status 200, JSON text as it stands).
  void set_export(std::string json_text);
  // How many export requests arrived.
  int exports() const;

 private:
  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> redeemed_;
  std::vector<std::pair<std::string, std::string>> tickets_;  // ticket -> path
  std::optional<std::string> ticket_answer_;
  std::string export_ = "{}";
  int exports_ = 0;
  int next_ = 0;
};

}  // namespace testing_support
