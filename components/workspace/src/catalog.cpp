#include "workspace/catalog.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/text.hpp"
#include "store_support.hpp"
#include "workspace/memory_text.hpp"

namespace workspace {
namespace {

#define PELMORA_PRODUCT_COLUMNS                                                                                 \
  "id, name, category, colors, details, folder, created_at, updated_at, note, price, old_price, price_note, " \
  "in_stock, last_posted_at"
constexpr std::string_view kList = "SELECT " PELMORA_PRODUCT_COLUMNS
                                   " FROM products WHERE scope_key = ?1 ORDER BY created_at DESC, rowid ASC";
constexpr std::string_view kGet = "SELECT " PELMORA_PRODUCT_COLUMNS " FROM products WHERE scope_key = ?1 AND id = ?2";
#undef PELMORA_PRODUCT_COLUMNS
constexpr std::string_view kPhotos =
    "SELECT rel_path, color, position FROM product_photos WHERE product_id = ?1 ORDER BY position, rel_path";
// The photos of every product of the scope, in one walk of the scope's products.
constexpr std::string_view kScopePhotos =
    "SELECT pp.product_id, pp.rel_path, pp.color, pp.position FROM products p "
    "JOIN product_photos pp ON pp.product_id = p.id WHERE p.scope_key = ?1";
constexpr std::string_view kHasPhotos = "SELECT 1 FROM product_photos WHERE product_id = ?1 LIMIT 1";
constexpr std::string_view kOldFacts =
    "SELECT name, price, old_price, price_note, in_stock, last_posted_at FROM products "
    "WHERE scope_key = ?1 AND folder = ?2 AND (price != '' OR old_price != '' OR price_note != '' "
    "OR in_stock IS NOT NULL OR last_posted_at IS NOT NULL)";
// The folder's products with their sales facts and the paths of their photos, one row a photo
// (a product without photos gives one row with no path).
constexpr std::string_view kFolderPhotos =
    "SELECT p.id, p.name, p.price, p.old_price, p.price_note, p.in_stock, p.last_posted_at, pp.rel_path "
    "FROM products p LEFT JOIN product_photos pp ON pp.product_id = p.id WHERE p.scope_key = ?1 AND p.folder = ?2";
constexpr std::string_view kDeletePhoto = "DELETE FROM product_photos WHERE product_id = ?1 AND rel_path = ?2";
constexpr std::string_view kDeleteFolderPhotos =
    "DELETE FROM product_photos WHERE product_id IN (SELECT id FROM products WHERE scope_key = ?1 AND folder = ?2)";
constexpr std::string_view kDeleteFolder = "DELETE FROM products WHERE scope_key = ?1 AND folder = ?2";
constexpr std::string_view kInsert =
    "INSERT INTO products (id, scope_key, name, category, colors, details, folder, created_at, updated_at, note) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)";
constexpr std::string_view kInsertPhoto =
    "INSERT OR IGNORE INTO product_photos (product_id, rel_path, color, position) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kCarryFacts =
    "UPDATE products SET price = ?2, old_price = ?3, price_note = ?4, in_stock = ?5, last_posted_at = ?6 "
    "WHERE id = ?1";
constexpr std::string_view kUpdate =
    "UPDATE products SET name = ?3, category = ?4, colors = ?5, details = ?6, note = ?7, updated_at = ?8 "
    "WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kDeletePhotos = "DELETE FROM product_photos WHERE product_id = ?1";
constexpr std::string_view kExists = "SELECT 1 FROM products WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kDelete = "DELETE FROM products WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kSalesFacts =
    "UPDATE products SET price = COALESCE(?3, price), old_price = COALESCE(?4, old_price), "
    "price_note = COALESCE(?5, price_note), in_stock = COALESCE(?6, in_stock), updated_at = ?7 "
    "WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kPosted = "UPDATE products SET last_posted_at = ?3 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kSharedUpdate =
    "UPDATE products SET name = ?3, category = ?4, colors = ?5, details = ?6, note = ?7, price = ?8, "
    "old_price = ?9, price_note = ?10, in_stock = ?11, updated_at = ?12 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kSharedInsert =
    "INSERT INTO products (id, scope_key, name, category, colors, details, note, price, old_price, price_note, "
    "in_stock, folder, created_at, updated_at) VALUES (?2, ?1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, '', ?12, ?12)";

struct StoredProduct {
  Product product;
  std::string colors;
};

std::optional<bool> stock(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return *v != 0;
}

std::optional<std::int64_t> stock_column(std::optional<bool> v) {
  if (!v) return std::nullopt;
  return *v ? 1 : 0;
}

StoredProduct read_product(detail::Row& r) {
  StoredProduct s;
  auto& p = s.product;
  p.id = r.text(0);
  p.name = r.text(1);
  p.category = r.text(2);
  s.colors = r.text(3);
  p.details = r.text(4);
  p.folder = r.text(5);
  p.created_at = r.i64(6);
  p.updated_at = r.i64(7);
  p.note = r.text(8);
  p.price = r.text(9);
  p.old_price = r.text(10);
  p.price_note = r.text(11);
  p.in_stock = stock(r.opt_i64(12));
  p.last_posted_at = r.opt_i64(13);
  return s;
}

// Decodes the colours and reads the photos (a lock of their own).
WsResult<Product> complete(const Workspace& ws, StoredProduct&& s) {
  auto colors = detail::read_json<std::vector<std::string>>(s.colors);
  if (!colors) return fail(std::move(colors).error());
  s.product.colors = std::move(*colors);
  auto photos = list_product_photos(ws, s.product.id);
  if (!photos) return fail(std::move(photos).error());
  s.product.photos = std::move(*photos);
  return std::move(s.product);
}

WsResult<void> insert_photos(Conn& c, std::string_view product_id, const std::vector<ProductPhoto>& photos) {
  if (photos.empty()) return {};
  auto st = c.prepare(kInsertPhoto);
  if (!st) return fail(std::move(st).error());
  for (const auto& photo : photos) {
    st->reset();
    st->bind_all(product_id, photo.rel_path, photo.color, photo.position);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

// Steps 2 to 4 of an update, inside the caller's transaction; false when there is no such product.
WsResult<bool> apply_input(Conn& c, std::string_view scope_key, std::string_view id, const ProductInput& input,
                           std::string_view colors, std::int64_t now) {
  auto n = c.execute(kUpdate, scope_key, id, input.name, input.category, colors, input.details, input.note, now);
  if (!n) return fail(std::move(n).error());
  if (*n == 0) return false;
  if (auto r = c.execute(kDeletePhotos, id); !r) return fail(std::move(r).error());
  if (auto r = insert_photos(c, id, input.photos); !r) return fail(std::move(r).error());
  return true;
}

bool within(std::string_view s, std::size_t max) { return core::scalar_count(s) <= max; }

bool facts_fit(const SalesFacts& f) {
  for (const auto* v : {&f.price, &f.old_price, &f.price_note})
    if (*v && !within(**v, kSalesFactMaxChars)) return false;
  return true;
}

std::optional<std::string_view> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return core::trim_white_space(*v);
}

}  // namespace

std::string product_name_key(std::string_view name) {
  // The letter and digit folding of the memory search (the zero-width non-joiner becomes a space);
  // a name that is not valid UTF-8 (an old or hand-edited row) is read with replacement characters.
  const std::string folded = normalize_search_text(name);
  std::string out;
  out.reserve(folded.size());
  for (const auto piece : core::split_white_space(folded)) {
    if (!out.empty()) out.push_back(' ');
    out += piece;
  }
  return out;
}

WsResult<std::vector<Product>> list_products(const Workspace& ws, std::string_view scope_key) {
  // Two statements under one lock: the products, then all their photos, put in place by id.
  std::vector<Product> out;
  std::vector<std::string> colors_text;
  auto read = ws.with_conn([&](Conn& c) -> WsResult<void> {
    std::unordered_map<std::string, std::size_t> at;
    auto walked = detail::each_row(
        c, kList,
        [&](detail::Row& r) {
          StoredProduct s = read_product(r);
          at.emplace(s.product.id, out.size());
          out.push_back(std::move(s.product));
          colors_text.push_back(std::move(s.colors));
        },
        scope_key);
    if (!walked) return walked;
    return detail::each_row(
        c, kScopePhotos,
        [&](detail::Row& r) {
          const auto it = at.find(r.text(0));
          if (it != at.end()) out[it->second].photos.push_back(ProductPhoto{r.text(1), r.text(2), r.u32(3)});
        },
        scope_key);
  });
  if (!read) return fail(std::move(read).error());
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto colors = detail::read_json<std::vector<std::string>>(colors_text[i]);
    if (!colors) return fail(std::move(colors).error());
    out[i].colors = std::move(*colors);
    std::sort(out[i].photos.begin(), out[i].photos.end(), [](const ProductPhoto& a, const ProductPhoto& b) {
      return a.position != b.position ? a.position < b.position : a.rel_path < b.rel_path;
    });
  }
  return out;
}

WsResult<std::optional<Product>> get_product(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  auto stored = ws.with_conn([&](Conn& c) { return detail::query_one(c, kGet, read_product, scope_key, id); });
  if (!stored) return fail(std::move(stored).error());
  if (!*stored) return std::optional<Product>();
  auto p = complete(ws, std::move(**stored));
  if (!p) return fail(std::move(p).error());
  return std::optional<Product>(std::move(*p));
}

WsResult<std::vector<ProductPhoto>> list_product_photos(const Workspace& ws, std::string_view product_id) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kPhotos, [](detail::Row& r) { return ProductPhoto{r.text(0), r.text(1), r.u32(2)}; }, product_id);
  });
}

