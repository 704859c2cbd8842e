#pragma once
// The brand's cloud template store on the desktop: the catalogue joined with the brand's installed,
// local and running templates (`desktop_templates`), and the download jobs that fetch a template's
// two files, check them against their tickets and install them into the brand's template cache
// (`desktop_template_download`, `desktop_template_cancel`), each reported by "template-download".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/jobs.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/media_records.hpp"
#include "records/desktop_templates_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

inline constexpr std::string_view kTemplateDownloadsFolder = "template-downloads";
inline constexpr std::string_view kDownloadFolderPrefix = ".download-";

// What the list knows of an installed template.
struct InstalledPreview {
  std::string version_key;
  std::filesystem::path reference;
  std::uint64_t revision = 0;
};
// The installed manifest's title (empty without one) and formats, for the brand's local templates.
struct LocalTemplateInfo {
  std::string title;
  std::vector<std::string> formats;
};

// The list's rows before ranking: online, one per catalogue item (by id) then the installed
// templates the catalogue lacks; offline, one per installed template, with the cached catalogue's
// facts but no revision.
std::vector<DesktopTemplateEntry> build_catalog_entries(bool online, const std::optional<pelmora::DesktopCatalog>& catalog,
                                                        const std::map<std::string, InstalledPreview>& installed,
                                                        const std::vector<std::string>& running,
                                                        const std::map<std::string, LocalTemplateInfo>& local);

core::Result<TemplateStoreView, CommandError> desktop_templates(AppHandle& app, workspace::Workspace& ws,
                                                                Secrets& secrets, TemplateJobs& jobs);
// Starts a download of a template the brand's last catalogue offered; answers the job id.
core::Result<std::string, CommandError> desktop_template_download(AppHandle& app, workspace::Workspace& ws,
                                                                  Secrets& secrets, TemplateJobs& jobs,
                                                                  std::string template_id);
core::Result<void, CommandError> desktop_template_cancel(AppHandle& app, TemplateJobs& jobs, std::string template_id);

// What one download job works with.
struct TemplateDownloadInputs {
  pelmora::DesktopTemplateItem item;
  std::string job_id;
  CloudContext context;
  std::string token;
  std::filesystem::path downloads;  // <cache>/template-downloads
  CancelToken installing;
  CancelToken cancel;
};

// The work of one job: detail, tickets, both files, the scope check, the install and the font
// check. "template.download_canceled" when the cancel token stopped it.
core::Result<void, CommandError> template_download(AppHandle& app, const workspace::Workspace& ws,
                                                   const Secrets& secrets, const TemplateDownloadInputs& in);

// Whether a file's byte count `done` of `total` is reported, the last report of the job having been
// at `last_reported`: at the file's end, when the count fell below the last report (the next
// file), or every max(total / 100, 256 KiB) bytes.
bool download_progress_due(std::uint64_t done, std::uint64_t total, std::uint64_t last_reported) noexcept;

// Removes the ".download-*" folders that interrupted downloads left in <cache>/template-downloads.
void clean_template_downloads(const std::filesystem::path& cache_folder);

void register_desktop_templates_commands(CommandTable& t);

}  // namespace studio
