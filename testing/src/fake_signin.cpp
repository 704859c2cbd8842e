/*
 * Imitates account sign-in on a FakeCloud: password login with an optional second step, a browser
 * flow that is started, approved and redeemed, and the profile, tenant, sign-up and reset routes
 * around them. Both ways in end in issue_token, which links a new token to a username; user_of
 * follows that link back for the profile route, and logout cuts it. In the browser flow a test has
 * to set the outcome after the start request, since a start clears any earlier approval or
 * failure. Handlers and setters share the state under mutex_.
 */
#include "testing/fake_signin.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

namespace testing_support {

namespace {

using nlohmann::json;

// Empty only for malformed text. Valid JSON of another kind, such as an array, comes through, so a
// caller that needs an object has to check.
std::optional<json> body_json(const httplib::Request& req) {
  json v = json::parse(req.body, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Turns a verifier into the S256 challenge form: SHA-256, then Base64 with the URL alphabet and no
// padding. The 32 digest bytes encode to 44 characters, one of them '=', so 43 remain.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  std::string out(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  out.erase(std::remove(out.begin(), out.end(), '='), out.end());
  return out;
}

}  // namespace

FakeSignIn::FakeSignIn(FakeCloud& cloud) : cloud_(cloud) {
  cloud_.route("POST", "/api/login", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const auto body = body_json(req);
    if (!body || !body->is_object()) return answer(res, 400, {{"code", "bad_request"}});
    std::lock_guard lock(mutex_);
    const auto it = users_.find(body->value("username", ""));
    // An unknown name and a wrong password get the same answer. The second step is looked at
    // later, so 428 also tells that the password was right.
    if (it == users_.end() || it->second.password != body->value("password", ""))
      return answer(res, 401, {{"code", "invalid_credentials"}});
    if (it->second.otp) {
      const json& otp = (*body)["otp"];
      if (otp.is_null()) return answer(res, 428, {{"code", "second_step_required"}});
      if (!otp.is_string() || otp.get<std::string>() != *it->second.otp)
        return answer(res, 401, {{"code", "invalid_credentials"}});
    }
    answer(res, 200, {{"token", issue_token(it->second)}, {"user", it->second.username}});
  }, true);

  cloud_.route("GET", "/api/me", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    // user_of takes mutex_ itself, so this handler must not hold it.
    const auto user = user_of(req);
    if (!user) return answer(res, 401, {{"code", "unauthorized"}});
    answer(res, 200, {{"username", user->username}, {"admin", user->admin}, {"tenants", user->tenants}});
  });

  cloud_.route("GET", "/api/t/([^/]+)/(businesses|accounts)",
               [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
                 std::lock_guard lock(mutex_);
                 const auto& table = m[2] == "businesses" ? businesses_ : accounts_;
                 // An unknown tenant gives an empty list here, while the per_tenant routes below
                 // give 404.
                 const auto it = table.find(m[1]);
                 answer(res, 200, it == table.end() ? json::array() : it->second);
               });

  // Makes one handler per table through a member pointer. The lookup happens at request time, so
  // values set after construction are found.
  const auto per_tenant = [this](std::map<std::string, json> FakeSignIn::*table) {
    return [this, table](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
      // The access route has no capture group, so m holds just the whole match and the tenant
      // comes from the query.
      const std::string tenant = m.size() > 1 ? std::string(m[1]) : req.get_param_value("tenant");
      std::lock_guard lock(mutex_);
      const auto it = (this->*table).find(tenant);
      if (it == (this->*table).end()) return answer(res, 404, {{"code", "not_found"}});
      answer(res, 200, it->second);
    };
  };
  cloud_.route("GET", "/api/me/access", per_tenant(&FakeSignIn::access_));
  cloud_.route("GET", "/api/t/([^/]+)/usage", per_tenant(&FakeSignIn::usage_));
  cloud_.route("GET", "/api/t/([^/]+)/marketing/v1/billing/current-entitlement", per_tenant(&FakeSignIn::entitlement_));

