#include "workspace/catalog.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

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
// With the texts the person set and whether a post names the product (the posts' products read
// once, not once a product: the queue has no index by product).
constexpr std::string_view kFolderProducts =
    "SELECT " PELMORA_PRODUCT_COLUMNS
    ", edited, id IN (SELECT product_id FROM post_queue WHERE product_id IS NOT NULL), made FROM products "
    "WHERE scope_key = ?1 AND folder = ?2 ORDER BY created_at, rowid";
#undef PELMORA_PRODUCT_COLUMNS
constexpr std::string_view kPhotos =
    "SELECT rel_path, color, position, folder FROM product_photos WHERE product_id = ?1 ORDER BY position, rel_path";
// The photos of every product of the scope, in one walk of its products.
constexpr std::string_view kScopePhotos =
    "SELECT pp.product_id, pp.rel_path, pp.color, pp.position, pp.folder FROM products p "
    "JOIN product_photos pp ON pp.product_id = p.id WHERE p.scope_key = ?1";
// The photos that the folder's products hold in the folder itself.
constexpr std::string_view kFolderProductPhotos =
    "SELECT pp.product_id, pp.rel_path, pp.color, pp.position, pp.folder FROM products p "
    "JOIN product_photos pp ON pp.product_id = p.id WHERE p.scope_key = ?1 AND p.folder = ?2 AND pp.folder = ''";
// Of those, the ones they held at the person's last act on them.
constexpr std::string_view kFolderHeldPhotos =
    "SELECT pp.product_id, pp.rel_path FROM products p JOIN product_photos pp ON pp.product_id = p.id "
    "WHERE p.scope_key = ?1 AND p.folder = ?2 AND pp.folder = '' AND pp.held = 1";
// The folder's photos that products of other folders hold (moved there by the person).
constexpr std::string_view kFolderPhotosElsewhere =
    "SELECT pp.product_id, pp.rel_path FROM products p JOIN product_photos pp ON pp.product_id = p.id "
    "WHERE p.scope_key = ?1 AND pp.folder = ?2";
constexpr std::string_view kDeletePhotoIn =
    "DELETE FROM product_photos WHERE product_id = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kFolderPhotoPaths =
    "SELECT pp.rel_path FROM products p JOIN product_photos pp ON pp.product_id = p.id "
    "WHERE p.scope_key = ?1 AND ((p.folder = ?2 AND pp.folder = '') OR pp.folder = ?2)";
constexpr std::string_view kHasPhotos = "SELECT 1 FROM product_photos WHERE product_id = ?1 LIMIT 1";
constexpr std::string_view kInsert =
    "INSERT INTO products (id, scope_key, name, category, colors, details, folder, created_at, updated_at, note) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)";
constexpr std::string_view kInsertPhoto =
    "INSERT OR IGNORE INTO product_photos (product_id, folder, rel_path, color, position, held) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The person made something of the product: it holds the photos it has now.
constexpr std::string_view kMade = "UPDATE products SET made = 1 WHERE id = ?1";
constexpr std::string_view kHoldPhotos = "UPDATE product_photos SET held = 1 WHERE product_id = ?1";
// A product that a new description of its folder passes on: the texts, facts and marks it keeps.
constexpr std::string_view kPassOn =
    "UPDATE products SET name = ?2, category = ?3, colors = ?4, details = ?5, note = ?6, price = ?7, old_price = ?8, "
    "price_note = ?9, in_stock = ?10, last_posted_at = ?11, edited = ?12, updated_at = ?13 WHERE id = ?1";
// What links to a product by id, moved from ?1 to ?2.
constexpr std::string_view kRelinks[] = {
    "UPDATE post_queue SET product_id = ?2 WHERE product_id = ?1",
    "UPDATE production_items SET product_id = ?2 WHERE product_id = ?1",
    "UPDATE writing_log SET product_id = ?2 WHERE product_id = ?1",
};
// The texts of a product the person set, one bit each; a new description of its folder keeps them.
constexpr std::int64_t kNameEdited = 1, kCategoryEdited = 2, kColorsEdited = 4, kDetailsEdited = 8, kNoteEdited = 16;
// The marks of the texts ?3 to ?7 (name, category, colours, details, note) that differ from the
// stored ones (SQLite reads the row as it was before the update).
#define PELMORA_EDITED_TEXTS                                                                                   \
  "edited | ((name IS NOT ?3) * 1) | ((category IS NOT ?4) * 2) | ((colors IS NOT ?5) * 4) | "               \
  "((details IS NOT ?6) * 8) | ((note IS NOT ?7) * 16)"
// ?9: whether the new texts are the person's (an edit) or not (a merge's).
constexpr std::string_view kUpdate =
    "UPDATE products SET edited = CASE WHEN ?9 THEN " PELMORA_EDITED_TEXTS " ELSE edited END, name = ?3, "
    "category = ?4, colors = ?5, details = ?6, note = ?7, updated_at = ?8 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kDeletePhotos = "DELETE FROM product_photos WHERE product_id = ?1";
