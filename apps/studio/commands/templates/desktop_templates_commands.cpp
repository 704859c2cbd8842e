#include "commands/templates/desktop_templates_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>

#include "context/common/cloud_context.hpp"
#include "context/common/session.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_fonts.hpp"
#include "context/templates/template_projects.hpp"
#include "context/templates/template_rank.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/template_store.hpp"
#include "pelmora/ticket_download.hpp"
#include "core/asset_scope.hpp"
#include "template/cache.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
using Res = core::Result<void, CommandError>;

constexpr std::string_view kTarget = "studio_lib::commands::desktop_templates";
constexpr std::uint64_t kProgressStep = 262144;

// ---- the catalogue ----

core::Result<std::optional<CachedDesktopCatalog>, CommandError> read_cached_catalog(const workspace::Workspace& ws,
                                                                                    const std::string& key) {
  auto cached = workspace::get_setting<CachedDesktopCatalog>(ws, key);
  if (!cached) return core::unexpected(workspace_error_to_ipc(std::move(cached).error()));
  return std::move(*cached);
}

struct Scan {
  std::map<std::string, InstalledPreview> previews;
  std::map<std::string, LocalTemplateInfo> local;
};

// The installed templates of the brand; with an online catalogue, every installed template that it
// no longer lists (local ones and those the library names aside) is withdrawn first. When the
// library's records cannot be read, nothing is withdrawn this time: a library template whose line
// in the brand's list is missing would otherwise go, and with it every brand's copy of it.
core::Result<Scan, CommandError> scan_installed_templates(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                          const std::optional<pelmora::DesktopCatalog>& online) {
  auto local_ids = workspace::read_local_templates(ws, scope.scope_key);
  if (!local_ids) return core::unexpected(workspace_error_to_ipc(std::move(local_ids).error()));
  const std::set<std::string> local(local_ids->begin(), local_ids->end());
  auto cache = PELMORA_TRY(open_brand_template_cache(scope, ws));
  auto heads = tmpl::list_cache_heads(cache);
  if (!heads) return core::unexpected(cache_error_to_ipc(heads.error()));
  if (online) {
    const auto library = read_library_templates_checked(ws);
    std::set<std::string> listed;
    for (const auto& item : online->items) listed.insert(item.template_id);
    for (const auto& head : *heads) {
      if (!library || !head.version_key || local.contains(head.template_id) || listed.contains(head.template_id) ||
          library->contains(head.template_id))
        continue;
      (void)tmpl::clear_cache_head(cache, head.template_id, tmpl::CacheHead{head.generation, head.version_key});
    }
    heads = tmpl::list_cache_heads(cache);
    if (!heads) return core::unexpected(cache_error_to_ipc(heads.error()));
  }
  Scan scan;
  for (const auto& head : *heads) {
    if (!head.version_key) continue;
    auto preview = tmpl::load_template_preview(cache, head.template_id);
    if (!preview || !*preview) continue;
    scan.previews[head.template_id] = {(*preview)->version_key, (*preview)->reference_path, (*preview)->revision};
    if (!local.contains(head.template_id)) continue;
    auto manifest = tmpl::load_cached_template(cache, head.template_id);
    if (!manifest || !*manifest) continue;
    LocalTemplateInfo info{(*manifest)->title_fa.value_or(""), {}};
    for (const auto f : (*manifest)->formats) info.formats.emplace_back(tmpl::enum_text(f));
    scan.local[head.template_id] = std::move(info);
  }
  return scan;
}

DesktopTemplateEntry catalog_entry(const std::string& id, const pelmora::DesktopTemplateItem* item, bool online,
                                   const std::map<std::string, InstalledPreview>& installed,
                                   const std::vector<std::string>& running,
                                   const std::map<std::string, LocalTemplateInfo>& local) {
  DesktopTemplateEntry e;
  e.template_id = id;
  const auto inst = installed.find(id);
  const auto info = local.find(id);
  const bool has_local = info != local.end();
  if (item != nullptr) {
    e.title_fa = item->title_fa;
    e.formats = item->formats;
    e.source_bytes = item->source_bytes;
    if (online) e.revision = item->revision;
  } else if (has_local) {
    e.title_fa = info->second.title.empty() ? id : info->second.title;
    e.formats = info->second.formats;
  } else {
    e.title_fa = id;
  }
  if (item != nullptr && has_local && e.title_fa.empty()) e.title_fa = id;
  if (inst != installed.end()) {
    e.installed_revision = inst->second.revision;
    e.reference = core::utf8_lossy(inst->second.reference.string());
    e.state = item != nullptr && inst->second.revision < item->revision ? "update" : "installed";
  } else {
    e.state = "available";
  }
  e.downloading = std::find(running.begin(), running.end(), id) != running.end();
  e.local = has_local && item == nullptr;
  return e;
}

