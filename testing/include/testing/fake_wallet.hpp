#pragma once
// The money side of the fake cloud, with state: the person's wallet (balance, history, top-up
// requests that may be cancelled), brand funding and plan purchases keyed by their `idem` (a repeat
// answers the first outcome and charges nothing), the plan store, a brand's plan account and its
// cancellation, preferences, locales and rates, the AI model catalogue and the choices made, new
// brands, the plans renewing soon, the work check with verdicts the test sets (and the number of
// checks asked), orders quoted from a cart by `idem` with a quote that expires, paid from the
// wallet or, when the wallet is short, at the bank page of an https listener that pays the order,
// work receipts and tickets about a charge, usage status, quotas, statements and summaries, and
// cost and work reports with their csv and xlsx files. Installed on a FakeCloud; faults and the
// journal stay the cloud's. Amounts are in billionths of a US dollar, as the service keeps them.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

class FakeBank;

class FakeWallet {
 public:
  explicit FakeWallet(FakeCloud& cloud);
  ~FakeWallet();
  FakeWallet(const FakeWallet&) = delete;
  FakeWallet& operator=(const FakeWallet&) = delete;

  void set_balance(std::int64_t balance_n);
  std::int64_t balance() const;
  // The brands the wallet serves (each {"tenant_id", "business_id", "name", ...}).
  void set_brands(nlohmann::json brands);

  // The next work checks answer this verdict ({"allowed": false, "reasons": [{"code": ...}]} and
  // the like); the default allows. `work_checks` counts the checks asked.
  void set_work_verdict(nlohmann::json verdict);
  int work_checks() const;

  // How long a quote holds (default 15 minutes); 0 makes every quote expire at once.
  void set_quote_ttl(std::chrono::seconds ttl);
  // The order as the service holds it (null when unknown).
  nlohmann::json order(const std::string& id) const;
  // Pays an order awaiting payment as the bank would; false when there is none to pay.
  bool pay_at_bank(const std::string& id);
  // The bank's https page: GET "/pay/<order id>" shows the page, POST "/pay/<order id>" pays.
  // `return_link` ("pelmora://orders/<id>") is shown on the paid page.
  void start_bank(const std::string& cert_file, const std::string& key_file);
  std::string bank_origin() const;

  // Replaces the answer of one GET route (a path without query); cost reports, work reports, work
  // logs, usage and the locales answer plausible defaults until set.
  void set_answer(const std::string& path, nlohmann::json answer);
  // The bytes of the cost report file ("csv" or "xlsx").
  void set_costs_file(const std::string& kind, std::string bytes);

 private:
  void install();
  nlohmann::json quote(const nlohmann::json& body);
  nlohmann::json settle(nlohmann::json& order);

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::int64_t balance_n_ = 50'000'000'000;
  nlohmann::json brands_;
  nlohmann::json history_ = nlohmann::json::array();
  std::map<std::string, nlohmann::json> topups_;
  std::map<std::string, nlohmann::json> idem_answers_;  // fund and plan purchases by idem
  std::map<std::string, nlohmann::json> accounts_;      // business id -> plan account
  nlohmann::json prefs_;
  nlohmann::json choices_;
  std::optional<nlohmann::json> verdict_;
  int work_checks_ = 0;
  std::chrono::seconds quote_ttl_{900};
  std::map<std::string, nlohmann::json> orders_;
  std::map<std::string, std::string> order_by_idem_;
  std::map<std::string, nlohmann::json> answers_;
  std::map<std::string, std::string> files_;
  int next_id_ = 1;
  std::unique_ptr<FakeBank> bank_;
};

}  // namespace testing_support
