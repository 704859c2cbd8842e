/*
 * Joins the catalogue's pure rules to the workspace store and the disk. Store failures become IPC
 * errors here. A merge and a sales edit check their input first, write through the store, then
 * answer with the product read back from it. The folder scan runs on the blocking pool while its
 * caller waits; what the brand already holds of the folder is read beforehand and handed in, so
 * that the selection can take photos no product holds first. The look over the allowed folders
 * repeats that pair of calls for each folder it can use.
 */
#include "context/catalog/catalog_store.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "context/brand/brand_identity.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/session.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "media/grant.hpp"
#include "models/routes.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
using workspace::Product;
using workspace::ProductInput;
using workspace::ProductPhoto;

// Keeps two outcomes apart: a failed read carries the store's own error, while a read that
// succeeds with no product becomes CatalogNotFound. The callers below can then use the product
// without a null check.
core::Result<Product, Ipc> existing_product(const workspace::Workspace& ws, std::string_view scope_key,
                                            std::string_view id) {
  auto got = workspace::get_product(ws, scope_key, id);
  if (!got) return core::unexpected(workspace_error_to_ipc(std::move(got).error()));
  if (!*got) return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogNotFound));
  return std::move(**got);
}

// The folder's last component when it is UTF-8 text, else "پوشه".
std::string folder_name(const std::string& folder) {
  // Trailing slashes go first, but one character stays: "/a/b//" gives "b", while "/" is left
  // whole, has nothing after its slash and falls to the default name.
  std::string_view text = folder;
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty() || !core::is_valid_utf8(last)) return "پوشه";
  return std::string(last);
}

}  // namespace

core::Result<Product, Ipc> merge_products(const workspace::Workspace& ws, std::string_view scope_key,
                                          std::string_view into, const std::vector<std::string>& from) {
  // Repeats go first (a list of one id many times over names one product); the count of the
  // distinct others is what the cap limits, so the walk stops as soon as it passes the cap.
  const Ipc invalid(ipc::IpcErrorVariant::CatalogInvalid);
  std::vector<std::string> ids;
  // The views point into `from`, which outlives the loop, so no id is copied just to spot repeats.
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : from) {
    if (id == into || !seen.insert(id).second) continue;
    // Tested before the push, so 50 distinct ids pass and the 51st is refused. A list holding only
    // `into` and its repeats leaves `ids` empty and is refused below.
    if (ids.size() == kMaxMergedProducts) return core::unexpected(invalid);
    ids.push_back(id);
  }
  if (ids.empty()) return core::unexpected(invalid);

  auto target = PELMORA_TRY(existing_product(ws, scope_key, into));
  std::vector<ProductPhoto> photos = target.photos;
  std::vector<std::string> colours = target.colors;
  for (const std::string& id : ids) {
    auto other = PELMORA_TRY(existing_product(ws, scope_key, id));
    // A photo without a folder of its own lies in its product's folder, so its relative path keeps
    // its meaning only when both products share that folder. The test also makes the path
    // comparison below sound.
    if (other.folder != target.folder) return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogMergeFolders));
    for (const ProductPhoto& p : other.photos) {
      const bool known = std::any_of(photos.begin(), photos.end(),
                                     [&](const ProductPhoto& q) { return q.rel_path == p.rel_path && q.folder == p.folder; });
      if (!known) photos.push_back(p);
    }
    // Only the merged products' colours are folded. The target's stay as stored, and a base name
    // counts as present only when it equals one of them exactly.
    for (const std::string& c : other.colors) {
      std::string base = base_colour(c);
      if (std::find(colours.begin(), colours.end(), base) == colours.end()) colours.push_back(std::move(base));
    }
  }
  ProductInput merged{target.name, target.category, std::move(colours), target.details,
                      target.folder, std::move(photos),  target.note};
  // The list as read changes nothing of the photos the products have when the merge is written:
  // the target keeps its own (those a description gave it meanwhile too) and takes each merged
  // product's as it has them then.
  merged.read_photos = merged.photos;
  // The joined list can pass a limit each product kept alone: 3000 and 2500 photos without overlap
  // make 5500, over the 5000 allowed. The check therefore runs on the sum, before the store is
  // asked to write.
  auto checked = PELMORA_TRY(check_product_input(merged));
  auto written = workspace::merge_products(ws, scope_key, into, checked, ids);
  if (!written) return core::unexpected(workspace_error_to_ipc(std::move(written).error()));
  if (!*written) return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogNotFound));
  // Read again instead of answering `checked`, because the store may have written photos that
  // reached the products after the reads above.
  return existing_product(ws, scope_key, into);
}

core::Result<Product, Ipc> apply_catalog_sales(const workspace::Workspace& ws, std::string_view scope_key,
                                               std::string_view id, const workspace::SalesFacts& facts) {
  const Ipc invalid(ipc::IpcErrorVariant::CatalogPriceInvalid);
  // A fact that is not given is skipped here and below. The note is checked for line breaks only;
  // the two prices must also pass the letter-or-digit test.
  for (const auto* text : {&facts.price, &facts.old_price, &facts.price_note})
    if (*text && (*text)->find_first_of("\r\n") != std::string::npos) return core::unexpected(invalid);
  for (const auto* price : {&facts.price, &facts.old_price}) {
    if (!*price) continue;
    const std::string valid = core::utf8_lossy(**price);
    // Refused only when something is written and none of it is a letter or digit: "---" fails,
    // "12" passes, and an empty or all-space price passes because `blank` stays true.
    bool blank = true, word = false;
    for (std::size_t pos = 0; pos < valid.size();) {
      const char32_t c = core::next_scalar(valid, pos);
      if (!core::is_white_space(c)) blank = false;
      if (core::is_alphanumeric(c)) word = true;
    }
    if (!blank && !word) return core::unexpected(invalid);
  }
  auto changed = workspace::apply_sales_facts(ws, scope_key, id, facts);
  if (!changed) return core::unexpected(workspace_error_to_ipc(std::move(changed).error()));
  // Read before `*changed` is looked at, so that an absent product answers CatalogNotFound. A
  // write the store declined for a product that does exist is then the invalid case.
  auto product = workspace::get_product(ws, scope_key, id);
  if (!product) return core::unexpected(workspace_error_to_ipc(std::move(product).error()));
  if (!*product) return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogNotFound));
  if (!*changed) return core::unexpected(invalid);
  return std::move(**product);
}

