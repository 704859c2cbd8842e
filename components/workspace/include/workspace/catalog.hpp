#pragma once
// The product catalogue of a brand scope: products with their colours, description, photo folder,
// note and sales facts, and their photos in rows of their own. Describing a photo folder again keeps
// what the person made of its products: their ids, the texts the person set, their sales facts and
// what links to them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

inline constexpr std::size_t kSalesFactMaxChars = 60;

struct ProductPhoto {
  std::string rel_path{};
  std::string color{};
  std::uint32_t position = 0;
  // The folder the photo lies in when that is not its product's (a photo the person moved in from
  // another folder's product); empty: the product's folder.
  std::string folder{};
  friend bool operator==(const ProductPhoto&, const ProductPhoto&) = default;
};

struct Product {
  std::string id{};
  std::string name{};
  std::string category{};
  std::vector<std::string> colors{};
  std::string details{};
  std::string folder{};
  std::vector<ProductPhoto> photos{};
  std::string note{};
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string price{};
  std::string old_price{};
  std::string price_note{};
  std::optional<bool> in_stock{};
  std::optional<std::int64_t> last_posted_at{};
};

// The folder a photo of `product` lies in.
inline const std::string& photo_folder(const Product& product, const ProductPhoto& photo) {
  return photo.folder.empty() ? product.folder : photo.folder;
}

// The editable part of a product.
struct ProductInput {
  std::string name{};
  std::string category{};
  std::vector<std::string> colors{};
  std::string details{};
  std::string folder{};
  std::vector<ProductPhoto> photos{};
  std::string note{};
  // The photos the product had when `photos` was made from them (the list its maker read): a save
  // changes only what differs between the two. None: `photos` is the whole list.
  std::optional<std::vector<ProductPhoto>> read_photos{};
};

// A change of sales facts; absent members stay as stored.
struct SalesFacts {
  std::optional<std::string> price{};
  std::optional<std::string> old_price{};
  std::optional<std::string> price_note{};
  std::optional<bool> in_stock{};
};

// A product as the team sync exchanges it between the brand's members.
struct SharedProduct {
  std::string name{};
  std::string category{};
  std::vector<std::string> colors{};
  std::string details{};
  std::string note{};
  std::string price{};
  std::string old_price{};
  std::string price_note{};
  std::optional<bool> in_stock{};
  friend bool operator==(const SharedProduct&, const SharedProduct&) = default;
};

// The key by which a product none of whose photos is left passes into a new description of its folder: Arabic
// letter and digit forms folded to their Persian and ASCII forms, the zero-width non-joiner made a
// space, and white space runs collapsed to one space (no case folding).
std::string product_name_key(std::string_view name);

// The scope's products with their photos, newest first (same second: earlier insert first).
WsResult<std::vector<Product>> list_products(const Workspace& ws, std::string_view scope_key);

WsResult<std::optional<Product>> get_product(const Workspace& ws, std::string_view scope_key, std::string_view id);

// By position, then path.
WsResult<std::vector<ProductPhoto>> list_product_photos(const Workspace& ws, std::string_view product_id);

WsResult<bool> product_has_photos(const Workspace& ws, std::string_view product_id);

// The photos that the folder's products of the scope hold (a photo held twice comes twice), in no
// particular order.
WsResult<std::vector<std::string>> list_folder_photo_paths(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder);

// What the listing of a new description saw of its folder: the sections it listed whole
// (`whole_folder`: every section, those no longer there too; a section is a photo path's first
// folder, "" the folder itself) and every picture it found in them. A photo of an earlier product
// that lies in such a section and is not among the pictures has left the folder.
struct FolderListing {
  bool whole_folder = false;
  std::vector<std::string> sections{};
  std::vector<std::string> pictures{};
};

