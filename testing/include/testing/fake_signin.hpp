#pragma once
// The sign-in side of the fake cloud: accounts with a password and an optional second step,
// "/api/login" (428 until the one-time code comes), "/api/me" with tenants, each tenant's
// businesses and publishing accounts, "/api/logout", the identity-service flow with its proof key,
// sign-up and password reset. Installed on a FakeCloud; faults and the journal stay the cloud's.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

struct FakeUser {
  std::string username;
  std::string password;
  std::optional<std::string> otp;  // the one-time code of the second step, when the account has one
  bool admin = false;
  std::string user_id;             // the id the session answer gives
  nlohmann::json tenants = nlohmann::json::array();  // the "tenants" of "/api/me"
};

class FakeSignIn {
 public:
  explicit FakeSignIn(FakeCloud& cloud);

  void add_user(FakeUser user);
  // The businesses and accounts answers of a tenant (raw JSON values).
  void set_businesses(const std::string& tenant, nlohmann::json answer);
  void set_accounts(const std::string& tenant, nlohmann::json answer);

  // The token handed out by the last successful sign-in (password or identity service).
  std::optional<std::string> last_token() const;
  int logouts() const;

  // The identity-service flow: the start answer may be replaced; a flow is pending until the test
  // approves it (redeem then hands out a token for `username`) or fails it with a code.
  void set_start_answer(int status, nlohmann::json body);
  void approve_flow(const std::string& username);
  void fail_flow(const std::string& code);
  std::optional<std::string> last_flow() const;
  std::optional<std::string> last_challenge() const;
  // True when the last redeem presented the verifier that matches the flow's challenge.
  bool last_verifier_matched() const;

  // Per tenant: the answer of "/api/me/access?tenant=", of "/api/t/<tenant>/usage" and of the
  // marketing "billing/current-entitlement" (raw JSON values; absent ones answer 404).
  void set_access(const std::string& tenant, nlohmann::json answer);
  void set_usage(const std::string& tenant, nlohmann::json answer);
  void set_entitlement(const std::string& tenant, nlohmann::json answer);

  // Sign-up: names already taken answer 409. Reset: the one code that works.
  void set_taken(const std::string& username);
  void set_reset_code(const std::string& code);
  std::optional<nlohmann::json> last_signup() const;

 private:
  std::string issue_token(const FakeUser& user);
  std::optional<FakeUser> user_of(const httplib::Request& req) const;

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::map<std::string, FakeUser> users_;
  std::map<std::string, std::string> token_users_;  // token -> username
  std::map<std::string, nlohmann::json> businesses_, accounts_, access_, usage_, entitlement_;
  std::optional<std::string> last_token_;
  int logouts_ = 0;
  int counter_ = 0;
  std::optional<std::pair<int, nlohmann::json>> start_answer_;
  std::optional<std::string> flow_, challenge_, approved_for_, failed_code_;
  bool verifier_matched_ = false;
  std::vector<std::string> taken_;
  std::string reset_code_ = "123456";
  std::optional<nlohmann::json> last_signup_;
};

}  // namespace testing_support
