/*
 * Publishes the brand's installed local templates to its cloud store and takes single templates
 * away again. templates_publish checks the context, the role and the one-run flag, then starts
 * publish_local_templates in the background; that run compares each local template with the
 * store's list and uploads, skips or withdraws it. A failure of one template is noted in the
 * progress record and the run goes on, while an error before the loop stops the run with a code.
 * template_remove deals with the store first and the cache on this PC second.
 */
#include "commands/templates/template_publish_commands.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "context/brand/brand_book_sync.hpp"
#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/template_context.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/template_publish.hpp"
#include "records/desktop_templates_records.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
using K = pelmora::ClientErrorKind;
template <class T>
using Res = core::Result<T, CommandError>;


// One run in the process: set by the command, cleared when its hold ends, whichever way.
std::atomic<bool> publish_running{false};

// Clears publish_running at most once, by release or by the destructor. It is not copyable,
// because a copy would clear the flag a second time.
class PublishHold {
 public:
  PublishHold() = default;
  PublishHold(const PublishHold&) = delete;
  PublishHold& operator=(const PublishHold&) = delete;
  ~PublishHold() { release(); }
  void release() noexcept {
    // Without released_, a destructor that runs late, after a release and after a new run has set
    // the flag, would clear the flag of that new run.
    if (!released_.exchange(true)) publish_running.store(false);
  }

 private:
  std::atomic<bool> released_{false};
};

struct LocalTemplateRevision {
  std::string template_id;
  std::string title;
  std::uint64_t revision = 0;
};

std::string code_of(const CommandError& e) { return std::string(ipc::ipc_error_code(e)); }

// An error that fits none of the three cases and carries no kind is treated as Unavailable.
CommandError upload_error_to_ipc(pelmora::TicketUploadError error) {
  switch (error.code) {
    case pelmora::TicketUploadError::FileChanged: return Ipc::TemplateDownloadInvalid;
    case pelmora::TicketUploadError::FileUnreadable: return Ipc::WorkspaceIo;
    case pelmora::TicketUploadError::TicketRefused: return Ipc::TemplateTicketExpired;
    default: return cloud_error_to_ipc(error.kind().value_or(K::Unavailable));
  }
}

// The package's manifest.json as it is stored: "workspace.io" when it cannot be read,
// "template.unusable" when it is missing or not JSON.
Res<nlohmann::json> read_package_manifest(const fs::path& folder) {
  auto root = core::Folder::open_root(folder);
  if (!root) return refusal(Ipc::WorkspaceIo);
  auto text = root->read_file("manifest.json", pelmora::kMaxManifestText);
  if (!text) {
    if (text.error().kind == core::PathError::Kind::NotFound) return refusal(Ipc::TemplateUnusable);
    return refusal(Ipc::WorkspaceIo);
  }
  if (text->size() > pelmora::kMaxManifestText) return refusal(Ipc::TemplateUnusable);
  auto json = pjson::from_text<nlohmann::json>(*text);
  if (!json || !json->is_object()) return refusal(Ipc::TemplateUnusable);
  return std::move(*json);
}

// Both files through their tickets, source first; a refused ticket once asks for new tickets.
Res<void> upload_package(const pelmora::CloudClient& client, const nlohmann::json& manifest,
                         const pelmora::TemplateObjects& objects, const tmpl::VerifiedPackage& package,
                         std::uint64_t expected_generation) {
  // The loop ends by a return in its body. If the first tickets are refused, the second pass asks
  // for new ones and sends both files again, even when the source had already gone through. A
  // refusal at attempt 2, or another error at either attempt, is given back.
  for (int attempt = 1;; ++attempt) {
    auto tickets = pelmora::request_upload_tickets(client, manifest, objects, expected_generation);
    if (!tickets) return refusal(cloud_error_to_ipc(tickets.error()));
    const auto send_both = [&]() -> core::Result<void, pelmora::TicketUploadError> {
      if (auto source = pelmora::upload_to_ticket(core::Runtime::global(), package.source_path, tickets->source); !source)
        return source;
      return pelmora::upload_to_ticket(core::Runtime::global(), package.reference_path, tickets->reference);
    };
    auto sent = send_both();
    if (sent) return {};
    if (sent.error().code != pelmora::TicketUploadError::TicketRefused || attempt == 2)
      return refusal(upload_error_to_ipc(sent.error()));
  }
}

