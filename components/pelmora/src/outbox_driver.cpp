// The outbox driver: one run carries a post's send on from its stored stage.
#include <algorithm>
#include <utility>

#include "core/text.hpp"
#include "outbox_internal.hpp"
#include "pelmora/outbox.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

enum class Flow { Next, Stop };
using Step = OutboxResult<Flow>;

constexpr OutboxError kBadAnswer = outbox_error(K::InvalidResponse);

// One run: the row it trusts (the only copy; every save goes through it), and what the run was given.
class Run {
 public:
  Run(const workspace::Workspace& ws, std::string_view post_id, const CloudClient& client, const Payload& payload,
      const std::optional<std::string>& main_image, const std::vector<std::string>& extra_images, SendAction action,
      OutboxRow row)
      : ws_(ws),
        post_id_(post_id),
        client_(client),
        payload_(payload),
        main_image_(main_image),
        extra_images_(extra_images),
        reconcile_(action == SendAction::Reconcile),
        retry_(action == SendAction::Retry),
        row_(std::move(row)) {}

  OutboxResult<OutboxRow> run() {
    const std::size_t budget = 2 * payload_.more.size() + 6;
    for (std::size_t step = 0; step < budget; ++step) {
      const Stage stage = row_.body.stage;  // a copy: saving replaces the row's record
      auto flow = std::visit([this](const auto& s) { return act(s); }, stage);
      if (!flow) return unexpected(flow.error());
      if (*flow == Flow::Stop) break;
    }
    return std::move(row_);
  }

 private:
  // Picture n: 0 is the main picture, k + 1 is slide k.
  struct Picture {
    const std::string* bytes;  // null when the run was not given them
    std::string_view sha256;
    std::uint32_t width, height;
  };
  Picture picture(std::size_t n) const {
    if (n == 0) return {main_image_ ? &*main_image_ : nullptr, payload_.image_sha256, payload_.width, payload_.height};
    const Slide& s = payload_.more[n - 1];
    return {n - 1 < extra_images_.size() ? &extra_images_[n - 1] : nullptr, s.image_sha256, s.width, s.height};
  }
  const std::string& upload_operation(std::size_t n) const {
    return n == 0 ? row_.body.upload_operation : row_.body.more_operations[n - 1];
  }
  bool has_slides() const { return !payload_.more.empty(); }

  OutboxResult<void> save(Stage stage) { return save_stage(ws_, post_id_, row_, std::move(stage)); }

  // The stage after picture n's upload answered with `got`.
  Stage uploaded(std::size_t n, const Asset& asset, std::vector<Asset> more, Asset got) const {
    if (n == 0) {
      if (has_slides()) return MoreReady{std::move(got), {}};
      return WorkReady{std::move(got), {}};
    }
    more.push_back(std::move(got));
    return MoreReady{asset, std::move(more)};
  }

  // An abandoned operation never completes: the step gets a fresh id and starts over from its
  // ready stage, so the next "send" can make it anew. Ends the run with kind 6.
  Step abandon(std::string Outbox::*single, std::size_t slide, Stage ready) {
    Outbox next = row_.body;
    const auto taken = [&next](const std::string& id) {
      return id == next.upload_operation || id == next.work_operation ||
             std::find(next.more_operations.begin(), next.more_operations.end(), id) != next.more_operations.end();
    };
    std::string fresh = core::uuid_v4();
    while (taken(fresh)) fresh = core::uuid_v4();
    (single ? next.*single : next.more_operations[slide]) = std::move(fresh);
    next.stage = std::move(ready);
    if (auto saved = save_record(ws_, post_id_, row_, std::move(next)); !saved) return unexpected(saved.error());
    return unexpected(outbox_error(K::OperationAbandoned));
  }

  Step act(const UploadReady&) {
    if (reconcile_) return Flow::Stop;
    return send_upload(0, Asset{}, {});
  }
  Step act(const UploadUnknown&) { return settle_upload(0, Asset{}, {}); }

  Step act(const MoreReady& s) {
    if (s.more.size() == payload_.more.size()) {
      if (auto saved = save(WorkReady{s.asset, s.more}); !saved) return unexpected(saved.error());
      return reconcile_ ? Flow::Stop : Flow::Next;
    }
    if (reconcile_) return Flow::Stop;
    return send_upload(s.more.size() + 1, s.asset, s.more);
  }
  Step act(const MoreUnknown& s) { return settle_upload(s.more.size() + 1, s.asset, s.more); }

  Step act(const WorkReady& s) {
    if (reconcile_) return Flow::Stop;
    return send_work(s.asset, s.more);
  }
  Step act(const WorkUnknown& s) {
    auto got = fetch_operation<DraftReceipt>(client_, row_.body.work_operation);
    if (!got && got.error() == K::ReceiptNotReady && retry_) return send_work(s.asset, s.more);
    if (!got && got.error() == K::OperationAbandoned)
      return abandon(&Outbox::work_operation, 0, WorkReady{s.asset, s.more});
    if (!got) return unexpected(outbox_error(got.error()));
    if (auto saved = save(DraftSaved{s.asset, s.more, std::move(*got)}); !saved) return unexpected(saved.error());
    return Flow::Next;
  }

  Step act(const DraftSaved& s) { return check_draft(s.asset, s.more, s.receipt); }
  Step act(const Checked& s) { return check_draft(s.asset, s.more, s.receipt); }