  cloud_.route("POST", "/api/logout", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const std::string auth = req.get_header_value("Authorization");
    // Drops the seven characters of "Bearer ". The min keeps substr from throwing on a shorter
    // header, which then gives an empty token.
    const std::string token = auth.substr(std::min<std::size_t>(auth.size(), 7));
    {
      std::lock_guard lock(mutex_);
      // Counts each call, also one whose token is unknown.
      ++logouts_;
      token_users_.erase(token);
    }
    cloud_.remove_token(token);
    res.status = 204;
  });

  cloud_.route("POST", "/api/auth/tolvek/studio/start",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                 const auto body = body_json(req);
                 std::lock_guard lock(mutex_);
                 // A preset answer leaves the current flow as it was.
                 if (start_answer_) return answer(res, start_answer_->first, start_answer_->second);
                 if (!body || !(*body)["challenge"].is_string()) return answer(res, 400, {{"code", "failed"}});
                 challenge_ = (*body)["challenge"].get<std::string>();
                 flow_ = "flow-" + std::to_string(++counter_);
                 approved_for_.reset();
                 failed_code_.reset();
                 answer(res, 200,
                        {{"flow", *flow_},
                         {"url", "https://id.example.test:8443/identity/o/authorize?flow=" + *flow_},
                         {"expires_in", 300}});
               },
               true);

  cloud_.route("POST", "/api/auth/tolvek/studio/redeem",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                 const auto body = body_json(req);
                 std::lock_guard lock(mutex_);
                 // Also the answer after a successful redeem, which resets flow_.
                 if (!body || !flow_ || body->value("flow", "") != *flow_)
                   return answer(res, 404, {{"code", "expired"}});
                 // Checked before any outcome, so even a pending poll needs the right verifier.
                 verifier_matched_ = challenge_ && s256(body->value("verifier", "")) == *challenge_;
                 if (!verifier_matched_) return answer(res, 400, {{"code", "failed"}});
                 // A set failure wins over an approval.
                 if (failed_code_) return answer(res, 400, {{"code", *failed_code_}});
                 // The flow stays open, so the client can poll again.
                 if (!approved_for_) return answer(res, 202, {{"pending", true}});
                 const auto user = users_.find(*approved_for_);
                 if (user == users_.end()) return answer(res, 400, {{"code", "not_linked"}});
                 flow_.reset();
                 answer(res, 200, {{"token", issue_token(user->second)}});
               },
               true);

  cloud_.route("POST", "/api/signup", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const auto body = body_json(req);
    std::lock_guard lock(mutex_);
    if (!body) return answer(res, 422, {{"code", "invalid"}});
    // Stored before the check for taken names, so a refused sign-up is recorded too. No user is
    // added; a login needs add_user.
    last_signup_ = *body;
    if (std::find(taken_.begin(), taken_.end(), body->value("username", "")) != taken_.end())
      return answer(res, 409, {{"code", "taken"}});
    answer(res, 201, {{"ok", true}});
  }, true);

  cloud_.route("POST", "/api/password-reset/redeem",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                 const auto body = body_json(req);
                 std::lock_guard lock(mutex_);
                 // The code is not used up by a success.
                 if (!body || body->value("code", "") != reset_code_)
                   return answer(res, 403, {{"code", "reset_code_invalid"}});
                 answer(res, 200, {{"ok", true}});
               },
               true);
}

// Called with mutex_ held.
std::string FakeSignIn::issue_token(const FakeUser& user) {
  // The counter is shared with flow ids and makes each token distinct, even for repeated logins of
  // one user.
  std::string token = "tok-" + user.username + "-" + std::to_string(++counter_) + "-abcdefghijklmnop";
  token_users_[token] = user.username;
  last_token_ = token;
  // Without a user id the username stands in for it.
  cloud_.add_token(token, user.user_id.empty() ? user.username : user.user_id);
  return token;
}

// Finds the username for the token, then the user. The second lookup uses the current table, so
// re-adding a user changes what an old token returns.
std::optional<FakeUser> FakeSignIn::user_of(const httplib::Request& req) const {
  const std::string auth = req.get_header_value("Authorization");
  const std::string token = auth.substr(std::min<std::size_t>(auth.size(), 7));
  std::lock_guard lock(mutex_);
  const auto t = token_users_.find(token);
  if (t == token_users_.end()) return std::nullopt;
  const auto u = users_.find(t->second);
  if (u == users_.end()) return std::nullopt;
  return u->second;
}

void FakeSignIn::add_user(FakeUser user) {
  std::lock_guard lock(mutex_);
  users_[user.username] = std::move(user);
}
void FakeSignIn::set_businesses(const std::string& tenant, nlohmann::json v) {
  std::lock_guard lock(mutex_);
  businesses_[tenant] = std::move(v);
}
void FakeSignIn::set_accounts(const std::string& tenant, nlohmann::json v) {
  std::lock_guard lock(mutex_);
  accounts_[tenant] = std::move(v);
}
std::optional<std::string> FakeSignIn::last_token() const {
  std::lock_guard lock(mutex_);
  return last_token_;
}
int FakeSignIn::logouts() const {
  std::lock_guard lock(mutex_);
  return logouts_;
}
void FakeSignIn::set_start_answer(int status, nlohmann::json body) {
  std::lock_guard lock(mutex_);
  start_answer_ = std::make_pair(status, std::move(body));
}
// The name is not checked here; an unknown one makes redeem answer not_linked.
void FakeSignIn::approve_flow(const std::string& username) {
  std::lock_guard lock(mutex_);
  approved_for_ = username;
}
void FakeSignIn::fail_flow(const std::string& code) {
  std::lock_guard lock(mutex_);
  failed_code_ = code;
}
// Empty before the first start and again after a successful redeem.
std::optional<std::string> FakeSignIn::last_flow() const {
  std::lock_guard lock(mutex_);
  return flow_;
}
// Unlike last_flow, this stays set after a successful redeem.
std::optional<std::string> FakeSignIn::last_challenge() const {
  std::lock_guard lock(mutex_);
  return challenge_;
}
bool FakeSignIn::last_verifier_matched() const {
  std::lock_guard lock(mutex_);
  return verifier_matched_;
}
void FakeSignIn::set_access(const std::string& tenant, nlohmann::json v) {
  std::lock_guard lock(mutex_);
  access_[tenant] = std::move(v);
}
void FakeSignIn::set_usage(const std::string& tenant, nlohmann::json v) {
  std::lock_guard lock(mutex_);
  usage_[tenant] = std::move(v);
}
void FakeSignIn::set_entitlement(const std::string& tenant, nlohmann::json v) {
  std::lock_guard lock(mutex_);
  entitlement_[tenant] = std::move(v);
}
void FakeSignIn::set_taken(const std::string& username) {
  std::lock_guard lock(mutex_);
  taken_.push_back(username);
}
void FakeSignIn::set_reset_code(const std::string& code) {
  std::lock_guard lock(mutex_);
  reset_code_ = code;
}
std::optional<nlohmann::json> FakeSignIn::last_signup() const {
  std::lock_guard lock(mutex_);
  return last_signup_;
}

}  // namespace testing_support
