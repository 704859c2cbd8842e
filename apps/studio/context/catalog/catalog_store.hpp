#pragma once
// The catalogue's operations that other areas share: the one slot of the description job, the
// merge of products, the brand's own words, the folder scan on the blocking pool and the
// assistant's look over every allowed folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/catalog/catalog_rules.hpp"
#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/job_slot.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "workspace/catalog.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::size_t kMaxMergedProducts = 50;

// The one running description job: "catalog.busy" while it runs. The start fills the slot (and
// refuses a second job); the job empties it at its end.
class CatalogJobs : public JobSlot<> {
 public:
  CatalogJobs() : JobSlot(1, ipc::IpcError(ipc::IpcErrorVariant::CatalogBusy)) {}
};

// Folds the products of `from` (repeats and `into` left out; 1 to 50 of them, all of the target's
// folder) into `into`: their photos appended unless the path is already there, their colours
// folded to base names and appended unless already there; then the others are deleted. The
// target's sales facts and times stay.
core::Result<workspace::Product, ipc::IpcError> merge_products(const workspace::Workspace& ws, std::string_view scope_key,
                                                               std::string_view into,
                                                               const std::vector<std::string>& from);

// Stores the given sales facts of the scope's product and answers the product: "catalog.price_invalid"
// for a line break, a non-blank price or old price without a letter or digit, or a text over 60
// characters (nothing written); "catalog.not_found" when the scope has no such product.
core::Result<workspace::Product, ipc::IpcError> apply_catalog_sales(const workspace::Workspace& ws,
                                                                    std::string_view scope_key, std::string_view id,
                                                                    const workspace::SalesFacts& facts);

// The places in the product's photo list of the photos whose file is not found where it lies (its
// own folder or the product's). A photo of a product without a folder on this computer, one whose
// path or folder is not a safe one, or one the system would not let us look at is not said missing.
std::vector<std::uint32_t> missing_photos(const workspace::Product& product);

// The brand's own words (name, tenant name, website label) for the foreign-mark note; never fails.
std::vector<std::string> own_brand_words(const workspace::Workspace& ws, const CloudContext& ctx);

// What the brand holds of the folder (the folder as the person gave it): its description cache and
// the photos its products hold. A store that cannot be read holds nothing (logged).
FolderHeld folder_held(const workspace::Workspace& ws, std::string_view scope_key, std::string_view folder);

// Lists the folder (at most 5000 pictures) and selects its photos (at most 300, those no product
// holds first) on the blocking pool: the media error, or "app.unknown" when the blocking task fails.
core::Result<PhotoSelection, ipc::IpcError> scan_catalog_folder(const std::filesystem::path& folder,
                                                                const std::optional<std::vector<std::string>>& parts,
                                                                bool with_left_out, FolderHeld held = {});

// The scan of every allowed folder that exists, each named by its last path component ("پوشه" for
// the root or a name that is not UTF-8), with `known` counted for the selected brand and one vision
// route choice for all. Only a failure to read the allowed folders is an error.
core::Result<std::vector<NamedScan>, ipc::IpcError> catalog_folders(const workspace::Workspace& ws,
                                                                    const Secrets& secrets, models::RoutingHost& host);

}  // namespace studio