WsResult<bool> product_has_photos(const Workspace& ws, std::string_view product_id) {
  return ws.with_conn([&](Conn& c) { return detail::row_exists(c, kHasPhotos, product_id); });
}

namespace {

// The facts of a replaced product that a new product of the same name key takes.
struct OldFacts {
  std::string key;
  std::string price, old_price, price_note;
  std::optional<std::int64_t> in_stock, last_posted_at;
  bool any() const {
    return !price.empty() || !old_price.empty() || !price_note.empty() || in_stock.has_value() || last_posted_at.has_value();
  }
};

// The section a photo of a folder lies in: its path's first folder, or "" for the folder itself.
std::string_view photo_section(std::string_view rel_path) {
  const auto slash = rel_path.find('/');
  return slash == std::string_view::npos ? std::string_view{} : rel_path.substr(0, slash);
}

// Removes the products of the folder that `cover` covers (all of them without one), inside the
// caller's transaction, and gives the facts they leave to carry over. With a cover, a product all
// of whose photos are covered goes; one with photos covered and not keeps those not covered; one
// with none covered (or no photo at all) stays.
WsResult<std::vector<OldFacts>> remove_covered(Conn& c, std::string_view scope_key, std::string_view folder,
                                               const FolderCover* cover) {
  if (!cover) {
    auto old = detail::query_all(
        c, kOldFacts,
        [](detail::Row& r) {
          return OldFacts{product_name_key(r.text(0)), r.text(1), r.text(2), r.text(3), r.opt_i64(4), r.opt_i64(5)};
        },
        scope_key, folder);
    if (!old) return fail(std::move(old).error());
    if (auto r = c.execute(kDeleteFolderPhotos, scope_key, folder); !r) return fail(std::move(r).error());
    if (auto r = c.execute(kDeleteFolder, scope_key, folder); !r) return fail(std::move(r).error());
    return std::move(*old);
  }
  struct Held {
    std::string id;
    OldFacts facts;
    std::vector<std::string> inside, outside;
  };
  struct Row {
    std::string id;
    OldFacts facts;
    std::optional<std::string> rel_path;
  };
  auto rows = detail::query_all(
      c, kFolderPhotos,
      [](detail::Row& r) {
        return Row{r.text(0), OldFacts{product_name_key(r.text(1)), r.text(2), r.text(3), r.text(4), r.opt_i64(5), r.opt_i64(6)},
                   r.opt_text(7)};
      },
      scope_key, folder);
  if (!rows) return fail(std::move(rows).error());
  std::vector<Held> held;
  for (Row& row : *rows) {
    auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.id == row.id; });
    if (it == held.end()) it = held.insert(held.end(), Held{row.id, std::move(row.facts), {}, {}});
    if (!row.rel_path) continue;
    const bool covered =
        std::ranges::find(cover->sections, photo_section(*row.rel_path)) != cover->sections.end() ||
        std::ranges::find(cover->photos, *row.rel_path) != cover->photos.end();
    (covered ? it->inside : it->outside).push_back(std::move(*row.rel_path));
  }
  std::vector<OldFacts> out;
  for (const Held& h : held) {
    if (h.inside.empty()) continue;
    if (h.outside.empty()) {
      if (auto r = c.execute(kDeletePhotos, h.id); !r) return fail(std::move(r).error());
      if (auto r = c.execute(kDelete, scope_key, h.id); !r) return fail(std::move(r).error());
      if (h.facts.any()) out.push_back(h.facts);
      continue;
    }
    for (const std::string& rel : h.inside)
      if (auto r = c.execute(kDeletePhoto, h.id, rel); !r) return fail(std::move(r).error());
  }
  return out;
}