std::vector<std::uint32_t> missing_photos(const Product& product) {
  std::vector<std::uint32_t> missing;
  for (std::uint32_t i = 0; i < product.photos.size(); ++i) {
    const ProductPhoto& photo = product.photos[i];
    const std::string& folder = workspace::photo_folder(product, photo);
    if (folder.empty() || !photo_folder_valid(folder)) continue;
    auto rel = core::validate_relative_path(photo.rel_path);
    if (!rel) continue;
    auto found = core::open_file_under_root(std::filesystem::path(folder), *rel);
    // Only NotFound counts as missing. Any other failure, such as denied access, leaves the photo
    // out of the list, since it does not prove that the file is gone.
    if (!found && found.error().kind == core::PathError::Kind::NotFound) missing.push_back(i);
  }
  return missing;
}

// Each lookup that fails leaves its text empty and the others still count: without a saved brand,
// the website alone may give a word.
std::vector<std::string> own_brand_words(const workspace::Workspace& ws, const CloudContext& ctx) {
  std::string name, tenant, website;
  if (auto brand = find_saved_brand(ws, ctx.brand_id)) {
    name = brand->name;
    tenant = brand->tenant_name;
  }
  if (auto scope = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id))
    website = identity_contact(ws, *scope).website;
  return own_words_of(name, tenant, website);
}

FolderHeld folder_held(const workspace::Workspace& ws, std::string_view scope_key, std::string_view folder) {
  FolderHeld held{read_described_cache(ws, scope_key, folder), {}};
  if (auto paths = workspace::list_folder_photo_paths(ws, scope_key, folder))
    held.in_products.insert(std::make_move_iterator(paths->begin()), std::make_move_iterator(paths->end()));
  else
    core::log::warn("studio_lib::commands::catalog", "catalog products not read: {}", paths.error().code());
  return held;
}

core::Result<PhotoSelection, Ipc> scan_catalog_folder(const std::filesystem::path& folder,
                                                      const std::optional<std::vector<std::string>>& parts,
                                                      bool with_left_out, FolderHeld held) {
  using Out = core::Result<PhotoSelection, Ipc>;
  // The task owns copies of its arguments, with `held` moved in, so it refers to nothing on the
  // caller's stack while it runs on another thread.
  auto future = core::Runtime::global().run_blocking([folder, parts, with_left_out, held = std::move(held)]() -> Out {
    // The folder was resolved against the allowed folders by the caller.
    const std::string granted = folder.string();
    // The folder is granted against itself as the one allowed root, so this grant does not decide
    // whether the folder is permitted; the caller must have settled that.
    auto grant = media::grant_folder(folder, std::span<const std::string>(&granted, 1));
    if (!grant) return core::unexpected(media_error_to_ipc(grant.error()));
    auto listing = media::scan_folder_pictures_grouped(*grant, kCatalogListingLimit);
    if (!listing) return core::unexpected(media_error_to_ipc(listing.error()));
    return select_catalog_photos(*listing, parts, with_left_out, kCatalogRunLimit, held);
  });
  // get() waits for the task and rethrows what it threw; the catch keeps standard exceptions from
  // leaving through a function that reports by result.
  try {
    return future.get();
  } catch (const std::exception&) {
    return core::unexpected(Ipc(ipc::IpcErrorVariant::Unknown));
  }
}

core::Result<std::vector<NamedScan>, Ipc> catalog_folders(const workspace::Workspace& ws, const Secrets& secrets,
                                                          models::RoutingHost& host) {
  const models::RouteChoice vision = models::llm_route_choice(secrets, ws, host);
  auto folders = workspace::list_allowed_folders(ws);
  if (!folders) return core::unexpected(workspace_error_to_ipc(std::move(folders).error()));
  const auto scope = current_brand_scope(ws);
  std::vector<NamedScan> out;
  for (const std::string& folder : *folders) {
    const std::filesystem::path path(folder);
    std::error_code ec;
    // The error_code overload makes a failed look-up read as "not a directory" instead of
    // throwing, so one bad entry does not end the walk.
    if (!path.is_absolute() || !std::filesystem::is_directory(path, ec)) continue;
    // No filter means every part is counted. Without a selected brand nothing is held, so `known`
    // stays zero. The cache is asked with the folder text as stored, not with the path object.
    auto selection = scan_catalog_folder(path, std::nullopt, false, scope ? folder_held(ws, *scope, folder) : FolderHeld{});
    // A folder that cannot be scanned is dropped from the answer and the rest go on.
    if (!selection) continue;
    selection->scan.vision = vision;
    out.push_back({folder_name(folder), std::move(selection->scan)});
  }
  return out;
}

}  // namespace studio