// ---- downloads ----

// The temporary folder of one download, deleted with its content when the work ends.
class DownloadFolder {
 public:
  static core::Result<DownloadFolder, CommandError> create(const fs::path& downloads) {
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937 gen(rd());
    std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name(kDownloadFolderPrefix);
      for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(gen)]);
      const fs::path path = downloads / name;
      if (::mkdir(path.c_str(), 0700) == 0) return DownloadFolder(path);
      if (errno != EEXIST) break;
    }
    return core::unexpected(CommandError(Ipc::WorkspaceIo));
  }
  DownloadFolder(DownloadFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  DownloadFolder& operator=(DownloadFolder&&) = delete;
  ~DownloadFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit DownloadFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

CommandError canceled() { return CommandError(Ipc::TemplateDownloadCanceled); }

CommandError file_error(pelmora::TicketDownloadError e) {
  using E = pelmora::TicketDownloadError;
  switch (e) {
    case E::Refused: return CommandError(Ipc::TemplateTicketExpired);
    case E::Unavailable: return CommandError(Ipc::TemplateUnavailable);
    case E::Unreachable: return CommandError(Ipc::ServerUnreachable);
    case E::Invalid: return CommandError(Ipc::TemplateDownloadInvalid);
    case E::LocalFile: return CommandError(Ipc::WorkspaceIo);
    case E::Canceled: return canceled();
  }
  return CommandError(Ipc::ServerUnreachable);
}

// The detail of the template, checked against the catalogue entry the download began from.
core::Result<pelmora::DesktopTemplateDetail, CommandError> fetch_detail(const pelmora::CloudClient& client,
                                                                       const pelmora::DesktopTemplateItem& item) {
  if (!pelmora::is_valid_cloud_key(item.template_id)) return core::unexpected(CommandError(Ipc::ServerInvalidOrigin));
  auto answer = pelmora::media_request(
      client, pelmora::HttpRequest("GET", pelmora::templates_api_url(client, "/" + item.template_id)));
  if (!answer) return core::unexpected(cloud_error_to_ipc(answer.error()));
  if (answer->status != 200)
    return core::unexpected(cloud_error_to_ipc(pelmora::media_error_kind(answer->status, answer->body)));
  auto detail = pelmora::read_template_detail(answer->body);
  if (!detail || !pelmora::check_template_detail(*detail, item.template_id))
    return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
  const nlohmann::json* revision = detail->manifest.is_object() && detail->manifest.contains("revision")
                                       ? &detail->manifest["revision"]
                                       : nullptr;
  const bool same = detail->generation == item.generation && detail->manifest_sha256 == item.manifest_sha256 &&
                    revision != nullptr && revision->is_number_integer() && revision->get<std::int64_t>() >= 0 &&
                    revision->get<std::uint64_t>() == item.revision;
  if (!same) return core::unexpected(CommandError(Ipc::TemplateChanged));
  return std::move(*detail);
}

// The blocking install step: the two downloaded files into the brand's cache when its head is
// still `expected`, then the template's fonts when the photo engine is on this PC.
Res install_downloaded_template(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                const std::string& manifest_text, const fs::path& folder,
                                const std::optional<tmpl::CacheHead>& expected) {
  auto cache = PELMORA_TRY(open_brand_template_cache(scope, ws));
  auto source = core::open_regular_file(folder / "source.psd");
  if (!source) return core::unexpected(CommandError(Ipc::WorkspaceIo));
  auto reference = core::open_regular_file(folder / "reference.png");
  if (!reference) return core::unexpected(CommandError(Ipc::WorkspaceIo));
  auto installed = tmpl::install_template_package(cache, manifest_text, std::move(*source), std::move(*reference), expected);
  if (!installed) return core::unexpected(cache_error_to_ipc(installed.error()));
  if (auto engine = locate_photo_engine(ws)) {
    if (auto fonts = check_template_fonts(ws, *engine, installed->manifest); !fonts)
      core::log::warn(kTarget, "template fonts not ready after download: {}", ipc::ipc_error_code(fonts.error()));
  }
  return {};
}

void template_download_job(AppHandle& app, std::shared_ptr<workspace::Workspace> ws, std::shared_ptr<Secrets> secrets,
                           std::shared_ptr<TemplateJobs> jobs, TemplateDownloadInputs in) {
  const std::string& id = in.item.template_id;
  emit_template_download(app, {in.job_id, id, "connecting", 0, in.item.source_bytes, std::nullopt});
  // A download stopped by an exception ends "failed" with "app.unknown", as any other failure does.
  Res outcome = run_job_body(kTarget, [&] { return template_download(app, *ws, *secrets, in); });
  if (!jobs->finish(id, in.job_id)) return;  // a cancel came first and said so
  if (outcome)
    emit_template_download(app, {in.job_id, id, "done", in.item.source_bytes, in.item.source_bytes, std::nullopt});
  else
    emit_template_download(app, {in.job_id, id, "failed", 0, 0, outcome.error()});
}

}  // namespace