WsResult<std::vector<std::string>> replace_products(const Workspace& ws, std::string_view scope_key, std::string_view folder,
                                                    const FolderCover* cover, const std::vector<ProductInput>& products) {
  std::vector<std::string> colors;
  colors.reserve(products.size());
  for (const auto& p : products) {
    auto text = detail::json_text(p.colors);
    if (!text) return fail(std::move(text).error());
    colors.push_back(std::move(*text));
  }
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::vector<std::string>> {
      auto old = remove_covered(c, scope_key, folder, cover);
      if (!old) return fail(std::move(old).error());
      const std::int64_t now = detail::now_secs();
      std::vector<std::string> ids;
      ids.reserve(products.size());
      for (std::size_t i = 0; i < products.size(); ++i) {
        const auto& p = products[i];
        std::string id = core::uuid_v4();
        if (auto r = c.execute(kInsert, id, scope_key, p.name, p.category, colors[i], p.details, p.folder, now, p.note);
            !r)
          return fail(std::move(r).error());
        if (auto r = insert_photos(c, id, p.photos); !r) return fail(std::move(r).error());
        const auto key = product_name_key(p.name);
        for (const auto& f : *old) {
          if (f.key != key) continue;
          if (auto r = c.execute(kCarryFacts, id, f.price, f.old_price, f.price_note, f.in_stock, f.last_posted_at);
              !r)
            return fail(std::move(r).error());
          break;
        }
        ids.push_back(std::move(id));
      }
      return ids;
    });
  });
}

}  // namespace

