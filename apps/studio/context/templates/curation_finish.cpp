// Finishing a checked draft: the manifest from its proposal and evidence, the package installed
// into the brand's cache, the template among the brand's local templates.

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "context/templates/curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/log.hpp"
#include "json/engine.hpp"
#include "json/value.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "template/checks.hpp"
#include "workspace/local_templates.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

Res<std::string> review_time_now() {
  const auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  if (t < 0) t = 0;
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return refusal(Ipc::Unknown);
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return refusal(Ipc::Unknown);
  return std::string(buf);
}

Res<core::UniqueFd> open_draft_file(const fs::path& folder, std::string_view name) {
  auto root = core::Folder::open_root(folder);
  if (!root) return refusal(Ipc::WorkspaceIo);
  auto fd = root->open_read(name);
  if (!fd) return refusal(Ipc::WorkspaceIo);
  return std::move(*fd);
}

}  // namespace

Res<FinishResult> finish_draft(const workspace::Workspace& ws, const tmpl::CacheScope& scope, std::string_view tenant_id,
                               std::string_view brand_id, std::string_view draft_id,
                               const tmpl::LicenseChoice& license, std::string_view reviewer, bool accepted_fonts,
                               const std::optional<FinishOver>& over) {
  auto folder = PELMORA_TRY(draft_folder(ws, draft_id));
  auto stored = load_stored_draft(folder);
  if (!stored) return refusal(Ipc::CurateDraftMissing);
  const CurationDraft& draft = stored->draft;
  tmpl::Evidence evidence = stored->evidence;
  evidence.fonts = resolve_draft_fonts(draft.proposal.families, accepted_fonts).items;

  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return core::unexpected(cache_error_to_ipc(cache.error()));
  auto head = tmpl::cache_head(*cache, draft.template_id);
  if (!head) return core::unexpected(cache_error_to_ipc(head.error()));
  if (over && *head != over->head) return refusal(Ipc::TemplateChanged);
  // The revision after the installed one and every one the brand has recorded (revision_after).
  std::uint64_t installed_revision = 0;
  if (*head) {
    auto installed = tmpl::verified_package_dir(*cache, draft.template_id);
    if (!installed) return core::unexpected(cache_error_to_ipc(installed.error()));
    if (*installed) installed_revision = (*installed)->manifest.revision;
  }
  auto newest = tmpl::newest_cache_revision(*cache, draft.template_id);
  if (!newest) return core::unexpected(cache_error_to_ipc(newest.error()));
  const std::uint64_t revision = revision_after(installed_revision, newest->value_or(0));
  std::vector<std::string> tags;
  for (const tmpl::ManifestFormatsItem f : draft.proposal.formats) tags.push_back(pjson::to_value(f).get<std::string>());
  auto reviewed_at = PELMORA_TRY(review_time_now());

  const nlohmann::json manifest_value = tmpl::build_manifest(draft.template_id, revision, draft.proposal, evidence,
                                                             license, reviewer, reviewed_at, tags);
  const std::string manifest_text = pjson::value_to_text(manifest_value);
  if (manifest_text.empty()) return refusal(Ipc::WorkspaceIo);
  auto manifest = tmpl::template_manifest_parse(manifest_text);
  // A refused manifest: the draft keeps why, for the page to show beside the draft.
  const auto refused = [&](Ipc code, const tmpl::Manifest* parsed) {
    keep_finish_refusal(folder, finish_refusal(code, draft, manifest_text, parsed, tenant_id, brand_id));
    return refusal(code);
  };
  if (!manifest) return refused(Ipc::CurateInvalid, nullptr);
  if (!tmpl::check_manifest_usable(*manifest, tenant_id, brand_id)) return refused(Ipc::CurateNotReady, &*manifest);

  auto source = PELMORA_TRY(open_draft_file(folder, "source.psd"));
  auto reference = PELMORA_TRY(open_draft_file(folder, "reference.png"));
  auto installed = tmpl::install_template_package(*cache, manifest_text, std::move(source), std::move(reference), *head);
  if (!installed) return core::unexpected(cache_error_to_ipc(installed.error()));

  if (auto added = workspace::add_local_template(ws, scope.scope_key, draft.template_id); !added)
    return core::unexpected(workspace_error_to_ipc(std::move(added).error()));
  // A library template: other brands of this PC install it from here, through its record. A record
  // that cannot be written (a full disk) is answered as the list above is: the template stays
  // installed and the draft stays, and finishing it again writes the record.
  if (license.kind == tmpl::LicenseChoice::Kind::Cleared) {
    if (auto recorded = record_library_template(ws, scope, draft.template_id, installed->manifest); !recorded) {
      core::log::warn("studio_lib::commands::curate", "library record of a curated template not written: {}",
                      ipc::ipc_error_code(recorded.error()));
      return core::unexpected(std::move(recorded).error());
    }
  }

  if (auto engine = locate_curation_engine(ws); engine) {
    if (auto fonts = check_template_fonts(ws, *engine, installed->manifest); !fonts)
      core::log::warn("studio_lib::commands::curate", "fonts of a curated template not checked: {}", ipc::ipc_error_code(fonts.error()));
  }
  // A run's draft that a person opened or checked while it was finished is theirs now, and stays.
  if (stored->kept_by_run.value_or(false)) {
    (void)delete_run_draft(ws, draft_id);
  } else {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  return FinishResult{draft.template_id, draft.proposal.title_fa, revision};
}

}  // namespace studio