std::vector<DesktopTemplateEntry> build_catalog_entries(bool online, const std::optional<pelmora::DesktopCatalog>& catalog,
                                                        const std::map<std::string, InstalledPreview>& installed,
                                                        const std::vector<std::string>& running,
                                                        const std::map<std::string, LocalTemplateInfo>& local) {
  std::map<std::string, const pelmora::DesktopTemplateItem*> items;
  if (catalog)
    for (const auto& item : catalog->items) items.emplace(item.template_id, &item);
  std::vector<DesktopTemplateEntry> entries;
  if (online) {
    for (const auto& [id, item] : items) entries.push_back(catalog_entry(id, item, true, installed, running, local));
    for (const auto& [id, preview] : installed)
      if (!items.contains(id)) entries.push_back(catalog_entry(id, nullptr, true, installed, running, local));
  } else {
    for (const auto& [id, preview] : installed) {
      const auto it = items.find(id);
      entries.push_back(catalog_entry(id, it == items.end() ? nullptr : it->second, false, installed, running, local));
    }
  }
  return entries;
}

core::Result<TemplateStoreView, CommandError> desktop_templates(AppHandle& app, workspace::Workspace& ws,
                                                                Secrets& secrets, TemplateJobs& jobs) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  const std::string key = desktop_catalog_key(ctx);
  auto cached = PELMORA_TRY(read_cached_catalog(ws, key));

  std::optional<pelmora::DesktopCatalog> catalog;
  if (cached) catalog = cached->catalog;
  bool online = false;
  const auto fall_back = [](pelmora::ClientErrorKind kind) {
    core::log::warn(kTarget, "desktop template list unavailable: {}", pelmora::kind_text(kind));
  };
  auto client = connect_cloud_client(ctx, secrets);
  if (!client) {
    if (client.error() != CommandError(Ipc::ServerUnreachable)) return core::unexpected(client.error());
    fall_back(pelmora::ClientErrorKind::Unavailable);
  } else {
    const std::optional<std::string> tag = cached ? cached->etag : std::nullopt;
    auto listed = pelmora::list_desktop_templates(*client, tag);
    if (!listed) {
      if (listed.error() == pelmora::ClientErrorKind::SessionExpired) return core::unexpected(CommandError(Ipc::AuthExpired));
      if (listed.error() == pelmora::ClientErrorKind::AccessDenied)
        return core::unexpected(CommandError(Ipc::ServerForbidden));
      fall_back(listed.error());
    } else if (std::holds_alternative<pelmora::CatalogNotModified>(*listed)) {
      online = true;
    } else {
      auto& fresh = std::get<pelmora::FreshCatalog>(*listed);
      CachedDesktopCatalog stored{fresh.etag, std::move(fresh.catalog)};
      if (auto written = workspace::set_setting(ws, key, stored); !written)
        return core::unexpected(workspace_error_to_ipc(std::move(written).error()));
      catalog = std::move(stored.catalog);
      online = true;
    }
  }

  auto scope = PELMORA_TRY(brand_cache_scope(ctx));
  auto scan = PELMORA_TRY(scan_installed_templates(ws, scope, online ? catalog : std::nullopt));

  auto* assets = app.state().try_get<core::AssetScope>();
  for (const auto& [id, preview] : scan.previews)
    if (assets == nullptr || !assets->grant_file(preview.reference)) return core::unexpected(CommandError(Ipc::WorkspaceIo));

  auto entries = build_catalog_entries(online, catalog, scan.previews, running_template_downloads(jobs), scan.local);
  std::set<std::string> listed;
  for (const DesktopTemplateEntry& e : entries) listed.insert(e.template_id);
  for (DesktopTemplateEntry& e : library_catalog_entries(ws, listed)) {
    // A reference that cannot be granted only leaves the picture out of the page.
    if (assets != nullptr && e.reference) (void)assets->grant_file(*e.reference);
    entries.push_back(std::move(e));
  }
  // An installed revision a newer check found lacking waits for that check's review.
  const auto waits = revisions_waiting_for_review(ws);
  for (DesktopTemplateEntry& e : entries)
    if (const auto installed = scan.previews.find(e.template_id); installed != scan.previews.end())
      if (const auto waiting = waits.find(installed->second.version_key); waiting != waits.end()) e.review_waits = waiting->second;
  TemplateStoreView view;
  view.online = online;
  view.items = rank_desktop_templates(ws, scope, ctx.brand_id, std::move(entries));
  return view;
}

