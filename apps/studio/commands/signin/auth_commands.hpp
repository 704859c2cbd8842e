#pragma once
// Sign-in and the stored session: password sign-in with its second step, the identity-service
// sign-in, sign-up and password reset, the session token in `Secrets`, the cached account and
// brand list in the workspace settings, the selected brand, sign-out.
//
// Every address that receives a password or a bearer token must pass the server-origin rule
// (https, or http to a loopback host); the request URLs and the session key are both built from
// that origin, and no sign-in request follows a redirect.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/signin/auth_state.hpp"
#include "context/common/session.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/jobs.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/http.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// A failed authorised GET: the server refused the token (each caller says what that means), or
// another error.
struct FetchError {
  bool unauthorised = false;
  CommandError error;
};

// The HTTP client of the sign-in and session requests: "PelmoraStudio/0.6.9", 10 s to connect,
// 30 s in all, no redirects. None when it cannot be built.
std::shared_ptr<pelmora::HttpClient> sign_in_client(std::size_t body_cap = pelmora::kCloudBodyCap);
// The client of sign-up and password reset, whose answers count by their status alone:
// "PelmoraStudio/0.6.9", one 30-second time-out for the whole request (connecting included), no
// redirects.
std::shared_ptr<pelmora::HttpClient> status_only_client();

// The server address reduced to its origin, or "server.invalid_origin".
core::Result<std::string, CommandError> checked_origin(std::string_view server_url);

// Sends a request that carries a secret (a password, a code, a verifier or a bearer token), then
// overwrites the request's body and its sensitive header values, whatever the outcome.
core::Result<pelmora::HttpAnswer, pelmora::HttpFailure> perform_secret(const pelmora::HttpClient& http,
                                                                       pelmora::HttpRequest& request);

core::Result<nlohmann::json, FetchError> bearer_get_json(const pelmora::HttpClient& http, const std::string& url,
                                                         const std::string& token);

struct FetchedAccount {
  std::vector<Brand> brands;
  SignedInAccount account;
};
core::Result<FetchedAccount, FetchError> fetch_account(const pelmora::HttpClient& http, std::string_view origin,
                                                       const std::string& token);

// Stores the token, drops the cached access, fetches and stores the account and brands; on a
// failed fetch the token is removed again.
core::Result<std::vector<Brand>, CommandError> store_login(const Secrets& secrets, const workspace::Workspace& ws,
                                                           const pelmora::HttpClient& http, std::string_view origin,
                                                           const std::string& token);

// ---- commands

core::Result<SignInResult, CommandError> login(Secrets& secrets, workspace::Workspace& ws, std::string server_url,
                                               LoginRequest request);
core::Result<ServerStatus, CommandError> server_status(Secrets& secrets, std::string server_url);
core::Result<std::optional<SignInResult>, CommandError> restore_session(Secrets& secrets, workspace::Workspace& ws,
                                                                        std::string server_url);
// The session this PC keeps, as the cloud last gave it, with nothing sent: the stored brands, when
// a token for the address and a signed-in account are both stored; else none.
core::Result<std::optional<SignInResult>, CommandError> stored_session(Secrets& secrets, workspace::Workspace& ws,
                                                                       std::string server_url);
core::Result<nlohmann::json, CommandError> get_session(Secrets& secrets, std::string server_url);
SignedInAccount current_account(workspace::Workspace& ws);
core::Result<std::optional<LastBrand>, CommandError> last_brand(workspace::Workspace& ws);
core::Result<void, CommandError> select_brand(AppHandle& app, workspace::Workspace& ws, TemplateJobs& templates,
                                              BatchJobs& batches, std::string tenant_id, std::string brand_id,
                                              std::string brand_name);
core::Result<void, CommandError> logout(AppHandle& app, Secrets& secrets, workspace::Workspace& ws,
                                        TemplateJobs& templates, BatchJobs& batches, std::string server_url);

core::Result<void, CommandError> login_tolvek_begin(AppHandle& app, PendingSignIn& pending, std::string server_url);
core::Result<TolvekPoll, CommandError> login_tolvek_poll(Secrets& secrets, workspace::Workspace& ws,
                                                         PendingSignIn& pending);

core::Result<std::string, CommandError> auth_signup(SignupIn request, std::string server_url);
core::Result<void, CommandError> auth_redeem_reset(ResetRedeem request, std::string server_url);

// The identity service's error code (already reduced) as the command's error.
CommandError tolvek_error_to_ipc(std::string_view code);
// The authorisation page the service names passes: https, a host, printable ASCII, no
// credentials or fragment, path "/identity/o/authorize".
bool is_authorisation_page(std::string_view url);
// Sign-up's user name rule, applied to the trimmed, lower-cased name.
bool is_valid_signup_username(std::string_view name);

void register_auth_commands(CommandTable& t);

}  // namespace studio
