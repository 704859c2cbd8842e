#pragma once
// The secretary's look at the selected brand: what the workspace, this PC and the cloud service
// know, gathered into the digest's facts; keeping the digest's notices as the person's detector
// suggestions; and the one refresh that does both and tells the page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/brain_records.hpp"
#include "pelmora/money_records.hpp"
#include "production/secretary.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Whether the cloud and this PC are looked at too (a full look), or only the workspace.
enum class LookDepth : std::uint8_t { Quick, Full };

// The facts of the selected brand. Fails without a cloud context or brand scope, or when the
// occasions, the queue, the products or the allowed folders cannot be read; every cloud and machine
// source fails soft.
core::Result<production::SecretaryFacts, ipc::IpcError> secretary_run(const workspace::Workspace& ws,
                                                                      const Secrets& secrets, LookDepth depth);

// The digest's notices stored as detector suggestions of the scope, then the detector items not
// found again resolved. The first store failure ends it.
core::Result<void, ipc::IpcError> keep_secretary_findings(const workspace::Workspace& ws, std::string_view scope_key,
                                                          const production::SecretaryFacts& facts);

// One full look kept for the person, then "secretary-changed"; failures are logged. False when
// nothing was kept.
bool refresh_secretary(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets);

// Entries of the folders (pictures, five levels deep) changed within the last 7 days that are not
// among `known` (absolute photo paths); unreadable folders and entries are skipped.
std::uint32_t count_recent_folder_photos(const std::vector<std::string>& folders,
                                         const std::set<std::filesystem::path>& known, std::int64_t now);
// 0 unless the person may decide; else the approvals waiting.
std::uint32_t count_pending_approvals(const pelmora::BrainApprovals& approvals);
// A wallet brand's subscription word and whole days left as of `now` (seconds since 1970).
production::BrandStanding subscription_standing(const pelmora::WalletBrand& brand, double now);

}  // namespace studio
