#pragma once
// The product catalogue's commands: the brand's products listed, corrected, merged and deleted;
// a photo folder scanned; and the description job that turns a folder's photos into products
// (every photo described by a vision model or taken from the folder's description store, the
// photos grouped by a language model or by name, tidied and stored). Its progress reaches the
// page as "catalog-progress"; while it runs the workspace keeps its mark, so that a run the
// program's end cut short is told by the next scan.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/catalog/catalog_store.hpp"
#include "context/localai/image_engines.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "records/catalog_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::vector<ProductView>, CommandError> catalog_products(AppHandle& app, workspace::Workspace& ws);
core::Result<workspace::Product, CommandError> catalog_update(workspace::Workspace& ws, const std::string& id,
                                                              const workspace::ProductInput& product);
core::Result<void, CommandError> catalog_delete(workspace::Workspace& ws, const std::string& id);
core::Result<workspace::Product, CommandError> catalog_merge(workspace::Workspace& ws, const std::string& into,
                                                             const std::vector<std::string>& from);
// The scan also hands over, once, the brand's description run that the program's end cut short.
core::Result<FolderScan, CommandError> catalog_scan(workspace::Workspace& ws, Secrets& secrets,
                                                    models::RoutingHost& host, CatalogJobs& jobs, const AbsolutePath& folder,
                                                    const std::optional<std::vector<std::string>>& parts,
                                                    const std::optional<bool>& with_left_out);
core::Result<std::string, CommandError> catalog_analyze_start(AppHandle& app, workspace::Workspace& ws,
                                                              Secrets& secrets, models::RoutingHost& host,
                                                              CatalogJobs& jobs, const AbsolutePath& folder,
                                                              const std::string& notes, bool consent,
                                                              const std::optional<std::vector<std::string>>& parts,
                                                              const std::optional<bool>& with_left_out);
void catalog_analyze_cancel(CatalogJobs& jobs);

// What the start hands to the description job.
struct CatalogJob {
  std::string job_id;
  CancelToken cancel;
  std::string scope_key;
  std::string folder;                 // as the person gave it: the products' folder and the store's key
  std::filesystem::path root;         // the resolved folder
  std::vector<PhotoSelection::Photo> photos;
  std::string notes;                  // cleaned
  bool consent = false;
  std::vector<std::string> own_words;
  // What the selection's listing saw of the folder, for the folder's earlier products.
  workspace::FolderListing listed;
};

// The outcome of one photo's step.
struct CatalogPhotoOutcome {
  enum class Kind : std::uint8_t { Described, Failed, Stopped };
  Kind kind = Kind::Stopped;
  PhotoFacts facts;
  bool fresh = false;  // described now, not taken from the store
};

// The description job: runs to its end, reports through "catalog-progress" and the workspace, and
// empties the `CatalogJobs` slot whatever happens.
void run_catalog_job(AppHandle& app, const CatalogJob& job);

// The grouping request's two texts for the described photos.
std::string catalog_grouping_system_text();
std::string catalog_grouping_user_text(std::string_view notes, const std::vector<DescribedPhoto>& photos);

void register_catalog_commands(CommandTable& t);

}  // namespace studio