// expected_generation is 0 for a template the store does not list and the listed generation
// otherwise; the same value goes to the tickets, the operation id and the publish call.
Res<void> publish_one(const pelmora::CloudClient& client, const tmpl::TemplateCache& cache,
                      const LocalTemplateRevision& local, std::uint64_t expected_generation) {
  auto package = tmpl::verified_package_dir(cache, local.template_id);
  if (!package) return refusal(cache_error_to_ipc(package.error()));
  if (!*package) return refusal(Ipc::TemplateNotFound);
  const tmpl::VerifiedPackage& pkg = **package;
  auto manifest = read_package_manifest(pkg.source_path.parent_path());
  if (!manifest) return refusal(manifest.error());
  std::error_code ec;
  const std::uintmax_t reference_bytes = fs::file_size(pkg.reference_path, ec);
  if (ec) return refusal(Ipc::WorkspaceIo);
  // The optional is dereferenced below for its hash, so a package without a reference render has
  // to stop here.
  if (!pkg.manifest.reference_render) return refusal(Ipc::TemplateUnusable);
  pelmora::TemplateObjects objects;
  objects.source_sha256 = pkg.manifest.source.sha256;
  objects.source_bytes = pkg.manifest.source.bytes;
  objects.reference_sha256 = pkg.manifest.reference_render->sha256;
  objects.reference_bytes = reference_bytes;

  if (auto sent = upload_package(client, *manifest, objects, pkg, expected_generation); !sent) return sent;
  // Made from the scope, template, revision and generation, with no time or random value passed
  // in, so a repeated try for the same state gives the same inputs.
  const std::string operation = pelmora::publish_operation_id("tpl", cache.scope.scope_key, local.template_id,
                                                              local.revision, expected_generation);
  auto receipt = pelmora::publish_template(client, *manifest, operation, reference_bytes, expected_generation);
  if (!receipt) return refusal(cloud_error_to_ipc(receipt.error()));
  return {};
}

// Gives null for an id the store does not list. The pointer goes into managed.items, so it is good
// only while managed lives unchanged.
const pelmora::ManagedTemplate* find_managed(const pelmora::Manage& managed, std::string_view id) {
  for (const pelmora::ManagedTemplate& t : managed.items)
    if (t.template_id == id) return &t;
  return nullptr;
}

void emit_progress(AppHandle& app, const PublishProgress& p) { emit_event(app, events::template_publish, p); }

}  // namespace

// An error before the loop returns without an event sent. With two templates the events sent here
// show done 0 without a title, done 0 with the first title and done 1 with the second; the
// returned record has done 2.
PublishProgress publish_local_templates(AppHandle& app, const CloudContext& ctx, const workspace::Workspace& ws,
                                        const Secrets& secrets) {
  PublishProgress p;
  auto scope = brand_cache_scope(ctx);
  if (!scope) {
    p.error = code_of(Ipc::BrandUnavailable);
    return p;
  }
  auto client = connect_cloud_client(ctx, secrets);
  if (!client) {
    p.error = code_of(client.error());
    return p;
  }
  auto managed = pelmora::fetch_managed_templates(*client);
  if (!managed) {
    p.error = code_of(cloud_error_to_ipc(managed.error()));
    return p;
  }
  if (!managed->storage_configured) {
    p.error = code_of(Ipc::TemplateStorageUnavailable);
    return p;
  }
  const std::vector<std::string> ids =
      workspace::read_local_templates(ws, scope->scope_key).value_or(std::vector<std::string>{});
  auto cache = open_brand_template_cache(*scope, ws);
  if (!cache) {
    p.error = code_of(cache.error());
    return p;
  }

  std::vector<LocalTemplateRevision> locals;
  for (const std::string& id : ids) {
    auto manifest = tmpl::load_cached_template(*cache, id);
    // An id that is listed but gives no cached manifest is left out here, before total is set, so
    // that done can reach total.
    if (!manifest || !*manifest) continue;
    locals.push_back({id, (*manifest)->title_fa.value_or(id), (*manifest)->revision});
  }
  p.total = locals.size();
  emit_progress(app, p);

  for (const LocalTemplateRevision& local : locals) {
    p.current = local.title;
    emit_progress(app, p);
    const auto fail = [&](const CommandError& e) { p.failed.push_back({local.template_id, local.title, code_of(e)}); };
    const auto publish = [&](std::uint64_t generation) {
      if (auto done = publish_one(*client, *cache, local, generation); done)
        p.published.push_back(local.title);
      else
        fail(done.error());
    };
    const pelmora::ManagedTemplate* held = find_managed(*managed, local.template_id);
    if (held == nullptr) {
      publish(0);
    } else if (held->status == "ready") {
      // With revision 5 in the store, a local 5 or 4 counts as already there, and a local 6 is
      // published against the generation the store holds.
      if (held->revision >= local.revision)
        ++p.already;
      else
        publish(held->generation);
    } else if (held->status == "revoked") {
      // Revoked in the store: only the copy on this PC is taken away, and nothing is uploaded.
      if (auto gone = withdraw_cached_template(ws, *scope, local.template_id); gone)
        p.removed.push_back(local.title);
      else
        fail(gone.error());
    } else {
      fail(Ipc::TemplateUnavailable);
    }
    ++p.done;
  }
  p.current.reset();
  return p;
}

