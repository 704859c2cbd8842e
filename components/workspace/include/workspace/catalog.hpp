#pragma once
// The product catalogue of a brand scope: products with their colours, description, photo folder,
// note and sales facts, and their photos in rows of their own. Describing a photo folder again
// replaces that folder's products (or those of the folder's sections described) and carries their
// sales facts over by the name key.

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

// The editable part of a product.
struct ProductInput {
  std::string name{};
  std::string category{};
  std::vector<std::string> colors{};
  std::string details{};
  std::string folder{};
  std::vector<ProductPhoto> photos{};
  std::string note{};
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

// The key under which a product's sales facts survive a new description of its folder: Arabic
// letter and digit forms folded to their Persian and ASCII forms, the zero-width non-joiner made a
// space, and white space runs collapsed to one space (no case folding).
std::string product_name_key(std::string_view name);

// The scope's products with their photos, newest first (same second: earlier insert first).
WsResult<std::vector<Product>> list_products(const Workspace& ws, std::string_view scope_key);

WsResult<std::optional<Product>> get_product(const Workspace& ws, std::string_view scope_key, std::string_view id);

// By position, then path.
WsResult<std::vector<ProductPhoto>> list_product_photos(const Workspace& ws, std::string_view product_id);

WsResult<bool> product_has_photos(const Workspace& ws, std::string_view product_id);

// Replaces every product of the folder in the scope by new ones made from the list, in one
// transaction; returns the new ids in list order.
WsResult<std::vector<std::string>> replace_folder_products(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder,
                                                           const std::vector<ProductInput>& products);

// What one description of a folder covers: whole sections (a section is a photo path's first
// folder, "" the folder itself) and single photos (of a section it described only in part).
struct FolderCover {
  std::vector<std::string> sections{};
  std::vector<std::string> photos{};
};

// The same for what `cover` covers of the folder: a product all of whose photos are covered is
// replaced, one with photos covered and not keeps those not covered, every other product of the
// folder stays. Sales facts carry over from the replaced products by the name key.
WsResult<std::vector<std::string>> replace_covered_products(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view folder, const FolderCover& cover,
                                                            const std::vector<ProductInput>& products);

// Changes name, category, colours, details, note and photos; false when there is no such product.
WsResult<bool> update_product(const Workspace& ws, std::string_view scope_key, std::string_view id,
                              const ProductInput& input);

// Applies `input` to the kept product and deletes the merged ones; false (nothing changed) when
// any of them is missing.
WsResult<bool> merge_products(const Workspace& ws, std::string_view scope_key, std::string_view keep_id,
                              const ProductInput& input, const std::vector<std::string>& merged_ids);

// False when there is no such product or a text has more than 60 characters.
WsResult<bool> apply_sales_facts(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                 const SalesFacts& facts);

WsResult<void> mark_product_posted(const Workspace& ws, std::string_view scope_key, std::string_view id);

WsResult<bool> delete_product(const Workspace& ws, std::string_view scope_key, std::string_view id);

bool shared_product_is_valid(const SharedProduct& product);

// Updates the product of that id in the scope, or inserts it with an empty folder; false when
// the record fails `shared_product_is_valid`.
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
