// The outbox record: creation, digest, the validity rules of a loaded row and the guarded save.
#include <fmt/format.h>

#include "core/text.hpp"
#include "pelmora/outbox.hpp"
#include "pelmora/reading.hpp"
#include "outbox_internal.hpp"

namespace pelmora {
namespace {

using core::unexpected;

constexpr std::size_t kMaxSlides = 9;

bool picture_ok(std::string_view sha, std::uint32_t width, std::uint32_t height) {
  return is_sha256_hex(sha) && width != 0 && height != 0;
}

bool is_operation_id(std::string_view id) { return id.size() >= 8 && is_valid_cloud_id(id); }

// The stage's uploads: none for the upload stages, else its asset and `more`.
const std::vector<Asset>* stage_more(const Stage& stage) {
  return std::visit(
      [](const auto& s) -> const std::vector<Asset>* {
        if constexpr (requires { s.more; }) {
          return &s.more;
        } else {
          return nullptr;
        }
      },
      stage);
}

}  // namespace

std::optional<ClientErrorKind> client_kind_of(OutboxError e) noexcept {
  const auto n = outbox_error_number(e);
  if (n >= kClientErrorKindCount) return std::nullopt;
  return static_cast<ClientErrorKind>(n);
}

std::optional<std::string_view> local_error_code(OutboxError e) noexcept {
  switch (e) {
    case OutboxError::Database: return "workspace.db";
    case OutboxError::Busy: return "send.busy";
    case OutboxError::ScopeChanged: return "send.scope_changed";
    case OutboxError::FileChanged: return "post.file_changed";
    case OutboxError::InvalidState: return "send.invalid_state";
  }
  return std::nullopt;
}

std::string_view stage_name(const Stage& stage) noexcept {
  static constexpr std::string_view kNames[] = {"upload_ready", "upload_unknown", "more_ready",  "more_unknown",
                                                "work_ready",   "work_unknown",   "draft_saved", "checked"};
  static_assert(std::size(kNames) == std::variant_size_v<Stage>);
  return kNames[stage.index()];
}

bool is_finished_stage(const Stage& stage) noexcept {
  return std::holds_alternative<DraftSaved>(stage) || std::holds_alternative<Checked>(stage);
}

std::string payload_digest(const Payload& payload) { return sha256_hex(pjson::to_text(payload)); }

std::vector<std::string> pending_asset_names(std::size_t first, std::size_t last) {
  std::vector<std::string> names;
  if (first > last) return names;
  for (std::size_t i = first;; ++i) {
    names.push_back(fmt::format("pending-asset-{}", i));
    if (i == last) return names;  // not `i <= last`: `last` may be the largest index
  }
}

OutboxResult<Outbox> create_outbox(Scope scope, Payload payload) {
  const auto& p = payload;
  const bool carousel = p.format == ContentFormat::Carousel;
  bool ok = p.fields.asset_ids.empty() && picture_ok(p.image_sha256, p.width, p.height) &&
            p.more.size() <= kMaxSlides && carousel == !p.more.empty();
  for (const auto& s : p.more) ok = ok && picture_ok(s.image_sha256, s.width, s.height);
  if (!ok) return unexpected(OutboxError::InvalidState);

  Outbox out;
  out.schema = 1;
  out.payload_digest = payload_digest(payload);
  out.upload_operation = core::uuid_v4();
  for (std::size_t i = 0; i < payload.more.size(); ++i) out.more_operations.push_back(core::uuid_v4());
  out.work_operation = core::uuid_v4();
  out.scope = std::move(scope);
  out.payload = std::move(payload);
  out.stage = UploadReady{};

  auto request = build_work_request(out, pending_asset_names(0, out.payload.more.size()));
  if (auto checked = validate_work_request(request); !checked) return unexpected(outbox_error(checked.error()));
  return out;
}

OutboxResult<void> check_outbox_record(const Outbox& o) {
  if (o.schema != 1 || o.payload_digest != payload_digest(o.payload)) return unexpected(OutboxError::InvalidState);
  if (!is_operation_id(o.upload_operation) || !is_operation_id(o.work_operation) ||
      o.upload_operation == o.work_operation || o.more_operations.size() != o.payload.more.size())
    return unexpected(OutboxError::InvalidState);
  for (const auto& id : o.more_operations)
    if (!is_operation_id(id) || id == o.upload_operation || id == o.work_operation)
      return unexpected(OutboxError::InvalidState);
  // `more` holds the slides uploaded so far: entry k is slide k, so there can be no more of them
  // than slides (fewer while one is still unknown), and all of them once the work is ready.
  const std::size_t slides = o.payload.more.size();
  if (const auto* more = stage_more(o.stage)) {
    const bool fits = std::holds_alternative<MoreReady>(o.stage)     ? more->size() <= slides
                      : std::holds_alternative<MoreUnknown>(o.stage) ? more->size() < slides
                                                                     : more->size() == slides;
    if (!fits) return unexpected(OutboxError::InvalidState);
  }
  return {};
}

OutboxResult<std::optional<OutboxRow>> read_outbox_row(const workspace::Workspace& ws, std::string_view post_id) {
  auto row = workspace::read_send_outbox<Outbox>(ws, post_id, OutboxCodec{});
  if (!row) return unexpected(OutboxError::Database);
  return std::move(*row);
}

OutboxResult<void> save_stage(const workspace::Workspace& ws, std::string_view post_id, OutboxRow& row,
                              Stage stage) {
  Outbox next = row.body;
  next.stage = std::move(stage);
  return save_record(ws, post_id, row, std::move(next));
}

OutboxResult<void> save_record(const workspace::Workspace& ws, std::string_view post_id, OutboxRow& row,
                               Outbox next) {
  const bool finished = is_finished_stage(next.stage);
  // A save that keeps the operation ids only records progress: a power cut that takes it back
  // leaves an earlier stage, from which the next run asks or sends again under the same ids. A
  // save that makes a new id is synced before a call can carry it (as the row's creation is).
  const bool same_ids = next.upload_operation == row.body.upload_operation &&
                        next.work_operation == row.body.work_operation &&
                        next.more_operations == row.body.more_operations;
  auto changed = workspace::update_send_outbox(
      ws, post_id, row.revision, next, finished, OutboxCodec{},
      same_ids ? workspace::OutboxWrite::Ordered : workspace::OutboxWrite::Synced);
  if (!changed) return unexpected(OutboxError::Database);
  if (!*changed) return unexpected(OutboxError::Busy);
  row.body = std::move(next);
  row.revision += 1;
  row.finished = finished;
  return {};
}

}  // namespace pelmora