  // Sends picture n's upload, its "_unknown" stage saved first.
  Step send_upload(std::size_t n, const Asset& asset, const std::vector<Asset>& more) {
    const Stage unknown = n == 0 ? Stage(UploadUnknown{}) : Stage(MoreUnknown{asset, more});
    if (auto saved = save(unknown); !saved) return unexpected(saved.error());
    const Picture p = picture(n);
    if (!p.bytes) return unexpected(OutboxError::FileChanged);
    auto got = upload_asset(client_, *p.bytes, upload_operation(n));
    if (!got) return unexpected(outbox_error(got.error()));
    if (!check_uploaded_asset(*got, *p.bytes, p.width, p.height)) return unexpected(kBadAnswer);
    if (auto saved = save(uploaded(n, asset, more, std::move(*got))); !saved) return unexpected(saved.error());
    return Flow::Next;
  }

  // Learns what became of picture n's upload from its operation; with "retry", sends it again
  // under the same id when the service holds no result for it.
  Step settle_upload(std::size_t n, const Asset& asset, const std::vector<Asset>& more) {
    const Picture p = picture(n);
    auto got = fetch_operation<Asset>(client_, upload_operation(n));
    if (!got && got.error() == K::ReceiptNotReady && retry_) {
      const Stage unknown = n == 0 ? Stage(UploadUnknown{}) : Stage(MoreUnknown{asset, more});
      if (auto saved = save(unknown); !saved) return unexpected(saved.error());
      if (!p.bytes) return unexpected(OutboxError::FileChanged);
      got = upload_asset(client_, *p.bytes, upload_operation(n));
    }
    if (!got && got.error() == K::OperationAbandoned) {
      if (n == 0) return abandon(&Outbox::upload_operation, 0, UploadReady{});
      return abandon(nullptr, n - 1, MoreReady{asset, more});
    }
    if (!got) return unexpected(outbox_error(got.error()));
    if (!asset_matches_slide(*got, p.sha256, p.width, p.height) ||
        (p.bytes && !check_uploaded_asset(*got, *p.bytes, p.width, p.height)))
      return unexpected(kBadAnswer);
    if (auto saved = save(uploaded(n, asset, more, std::move(*got))); !saved) return unexpected(saved.error());
    return reconcile_ ? Flow::Stop : Flow::Next;
  }

  // Submits the work, its "work_unknown" stage saved first; a request that fails its check is
  // refused before anything is saved.
  Step send_work(const Asset& asset, const std::vector<Asset>& more) {
    const WorkRequest request = build_work_request(row_.body, collect_asset_ids(asset, more));
    if (auto ok = validate_work_request(request); !ok) return unexpected(outbox_error(ok.error()));
    if (auto saved = save(WorkUnknown{asset, more}); !saved) return unexpected(saved.error());
    auto got = submit_work(client_, request);
    if (!got) return unexpected(outbox_error(got.error()));
    if (auto saved = save(DraftSaved{asset, more, std::move(*got)}); !saved) return unexpected(saved.error());
    return Flow::Next;
  }

  Step check_draft(const Asset& asset, const std::vector<Asset>& more, const DraftReceipt& receipt) {
    auto ready = preflight_draft(client_, receipt);
    if (!ready) return unexpected(outbox_error(ready.error()));
    if (auto saved = save(Checked{asset, more, receipt, *ready}); !saved) return unexpected(saved.error());
    return Flow::Stop;
  }

  const workspace::Workspace& ws_;
  std::string_view post_id_;
  const CloudClient& client_;
  const Payload& payload_;
  const std::optional<std::string>& main_image_;
  const std::vector<std::string>& extra_images_;
  bool reconcile_;
  bool retry_;
  OutboxRow row_;
};

}  // namespace

OutboxResult<OutboxRow> drive_outbox(const workspace::Workspace& ws, std::string_view post_id,
                                     const CloudClient& client, const Payload& payload,
                                     const std::optional<std::string>& main_image,
                                     const std::vector<std::string>& extra_images, SendAction action) {
  // 1. The pictures are the ones the payload names.
  if (action != SendAction::Reconcile) {
    if (!main_image || sha256_hex(*main_image) != payload.image_sha256) return unexpected(OutboxError::FileChanged);
    for (std::size_t k = 0; k < payload.more.size(); ++k)
      if (k >= extra_images.size() || sha256_hex(extra_images[k]) != payload.more[k].image_sha256)
        return unexpected(OutboxError::FileChanged);
  }

  // 2. The stored row, made on the first send.
  auto loaded = read_outbox_row(ws, post_id);
  if (!loaded) return unexpected(loaded.error());
  if (!*loaded) {
    if (action == SendAction::Reconcile) return unexpected(OutboxError::InvalidState);
    auto created =
        create_outbox(Scope{client.origin, client.tenant_id, client.business_id, client.user_id}, payload);
    if (!created) return unexpected(created.error());
    if (!workspace::create_send_outbox(ws, post_id, *created, OutboxCodec{})) return unexpected(OutboxError::Database);
    // Read back even when another first send inserted its row first: that row is the one.
    loaded = read_outbox_row(ws, post_id);
    if (!loaded || !*loaded) return unexpected(OutboxError::Database);
  }
  OutboxRow row = std::move(**loaded);

  // 3. The row is this send's and still usable.
  if (row.body.scope != Scope{client.origin, client.tenant_id, client.business_id, client.user_id})
    return unexpected(OutboxError::ScopeChanged);
  if (auto ok = check_outbox_record(row.body); !ok) return unexpected(ok.error());
  if (payload_digest(payload) != row.body.payload_digest) return unexpected(OutboxError::FileChanged);

  return Run(ws, post_id, client, payload, main_image, extra_images, action, std::move(row)).run();
}

}  // namespace pelmora
