#pragma once
// The work library as the studio's areas use it: the folder scan that keeps the index in step with
// the disk, the thumbnail cache, the overview and listing the page reads, triage, and the services
// of catalogue making and the assistant over the same listing. Every operation works in the
// selected brand's scope and blocks (database, files): run it on the blocking pool or a task.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/library_records.hpp"
#include "workspace/catalog.hpp"
#include "workspace/library.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::uint64_t kLibraryScanLimit = 20000;
inline constexpr std::uint32_t kLibraryThumbSide = 256;
inline constexpr std::uint64_t kLibraryThumbMaxBytes = 209715200;
inline constexpr std::string_view kNewShootTitle = "عکاسی تازه";

// The seven item states, in their rank order.
bool is_library_state(std::string_view state) noexcept;

// The day a new shoot takes from its photos' capture dates: the date most of them share, the latest
// on a tie; none when no date is known.
std::optional<std::string> shoot_date(const std::vector<workspace::LibraryFile>& files);

// The title of a shoot made from a folder: the given title trimmed, else the last component of the
// sub-path or of the folder text (cut to 80 characters), else "عکاسی تازه".
std::string new_shoot_title(const std::optional<std::string>& title, std::string_view sub, std::string_view folder);

// Scans the folder (below `sub`) and reconciles the scope's items with it. `limit` bounds each of
// the folder walks (tests lower it).
core::Result<LibraryAddResult, CommandError> scan_library_folder(const workspace::Workspace& ws,
                                                                 const AddRequest& request,
                                                                 std::uint64_t limit = kLibraryScanLimit);

// The cached thumbnail of one library file, made when missing: its absolute path.
core::Result<std::filesystem::path, CommandError> library_thumbnail(const workspace::Workspace& ws,
                                                                    std::string_view folder, std::string_view rel_path);

// The shoots, the scope's counts, its tags, the brand book's campaigns and the product names.
core::Result<LibraryOverview, CommandError> library_overview_data(const workspace::Workspace& ws);

// One page of the scope's items within the active allowed folders, with the number of all matches.
core::Result<LibraryItemsPage, CommandError> query_library_items(const workspace::Workspace& ws,
                                                                 const FilterIn& filter);

// Applies the marks to 1 to 500 items in one transaction; how many items changed.
core::Result<std::uint32_t, CommandError> triage_library_items(const workspace::Workspace& ws,
                                                               const std::vector<KeyIn>& keys, const PatchIn& patch);

// ---- catalogue making and the assistant

// Orders each product's photos by their library marks (kept first, then by priority), drops
// rejected ones while another photo is left, and renumbers the positions. Never fails: a product
// whose items cannot be read stays as it is.
void order_product_photos(const workspace::Workspace& ws, std::vector<workspace::Product>& products);

// The keys of the items each path names exactly (within `shoot` when given); "library.invalid"
// when a path adds no key.
core::Result<std::vector<KeyIn>, CommandError> resolve_library_files(const workspace::Workspace& ws,
                                                                     const std::vector<std::string>& files,
                                                                     const std::optional<std::string>& shoot);

core::Result<AssistantLibraryList, CommandError> assistant_library_list(const workspace::Workspace& ws,
                                                                        const LibraryListArgs& args);

// Sets the marks and tags on the named files; the number of files resolved.
core::Result<std::uint32_t, CommandError> assistant_library_mark(const workspace::Workspace& ws,
                                                                 const LibraryMarkArgs& args);

std::vector<workspace::LibraryItemKey> library_keys(const std::vector<KeyIn>& keys);

}  // namespace studio
