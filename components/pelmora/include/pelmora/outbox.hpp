#pragma once
// The send outbox: one post's send to the cloud service in stages that survive any interruption.
//
// The post's `send_outbox` row holds an `Outbox` record. Before each upload or work submission the
// driver saves the stage that says the call may have happened (a stage ending in "_unknown"), and
// after each answer the stage that records the result, always through a revision-guarded update.
// A later run asks the service for the outcome of an uncertain call by its operation id, or, when
// asked to retry, sends the same call again under the same id, so the service never makes a
// second work from one post.
//
// Everything here is blocking work (SQL statements and HTTP transfers on the calling thread): a
// run of `drive_outbox` is one job on the runtime's blocking pool. No lock is held across a call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "pelmora/client.hpp"
#include "pelmora/errors.hpp"
#include "pelmora/outbox_records.hpp"
#include "workspace/outbox.hpp"
#include "workspace/workspace.hpp"

namespace pelmora {

// The failure of every outbox operation: 0 to 41 are the ClientErrorKind of that number.
enum class OutboxError : std::uint8_t {
  Database = 42,      // a statement failed, a stored body did not read, or the row vanished after its insert
  Busy = 43,          // another writer moved the row's revision since it was read
  ScopeChanged = 44,  // the stored scope is not the current server, tenant, brand or user
  FileChanged = 45,   // a picture or the post no longer matches the stored send, or a needed picture is missing
  InvalidState = 46,  // the stored record or the new payload is not valid, or nothing is stored to reconcile
};

constexpr OutboxError outbox_error(ClientErrorKind kind) noexcept { return static_cast<OutboxError>(kind_number(kind)); }
constexpr std::uint8_t outbox_error_number(OutboxError e) noexcept { return static_cast<std::uint8_t>(e); }
// The client kind the value stands for; none for 42 to 46.
std::optional<ClientErrorKind> client_kind_of(OutboxError e) noexcept;
// The command code of 42 to 46 ("workspace.db", "send.busy", "send.scope_changed",
// "post.file_changed", "send.invalid_state"); none for a client kind, which the send command maps
// through its own table.
std::optional<std::string_view> local_error_code(OutboxError e) noexcept;

template <class T>
using OutboxResult = core::Result<T, OutboxError>;

// The row as the program holds it: the record, its revision and its finished flag.
using OutboxRow = workspace::SendOutboxRow<Outbox>;
using OutboxCodec = workspace::JsonBodyCodec<Outbox>;

// ---- the record (creation, digest, saving) -----------------------------------------------------

// The stage's name as its `state` member writes it ("upload_ready", …).
std::string_view stage_name(const Stage& stage) noexcept;
// "draft_saved" and "checked".
bool is_finished_stage(const Stage& stage) noexcept;

// SHA-256 (64 lower-case hex digits) of the payload's compact JSON text, the very bytes that
// stand under "payload" in the body.
std::string payload_digest(const Payload& payload);

// "pending-asset-" and each index of the inclusive range, in increasing order; empty when
// `first` > `last`. The placeholders of the work request checked when a record is created.
std::vector<std::string> pending_asset_names(std::size_t first, std::size_t last);

// A new record at "upload_ready" with fresh operation ids, for a payload whose pictures have
// lower-case SHA-256 digests and non-zero sizes, no asset ids, at most 9 slides, slides exactly
// for a carousel (else 46), and from which a work request passes its check (else that kind, 0).
OutboxResult<Outbox> create_outbox(Scope scope, Payload payload);

// The record validity rules of a loaded row, after its scope: schema 1, the stored digest matches
// the stored payload, and the operation ids are valid cloud ids of at least 8 characters, one per
// slide and all different; and `more` holds no more uploads than the stage allows. Else 46.
OutboxResult<void> check_outbox_record(const Outbox& outbox);

// The post's row, none when there is none; a statement failure or a body that does not read is 42.
OutboxResult<std::optional<OutboxRow>> read_outbox_row(const workspace::Workspace& ws, std::string_view post_id);

// Saves `stage` into the row under its revision. On success the row holds the new record, its
// revision + 1 and the new finished flag; a stale revision is 43 and a failed statement 42, both
// leaving the row in memory as it was.
OutboxResult<void> save_stage(const workspace::Workspace& ws, std::string_view post_id, OutboxRow& row,
                              Stage stage);

// ---- the transfer calls (tenant workspace paths) -----------------------------------------------

inline constexpr std::size_t kMaxUploadBytes = 20971520;  // 20 MiB

// POST "assets": a multipart form of the text part "operation_id" and then the part "file"
// ("studio-output.jpg", "image/jpeg"). The operation id must be a valid cloud id of at least 8
// characters and the picture 1 to 20 MiB, else kind 0 and nothing is sent.
ClientResult<Asset> upload_asset(const CloudClient& client, std::string_view image, std::string_view operation_id);

// GET "operations/{id}": abandoned is kind 6, not found kind 10; the result is read as the answer
// of the operation's request: `Asset` for an upload, the checked `DraftReceipt` for a work.
template <class R>
ClientResult<R> fetch_operation(const CloudClient& client, std::string_view operation_id);
extern template ClientResult<Asset> fetch_operation<Asset>(const CloudClient&, std::string_view);
extern template ClientResult<DraftReceipt> fetch_operation<DraftReceipt>(const CloudClient&, std::string_view);

// POST "works" with the request, after its check (kind 0); the answer passes the work result check.
ClientResult<DraftReceipt> submit_work(const CloudClient& client, const WorkRequest& request);

// POST "drafts/preflight" for the receipt's draft: true when the one answered entry is ready at the
// receipt's revision.
ClientResult<bool> preflight_draft(const CloudClient& client, const DraftReceipt& receipt);

// The stage's asset id followed by those of `more`, in order.
std::vector<std::string> collect_asset_ids(const Asset& asset, const std::vector<Asset>& more);
// The work request of the record with the given asset ids.
WorkRequest build_work_request(const Outbox& outbox, std::vector<std::string> asset_ids);

// The checks run before a work is submitted; each is false (kind 0) at its first failing rule.
bool check_work_facts(const std::vector<WorkFact>& facts);
bool check_work_context(const WorkSource& source, const std::optional<WorkBrief>& brief,
                        const std::vector<WorkFact>& facts);
ClientResult<void> validate_work_request(const WorkRequest& request);

// The receipt of a work result that holds exactly the one output and draft asked for; else kind 10.
ClientResult<DraftReceipt> check_work_result(const WorkResult& result);

// An asset the service stored from these bytes, of that size in pixels.
bool check_uploaded_asset(const Asset& asset, std::string_view bytes, std::uint32_t width, std::uint32_t height);
// An asset that fits the payload's picture (for one that arrived through its operation).
bool asset_matches_slide(const Asset& asset, std::string_view image_sha256, std::uint32_t width,
                         std::uint32_t height);

// ---- the driver --------------------------------------------------------------------------------

// Carries the post's send on from its stored stage (creating the row on the first send) until it
// is "checked", a step's outcome stays unknown, or a failure; returns the row as it then stands.
// `payload` is what the post gives now (for "reconcile" the caller may pass the stored one); the
// pictures are the main picture's bytes and the slides' bytes in slide order, either possibly
// missing (none are needed for "reconcile"). It writes nothing but the post's `send_outbox` row
// and logs nothing.
OutboxResult<OutboxRow> drive_outbox(const workspace::Workspace& ws, std::string_view post_id,
                                     const CloudClient& client, const Payload& payload,
                                     const std::optional<std::string>& main_image,
                                     const std::vector<std::string>& extra_images, SendAction action);

}  // namespace pelmora