Res<void> templates_publish(AppHandle& app, workspace::Workspace& ws, BackgroundSyncs& runs) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  if (current_brand_role(ws) != "owner") return refusal(Ipc::TemplatePublishOwnerOnly);
  // The run keeps the workspace and the secrets for as long as it goes on.
  auto shared_ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!shared_ws || !secrets) return refusal(Ipc::SecretStore);
  // exchange tests and sets in one step, so of two calls at the same moment only one goes on. It
  // comes after the other checks so that a refusal by them leaves the flag as it was.
  if (publish_running.exchange(true)) return refusal(Ipc::TemplatePublishBusy);
  // Shared so that the task owns it: the flag is cleared when the last holder goes, even if the
  // task ends without reaching release.
  auto hold = std::make_shared<PublishHold>();
  // app is captured by reference and must outlive the run; the context is moved in, and the
  // workspace and secrets are held by shared pointers.
  runs.start([&app, hold, context = std::move(*ctx), shared_ws, secrets] {
    PublishProgress last = publish_local_templates(app, context, *shared_ws, *secrets);
    // Released before the last event, so a page that asks for a new run on seeing finished is not
    // told that this one is still going.
    hold->release();
    last.finished = true;
    emit_progress(app, last);
  });
  return {};
}

Res<void> template_remove(workspace::Workspace& ws, Secrets& secrets, const std::string& template_id) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  auto stored = workspace::get_setting<CachedDesktopCatalog>(ws, desktop_catalog_key(*ctx));
  if (!stored) return refusal(workspace_error_to_ipc(std::move(stored).error()));
  // Tells whether the stored desktop catalogue lists the template, and stays false when no
  // catalogue is stored. It decides below whether a missing owner role or trouble reaching the
  // store is refused or passed over.
  bool cloud = false;
  if (*stored)
    for (const pelmora::DesktopTemplateItem& item : (*stored)->catalog.items) cloud = cloud || item.template_id == template_id;

  // Revoked in the store first when the owner published it; a template only this PC knows is
  // withdrawn here whatever the store says.
  const auto revoke = [&]() -> Res<void> {
    if (current_brand_role(ws) != "owner") {
      if (cloud) return refusal(Ipc::TemplatePublishOwnerOnly);
      return {};
    }
    auto client = connect_cloud_client(*ctx, secrets);
    if (!client) {
      if (cloud) return refusal(client.error());
      return {};
    }
    auto managed = pelmora::fetch_managed_templates(*client);
    if (!managed) {
      if (cloud) return refusal(cloud_error_to_ipc(managed.error()));
      return {};
    }
    const pelmora::ManagedTemplate* ready = nullptr;
    for (const pelmora::ManagedTemplate& t : managed->items)
      if (ready == nullptr && t.template_id == template_id && t.status == "ready") ready = &t;
    // Nothing ready to revoke, as for a template that was never published, so only the withdrawal
    // remains.
    if (ready == nullptr) return {};
    const std::string operation =
        pelmora::publish_operation_id("rvk", scope->scope_key, template_id, ready->revision, ready->generation);
    auto receipt = pelmora::revoke_template(*client, template_id, operation, ready->generation);
    // The store no longer has it: as good as revoked.
    if (!receipt && receipt.error() != K::TemplateUnavailable) return refusal(cloud_error_to_ipc(receipt.error()));
    return {};
  };
  // A refused revocation ends the command here, before the withdrawal, so the local copy stays and
  // the removal can be tried again.
  if (auto revoked = revoke(); !revoked) return revoked;
  return withdraw_cached_template(ws, *scope, template_id);
}

void register_template_publish_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("templates_publish", &templates_publish, app("app"), ws, state<BackgroundSyncs>("runs"));
  t.task("template_remove", &template_remove, ws, state<Secrets>("secrets"), arg<std::string>("templateId"));
}

}  // namespace studio