// Stores a new description of the folder, in one transaction, and returns the ids of the products
// its list comes to, product by product in list order (one each, unless its photos are held by
// products the person made something of; none when a product of the list has no photo of its own
// and no earlier product passes into it; a product of the person's may come more than once). A
// product the person made something of (a text of theirs, a sales fact, a post, a photo moved into
// or out of it) keeps the photos it held at their last such act for as long as they are in the
// folder, wherever the description puts them, and passes into the new product that names most of
// them; a description may add other photos to it and take those away again. Every other photo goes
// where the description puts it, each photo to one product (a photo named twice to the first). The
// folder's earlier products are not thrown away: each passes (its id, the texts the person set, its
// sales facts and what links to it by id) into the new product that takes most of its photos, and
// its photos that the description did not reach follow it there (those that left the folder go).
// Of several passing into one, the one the person made something of, else the one it takes most
// photos of, keeps its id and the others are folded into it; but a product the person made
// something of is never folded into another: where a new product takes the photos of two or more
// such, each stays as it is with the photos it keeps, and the new product's other photos make one
// product of its description (under the id of the first other earlier product passing into it, if
// any). An earlier product none of whose photos is left passes into the first new product of its
// name key that no other takes; one that passes into none keeps its photos that stay, and goes only
// when it loses its last photo and the person made nothing of it. A new product that nothing passes
// into is made with a new id.
// The folder's photos that products of other folders hold (the person moved them there) stay
// where they are: no product of the list takes them, and one of the list made of such photos alone
// comes to the products holding them; those that left the folder (as the listing shows) leave
// their products. The photos a product of the folder holds from other folders stay with it
// whatever the description does to it.
WsResult<std::vector<std::string>> store_folder_description(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view folder, const FolderListing& listing,
                                                            const std::vector<ProductInput>& products);

// The same for a description of the whole folder whose listing found exactly the photos of the list.
WsResult<std::vector<std::string>> replace_folder_products(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder,
                                                           const std::vector<ProductInput>& products);

// The photos that the upgrade giving photos their folders left open, because a folder their rows
// depend on could not be looked into then (a drive not plugged in), looked at again: each whose
// folders can be looked into now is decided as the upgrade decides (given the one folder that proves
// to hold its file, or left as it is), the others stay open. Nothing is done, and no transaction
// taken, while none is open. A description of a folder looks at them first too.
WsResult<void> mend_open_photo_folders(const Workspace& ws);

// Changes name, category, colours, details, note and photos, and marks the texts that change as the
// person's and the photos it now has as held by it; false (nothing changed) when there is no such
// product. The photos change as the save changed them against the list it was made from
// (`read_photos`), applied to the product as it is in the same transaction: the photos it adds come
// in, in their places, and those it takes away go; the photos the product gained since (a new
// description of its folder) stay, after the others, and those it lost since do not come back. A
// photo is one path where it lies, in the folder it keeps or the product's. A photo is in one
// product: one the save adds that another product of the scope holds leaves that product in the same
// transaction, and that product holds the photos it has left; one left with none stays.
WsResult<bool> update_product(const Workspace& ws, std::string_view scope_key, std::string_view id,
                              const ProductInput& input);

// Applies `input` to the kept product (its texts not marked as the person's, its photos as a save's)
// and folds the merged ones into it: what links to them moves to the kept id, the photos they hold
// then that `input` does not name come last, and they are deleted; false (nothing changed) when any
// of them is missing.
WsResult<bool> merge_products(const Workspace& ws, std::string_view scope_key, std::string_view keep_id,
                              const ProductInput& input, const std::vector<std::string>& merged_ids);

// False when there is no such product or a text has more than 60 characters.
WsResult<bool> apply_sales_facts(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                 const SalesFacts& facts);

WsResult<void> mark_product_posted(const Workspace& ws, std::string_view scope_key, std::string_view id);

WsResult<bool> delete_product(const Workspace& ws, std::string_view scope_key, std::string_view id);

bool shared_product_is_valid(const SharedProduct& product);

// Updates the product of that id in the scope (the texts that change marked as set by a person), or
// inserts it with an empty folder; false when the record fails `shared_product_is_valid`.
WsResult<bool> upsert_shared_product(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                     const SharedProduct& product);

}  // namespace workspace

template <>
struct pjson::Describe<workspace::SharedProduct> {
  using P = workspace::SharedProduct;
  static constexpr auto desc = pjson::record<P>(
      "SharedProduct", pjson::Unknown::Skip, pjson::fld<&P::name>("name"),
      pjson::fld<&P::category>("category", pjson::defaulted), pjson::fld<&P::colors>("colors", pjson::defaulted),
      pjson::fld<&P::details>("details", pjson::defaulted), pjson::fld<&P::note>("note", pjson::defaulted),
      pjson::fld<&P::price>("price", pjson::defaulted), pjson::fld<&P::old_price>("old_price", pjson::defaulted),
      pjson::fld<&P::price_note>("price_note", pjson::defaulted),
      pjson::fld<&P::in_stock>("in_stock", pjson::optional_default));
};
