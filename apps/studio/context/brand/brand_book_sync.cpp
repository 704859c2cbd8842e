/*
 * Reconciles one brand's local book with its cloud copy over HTTP. A scheduled run takes the
 * managed objects, opens a client for the current scope and hands each attempt to Run, which reads
 * both sides, merges, validates, stores locally and only then writes back. Outcomes travel through
 * the shared BookSync state rather than return values. The revision read at the start of an
 * attempt guards each write, so a lost race leads to a fresh read instead of an overwrite.
 */
#include "context/brand/brand_book_sync.hpp"

#include <algorithm>

#include "brand/book.hpp"
#include "brand/merge.hpp"
#include "brand/validate.hpp"
#include "context/common/access.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "models/endpoint.hpp"
#include "models/sync.hpp"
#include "pelmora/reading.hpp"
#include "workspace/brand_book.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"

namespace studio {

// ---- shared by the document syncs

namespace {

constexpr std::uint64_t kRevisionLimit = 2147483648ULL;  // 2^31

}  // namespace

// The JSON library keeps unsigned and signed integers apart, so both forms are handled. 2147483647
// passes; 2147483648, -1 and 3.0 give none. The bound also keeps later casts to a signed 64-bit
// integer lossless.
std::optional<std::uint64_t> document_revision(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n < kRevisionLimit ? std::optional<std::uint64_t>(n) : std::nullopt;
  }
  const auto n = value->get<std::int64_t>();
  if (n < 0 || static_cast<std::uint64_t>(n) >= kRevisionLimit) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// On a GET these kinds set only the unavailable flag, so nothing is logged. A PUT failing with the
// same kinds is still recorded as an error.
bool counts_as_unavailable(pelmora::ClientErrorKind kind) noexcept {
  using K = pelmora::ClientErrorKind;
  return kind == K::Unavailable || kind == K::UnexpectedStatus || kind == K::NotOffered;
}

std::optional<std::uint64_t> put_revision(const pelmora::CloudClient& c, const nlohmann::json& answer,
                                          std::uint64_t expected) {
  if (!answer.is_object() || !pelmora::belongs_to_current_brand(c, answer)) return std::nullopt;
  const auto revision = document_revision(pelmora::member(answer, "revision"));
  // With 7 expected, an answer of 7 or lower is refused, while 8 or 12 is accepted: the number
  // must grow, not grow by one.
  if (!revision || *revision <= expected) return std::nullopt;
  return revision;
}

std::string client_error_code(pelmora::ClientErrorKind kind) {
  return std::string(ipc::ipc_error_code(cloud_error_to_ipc(kind)));
}

void log_sync_failure(std::string_view what, const std::optional<std::string>& error) {
  if (!error) return;
  std::string target = "studio_lib::commands::" + std::string(what) + "_sync";
  // "brand book" gives the target studio_lib::commands::brand_book_sync, while the message keeps
  // the space.
  std::replace(target.begin(), target.end(), ' ', '_');
  core::log::warn(target, "{} sync failed: {}", what, *error);
}

std::optional<DocumentSync> open_document_sync(const workspace::Workspace& ws, const Secrets& secrets,
                                               models::RoutingHost& host) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return std::nullopt;
  auto scope = build_scope_key(ctx->origin, ctx->tenant_id, ctx->brand_id);
  if (!scope) return std::nullopt;
  DocumentSync out{std::move(*scope), std::nullopt, std::nullopt, false};
  const models::CloudContext context{ctx->server, ctx->origin, ctx->tenant_id, ctx->brand_id};
  auto client = models::open_sync_client(context, secrets, host);
  if (!client) {
    // The scope is returned along with the error so that the frame can store the failure under it.
    // The earlier empty returns have no scope, and so leave no trace.
    out.error = std::string(ipc::ipc_error_code(client.error()));
    return out;
  }
  out.client = std::move(*client);
  out.can_push = !models::sync_pull_only() && has_permission(ws, kBrandBookEdit);
  return out;
}