core::Result<std::string, CommandError> desktop_template_download(AppHandle& app, workspace::Workspace& ws,
                                                                  Secrets& secrets, TemplateJobs& jobs,
                                                                  std::string template_id) {
  if (!pelmora::is_valid_cloud_key(template_id)) return core::unexpected(CommandError(Ipc::TemplateUnavailable));
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  auto cached = PELMORA_TRY(read_cached_catalog(ws, desktop_catalog_key(ctx)));
  if (!cached) return core::unexpected(CommandError(Ipc::TemplateUnavailable));
  const auto& items = cached->catalog.items;
  const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.template_id == template_id; });
  if (item == items.end()) return core::unexpected(CommandError(Ipc::TemplateUnavailable));
  auto token = PELMORA_TRY(read_session_token(secrets, ctx.origin));

  const fs::path downloads = ws.cache_dir() / kTemplateDownloadsFolder;
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec || !core::check_not_reparse_point(downloads) || !fs::is_directory(fs::symlink_status(downloads, ec)))
    return core::unexpected(CommandError(Ipc::WorkspaceIo));

  auto ws_ptr = app.state().try_get_shared<workspace::Workspace>();
  auto secrets_ptr = app.state().try_get_shared<Secrets>();
  auto jobs_ptr = app.state().try_get_shared<TemplateJobs>();
  if (!ws_ptr || !secrets_ptr || !jobs_ptr) return core::unexpected(CommandError(Ipc::WorkspaceIo));

  return PELMORA_TRY(jobs.start(template_id, [&](const DownloadJob& job) {
    TemplateDownloadInputs in{*item, job.job_id, ctx, std::move(token), downloads, job.installing, job.cancel};
    core::Runtime::global().spawn_blocking(
        [&app, ws_ptr, secrets_ptr, jobs_ptr, in = std::move(in)]() mutable {
          template_download_job(app, ws_ptr, secrets_ptr, jobs_ptr, std::move(in));
        });
  }));
}

Res desktop_template_cancel(AppHandle& app, TemplateJobs& jobs, std::string template_id) {
  std::string job_id;
  switch (jobs.cancel(template_id, &job_id)) {
    case TemplateJobs::CancelOutcome::NotRunning: return {};
    case TemplateJobs::CancelOutcome::Installing: return core::unexpected(CommandError(Ipc::TemplateDownloadBusy));
    case TemplateJobs::CancelOutcome::Canceled: break;
  }
  emit_template_download(app, {std::move(job_id), std::move(template_id), "canceled", 0, 0, std::nullopt});
  return {};
}