// The photos a product holds in its own folder (those moved in from other folders stay).
constexpr std::string_view kDeleteOwnPhotos = "DELETE FROM product_photos WHERE product_id = ?1 AND folder = ''";
// A product folded into another hands it the photos it holds from other folders.
constexpr std::string_view kHandOverPhotosElsewhere =
    "UPDATE OR IGNORE product_photos SET product_id = ?2 WHERE product_id = ?1 AND folder != ''";
// A product merged into another of its folder hands it every photo it holds, their places moved
// on by ?3 (after the other's).
constexpr std::string_view kHandOverPhotos =
    "UPDATE OR IGNORE product_photos SET product_id = ?2, position = position + ?3 WHERE product_id = ?1";
constexpr std::string_view kNextPosition = "SELECT IFNULL(MAX(position) + 1, 0) FROM product_photos WHERE product_id = ?1";
constexpr std::string_view kSetPosition =
    "UPDATE product_photos SET position = ?4 WHERE product_id = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kProductFolder = "SELECT folder FROM products WHERE scope_key = ?1 AND id = ?2";
// The photos the scope's other products hold: product, the folder kept with the photo, its path, the
// product's folder.
constexpr std::string_view kOthersPhotos =
    "SELECT pp.product_id, pp.folder, pp.rel_path, p.folder FROM products p JOIN product_photos pp ON pp.product_id = p.id "
    "WHERE p.scope_key = ?1 AND p.id != ?2";
constexpr std::string_view kExists = "SELECT 1 FROM products WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kDelete = "DELETE FROM products WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kSalesFacts =
    "UPDATE products SET price = COALESCE(?3, price), old_price = COALESCE(?4, old_price), "
    "price_note = COALESCE(?5, price_note), in_stock = COALESCE(?6, in_stock), updated_at = ?7 "
    "WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kPosted = "UPDATE products SET last_posted_at = ?3 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kSharedUpdate =
    "UPDATE products SET edited = " PELMORA_EDITED_TEXTS ", name = ?3, category = ?4, colors = ?5, details = ?6, "
    "note = ?7, price = ?8, old_price = ?9, price_note = ?10, in_stock = ?11, updated_at = ?12 "
    "WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kSharedInsert =
    "INSERT INTO products (id, scope_key, name, category, colors, details, note, price, old_price, price_note, "
    "in_stock, folder, created_at, updated_at) VALUES (?2, ?1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, '', ?12, ?12)";
#undef PELMORA_EDITED_TEXTS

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

ProductPhoto read_photo(detail::Row& r) { return ProductPhoto{r.text(0), r.text(1), r.u32(2), r.text(3)}; }