WsResult<std::vector<std::string>> replace_folder_products(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder,
                                                           const std::vector<ProductInput>& products) {
  return replace_products(ws, scope_key, folder, nullptr, products);
}

WsResult<std::vector<std::string>> replace_covered_products(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view folder, const FolderCover& cover,
                                                            const std::vector<ProductInput>& products) {
  return replace_products(ws, scope_key, folder, &cover, products);
}

WsResult<bool> update_product(const Workspace& ws, std::string_view scope_key, std::string_view id,
                              const ProductInput& input) {
  auto colors = detail::json_text(input.colors);
  if (!colors) return fail(std::move(colors).error());
  const std::int64_t now = detail::now_secs();
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&] { return apply_input(c, scope_key, id, input, *colors, now); });
  });
}

WsResult<bool> merge_products(const Workspace& ws, std::string_view scope_key, std::string_view keep_id,
                              const ProductInput& input, const std::vector<std::string>& merged_ids) {
  auto colors = detail::json_text(input.colors);
  if (!colors) return fail(std::move(colors).error());
  const std::int64_t now = detail::now_secs();
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      for (const auto& id : merged_ids) {
        auto found = detail::row_exists(c, kExists, scope_key, id);
        if (!found) return fail(std::move(found).error());
        if (!*found) return false;
      }
      auto kept = apply_input(c, scope_key, keep_id, input, *colors, now);
      if (!kept || !*kept) return kept;
      for (const auto& id : merged_ids) {
        if (auto r = c.execute(kDeletePhotos, id); !r) return fail(std::move(r).error());
        if (auto r = c.execute(kDelete, scope_key, id); !r) return fail(std::move(r).error());
      }
      return true;
    });
  });
}

WsResult<bool> apply_sales_facts(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                 const SalesFacts& facts) {
  if (!facts_fit(facts)) return false;
  return ws.with_conn([&](Conn& c) {
    return detail::changed(c.execute(kSalesFacts, scope_key, id, trimmed(facts.price), trimmed(facts.old_price),
                                     trimmed(facts.price_note), stock_column(facts.in_stock), detail::now_secs()));
  });
}

namespace detail {
WsResult<void> mark_product_posted_locked(Conn& c, std::string_view scope_key, std::string_view id) {
  return done(c.execute(kPosted, scope_key, id, now_secs()));
}
}  // namespace detail

WsResult<void> mark_product_posted(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::mark_product_posted_locked(c, scope_key, id); });
}

WsResult<bool> delete_product(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      auto n = c.execute(kDelete, scope_key, id);
      if (!n) return fail(std::move(n).error());
      if (*n == 0) return false;
      if (auto r = c.execute(kDeletePhotos, id); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

bool shared_product_is_valid(const SharedProduct& p) {
  if (core::trim_white_space(p.name).empty() || !within(p.name, 200)) return false;
  if (!within(p.category, 120) || !within(p.details, 4000) || !within(p.note, 600)) return false;
  for (const auto* s : {&p.price, &p.old_price, &p.price_note})
    if (!within(*s, kSalesFactMaxChars)) return false;
  if (p.colors.size() > 40) return false;
  for (const auto& color : p.colors)
    if (!within(color, 60)) return false;
  return true;
}

WsResult<bool> upsert_shared_product(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                     const SharedProduct& p) {
  if (!shared_product_is_valid(p)) return false;
  auto colors = detail::json_text(p.colors);
  if (!colors) return fail(std::move(colors).error());
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    const auto name = core::trim_white_space(p.name);
    const auto price = core::trim_white_space(p.price);
    const auto old_price = core::trim_white_space(p.old_price);
    const auto price_note = core::trim_white_space(p.price_note);
    const auto in_stock = stock_column(p.in_stock);
    const std::int64_t now = detail::now_secs();
    auto n = c.execute(kSharedUpdate, scope_key, id, name, p.category, *colors, p.details, p.note, price, old_price,
                       price_note, in_stock, now);
    if (!n) return fail(std::move(n).error());
    if (*n > 0) return true;
    if (auto r = c.execute(kSharedInsert, scope_key, id, name, p.category, *colors, p.details, p.note, price,
                           old_price, price_note, in_stock, now);
        !r)
      return fail(std::move(r).error());
    return true;
  });
}

}  // namespace workspace