Res template_download(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets,
                      const TemplateDownloadInputs& in) {
  const auto stopped = [&] { return in.cancel->load(); };
  const pelmora::DesktopTemplateItem& item = in.item;
  auto client = pelmora::open_cloud_session(core::Runtime::global(), in.token, in.context.origin, in.context.tenant_id,
                                            in.context.brand_id);
  if (!client) return core::unexpected(cloud_error_to_ipc(client.error()));
  auto scope = PELMORA_TRY(brand_cache_scope(in.context));
  auto cache = PELMORA_TRY(open_brand_template_cache(scope, ws));
  auto head = tmpl::cache_head(cache, item.template_id);
  if (!head) return core::unexpected(cache_error_to_ipc(head.error()));
  if (stopped()) return core::unexpected(canceled());

  auto detail = PELMORA_TRY(fetch_detail(*client, item));
  auto objects = pelmora::read_template_objects(detail);
  if (!objects) return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
  auto manifest_text = pelmora::manifest_json_text(detail);
  if (!manifest_text) return core::unexpected(CommandError(Ipc::ServerInvalidResponse));
  if (stopped()) return core::unexpected(canceled());

  auto folder = PELMORA_TRY(DownloadFolder::create(in.downloads));
  const auto request_tickets = [&]() -> core::Result<pelmora::DownloadTickets, CommandError> {
    auto t = pelmora::request_download_tickets(*client, item.template_id, detail.generation, *objects);
    if (!t) return core::unexpected(cloud_error_to_ipc(t.error()));
    return std::move(*t);
  };
  auto tickets = PELMORA_TRY(request_tickets());

  // Both files, source first; one renewal of the tickets per job after a refusal.
  std::uint64_t last_reported = 0;
  bool renewed = false;
  for (const bool source : {true, false}) {
    const std::string_view stage = source ? "source" : "reference";
    const fs::path target = folder.path() / (source ? "source.psd" : "reference.png");
    for (;;) {
      if (stopped()) return core::unexpected(canceled());
      const pelmora::DownloadTicket& ticket = source ? tickets.source : tickets.reference;
      const std::uint64_t total = ticket.bytes;
      pelmora::TicketDownloadOptions options;
      options.cancel = in.cancel.get();
      options.progress = [&](std::uint64_t done) {
        if (download_progress_due(done, total, last_reported)) {
          emit_template_download(app, {in.job_id, item.template_id, std::string(stage), done, total, std::nullopt});
          last_reported = done;
        }
      };
      auto file = pelmora::download_ticket_file(ticket, target, options);
      if (file) break;
      if (file.error() != pelmora::TicketDownloadError::Refused || renewed) return core::unexpected(file_error(file.error()));
      renewed = true;
      tickets = PELMORA_TRY(request_tickets());
    }
  }
  if (stopped()) return core::unexpected(canceled());

  // The person must still work in the same server, tenant and brand, and be signed in.
  auto now = PELMORA_TRY(current_cloud_context(ws));
  if (now.server != in.context.server || now.origin != in.context.origin || now.tenant_id != in.context.tenant_id ||
      now.brand_id != in.context.brand_id)
    return core::unexpected(CommandError(Ipc::TemplateScopeChanged));
  if (auto token = read_session_token(secrets, in.context.origin); !token)
    return core::unexpected(CommandError(Ipc::TemplateScopeChanged));
  if (stopped()) return core::unexpected(canceled());

  // From here on the install runs to its end; a cancel is refused. A cancel that came after the
  // last check took the flag first.
  if (in.installing->exchange(true)) return core::unexpected(canceled());
  emit_template_download(app, {in.job_id, item.template_id, "installing", 0, 0, std::nullopt});
  return install_downloaded_template(ws, scope, *manifest_text, folder.path(), *head);
}

bool download_progress_due(std::uint64_t done, std::uint64_t total, std::uint64_t last_reported) noexcept {
  return done == total || done < last_reported || done - last_reported >= std::max(total / 100, kProgressStep);
}

void clean_template_downloads(const fs::path& cache_folder) {
  const fs::path folder = cache_folder / kTemplateDownloadsFolder;
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) return;
  // Walked with error codes: a folder that cannot be read, at its start or half-way, ends the
  // walk and leaves the rest for the next start.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = core::utf8_lossy(entry.path().filename().string());
    if (!name.starts_with(kDownloadFolderPrefix)) continue;
    std::error_code e2;
    if (!fs::is_directory(entry.symlink_status(e2)) || e2) continue;
    fs::remove_all(entry.path(), e2);
  }
}

void register_desktop_templates_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto jobs = state<TemplateJobs>("templateJobs");
  t.task("desktop_templates", &desktop_templates, app("app"), ws, secrets, jobs);
  t.task("desktop_template_download", &desktop_template_download, app("app"), ws, secrets, jobs,
         arg<std::string>("templateId"));
  t.task("desktop_template_cancel", &desktop_template_cancel, app("app"), jobs, arg<std::string>("templateId"));
}

}  // namespace studio