pelmora::ClientResult<nlohmann::json> put_document(const pelmora::CloudClient& c, const std::string& url,
                                                   const nlohmann::json& body) {
  pelmora::HttpRequest request("PUT", url);
  request.header("Content-Type", "application/json");
  request.body = pjson::to_text(body);
  return pelmora::send_and_read_json(c, std::move(request));
}

// ---- the brand book

namespace {

constexpr std::string_view kPulledNotice = "دفتر برند از پلمورا یا رایانهٔ دیگر برند به\u200cروز شد.";

std::string code_of(const CommandError& e) { return std::string(ipc::ipc_error_code(e)); }
std::string code_of(pelmora::ClientErrorKind kind) { return client_error_code(kind); }

// The cloud copy of one GET.
struct CloudBook {
  std::uint64_t revision = 0;
  std::optional<nlohmann::json> book;  // none while the brand has no cloud book
};

using Step = SyncStep;

// Holds references only and lives for one attempt. The state belongs to the whole run, so a flag
// set in the first attempt is still set in the second.
struct Run {
  const workspace::Workspace& ws;
  const pelmora::CloudClient& client;
  const std::string& scope;
  bool can_push;
  BookSync& state;

  // One attempt of reading, merging, storing and writing back.
  Step attempt(bool last) {
    // Both sides are read anew in each attempt; a retry with the old revisions would meet the same
    // conflict. get_document has already noted its failure in the state.
    auto answer = get_document(client, pelmora::brand_book_url(client), state);
    if (!answer) return Step::Done;
    auto cloud = read_cloud_book(*answer);
    if (!cloud) {
      state.error = code_of(pelmora::ClientErrorKind::InvalidResponse);
      return Step::Done;
    }

    std::optional<nlohmann::json> local;
    std::optional<nlohmann::json> base;
    std::int64_t local_revision = 0;
    if (auto row = workspace::read_brand_book(ws, scope); row && *row) {
      // The revision is taken even when the body does not parse, because the save below must name
      // the row it replaces. It stays 0 without a row.
      local_revision = (*row)->revision;
      if (auto v = pjson::parse_value((*row)->body); v && v->is_object()) local = std::move(*v);
      if (auto v = pjson::parse_value((*row)->synced_body); v && v->is_object()) base = std::move(*v);
    }

    const std::optional<nlohmann::json>& server = cloud->book;
    if (!local && !server) return Step::Done;
    // With one side missing the other is taken whole. With both present but no agreed copy, the
    // merge gets a JSON null as its base.
    nlohmann::json merged = !local    ? *server
                            : !server ? *local
                                      : brand::merge_brand_book(base.value_or(nlohmann::json()), *local, *server);

    // Checked before either side is written, so an invalid merge changes neither the local book
    // nor the cloud one.
    auto typed = pjson::from_value<brand::BrandBook>(merged);
    if (!typed || !brand::validate_brand_book(*typed)) {
      state.error = code_of(CommandError(ipc::IpcError::BrandBookInvalid));
      return Step::Done;
    }

    if (!local || *local != merged) {
      auto saved = workspace::save_brand_book(ws, scope, brand::serialize_brand_book(*typed), local_revision);
      if (!saved) {
        state.error = code_of(workspace_error_to_ipc(std::move(saved).error()));
        return Step::Done;
      }
      // No error but no new revision either: start over from fresh reads. On the last attempt the
      // run ends here without recording an error.
      if (!*saved) return last ? Step::Done : Step::Again;
      local_revision = **saved;
      state.pulled = true;
    }

    // Taken before the merged value is moved into the request body, since it is needed again once
    // the PUT has succeeded.
    const std::string merged_text = pjson::to_text(merged);
    if ((server && *server == merged) || !can_push) {
      // The agreed copy is the server's book, not the merge. If the server has A+y and the local
      // side added x without the right to push, A+y is recorded, so the next merge still sees x as
      // a local change.
      const std::string synced = server ? pjson::to_text(*server) : merged_text;
      (void)workspace::mark_brand_book_synced(ws, scope, static_cast<std::int64_t>(cloud->revision), synced,
                                              local_revision);
      return Step::Done;
    }

    // Measures the book's text alone, without the request wrapper. The merged book is already
    // stored locally, so a run can count as pulled and still end with this error.
    if (merged_text.size() > kMaxBookPushBytes) {
      state.error = code_of(pelmora::ClientErrorKind::InvalidOrigin);
      return Step::Done;
    }
    nlohmann::json body = nlohmann::json::object();
    body["book"] = std::move(merged);
    // Names the revision this merge was built on, which put_revision then requires the answer to
    // exceed.
    body["expected_revision"] = cloud->revision;
    auto put = put_document(client, pelmora::brand_book_url(client), body);
    if (!put) {
      // The one PUT failure that leads to another attempt; the rest end the run with their code.
      if (put.error() == pelmora::ClientErrorKind::ConnectionGone) return last ? Step::Done : Step::Again;
      state.error = code_of(put.error());
      return Step::Done;
    }
    const auto revision = put_revision(client, *put, cloud->revision);
    if (!revision) {
      state.error = code_of(pelmora::ClientErrorKind::InvalidResponse);
      return Step::Done;
    }
    (void)workspace::mark_brand_book_synced(ws, scope, static_cast<std::int64_t>(*revision), merged_text,
                                            local_revision);
    state.pushed = true;
    return Step::Done;
  }

