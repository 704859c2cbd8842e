/*
 * Signs the user in and out, keeping the session token in the secret store and the account and
 * brand list in the workspace settings. Password sign-in and the browser flow (login_tolvek_begin,
 * then login_tolvek_poll until it is done) both end in store_login, which saves the token and
 * fetches the account with it. A command that takes a server address puts it through
 * checked_origin before sending anything. Much of the ordering comes from wiping passwords, codes,
 * verifiers and tokens after their last use.
 */
#include "commands/signin/auth_commands.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdint>

#include "context/common/signed_in.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/secrets.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/client.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/url.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

constexpr std::string_view kUserAgent = "PelmoraStudio/0.6.9";
// 64 KiB, for both steps of the browser sign-in; a longer answer is reported as
// ServerInvalidResponse.
constexpr std::size_t kSignInAnswerCap = 65536;

// ---- request bodies

struct LoginBody {
  std::string username;
  std::string password;
  std::string session_mode;
  // Stays empty when no code was given or when it was only white space.
  std::optional<std::string> otp;
};
struct ChallengeBody {
  std::string challenge;
};
// The flow comes from the start answer; the verifier is the secret whose hash was sent as the
// challenge when the sign-in began.
struct RedeemBody {
  std::string flow;
  std::string verifier;
};
struct SignupBody {
  std::string username;
  std::string password;
  std::string business_name;
  std::string contact;
};

}  // namespace
}  // namespace studio

// These specialisations stand outside namespace studio because a template of pjson can only be
// specialised in a namespace that encloses it. They must also come before the first use of
// pjson::to_text on these types. The quoted names are the member names in the JSON.
template <>
struct pjson::Describe<studio::LoginBody> {
  static constexpr auto desc = pjson::record<studio::LoginBody>(
      "LoginBody", pjson::Unknown::Skip, pjson::fld<&studio::LoginBody::username>("username"),
      pjson::fld<&studio::LoginBody::password>("password"),
      pjson::fld<&studio::LoginBody::session_mode>("session_mode"), pjson::fld<&studio::LoginBody::otp>("otp"));
};
template <>
struct pjson::Describe<studio::ChallengeBody> {
  static constexpr auto desc = pjson::record<studio::ChallengeBody>(
      "ChallengeBody", pjson::Unknown::Skip, pjson::fld<&studio::ChallengeBody::challenge>("challenge"));
};
template <>
struct pjson::Describe<studio::RedeemBody> {
  static constexpr auto desc =
      pjson::record<studio::RedeemBody>("RedeemBody", pjson::Unknown::Skip, pjson::fld<&studio::RedeemBody::flow>("flow"),
                                        pjson::fld<&studio::RedeemBody::verifier>("verifier"));
};
template <>
struct pjson::Describe<studio::SignupBody> {
  static constexpr auto desc = pjson::record<studio::SignupBody>(
      "SignupBody", pjson::Unknown::Skip, pjson::fld<&studio::SignupBody::username>("username"),
      pjson::fld<&studio::SignupBody::password>("password"),
      pjson::fld<&studio::SignupBody::business_name>("business_name"),
      pjson::fld<&studio::SignupBody::contact>("contact"));
};