// `photos` numbered from `next` on, in their order.
std::vector<ProductPhoto> numbered(std::vector<ProductPhoto> photos, std::uint32_t next = 0) {
  for (ProductPhoto& p : photos) p.position = next++;
  return photos;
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

// The products of `products_sql` with the photos of `photos_sql` (product id, path, colour, position),
// two statements on the caller's connection; `more`, when given, reads each product's row further
// (the columns after the product columns).
template <class... A>
WsResult<std::vector<Product>> read_products(Conn& c, std::string_view products_sql, std::string_view photos_sql,
                                             const std::function<void(detail::Row&)>& more, const A&... args) {
  std::vector<Product> out;
  std::vector<std::string> colors_text;
  std::unordered_map<std::string, std::size_t> at;
  auto walked = detail::each_row(
      c, products_sql,
      [&](detail::Row& r) {
        StoredProduct s = read_product(r);
        at.emplace(s.product.id, out.size());
        out.push_back(std::move(s.product));
        colors_text.push_back(std::move(s.colors));
        if (more) more(r);
      },
      args...);
  if (!walked) return fail(std::move(walked).error());
  walked = detail::each_row(
      c, photos_sql,
      [&](detail::Row& r) {
        const auto it = at.find(r.text(0));
        if (it != at.end()) out[it->second].photos.push_back(ProductPhoto{r.text(1), r.text(2), r.u32(3), r.text(4)});
      },
      args...);
  if (!walked) return fail(std::move(walked).error());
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

// The folder kept with a photo of a product of `product_folder`: none when it lies in that folder.
std::string_view stored_folder(std::string_view product_folder, std::string_view photo_folder) {
  return photo_folder == product_folder ? std::string_view{} : photo_folder;
}

// `held`: the photos of these in the product's own folder (`product_folder`) that it keeps through
// new descriptions of it.
WsResult<void> insert_photos(Conn& c, std::string_view product_id, std::string_view product_folder,
                             const std::vector<ProductPhoto>& photos, const std::unordered_set<std::string>& held = {}) {
  if (photos.empty()) return {};
  auto st = c.prepare(kInsertPhoto);
  if (!st) return fail(std::move(st).error());
  for (const auto& photo : photos) {
    const std::string_view folder = stored_folder(product_folder, photo.folder);
    st->reset();
    st->bind_all(product_id, folder, photo.rel_path, photo.color, photo.position, folder.empty() && held.contains(photo.rel_path));
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

// The person made something of the product `id`: from now on it holds the photos it has.
WsResult<void> hold(Conn& c, std::string_view id) {
  if (auto r = c.execute(kMade, id); !r) return fail(std::move(r).error());
  return detail::done(c.execute(kHoldPhotos, id));
}

// A photo is in one product: those of `photos` (each lying in its own folder, else in
// `product_folder`) that other products of the scope hold leave them, and each of those holds the
// photos it has left, as after an act of the person's on it. A photo that lies in no folder (of a
// product the brand's other computer made) is no file of this computer and is left alone.
WsResult<void> take_from_others(Conn& c, std::string_view scope_key, std::string_view id, std::string_view product_folder,
                                const std::vector<ProductPhoto>& photos) {
  std::set<std::pair<std::string_view, std::string_view>> wanted;
  for (const ProductPhoto& photo : photos) {
    const std::string_view folder = photo.folder.empty() ? product_folder : std::string_view(photo.folder);
    if (!folder.empty()) wanted.emplace(folder, photo.rel_path);
  }
  if (wanted.empty()) return {};
  struct Taken {
    std::string product, folder, rel;
  };
  std::vector<Taken> taken;
  auto walked = detail::each_row(
      c, kOthersPhotos,
      [&](detail::Row& r) {
        Taken t{r.text(0), r.text(1), r.text(2)};
        const std::string lies_in = t.folder.empty() ? r.text(3) : t.folder;
        if (wanted.contains({lies_in, t.rel})) taken.push_back(std::move(t));
      },
      scope_key, id);
  if (!walked) return fail(std::move(walked).error());
  std::set<std::string_view> losers;
  for (const Taken& t : taken) {
    if (auto r = c.execute(kDeletePhotoIn, t.product, t.folder, t.rel); !r) return fail(std::move(r).error());
    losers.insert(t.product);
  }
  for (std::string_view loser : losers)
    if (auto r = hold(c, loser); !r) return fail(std::move(r).error());
  return {};
}

// A photo of a product of `product_folder` as one photo: the folder it lies in and its path.
std::pair<std::string_view, std::string_view> photo_key(std::string_view product_folder, const ProductPhoto& photo) {
  return {photo.folder.empty() ? product_folder : std::string_view(photo.folder), photo.rel_path};
}

// What a save leaves a product of `folder` with, which now holds `now`: with no list it was made
// from, the saved list whole (every photo of it added); else the saved photos in their order but
// those it had read that the product has lost since, then the product's photos that the save neither
// names nor took away, in their order (those it gained since the read), all numbered anew. `added`:
// the photos the save brings in.
struct SavedPhotos {
  std::vector<ProductPhoto> photos;
  std::vector<ProductPhoto> added;
};
SavedPhotos saved_photos(std::string_view folder, const ProductInput& input, const std::vector<ProductPhoto>& now) {
  if (!input.read_photos) return {input.photos, input.photos};
  using Key = std::pair<std::string_view, std::string_view>;
  std::set<Key> read, has, named;
  for (const ProductPhoto& p : *input.read_photos) read.insert(photo_key(folder, p));
  for (const ProductPhoto& p : now) has.insert(photo_key(folder, p));
  SavedPhotos out;
  for (const ProductPhoto& p : input.photos) {
    const Key key = photo_key(folder, p);
    if (!named.insert(key).second) continue;
    const bool adds = !read.contains(key);
    if (!adds && !has.contains(key)) continue;
    out.photos.push_back(p);
    if (adds) out.added.push_back(p);
  }
  for (const ProductPhoto& p : now) {
    const Key key = photo_key(folder, p);
    if (!named.contains(key) && !read.contains(key)) out.photos.push_back(p);
  }
  out.photos = numbered(std::move(out.photos));
  return out;
}

// Steps 2 to 4 of an update, inside the caller's transaction; false when there is no such product.
// `by_person`: the texts that change are marked as the person's. The photos the save adds that other
// products hold leave them.
WsResult<bool> apply_input(Conn& c, std::string_view scope_key, std::string_view id, const ProductInput& input,
                           std::string_view colors, std::int64_t now, bool by_person) {
  auto n = c.execute(kUpdate, scope_key, id, input.name, input.category, colors, input.details, input.note, now,
                     by_person);
  if (!n) return fail(std::move(n).error());
  if (*n == 0) return false;
  auto stored = detail::query_one(c, kProductFolder, detail::first_text, scope_key, id);
  if (!stored) return fail(std::move(stored).error());
  const std::string folder = stored->value_or("");
  auto has = detail::query_all(c, kPhotos, read_photo, id);
  if (!has) return fail(std::move(has).error());
  const SavedPhotos saved = saved_photos(folder, input, *has);
  if (auto r = take_from_others(c, scope_key, id, folder, saved.added); !r) return fail(std::move(r).error());
  if (auto r = c.execute(kDeletePhotos, id); !r) return fail(std::move(r).error());
  if (auto r = insert_photos(c, id, folder, saved.photos); !r) return fail(std::move(r).error());
  return true;
}

// Moves what links to the product `from` (queued and sent posts, make items, the writing log) and
// the photos it holds from other folders to `into`, then deletes `from` with its photos; inside the
// caller's transaction.
WsResult<void> fold_into(Conn& c, std::string_view scope_key, std::string_view from, std::string_view into) {
  for (std::string_view relink : kRelinks)
    if (auto r = c.execute(relink, from, into); !r) return fail(std::move(r).error());
  if (auto r = c.execute(kHandOverPhotosElsewhere, from, into); !r) return fail(std::move(r).error());
  if (auto r = c.execute(kDeletePhotos, from); !r) return fail(std::move(r).error());
  return detail::done(c.execute(kDelete, scope_key, from));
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
  return ws.with_conn([&](Conn& c) { return read_products(c, kList, kScopePhotos, {}, scope_key); });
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
  return ws.with_conn([&](Conn& c) { return detail::query_all(c, kPhotos, read_photo, product_id); });
}

WsResult<bool> product_has_photos(const Workspace& ws, std::string_view product_id) {
  return ws.with_conn([&](Conn& c) { return detail::row_exists(c, kHasPhotos, product_id); });
}

WsResult<std::vector<std::string>> list_folder_photo_paths(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder) {
  return ws.with_conn([&](Conn& c) { return detail::query_all(c, kFolderPhotoPaths, detail::first_text, scope_key, folder); });
}

namespace {

// A product of the folder as a new description of the folder meets it.
struct Earlier {
  Product product;
  std::int64_t edited = 0;
  bool posted = false;                      // a queued or sent post names it
  bool made = false;                        // the person named, priced, posted or moved a photo of it
  std::unordered_set<std::string> held;     // the photos it held at the person's last act on it
  std::unordered_set<std::string> anchors;  // of those, the ones still in the folder: no description moves them
  std::vector<std::size_t> share;           // its photos that each new product takes, by the new one's place
  std::vector<ProductPhoto> kept;           // its photos that stay with it whatever it passes into:
                                            // those it holds first, then those the description missed
  std::optional<std::size_t> heir;          // the new product it passes into
  bool any_fact() const {
    const Product& p = product;
    return !p.price.empty() || !p.old_price.empty() || !p.price_note.empty() || p.in_stock || p.last_posted_at;
  }
  // Whether the person made something of it: a text of theirs, a sales fact, a post, a photo moved.
  bool the_persons() const { return made || edited != 0 || posted || any_fact(); }
};

// The section a photo of a folder lies in: its path's first folder, or "" for the folder itself.
std::string_view photo_section(std::string_view rel_path) {
  const auto slash = rel_path.find('/');
  return slash == std::string_view::npos ? std::string_view{} : rel_path.substr(0, slash);
}

// The folder's products of the scope, oldest first, with their photos, the texts the person set,
// whether a post names them and the photos they hold; inside the caller's transaction.
WsResult<std::vector<Earlier>> folder_products(Conn& c, std::string_view scope_key, std::string_view folder) {
  struct Marks {
    std::int64_t edited;
    bool posted, made;
  };
  std::vector<Marks> marks;
  auto products = read_products(
      c, kFolderProducts, kFolderProductPhotos,
      [&](detail::Row& r) { marks.push_back({r.i64(14), r.i64(15) != 0, r.i64(16) != 0}); }, scope_key, folder);
  if (!products) return fail(std::move(products).error());
  std::unordered_map<std::string, std::unordered_set<std::string>> held;
  auto walked = detail::each_row(
      c, kFolderHeldPhotos, [&](detail::Row& r) { held[r.text(0)].insert(r.text(1)); }, scope_key, folder);
  if (!walked) return fail(std::move(walked).error());
  std::vector<Earlier> out;
  out.reserve(products->size());
  for (std::size_t i = 0; i < products->size(); ++i) {
    Earlier e{std::move((*products)[i]), marks[i].edited, marks[i].posted, marks[i].made, {}, {}, {}, {}, {}};
    if (auto it = held.find(e.product.id); it != held.end()) e.held = std::move(it->second);
    out.push_back(std::move(e));
  }
  return out;
}

// Which photos of the folder a description's listing shows gone: those of a section it listed whole
// that it did not find.
class Leaving {
 public:
  explicit Leaving(const FolderListing& listing)
      : whole_(listing.whole_folder), sections_(listing.sections.begin(), listing.sections.end()),
        pictures_(listing.pictures.begin(), listing.pictures.end()) {}
  bool operator()(std::string_view rel) const {
    return (whole_ || sections_.contains(photo_section(rel))) && !pictures_.contains(rel);
  }

 private:
  bool whole_;
  std::unordered_set<std::string_view> sections_, pictures_;
};

// What a new description comes to beside the earlier products: for each new product, the photos
// it takes (those no product of the person holds; a photo named by two new products goes to the
// first) and the person's products that hold photos it names.
struct Plan {
  std::vector<std::vector<ProductPhoto>> taken;
  std::vector<std::vector<const Earlier*>> holding;
};

// Which new product each earlier product passes into. A product the person made something of keeps
// the photos it held at their last act on it that are still in the folder, wherever the description
// puts them, and passes into the new product that names most of them (the first of equals); its
// other photos, and those of every other product, go where the description puts them. A photo the
// description puts nowhere stays with its product unless the listing shows it left the folder. A
// product holding none passes into the new one that takes most of its photos; one none of whose
// photos is left anywhere passes into the first new product of its name key that no other takes.
Plan find_heirs(std::vector<Earlier>& earlier, const std::vector<ProductInput>& products, const Leaving& left) {
  std::unordered_map<std::string_view, std::pair<std::size_t, const ProductPhoto*>> placed;
  for (std::size_t n = 0; n < products.size(); ++n)
    for (const ProductPhoto& photo : products[n].photos) placed.emplace(photo.rel_path, std::pair{n, &photo});
  std::unordered_set<std::string_view> anchored;
  for (Earlier& e : earlier) {
    if (!e.the_persons()) continue;
    for (const ProductPhoto& photo : e.product.photos)
      if (e.held.contains(photo.rel_path) && !left(photo.rel_path)) {
        e.anchors.insert(photo.rel_path);
        anchored.insert(photo.rel_path);
      }
  }
  Plan plan{std::vector<std::vector<ProductPhoto>>(products.size()), std::vector<std::vector<const Earlier*>>(products.size())};
  std::vector<bool> taken(products.size(), false);
  for (std::size_t n = 0; n < products.size(); ++n) {
    for (const ProductPhoto& photo : products[n].photos)
      if (placed.at(photo.rel_path).first == n && !anchored.contains(photo.rel_path)) plan.taken[n].push_back(photo);
    if (plan.taken[n].size() != products[n].photos.size()) plan.taken[n] = numbered(std::move(plan.taken[n]));
    // A new product all of whose photos the person's products hold is the name key's for none.
    taken[n] = !products[n].photos.empty() && plan.taken[n].empty();
  }
  for (Earlier& e : earlier) {
    e.share.assign(products.size(), 0);
    const bool holds = !e.anchors.empty();
    std::vector<ProductPhoto> behind;
    for (const ProductPhoto& photo : e.product.photos) {
      const bool own = e.anchors.contains(photo.rel_path);
      if (const auto it = placed.find(photo.rel_path); it != placed.end()) {
        if (own || (!holds && !anchored.contains(photo.rel_path))) ++e.share[it->second.first];
        if (own) e.kept.push_back(ProductPhoto{photo.rel_path, it->second.second->color, photo.position});
      } else if (own) {
        e.kept.push_back(photo);
      } else if (!left(photo.rel_path)) {
        behind.push_back(photo);
      }
    }
    e.kept.insert(e.kept.end(), behind.begin(), behind.end());
    if (holds)
      for (std::size_t n = 0; n < products.size(); ++n)
        if (e.share[n] > 0) plan.holding[n].push_back(&e);
    const auto most = std::max_element(e.share.begin(), e.share.end());
    if (most != e.share.end() && *most > 0) {
      e.heir = static_cast<std::size_t>(most - e.share.begin());
      taken[*e.heir] = true;
    }
  }
  for (Earlier& e : earlier) {
    if (e.heir || !e.kept.empty()) continue;
    const std::string key = product_name_key(e.product.name);
    for (std::size_t n = 0; n < products.size(); ++n)
      if (!taken[n] && product_name_key(products[n].name) == key) {
        e.heir = n;
        taken[n] = true;
        break;
      }
  }
  return plan;
}

// The product's photos in its own folder replaced; those it holds from other folders stay.
WsResult<void> replace_photos(Conn& c, std::string_view id, std::string_view folder, const std::vector<ProductPhoto>& photos,
                              const std::unordered_set<std::string>& held) {
  if (auto r = c.execute(kDeleteOwnPhotos, id); !r) return fail(std::move(r).error());
  return insert_photos(c, id, folder, photos, held);
}

// The new product `input` under the identity of the earlier products passing into it, the first of
// which keeps its id: each text the person set on one of them (the first that set it) stays, the
// rest come from the description; each sales fact comes from the first that has it, the latest
// posting time from all. The first's photos that it holds come first, in its order (all numbered
// anew); then the new photos (in their places when the first holds none); then the photos of all
// that stay behind. The others' posts, make items and writing
// log move to the kept id, and the others go: the caller folds no product the person made something
// of into another.
WsResult<std::string> pass_on(Conn& c, std::string_view scope_key, const ProductInput& input, std::string_view colors,
                              const std::vector<Earlier*>& holders, std::int64_t now) {
  ProductInput texts = input;
  std::string colors_text(colors);
  std::int64_t edited = 0;
  Product facts;
  const Earlier& first = *holders.front();
  std::vector<ProductPhoto> photos;
  std::unordered_set<std::string_view> in;
  const auto add = [&](const std::vector<ProductPhoto>& more) {
    for (const ProductPhoto& p : more)
      if (in.insert(p.rel_path).second) photos.push_back(p);
  };
  const bool holds = !first.anchors.empty();
  if (holds) add(std::vector<ProductPhoto>(first.kept.begin(), first.kept.begin() + static_cast<std::ptrdiff_t>(first.anchors.size())));
  add(input.photos);
  std::uint32_t next = 0;
  for (const ProductPhoto& p : photos) next = std::max(next, p.position + 1);
  const std::size_t placed = photos.size();
  for (const Earlier* h : holders) {
    const Product& p = h->product;
    const std::int64_t own = h->edited & ~edited;
    if (own & kNameEdited) texts.name = p.name;
    if (own & kCategoryEdited) texts.category = p.category;
    if (own & kColorsEdited) {
      auto text = detail::json_text(p.colors);
      if (!text) return fail(std::move(text).error());
      colors_text = std::move(*text);
    }
    if (own & kDetailsEdited) texts.details = p.details;
    if (own & kNoteEdited) texts.note = p.note;
    edited |= h->edited;
    for (auto [to, from] : {std::pair{&facts.price, &p.price}, {&facts.old_price, &p.old_price}, {&facts.price_note, &p.price_note}})
      if (to->empty()) *to = *from;
    if (!facts.in_stock) facts.in_stock = p.in_stock;
    if (p.last_posted_at && (!facts.last_posted_at || *p.last_posted_at > *facts.last_posted_at))
      facts.last_posted_at = p.last_posted_at;
    add(h->kept);
  }
  const std::string& id = first.product.id;
  if (auto r = c.execute(kPassOn, id, texts.name, texts.category, colors_text, texts.details, texts.note, facts.price,
                         facts.old_price, facts.price_note, stock_column(facts.in_stock), facts.last_posted_at, edited, now);
      !r)
    return fail(std::move(r).error());
  for (std::size_t i = 1; i < holders.size(); ++i)
    if (auto r = fold_into(c, scope_key, holders[i]->product.id, id); !r) return fail(std::move(r).error());
  if (holds) {
    photos = numbered(std::move(photos));
  } else {
    for (std::size_t i = placed; i < photos.size(); ++i) photos[i].position = next++;
  }
  if (auto r = replace_photos(c, id, first.product.folder, photos, first.anchors); !r) return fail(std::move(r).error());
  return id;
}

// A new product made of `input`, with a new id.
WsResult<std::string> insert_new(Conn& c, std::string_view scope_key, const ProductInput& input, std::string_view colors,
                                 std::int64_t now) {
  std::string id = core::uuid_v4();
  if (auto r = c.execute(kInsert, id, scope_key, input.name, input.category, colors, input.details, input.folder, now,
                         input.note);
      !r)
    return fail(std::move(r).error());
  if (auto r = insert_photos(c, id, input.folder, input.photos); !r) return fail(std::move(r).error());
  return id;
}

// The products the new product `n` of the description comes to, given the photos it takes
// (`input`) and the earlier products passing into it (`holders`, the one it takes most photos of
// first), their ids added to `ids`. Of two or more that the person made something of, none is
// folded into another: each keeps its texts, facts, what links to it and the photos it keeps (a
// product holding no photos also those of its own the description put here, in the description's
// order and colours); the other photos go to a product made of the description, under the id of
// the first of the other holders (the rest folded into it) or a new one. Otherwise the holders pass
// into one product, the person's first.
WsResult<void> describe_one(Conn& c, std::string_view scope_key, const ProductInput& input, std::string_view colors,
                            std::vector<Earlier*> holders, std::int64_t now, std::vector<std::string>& ids) {
  std::vector<Earlier*> persons, others;
  for (Earlier* h : holders) (h->the_persons() ? persons : others).push_back(h);
  if (persons.size() < 2) {
    std::stable_partition(holders.begin(), holders.end(), [](const Earlier* h) { return h->the_persons(); });
    auto id = holders.empty() ? insert_new(c, scope_key, input, colors, now) : pass_on(c, scope_key, input, colors, holders, now);
    if (!id) return fail(std::move(id).error());
    ids.push_back(std::move(*id));
    return {};
  }
  std::unordered_set<std::string_view> held;
  for (const Earlier* p : persons) {
    std::vector<ProductPhoto> photos;
    if (p->anchors.empty()) {
      std::unordered_set<std::string_view> own;
      for (const ProductPhoto& photo : p->product.photos) own.insert(photo.rel_path);
      for (const ProductPhoto& photo : input.photos)
        if (own.contains(photo.rel_path) && held.insert(photo.rel_path).second) photos.push_back(photo);
    }
    photos.insert(photos.end(), p->kept.begin(), p->kept.end());
    if (auto r = replace_photos(c, p->product.id, p->product.folder, numbered(std::move(photos)), p->anchors); !r)
      return fail(std::move(r).error());
    ids.push_back(p->product.id);
  }
  ProductInput rest = input;
  std::erase_if(rest.photos, [&](const ProductPhoto& photo) { return held.contains(photo.rel_path); });
  if (rest.photos.empty()) {
    // Nothing is left for the others here: each keeps what stays behind of its photos, as one that
    // passes into none.
    for (Earlier* o : others) o->heir.reset();
    return {};
  }
  rest.photos = numbered(std::move(rest.photos));
  auto id = others.empty() ? insert_new(c, scope_key, rest, colors, now) : pass_on(c, scope_key, rest, colors, others, now);
  if (!id) return fail(std::move(id).error());
  ids.push_back(std::move(*id));
  return {};
}

}  // namespace

WsResult<std::vector<std::string>> store_folder_description(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view folder, const FolderListing& listing,
                                                            const std::vector<ProductInput>& products) {
  std::vector<std::string> colors;
  colors.reserve(products.size());
  for (const auto& p : products) {
    auto text = detail::json_text(p.colors);
    if (!text) return fail(std::move(text).error());
    colors.push_back(std::move(*text));
  }
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::vector<std::string>> {
      // A photo left open by the upgrade whose folders can be looked into now is decided before the
      // description reads the folder's products.
      if (auto mended = detail::mend_open_photo_folders_locked(c); !mended) return fail(std::move(mended).error());
      const Leaving left(listing);
      // The folder's photos that products of other folders hold stay with them (those that left the
      // folder leave them): the description's products take the rest, and one left with none comes
      // to those products alone.
      std::unordered_map<std::string, std::vector<std::string>> elsewhere;
      std::vector<std::pair<std::string, std::string>> gone;
      auto walked = detail::each_row(
          c, kFolderPhotosElsewhere,
          [&](detail::Row& r) {
            if (left(r.text(1))) gone.emplace_back(r.text(0), r.text(1));
            else elsewhere[r.text(1)].push_back(r.text(0));
          },
          scope_key, folder);
      if (!walked) return fail(std::move(walked).error());
      for (const auto& [id, rel] : gone)
        if (auto r = c.execute(kDeletePhotoIn, id, folder, rel); !r) return fail(std::move(r).error());
      std::vector<ProductInput> described;
      std::vector<std::vector<std::string>> held_elsewhere(products.size());
      std::vector<std::optional<std::size_t>> place(products.size());
      for (std::size_t n = 0; n < products.size(); ++n) {
        ProductInput input = products[n];
        std::erase_if(input.photos, [&](const ProductPhoto& photo) {
          const auto it = elsewhere.find(photo.rel_path);
          if (it == elsewhere.end()) return false;
          for (const std::string& id : it->second)
            if (std::find(held_elsewhere[n].begin(), held_elsewhere[n].end(), id) == held_elsewhere[n].end())
              held_elsewhere[n].push_back(id);
          return true;
        });
        if (!input.photos.empty() || products[n].photos.empty()) {
          place[n] = described.size();
          described.push_back(std::move(input));
        }
      }
      auto earlier = folder_products(c, scope_key, folder);
      if (!earlier) return fail(std::move(earlier).error());
      Plan plan = find_heirs(*earlier, described, left);
      const std::int64_t now = detail::now_secs();
      std::vector<std::string> ids;
      ids.reserve(products.size());
      for (std::size_t at = 0; at < products.size(); ++at) {
        const std::size_t from = ids.size();
        if (place[at]) {
          const std::size_t n = *place[at];
          // The earlier products passing into this one, the one it takes most photos of first.
          std::vector<Earlier*> holders;
          for (Earlier& e : *earlier)
            if (e.heir == n) holders.push_back(&e);
          std::stable_sort(holders.begin(), holders.end(),
                           [n](const Earlier* a, const Earlier* b) { return a->share[n] > b->share[n]; });
          ProductInput input = described[n];
          input.photos = std::move(plan.taken[n]);
          // One whose photos the person's products hold, and that nothing passes into, comes to them only.
          const bool held_whole = holders.empty() && input.photos.empty() && !described[n].photos.empty();
          if (!held_whole)
            if (auto r = describe_one(c, scope_key, input, colors[at], std::move(holders), now, ids); !r)
              return fail(std::move(r).error());
          // The person's products holding photos it names are among those it comes to.
          for (const Earlier* h : plan.holding[n])
            if (std::find(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end(), h->product.id) == ids.end())
              ids.push_back(h->product.id);
        }
        for (const std::string& id : held_elsewhere[at])
          if (std::find(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end(), id) == ids.end()) ids.push_back(id);
      }
      // An earlier product that passes into none keeps what stays of its photos; one left with no
      // photo goes unless the person made something of it.
      for (const Earlier& e : *earlier) {
        if (e.heir || e.kept.size() == e.product.photos.size()) continue;
        if (e.kept.empty() && !e.the_persons()) {
          if (auto r = c.execute(kDeletePhotos, e.product.id); !r) return fail(std::move(r).error());
          if (auto r = c.execute(kDelete, scope_key, e.product.id); !r) return fail(std::move(r).error());
          continue;
        }
        for (const ProductPhoto& photo : e.product.photos)
          if (std::none_of(e.kept.begin(), e.kept.end(), [&](const ProductPhoto& k) { return k.rel_path == photo.rel_path; }))
            if (auto r = c.execute(kDeletePhotoIn, e.product.id, "", photo.rel_path); !r) return fail(std::move(r).error());
      }
      return ids;
    });
  });
}

WsResult<std::vector<std::string>> replace_folder_products(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder,
                                                           const std::vector<ProductInput>& products) {
  FolderListing whole{true, {}, {}};
  for (const ProductInput& p : products)
    for (const ProductPhoto& photo : p.photos) whole.pictures.push_back(photo.rel_path);
  return store_folder_description(ws, scope_key, folder, whole, products);
}

WsResult<bool> update_product(const Workspace& ws, std::string_view scope_key, std::string_view id,
                              const ProductInput& input) {
  auto colors = detail::json_text(input.colors);
  if (!colors) return fail(std::move(colors).error());
  const std::int64_t now = detail::now_secs();
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      auto changed = apply_input(c, scope_key, id, input, *colors, now, true);
      if (!changed || !*changed) return changed;
      if (auto r = hold(c, id); !r) return fail(std::move(r).error());
      return true;
    });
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
      auto kept = apply_input(c, scope_key, keep_id, input, *colors, now, false);
      if (!kept || !*kept) return kept;
      // The photos each merged product has now go with it, after the kept one's, all numbered anew.
      for (const auto& id : merged_ids) {
        auto next = detail::query_one(c, kNextPosition, detail::first_i64, keep_id);
        if (!next) return fail(std::move(next).error());
        if (auto r = c.execute(kHandOverPhotos, id, keep_id, next->value_or(0)); !r) return fail(std::move(r).error());
        if (auto r = fold_into(c, scope_key, id, keep_id); !r) return fail(std::move(r).error());
      }
      auto photos = detail::query_all(c, kPhotos, read_photo, keep_id);
      if (!photos) return fail(std::move(photos).error());
      for (std::uint32_t at = 0; at < photos->size(); ++at)
        if (auto r = c.execute(kSetPosition, keep_id, (*photos)[at].folder, (*photos)[at].rel_path, at); !r)
          return fail(std::move(r).error());
      if (auto r = hold(c, keep_id); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

WsResult<bool> apply_sales_facts(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                 const SalesFacts& facts) {
  if (!facts_fit(facts)) return false;
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      auto changed = detail::changed(c.execute(kSalesFacts, scope_key, id, trimmed(facts.price), trimmed(facts.old_price),
                                               trimmed(facts.price_note), stock_column(facts.in_stock), detail::now_secs()));
      if (!changed || !*changed) return changed;
      if (auto r = hold(c, id); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

namespace detail {
WsResult<void> mark_product_posted_locked(Conn& c, std::string_view scope_key, std::string_view id) {
  auto n = c.execute(kPosted, scope_key, id, now_secs());
  if (!n) return fail(std::move(n).error());
  return *n == 0 ? WsResult<void>{} : hold_product_photos_locked(c, id);
}

WsResult<void> hold_product_photos_locked(Conn& c, std::string_view id) { return hold(c, id); }
}  // namespace detail

WsResult<void> mark_product_posted(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&] { return detail::mark_product_posted_locked(c, scope_key, id); });
  });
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
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      const auto name = core::trim_white_space(p.name);
      const auto price = core::trim_white_space(p.price);
      const auto old_price = core::trim_white_space(p.old_price);
      const auto price_note = core::trim_white_space(p.price_note);
      const auto in_stock = stock_column(p.in_stock);
      const std::int64_t now = detail::now_secs();
      auto n = c.execute(kSharedUpdate, scope_key, id, name, p.category, *colors, p.details, p.note, price, old_price,
                         price_note, in_stock, now);
      if (!n) return fail(std::move(n).error());
      if (*n == 0)
        if (auto r = c.execute(kSharedInsert, scope_key, id, name, p.category, *colors, p.details, p.note, price,
                               old_price, price_note, in_stock, now);
            !r)
          return fail(std::move(r).error());
      if (auto r = hold(c, id); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

}  // namespace workspace