  std::optional<CloudBook> read_cloud_book(const nlohmann::json& answer) const {
    if (!answer.is_object() || !pelmora::belongs_to_current_brand(client, answer)) return std::nullopt;
    const auto revision = document_revision(pelmora::member(answer, "revision"));
    const nlohmann::json* book = pelmora::member(answer, "book");
    // "book" must be present: null says the brand has no cloud book yet, whereas a missing key
    // makes the answer invalid.
    if (!revision || book == nullptr || !(book->is_object() || book->is_null())) return std::nullopt;
    CloudBook out{*revision, std::nullopt};
    if (book->is_object()) out.book = *book;
    return out;
  }
};

}  // namespace

// Emits the event directly. Going through announce_brand_book_change would schedule another run
// after every run.
void emit_after_run(AppHandle& app, const std::optional<std::string>& notice) {
  if (notice) emit_event(app, events::pelmora_notice, {*notice});
  emit_event(app, events::brand_book_changed);
}

std::optional<std::string> sync_brand_book(const workspace::Workspace& ws, const Secrets& secrets,
                                           models::RoutingHost& host) {
  auto done = run_document_sync<BookSync>(
      ws, secrets, host, "brand book", "brand_book_sync_state:",
      [&](const pelmora::CloudClient& client, const std::string& scope, bool can_push, BookSync& state, bool last) {
        return Run{ws, client, scope, can_push, state}.attempt(last);
      });
  // The stored book is read after the run, so a pull that leaves only the empty default gives no
  // notice.
  if (!done || !done->second.pulled || brand_book_or_default(ws, done->first) == brand::default_brand_book())
    return std::nullopt;
  return std::string(kPulledNotice);
}

void run_background_brand_book_sync(AppHandle& app) {
  // Shared ownership keeps the three objects alive until the run ends. If one is absent, no event
  // is emitted either.
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  auto host = app.state().try_get_shared<models::RoutingHost>();
  if (!ws || !secrets || !host) return;
  emit_after_run(app, sync_brand_book(*ws, *secrets, *host));
}

void schedule_brand_book_sync(AppHandle& app) {
  auto* syncs = app.state().try_get<BackgroundSyncs>();
  if (syncs == nullptr) return;
  // The work captures the handle by reference, so the handle must outlive every run started here.
  syncs->start([&app] { run_background_brand_book_sync(app); });
}

}  // namespace studio