namespace studio {
namespace {

// Overwrites a text that held a secret before it is freed.
void wipe(std::string& s) noexcept { secret_store::wipe_secret(s); }

// A copy of a secret argument, the argument itself wiped. (Moving would leave a short text's bytes
// behind in the argument's own buffer.)
std::string take_secret(std::string& s) {
  std::string out(s);
  wipe(s);
  return out;
}

// Wipes the text of the member `key` of an answer that carried a secret.
void wipe_member(std::optional<nlohmann::json>& body, const char* key) noexcept {
  // A missing body, a body that is not an object and a member that is not a string are left alone,
  // so callers may call this before they validate the answer.
  if (!body || !body->is_object()) return;
  const auto it = body->find(key);
  if (it != body->end() && it->is_string()) wipe(it->get_ref<std::string&>());
}

// Wipes a secret when the scope ends, on every way out.
struct WipeOnExit {
  // A reference, so the string must outlive the guard; what gets wiped is whatever the string
  // holds at the end of the scope.
  std::string& secret;
  ~WipeOnExit() { wipe(secret); }
};

pelmora::HttpRequest json_post(std::string url, std::string body) {
  pelmora::HttpRequest r("POST", std::move(url));
  r.header("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

pelmora::HttpRequest bearer(pelmora::HttpRequest r, const std::string& token) {
  // The last argument marks the header as sensitive, which is what perform_secret goes by when it
  // wipes header values.
  r.header("Authorization", "Bearer " + token, true);
  return r;
}

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

core::Result<void, CommandError> fail(CommandError e) { return core::unexpected(e); }

core::Result<void, CommandError> workspace_fail(workspace::WorkspaceError e) {
  return core::unexpected(workspace_error_to_ipc(std::move(e)));
}

// The answer body as one JSON value; none when it is not JSON.
std::optional<nlohmann::json> json_body(std::string_view body) {
  auto v = pjson::parse_value(body);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// A request that got no usable answer: a body that was read and passed the cap is an unusable
// answer, anything else (no connection, time-out, a broken transfer) no answer at all.
CommandError unreadable_or_unreachable(pelmora::HttpFailure failure) {
  return failure == pelmora::HttpFailure::Oversized ? Ipc::ServerInvalidResponse : Ipc::ServerUnreachable;
}

// 401 is not singled out here because bearer_get_json deals with it first. Any other status, such
// as 404 or 500, becomes ServerFailed.
CommandError status_error(std::uint16_t status) {
  if (status == 403) return Ipc::ServerForbidden;
  if (status == 429) return Ipc::ServerRateLimited;
  return Ipc::ServerFailed;
}

// Called before a brand switch and before a sign-out, so that running jobs do not carry on under
// the brand or session being left.
void stop_jobs(AppHandle& app, TemplateJobs& templates, BatchJobs& batches) {
  cancel_all_template_downloads(templates, app);
  batches.cancel_all();
}

// Base64 with the URL alphabet and no "=" padding. Each 3 bytes give 4 characters, and a rest of 1
// or 2 bytes gives 2 or 3. A 32-byte digest makes 10 full groups (40 characters) and a rest of 2
// bytes (3 more), which is the 43 that reserve computes: (32 * 4 + 2) / 3.
std::string base64url(const unsigned char* data, std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((n * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // The missing low bits count as zero: the single byte 0xFF gives the indexes 63 and 48, so "_w".
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t(data[i]) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// Two random version-4 UUIDs written one after the other, built in one buffer so that no copy of
// either half is freed unwiped.
std::string new_verifier() {
  std::string first = core::uuid_v4();
  std::string second = core::uuid_v4();
  std::string verifier;
  verifier.reserve(first.size() + second.size());
  verifier.append(first).append(second);
  wipe(first);
  wipe(second);
  return verifier;
}

// The S256 transform of PKCE: the server gets only this hash at the start and can check the
// verifier against it at the redeem step.
std::string s256_challenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr);
  return base64url(digest, len);
}

// The error code of an identity-service answer ("failed" when it has none).
std::string tolvek_code(const std::optional<nlohmann::json>& body) {
  return pelmora::identity_error_code(body ? *body : nlohmann::json());
}

// An identity-service answer: status and body (null when not JSON). Transport failures are
// "server.unreachable", a body over the cap "server.invalid_response".
struct SignInAnswer {
  std::uint16_t status = 0;
  std::optional<nlohmann::json> body;
};
core::Result<SignInAnswer, CommandError> read_sign_in_answer(core::Result<pelmora::HttpAnswer, pelmora::HttpFailure> sent) {
  if (!sent) return core::unexpected(unreadable_or_unreachable(sent.error()));
  // The body has to be parsed before the wipe below, since the JSON tree is built from that text.
  // The tree may still hold the token, so the caller wipes that member itself.
  SignInAnswer answer{sent->status, json_body(sent->body)};
  // The raw text of a redeem answer holds the session token.
  wipe(sent->body);
  return answer;
}

// Writes "brands", then "account"; a failure of either is its workspace error, and what was written
// before it stays.
core::Result<std::vector<Brand>, CommandError> store_fetched_account(const workspace::Workspace& ws,
                                                                     FetchedAccount fetched) {
  if (auto w = workspace::set_setting(ws, kBrandsKey, fetched.brands); !w)
    return core::unexpected(workspace_error_to_ipc(std::move(w).error()));
  if (auto w = workspace::set_setting(ws, kAccountKey, fetched.account); !w)
    return core::unexpected(workspace_error_to_ipc(std::move(w).error()));
  return std::move(fetched.brands);
}

// Space counts as not printable here. Bytes from 0x80 up are refused whether char is signed (below
// '!') or unsigned (above '~').
bool printable_ascii(std::string_view s) {
  for (const char c : s)
    if (c < '!' || c > '~') return false;
  return true;
}

}  // namespace

// May give null; the callers report that as ServerUnreachable. The 30 seconds cover the whole
// exchange, including the 10 allowed for connecting.
std::shared_ptr<pelmora::HttpClient> sign_in_client(std::size_t body_cap) {
  pelmora::HttpProfile profile;
  profile.user_agent = std::string(kUserAgent);
  profile.connect_timeout = std::chrono::seconds(10);
  profile.total_timeout = std::chrono::seconds(30);
  profile.body_cap = body_cap;
  return pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
}

// For requests judged by their status alone: the callers set read_body to Never, so no body cap is
// set.
std::shared_ptr<pelmora::HttpClient> status_only_client() {
  pelmora::HttpProfile profile;
  profile.user_agent = std::string(kUserAgent);
  profile.total_timeout = std::chrono::seconds(30);
  return pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
}

// The gate for server addresses. The result, not the caller's text, is what request addresses and
// the secret key are built from.
core::Result<std::string, CommandError> checked_origin(std::string_view server_url) {
  auto origin = pelmora::parse_server_origin(server_url);
  if (!origin) return core::unexpected(CommandError(Ipc::ServerInvalidOrigin));
  return std::move(*origin);
}

// Sends the request and then wipes its body and sensitive headers, whether or not sending worked.
// The request is used up afterwards and cannot be sent a second time.
core::Result<pelmora::HttpAnswer, pelmora::HttpFailure> perform_secret(const pelmora::HttpClient& http,
                                                                       pelmora::HttpRequest& request) {
  auto sent = http.perform(request);
  wipe(request.body);
  for (pelmora::HttpHeader& h : request.headers)
    if (h.sensitive) wipe(h.value);
  return sent;
}

// Fetches one JSON value with the session token. The first field of FetchError is true only for a
// 401, which tells the caller that the token itself was refused and not just this request.
core::Result<nlohmann::json, FetchError> bearer_get_json(const pelmora::HttpClient& http, const std::string& url,
                                                         const std::string& token) {
  auto request = bearer(pelmora::HttpRequest("GET", url), token);
  // A refusal counts by its status; only a 2xx body is read, and one over the cap is unusable.
  request.read_body = pelmora::ReadBody::OnSuccess;
  const auto sent = perform_secret(http, request);
  if (!sent) return core::unexpected(FetchError{false, unreadable_or_unreachable(sent.error())});
  // Tested before the general status check, which would otherwise turn an expired session into
  // ServerFailed.
  if (sent->status == 401) return core::unexpected(FetchError{true, Ipc::AuthExpired});
  if (!is_2xx(sent->status)) return core::unexpected(FetchError{false, status_error(sent->status)});
  auto body = json_body(sent->body);
  if (!body) return core::unexpected(FetchError{false, Ipc::ServerInvalidResponse});
  return std::move(*body);
}

// Builds the account from /api/me, then asks each tenant for its businesses and its connected
// accounts. A failure of the first two kinds of request ends the whole fetch, while a failed
// accounts request is normally just noted on that tenant's brands. Nothing is stored here, so a
// fetch that breaks off leaves the saved lists as they were.
core::Result<FetchedAccount, FetchError> fetch_account(const pelmora::HttpClient& http, std::string_view origin,
                                                       const std::string& token) {
  const std::string base(origin);
  auto me = PELMORA_TRY(bearer_get_json(http, base + "/api/me", token));
  FetchedAccount out;
  out.account = account_from_me_answer(me);
  auto tenants = read_cloud_tenants(me);
  if (!tenants) return core::unexpected(FetchError{false, Ipc::ServerInvalidResponse});
  for (const Tenant& tenant : *tenants) {
    // The id goes into a path: an id outside the cloud-id rule is an unusable answer.
    if (!pelmora::is_valid_cloud_id(tenant.id)) return core::unexpected(FetchError{false, Ipc::ServerInvalidResponse});
    const std::string tenant_base = base + "/api/t/" + tenant.id;
    auto listed = PELMORA_TRY(bearer_get_json(http, tenant_base + "/businesses", token));
    auto brands = read_cloud_businesses(tenant, listed);
    if (!brands) return core::unexpected(FetchError{false, Ipc::ServerInvalidResponse});
    // An index and not an iterator, because the insert below may move the vector's storage.
    const std::size_t first = out.brands.size();
    out.brands.insert(out.brands.end(), std::make_move_iterator(brands->begin()), std::make_move_iterator(brands->end()));
    auto accounts_answer = bearer_get_json(http, tenant_base + "/accounts", token);
    if (!accounts_answer) {
      // A 401 concerns the token and so every tenant, which is why it ends the fetch instead of
      // being noted on the brands.
      if (accounts_answer.error().unauthorised) return core::unexpected(accounts_answer.error());
      for (std::size_t i = first; i < out.brands.size(); ++i)
        out.brands[i].accounts_error = CachedError{accounts_answer.error().error};
      continue;
    }
    // Covers just the brands added in this round. With 3 brands present before and 2 added, it
    // starts at index 3 and has length 2. It is made after the insert and is not used beyond this
    // round, so it stays valid.
    const std::span<Brand> tenant_brands(out.brands.data() + first, out.brands.size() - first);
    if (!read_cloud_accounts(tenant_brands, *accounts_answer))
      for (Brand& brand : tenant_brands) brand.accounts_error = CachedError{Ipc::AccountsUnavailable};
  }
  return out;
}

core::Result<std::vector<Brand>, CommandError> store_login(const Secrets& secrets, const workspace::Workspace& ws,
                                                           const pelmora::HttpClient& http, std::string_view origin,
                                                           const std::string& token) {
  const std::string key = session_secret_key(origin);
  // The token is saved before it is tried out. If the fetch below fails for whatever reason, the
  // token is removed again, so a failed sign-in leaves no session that other commands would pick
  // up.
  if (!secrets.set(key, token)) return core::unexpected(secret_store_error());
  (void)workspace::delete_settings_with_prefix(ws, kAccessPrefix);
  // Access settings kept from an earlier session have been dropped by now, even if this fetch
  // fails.
  auto fetched = fetch_account(http, origin, token);
  if (!fetched) {
    (void)secrets.remove(key);
    return core::unexpected(fetched.error().unauthorised ? CommandError(Ipc::AuthExpired) : fetched.error().error);
  }
  return store_fetched_account(ws, std::move(*fetched));
}

// ---- password sign-in

core::Result<SignInResult, CommandError> login(Secrets& secrets, workspace::Workspace& ws, std::string server_url,
                                               LoginRequest request) {
  // Nothing of the password or the code is kept, whichever way the command ends.
  WipeOnExit wipe_password{request.password};
  // Gives the guard below something to refer to when there is no code. It is declared first so
  // that it is destroyed after the guard.
  std::string no_code;
  WipeOnExit wipe_code{request.otp ? *request.otp : no_code};
  auto origin = PELMORA_TRY(checked_origin(server_url));
  auto http = sign_in_client();
  if (!http) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  // take_secret copies the password and clears the argument, so from here on the body holds the
  // text that still needs wiping.
  LoginBody body{std::move(request.username), take_secret(request.password), "bearer", std::nullopt};
  if (request.otp) {
    const std::string_view trimmed = core::trim_white_space(*request.otp);
    // The trimmed view points into request.otp, so this copy has to be made before the wipe that
    // follows.
    if (!trimmed.empty()) body.otp = std::string(trimmed);
    wipe(*request.otp);
  }
  auto post = json_post(origin + "/api/login", pjson::to_text(body));
  // A status outside 2xx is mapped without reading the body; a 2xx body is read whole, and one
  // over the cap is a read failure.
  post.read_body = pelmora::ReadBody::OnSuccess;
  // The JSON text in the request now carries the password and the code; perform_secret wipes that
  // text after sending.
  wipe(body.password);
  if (body.otp) wipe(*body.otp);
  auto sent = perform_secret(*http, post);
  if (!sent) return core::unexpected(CommandError(unreadable_or_unreachable(sent.error())));
  // The raw answer holds the new token.
  WipeOnExit wipe_answer{sent->body};
  // These statuses have a meaning of their own for a sign-in: 401 means wrong credentials, not an
  // expired session, and 428 asks for the second step. The page can then ask for a code and call
  // login again.
  switch (sent->status) {
    case 401: return core::unexpected(CommandError(Ipc::AuthInvalidCredentials));
    case 403: return core::unexpected(CommandError(Ipc::ServerForbidden));
    case 428: return core::unexpected(CommandError(Ipc::AuthSecondStepRequired));
    case 429: return core::unexpected(CommandError(Ipc::ServerRateLimited));
    default: break;
  }
  if (!is_2xx(sent->status)) return core::unexpected(CommandError(Ipc::ServerFailed));
  // One JSON object with a string "token"; the token is not checked further.
  auto answer = json_body(sent->body);
  if (!answer || !answer->is_object()) return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
  auto api_login = pjson::from_value<ApiLogin>(*answer);
  // The parsed login has its own token by now, so the one in the JSON tree goes. This runs before
  // the result is checked so that a rejected answer is wiped as well.
  wipe_member(answer, "token");
  if (!api_login) return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
  auto brands = store_login(secrets, ws, *http, origin, api_login->token);
  // Wiped before the result is looked at, so the failure path below is covered too.
  wipe(api_login->token);
  if (!brands) return core::unexpected(brands.error());
  return SignInResult{std::move(*brands)};
}

// ---- the stored session

core::Result<ServerStatus, CommandError> server_status(Secrets& secrets, std::string server_url) {
  // An address that may not receive the token is never asked.
  auto origin = checked_origin(server_url);
  if (!origin) return ServerStatus{"offline"};
  auto token = PELMORA_TRY(stored_token(secrets, *origin));
  if (!token) return ServerStatus{"signed_out"};
  WipeOnExit wipe_token{*token};
  // Shorter limits than for a sign-in, since this only asks whether the server answers: after 8
  // seconds it counts as offline.
  pelmora::HttpProfile profile;
  profile.connect_timeout = std::chrono::seconds(8);
  profile.total_timeout = std::chrono::seconds(8);
  profile.body_cap = pelmora::kCloudBodyCap;
  auto http = pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
  if (!http) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  auto request = bearer(pelmora::HttpRequest("GET", *origin + "/api/session"), *token);
  request.read_body = pelmora::ReadBody::Never;
  const auto sent = perform_secret(*http, request);
  // No answer, or an answer such as 500, means "offline"; only a 401 says that the session has
  // ended. The stored token is kept in either case.
  if (!sent) return ServerStatus{"offline"};
  if (is_2xx(sent->status)) return ServerStatus{"online"};
  if (sent->status == 401) return ServerStatus{"signed_out"};
  return ServerStatus{"offline"};
}

// Renews the saved account and brands from the server with the stored token. An empty result means
// that nobody is signed in; an error means that this could not be found out.
core::Result<std::optional<SignInResult>, CommandError> restore_session(Secrets& secrets, workspace::Workspace& ws,
                                                                        std::string server_url) {
  auto origin = PELMORA_TRY(checked_origin(server_url));
  auto token = PELMORA_TRY(stored_token(secrets, origin));
  if (!token) return std::optional<SignInResult>();
  WipeOnExit wipe_token{*token};
  auto http = sign_in_client();
  if (!http) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  auto fetched = fetch_account(*http, origin, *token);
  if (!fetched) {
    // A server that is down or busy must not sign the user out, so the token is removed only after
    // a 401.
    if (!fetched.error().unauthorised) return core::unexpected(fetched.error().error);
    if (!secrets.remove(session_secret_key(origin))) return core::unexpected(secret_store_error());
    return std::optional<SignInResult>();
  }
  auto brands = PELMORA_TRY(store_fetched_account(ws, std::move(*fetched)));
  return std::optional<SignInResult>(SignInResult{std::move(brands)});
}

// The counterpart of restore_session that works without the network: a stored token together with
// a saved account counts as signed in. The server is not asked, so the token may already have
// expired.
core::Result<std::optional<SignInResult>, CommandError> stored_session(Secrets& secrets, workspace::Workspace& ws,
                                                                       std::string server_url) {
  auto origin = PELMORA_TRY(checked_origin(server_url));
  auto token = PELMORA_TRY(stored_token(secrets, origin));
  if (!token) return std::optional<SignInResult>();
  // Only the presence of the token matters here, so its text is wiped at once.
  wipe(*token);
  if (!signed_in_account(ws)) return std::optional<SignInResult>();
  auto brands = workspace::get_setting<std::vector<Brand>>(ws, kBrandsKey);
  if (!brands) return core::unexpected(workspace_error_to_ipc(std::move(brands).error()));
  // No saved brand list reads as an empty one, still signed in.
  return std::optional<SignInResult>(SignInResult{std::move(*brands).value_or(std::vector<Brand>{})});
}

// Passes on the server's session answer as it came. Unlike restore_session it leaves the token
// stored after a 401 and just returns the error.
core::Result<nlohmann::json, CommandError> get_session(Secrets& secrets, std::string server_url) {
  auto origin = PELMORA_TRY(checked_origin(server_url));
  auto token = PELMORA_TRY(read_session_token(secrets, origin));
  WipeOnExit wipe_token{token};
  auto http = sign_in_client();
  if (!http) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  auto answer = bearer_get_json(*http, origin + "/api/session", token);
  if (!answer) return core::unexpected(answer.error().error);
  return std::move(*answer);
}

SignedInAccount current_account(workspace::Workspace& ws) { return read_account_setting(ws); }

core::Result<std::optional<LastBrand>, CommandError> last_brand(workspace::Workspace& ws) {
  auto row = workspace::read_selected_brand(ws);
  if (!row) return core::unexpected(workspace_error_to_ipc(std::move(row).error()));
  // No selected brand is a normal answer, told apart from a failed read, which is an error.
  if (!*row) return std::optional<LastBrand>();
  return std::optional<LastBrand>(LastBrand{(*row)->tenant_id, (*row)->brand_id});
}

core::Result<void, CommandError> select_brand(AppHandle& app, workspace::Workspace& ws, TemplateJobs& templates,
                                              BatchJobs& batches, std::string tenant_id, std::string brand_id,
                                              std::string brand_name) {
  // Jobs are stopped before the brand is checked, so a switch that is then refused has ended them
  // too.
  stop_jobs(app, templates, batches);
  auto brand = find_saved_brand(ws, brand_id);
  if (!brand) return fail(brand.error());
  // The brand is looked up by its id alone, so the tenant named by the page has to be compared
  // separately. A pair that does not belong together is refused before anything is written.
  if (brand->tenant_id != tenant_id) return fail(Ipc::PostBrandMismatch);
  if (auto w = workspace::write_selected_brand(ws, tenant_id, brand_id, brand_name); !w)
    return workspace_fail(std::move(w).error());
  // Started only after the selection is written, so the tasks find the new brand. Without a
  // registered BrandSwitchTasks the switch still succeeds.
  if (auto* tasks = app.state().try_get<BrandSwitchTasks>()) tasks->start(app);
  return {};
}

core::Result<void, CommandError> logout(AppHandle& app, Secrets& secrets, workspace::Workspace& ws,
                                        TemplateJobs& templates, BatchJobs& batches, std::string server_url) {
  stop_jobs(app, templates, batches);
  // An address outside the origin rule gets nothing sent; the local state is cleared all the same.
  auto origin = checked_origin(server_url);
  std::optional<std::string> token;
  if (origin) {
    auto stored = stored_token(secrets, *origin);
    // A secret store that cannot be read ends the sign-out here, with the saved brands and account
    // unchanged.
    if (!stored) return fail(stored.error());
    token = std::move(*stored);
  }
  if (token) {
    // The server is told as a courtesy: no client, no connection or a refusal does not hold up the
    // local sign-out.
    if (auto http = sign_in_client()) {
      auto request = bearer(pelmora::HttpRequest("POST", *origin + "/api/logout"), *token);
      request.read_body = pelmora::ReadBody::Never;
      (void)perform_secret(*http, request);
    }
    wipe(*token);
  }
  (void)workspace::delete_settings_with_prefix(ws, kAccessPrefix);
  // Empty values are written over the old ones instead of deleting the rows, so later reads find a
  // valid empty list and account.
  if (auto w = workspace::set_setting(ws, kBrandsKey, std::vector<Brand>{}); !w) return workspace_fail(std::move(w).error());
  if (auto w = workspace::set_setting(ws, kAccountKey, SignedInAccount{}); !w) return workspace_fail(std::move(w).error());
  // The stored token goes last. With an address that failed the check there is no key to remove,
  // and the sign-out ends after clearing the settings.
  if (origin && !secrets.remove(session_secret_key(*origin))) return fail(secret_store_error());
  return {};
}

// ---- identity-service sign-in

CommandError tolvek_error_to_ipc(std::string_view code) {
  // Several codes may share one error: "not_linked" and "already_linked" look the same to the
  // page, and "busy" is reported like any 429. Unknown codes, and the "failed" used for an answer
  // without a code, fall through to AuthTolvekFailed.
  if (code == "cancelled") return Ipc::AuthTolvekCancelled;
  if (code == "not_linked" || code == "already_linked") return Ipc::AuthTolvekNotLinked;
  if (code == "second_step_required") return Ipc::AuthTolvekSecondStep;
  if (code == "too_old") return Ipc::AuthTolvekTooOld;
  if (code == "not_you") return Ipc::AuthTolvekNotYou;
  if (code == "expired") return Ipc::AuthTolvekExpired;
  if (code == "off") return Ipc::AuthTolvekOff;
  if (code == "busy") return Ipc::ServerRateLimited;
  return Ipc::AuthTolvekFailed;
}

// Accepts an https address with a host, no user name, password or fragment, and exactly this path.
// "/identity/o/authorize?x=1" passes, since a query is not looked at, while
// "/identity/o/authorize/" does not.
bool is_authorisation_page(std::string_view url) {
  // The cheap checks come first, so the parser sees at most 2000 bytes of visible ASCII.
  if (url.empty() || url.size() > 2000 || !printable_ascii(url)) return false;
  const auto parsed = pelmora::parse_url(url);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return false;
  if (!parsed->username.empty() || !parsed->password.empty() || parsed->fragment) return false;
  return parsed->path == "/identity/o/authorize";
}

// First half of the browser sign-in: sends the challenge, opens the address from the answer and
// leaves flow, verifier and deadline in pending for login_tolvek_poll. Every failure after the
// verifier is made has to wipe it before returning; nothing is put into pending until all steps
// have worked.
core::Result<void, CommandError> login_tolvek_begin(AppHandle& app, PendingSignIn& pending, std::string server_url) {
  auto origin = checked_origin(server_url);
  if (!origin) return fail(origin.error());
  auto http = sign_in_client(kSignInAnswerCap);
  if (!http) return fail(Ipc::ServerUnreachable);
  TolvekSignIn sign_in;
  sign_in.origin = *origin;
  sign_in.verifier = new_verifier();
  const std::string challenge = s256_challenge(sign_in.verifier);
  // Plain perform is enough, since the request carries only the hash and no token.
  auto answer = read_sign_in_answer(
      http->perform(json_post(*origin + "/api/auth/tolvek/studio/start", pjson::to_text(ChallengeBody{challenge}))));
  if (!answer) {
    sign_in.wipe();
    return fail(answer.error());
  }
  if (!is_2xx(answer->status)) {
    sign_in.wipe();
    return fail(tolvek_error_to_ipc(tolvek_code(answer->body)));
  }
  auto start = pjson::from_answer<TolvekStart>(answer->body ? *answer->body : nlohmann::json());
  if (!start) {
    sign_in.wipe();
    return fail(Ipc::ServerInvalidResponse);
  }
  auto* opener = app.state().try_get<UrlOpener>();
  // If no browser can be opened the user could never finish, so the flow is dropped instead of
  // being left to wait.
  if (opener == nullptr || !opener->open(start->url)) {
    sign_in.wipe();
    return fail(Ipc::ConnectionBrowserFailed);
  }
  sign_in.flow = std::move(start->flow);
  // A steady clock is used so that changing the system time neither ends nor extends the wait. An
  // expires_in of 300 gives five minutes, counted from the moment the browser was opened.
  sign_in.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(start->expires_in);
  pending.put(std::move(sign_in));
  return {};
}

// Second half of the browser sign-in, called again while it reports pending. It takes the waiting
// sign-in out, tries to redeem it and puts it back only after a 202. Any other outcome, even a
// dropped connection, ends the flow, and the user has to begin again.
core::Result<TolvekPoll, CommandError> login_tolvek_poll(Secrets& secrets, workspace::Workspace& ws,
                                                         PendingSignIn& pending) {
  auto taken = pending.take();
  if (!taken) return core::unexpected(CommandError(Ipc::AuthTolvekCancelled));
  // Every way out but "pending" discards the sign-in and wipes its verifier.
  struct Discard {
    std::optional<PendingSignIn::Taken>& t;
    ~Discard() {
      if (t) t->sign_in.wipe();
    }
  } discard{taken};
  // The deadline itself already counts as expired, and the server is not asked.
  if (std::chrono::steady_clock::now() >= taken->sign_in.deadline)
    return core::unexpected(CommandError(Ipc::AuthTolvekExpired));
  auto http = sign_in_client(kSignInAnswerCap);
  if (!http) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  RedeemBody redeem{taken->sign_in.flow, taken->sign_in.verifier};
  auto post = json_post(taken->sign_in.origin + "/api/auth/tolvek/studio/redeem", pjson::to_text(redeem));
  // The verifier now sits in the request text, which perform_secret wipes, and in taken, which
  // Discard wipes.
  wipe(redeem.verifier);
  auto answer = PELMORA_TRY(read_sign_in_answer(perform_secret(*http, post)));
  if (answer.status == 202) {
    // A 202 without the expected waiting body is not trusted as "still waiting"; the flow ends
    // here.
    if (!answer.body || !pjson::from_answer<TolvekWaiting>(*answer.body))
      return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
    PendingSignIn::Taken back = std::move(*taken);
    // Emptying taken turns Discard into a no-op, since the sign-in now lives on in back.
    taken.reset();
    // A begin or a cancel during the request wins over this older flow.
    if (!pending.put_back(std::move(back))) return core::unexpected(CommandError(Ipc::AuthTolvekCancelled));
    return TolvekPoll(pjson::Unit<TolvekPendingTag>{});
  }
  if (!is_2xx(answer.status)) return core::unexpected(tolvek_error_to_ipc(tolvek_code(answer.body)));
  auto token = answer.body ? pjson::from_answer<TolvekToken>(*answer.body) : std::nullopt;
  // Comes after the token is read and before it is checked, so the JSON copy is wiped on both
  // paths.
  wipe_member(answer.body, "token");
  if (!token) return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
  // Uses the origin remembered at the start, so the token is stored for, and sent to, the server
  // that issued it.
  auto brands = store_login(secrets, ws, *http, taken->sign_in.origin, token->token);
  wipe(token->token);
  if (!brands) return core::unexpected(brands.error());
  return TolvekPoll(TolvekDone{SignInResult{std::move(*brands)}});
}

// ---- sign-up and password reset

bool is_valid_signup_username(std::string_view name) {
  // Sizes are in bytes, which equals characters because only ASCII passes. "a.b" is accepted; "ab"
  // is too short, ".ab" starts with a dot and "Abc" has a capital, so callers lower the case
  // first.
  if (name.size() < 3 || name.size() > 50) return false;
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front())) return false;
  for (const char c : name)
    if (!alnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

namespace {

// Counts Unicode characters in UTF-8 by skipping continuation bytes (binary 10xxxxxx): "é" is 0xC3
// 0xA9 and counts as 1.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The minimum is in characters and the maximum in bytes: twelve "é" pass with 24 bytes, and eleven
// do not.
bool password_acceptable(std::string_view password) { return scalar_count(password) >= 12 && password.size() <= 1024; }

}  // namespace

// Checks the fields here first and sends only a request that passes. The result is the user name
// as it was sent, trimmed and in lower case, which may differ from what was typed. It does not
// sign the user in.
core::Result<std::string, CommandError> auth_signup(SignupIn request, std::string server_url) {
  WipeOnExit wipe_password{request.password};
  auto origin = PELMORA_TRY(checked_origin(server_url));
  const std::string username = core::ascii_lower(core::trim_white_space(request.username));
  const CommandError invalid = Ipc::AuthSignupInvalid;
  if (!is_valid_signup_username(username)) return core::unexpected(invalid);
  if (!password_acceptable(request.password)) return core::unexpected(invalid);
  const std::string_view business = core::trim_white_space(request.business_name);
  // A name of only white space is refused, but the limit of 100 counts the text as typed, with its
  // outer spaces.
  if (business.empty() || scalar_count(request.business_name) > 100) return core::unexpected(invalid);
  if (scalar_count(request.contact) > 100) return core::unexpected(invalid);
  auto http = status_only_client();
  if (!http) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  SignupBody body{username, take_secret(request.password), std::string(business),
                  std::string(core::trim_white_space(request.contact))};
  auto post = json_post(origin + "/api/signup", pjson::to_text(body));
  post.read_body = pelmora::ReadBody::Never;
  wipe(body.password);
  const auto sent = perform_secret(*http, post);
  // The body is never read, so it cannot be over a cap, and any failure means that no answer came.
  if (!sent) return core::unexpected(CommandError(Ipc::ServerUnreachable));
  if (is_2xx(sent->status)) return username;
  if (sent->status == 409) return core::unexpected(CommandError(Ipc::AuthSignupTaken));
  // The server's own refusal of the fields looks the same to the page as the checks above.
  if (sent->status == 422) return core::unexpected(invalid);
  if (sent->status == 429) return core::unexpected(CommandError(Ipc::ServerRateLimited));
  return core::unexpected(CommandError(Ipc::ServerFailed));
}

// Sets a new password with a reset code. Both are secrets, so each is wiped in the request on
// every way out and in the body once the JSON text is built.
core::Result<void, CommandError> auth_redeem_reset(ResetRedeem request, std::string server_url) {
  WipeOnExit wipe_password{request.new_password};
  WipeOnExit wipe_code{request.code};
  auto origin = checked_origin(server_url);
  if (!origin) return fail(origin.error());
  if (!password_acceptable(request.new_password)) return fail(Ipc::ServerFailed);
  auto http = status_only_client();
  if (!http) return fail(Ipc::ServerUnreachable);
  // The same type serves as argument and as request body. The values go in by position: user name,
  // code, new password.
  ResetRedeem body{std::string(core::trim_white_space(request.username)),
                   std::string(core::trim_white_space(request.code)), take_secret(request.new_password)};
  auto post = json_post(*origin + "/api/password-reset/redeem", pjson::to_text(body));
  post.read_body = pelmora::ReadBody::Never;
  wipe(body.new_password);
  wipe(body.code);
  const auto sent = perform_secret(*http, post);
  if (!sent) return fail(Ipc::ServerUnreachable);
  if (is_2xx(sent->status)) return {};
  // Here a 403 means a wrong or used-up code, not the general ServerForbidden.
  if (sent->status == 403) return fail(Ipc::AuthResetCodeInvalid);
  if (sent->status == 429) return fail(Ipc::ServerRateLimited);
  return fail(Ipc::ServerFailed);
}

// After the command name and function, each entry lists where the parameters come from, in the
// order of the function's signature. The quoted argument names, such as "serverUrl", are what the
// caller sends, so renaming one breaks the page.
void register_auth_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("login", &login, secrets, ws, arg<std::string>("serverUrl"), arg<LoginRequest>("request"));
  t.task("server_status", &server_status, secrets, arg<std::string>("serverUrl"));
  t.task("restore_session", &restore_session, secrets, ws, arg<std::string>("serverUrl"));
  t.task("stored_session", &stored_session, secrets, ws, arg<std::string>("serverUrl"));
  t.task("get_session", &get_session, secrets, arg<std::string>("serverUrl"));
  t.task("current_account", &current_account, ws);
  t.task("last_brand", &last_brand, ws);
  t.task("select_brand", &select_brand, app("app"), ws, state<TemplateJobs>("templateJobs"),
         state<BatchJobs>("batchJobs"), arg<std::string>("tenantId"), arg<std::string>("brandId"),
         arg<std::string>("brandName"));
  t.task("logout", &logout, app("app"), secrets, ws, state<TemplateJobs>("templateJobs"), state<BatchJobs>("batchJobs"),
         arg<std::string>("serverUrl"));
  t.task("login_tolvek_begin", &login_tolvek_begin, app("app"), state<PendingSignIn>("pending"),
         arg<std::string>("serverUrl"));
  t.task("login_tolvek_poll", &login_tolvek_poll, secrets, ws, state<PendingSignIn>("pending"));
  t.task("auth_signup", &auth_signup, arg<SignupIn>("request"), arg<std::string>("serverUrl"));
  t.task("auth_redeem_reset", &auth_redeem_reset, arg<ResetRedeem>("request"), arg<std::string>("serverUrl"));
}

}  // namespace studio
