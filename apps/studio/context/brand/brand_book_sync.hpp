#pragma once
// The brand book kept in step with the cloud service's copy: one run reads the cloud document,
// merges it three ways with the local book and the copy both sides last agreed on, stores a changed
// book locally, writes it back when the person may edit, and records the outcome as the scope's
// BookSync. Runs start from the command, in the background after every local change, and from the
// periodic cloud sync. Beside it, what the fix memory sync shares with it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "workspace/settings.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "pelmora/client.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Starts the background sync runs on the runtime without waiting. The program registers one as
// managed state; without it nothing is started.
class BackgroundSyncs {
 public:
  using Start = std::function<void(std::function<void()>)>;
  explicit BackgroundSyncs(core::Runtime& runtime)
      : start_([&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); }) {}
  // Runs are handed to `start` instead (a test counts them or holds them back).
  explicit BackgroundSyncs(Start start) : start_(std::move(start)) {}
  void start(std::function<void()> work) { start_(std::move(work)); }

 private:
  Start start_;
};

// ---- shared by the document syncs

// A synced document's revision: an unsigned integer below 2^31.
std::optional<std::uint64_t> document_revision(const nlohmann::json* value);
// Kinds 8, 9 and 14: the service could not give the document; no error is recorded.
bool counts_as_unavailable(pelmora::ClientErrorKind kind) noexcept;
// The new revision of a PUT answer: above `expected`, below 2^31, of the client's brand.
std::optional<std::uint64_t> put_revision(const pelmora::CloudClient& c, const nlohmann::json& answer,
                                          std::uint64_t expected);
// PUT of a JSON body to a document URL.
pelmora::ClientResult<nlohmann::json> put_document(const pelmora::CloudClient& c, const std::string& url,
                                                   const nlohmann::json& body);

enum class SyncStep : std::uint8_t { Done, Again };

// The dotted code of a client failure.
std::string client_error_code(pelmora::ClientErrorKind kind);

// GET of a document URL; a failure is noted in the run's state (kinds 8, 9 and 14 as unavailable,
// any other as its error code) and gives none.
template <class State>
std::optional<nlohmann::json> get_document(const pelmora::CloudClient& c, const std::string& url, State& state) {
  auto answer = pelmora::send_and_read_json(c, pelmora::HttpRequest("GET", url));
  if (answer) return std::move(*answer);
  if (counts_as_unavailable(answer.error()))
    state.unavailable = true;
  else
    state.error = client_error_code(answer.error());
  return std::nullopt;
}

// Logs "<what> sync failed: <code>" at Warn under studio_lib::commands::<what with "_"> when set.
void log_sync_failure(std::string_view what, const std::optional<std::string>& error);

// The selected brand's scope and, once the routing's sync client is open, the client and whether
// the run may write (not pull-only, and "brandbook.edit" held); none without a cloud context or
// scope.
struct DocumentSync {
  std::string scope;
  std::optional<pelmora::CloudClient> client;
  std::optional<std::string> error;  // why the client did not open
  bool can_push = false;
};
std::optional<DocumentSync> open_document_sync(const workspace::Workspace& ws, const Secrets& secrets,
                                               models::RoutingHost& host);

// The frame of one run: without a context nothing happens; otherwise the state starts now, takes
// the client's failure as its error or runs `attempt(client, scope, can_push, state, last)` at most
// twice (again only on SyncStep::Again), logs its error ("<what> sync failed: <code>") and is
// stored under `key_prefix` + scope. Gives the scope and the state.
template <class State, class Attempt>
std::optional<std::pair<std::string, State>> run_document_sync(const workspace::Workspace& ws, const Secrets& secrets,
                                                               models::RoutingHost& host, std::string_view what,
                                                               std::string_view key_prefix, Attempt&& attempt) {
  auto opened = open_document_sync(ws, secrets, host);
  if (!opened) return std::nullopt;
  State state;
  state.at = core::unix_now();
  if (!opened->client)
    state.error = opened->error;
  else
    for (int n = 0; n < 2 && attempt(*opened->client, opened->scope, opened->can_push, state, n == 1) == SyncStep::Again; ++n) {
    }
  log_sync_failure(what, state.error);
  (void)workspace::set_setting(ws, std::string(key_prefix) + opened->scope, state);
  return std::pair<std::string, State>(std::move(opened->scope), std::move(state));
}

// ---- the brand book

inline constexpr std::size_t kMaxBookPushBytes = 131072;

// One run; never fails (the outcome is stored as the scope's BookSync). Gives the notice of a
// pulled book that is not the empty default.
std::optional<std::string> sync_brand_book(const workspace::Workspace& ws, const Secrets& secrets,
                                           models::RoutingHost& host);
// Starts run_background_brand_book_sync and returns at once (nothing without the program's
// BackgroundSyncs).
void schedule_brand_book_sync(AppHandle& app);
// After a run: "pelmora-notice" with the notice, when there is one, then "brand-book-changed".
void emit_after_run(AppHandle& app, const std::optional<std::string>& notice);
// A run with the managed workspace, secrets and routing host, then "pelmora-notice" (with a
// notice) and "brand-book-changed".
void run_background_brand_book_sync(AppHandle& app);

}  // namespace studio
