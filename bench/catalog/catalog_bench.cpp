// catalog_products of 1000 products with 8 photos each, their files on disk, with its reply text (the
// command body: the brand scope, the products with their photos, the preview grants, each photo's
// file looked for in its folder, then the reply written), against the same two indexed SELECTs run on
// raw SQLite (the scope's products, then their photos joined) with each photo's file looked for by
// access(2), twice: the rows put into an nlohmann::json array and dump()ed, and the rows kept in plain structs
// with each product's colours (the one JSON text a row holds) read by simdjson's On-Demand parser
// from a reused padded buffer and the reply written by a plain string writer. The installed
// simdjson has no writer of its own, and a DOM to minify would be built only to be thrown away, so
// a peer writing with simdjson appends the text directly: keys as literals, strings escaped,
// numbers by std::to_chars. Before timing, the three replies must read as the same value. Over small
// inputs (bench_run.hpp), 10 products.

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_run.hpp"
#include "commands/catalog/catalog_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/managed_state.hpp"
#include "records/catalog_records.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/catalog.hpp"
#include "workspace/selected_brand.hpp"

namespace {

// Being noreturn, it lets callers use a result right after the test without a return of their own.
[[noreturn]] void setup_failed(const char* what) {
  std::fprintf(stderr, "bench_catalog: %s\n", what);
  std::abort();
}

// The least an AppHandle needs for the command to run without a window: events are dropped, no
// window is found, and the managed state is real. The fixture owns one instance, so that state
// carries over from one iteration to the next.
class BenchApp final : public studio::AppHandle {
 public:
  std::string_view version() const override { return "0.0.0"; }
  void emit(std::string_view, const nlohmann::json&) override {}
  std::shared_ptr<studio::Window> get_window(std::string_view) override { return nullptr; }
  studio::ManagedState& state() override { return state_; }

 private:
  studio::ManagedState state_;
};

// Full size gives 10 folders of 100 products, 1000 in all; small inputs give 2 folders of 5, which
// is 10.
const int kFolders = bench::sized(10, 2), kPerFolder = bench::sized(100, 5);

// dir comes before ws because opening the workspace uses its path. It is also destroyed after ws,
// so the directory outlasts the open workspace.
struct Fixture {
  testing_support::TempDir dir{"pelmora-bench-catalog"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  BenchApp app;
  std::string scope;

  Fixture() {
    if (!workspace::write_selected_brand(ws, "t1", "b1", "Brand")) setup_failed("no brand");
    // The scope is read back after the brand is selected. Products are stored under this key, and
    // the raw statements filter on it.
    auto key = studio::current_brand_scope(ws);
    if (!key) setup_failed("no scope");
    scope = *key;
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = (dir / "shop" / ("part-" + std::to_string(f))).string();
      std::filesystem::create_directories(folder);
      std::vector<workspace::ProductInput> products;
      for (int i = 0; i < kPerFolder; ++i) {
        workspace::ProductInput p;
        // With at most 100 products a folder the number is unique: folder 3, product 7 gives 307.
        p.name = "مانتو کتان مدل " + std::to_string(f * 100 + i);
        p.category = "مانتو";
        p.colors = {"بژ", "مشکی"};
        p.details = "یقهٔ انگلیسی، دکمه‌های چوبی، جیب‌دار";
        p.folder = folder;
        for (int k = 0; k < 8; ++k) {
          // Names are unique within a folder and repeat in the next one: product 2, photo 3 is
          // IMG_10019.jpg in each folder. A photo's file is therefore found by folder and name
          // together. The position is k, from 0 to 7.
          p.photos.push_back({"IMG_" + std::to_string(10000 + i * 8 + k) + ".jpg", k % 2 ? "بژ" : "مشکی",
                              static_cast<std::uint32_t>(k)});
          // The last product of a folder has lost its last photo.
          if (i + 1 < kPerFolder || k < 7) std::ofstream(folder + "/" + p.photos.back().rel_path).put('j');
        }
        products.push_back(std::move(p));
      }
      if (!workspace::replace_folder_products(ws, scope, folder, products)) setup_failed("products not stored");
    }
  }
};

// Built on first use, with its thousands of files in a full run, so it should be reached before a
// timed loop starts.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Covers the command and the writing of its reply, the same span of work the two baselines do from
// rows to text.
std::string ours() {
  Fixture& f = fixture();
  auto products = studio::catalog_products(f.app, f.ws);
  if (!products) setup_failed("catalog_products failed");
  return pjson::to_text(*products);
}

// The two statements of the store.
constexpr const char* kListSql =
    "SELECT id, name, category, colors, details, folder, created_at, updated_at, note, price, "
    "old_price, price_note, in_stock, last_posted_at FROM products WHERE scope_key = ?1 "
    "ORDER BY created_at DESC, rowid ASC";
// There is no ORDER BY, so the readers sort each product's photos by position themselves. Both
// baselines read columns by number, so a change to either column list has to be followed in both.
constexpr const char* kPhotosSql =
    "SELECT pp.product_id, pp.rel_path, pp.color, pp.position, pp.folder FROM products p "
    "JOIN product_photos pp ON pp.product_id = p.id WHERE p.scope_key = ?1";

// SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so scope has to stay alive and
// unchanged while the statement is in use. The caller finalizes the statement.
sqlite3_stmt* prepare(sqlite3* db, const char* sql, const std::string& scope) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v3(db, sql, -1, 0, &st, nullptr);
  sqlite3_bind_text(st, 1, scope.data(), static_cast<int>(scope.size()), SQLITE_STATIC);
  return st;
}

std::string_view column_view(sqlite3_stmt* st, int i) {
  // The text is asked for before its length, because sqlite3_column_text may convert the value and
  // sqlite3_column_bytes then gives the size of the converted form. SQL NULL becomes an empty
  // view. The view ends with the next step or finalize.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string_view();
}

// Makes a copy, so the value can be kept after the statement moves to the next row.
std::string column_text(sqlite3_stmt* st, int i) { return std::string(column_view(st, i)); }

// Whether the photo's file is in its folder.
bool photo_present(const std::string& folder, const std::string& rel_path) {
  // F_OK asks whether the path exists and nothing more; the file is not opened.
  return ::access((folder + "/" + rel_path).c_str(), F_OK) == 0;
}

// The two statements on raw SQLite, written with nlohmann.
std::string baseline(sqlite3* db, const std::string& scope) {
  sqlite3_stmt* list = prepare(db, kListSql, scope);
  nlohmann::json out = nlohmann::json::array();
  // Maps a product id to its index in out. An index stays right when the array grows and moves its
  // elements, where a pointer would not.
  std::unordered_map<std::string, std::size_t> at;
  const auto text = column_text;
  while (sqlite3_step(list) == SQLITE_ROW) {
    nlohmann::json p = nlohmann::json::object();
    p["id"] = text(list, 0);
    p["name"] = text(list, 1);
    p["category"] = text(list, 2);
    // The column holds JSON text. Parsing it puts an array into the reply instead of a quoted
    // string.
    p["colors"] = nlohmann::json::parse(text(list, 3));
    p["details"] = text(list, 4);
    p["folder"] = text(list, 5);
    p["photos"] = nlohmann::json::array();
    p["note"] = text(list, 8);
    p["created_at"] = sqlite3_column_int64(list, 6);
    p["updated_at"] = sqlite3_column_int64(list, 7);
    p["price"] = text(list, 9);
    p["old_price"] = text(list, 10);
    p["price_note"] = text(list, 11);
    // Three states: NULL stays null, 0 becomes false and any other number true.
    p["in_stock"] = sqlite3_column_type(list, 12) == SQLITE_NULL ? nlohmann::json() : nlohmann::json(sqlite3_column_int64(list, 12) != 0);
    p["last_posted_at"] = sqlite3_column_type(list, 13) == SQLITE_NULL ? nlohmann::json() : nlohmann::json(sqlite3_column_int64(list, 13));
    // Has to come before the push: out.size() is then the index p is about to get, and p still
    // holds its id.
    at.emplace(p["id"].get<std::string>(), out.size());
    out.push_back(std::move(p));
  }
  sqlite3_finalize(list);
  sqlite3_stmt* photos = prepare(db, kPhotosSql, scope);
  while (sqlite3_step(photos) == SQLITE_ROW) {
    const auto it = at.find(text(photos, 0));
    // Skips a photo whose product is not in the list, so the index used below is known to exist.
    if (it == at.end()) continue;
    out[it->second]["photos"].push_back(
        {{"rel_path", text(photos, 1)}, {"color", text(photos, 2)}, {"position", sqlite3_column_int64(photos, 3)}, {"folder", text(photos, 4)}});
  }
  sqlite3_finalize(photos);
  for (auto& p : out) {
    // From here list is the product's photo array, not the statement of the same name above.
    // Sorting comes first because missing records indexes into the sorted array.
    auto& list = p["photos"];
    std::sort(list.begin(), list.end(), [](const nlohmann::json& a, const nlohmann::json& b) { return a["position"] < b["position"]; });
    nlohmann::json missing = nlohmann::json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string& in = list[i]["folder"].get_ref<const std::string&>();
      // A photo with an empty folder of its own is looked for in its product's folder.
      const std::string folder = in.empty() ? p["folder"].get<std::string>() : in;
      if (!photo_present(folder, list[i]["rel_path"].get_ref<const std::string&>())) missing.push_back(i);
    }
    // The key is left out when nothing is missing. For a product that lost photo 7, it is [7].
    if (!missing.empty()) p["missing"] = std::move(missing);
  }
  return out.dump();
}

// A JSON string: quotes and backslashes after a backslash, control characters as six-character
// escapes, the rest (UTF-8) as it is.
void put_string(std::string& out, std::string_view s) {
  // Copies in runs: from marks the first byte not yet written, and bytes that need no escape just
  // extend the run. For a"b, the quote at index 1 writes a, then the escaped quote, sets from to
  // 2, and the final append writes b.
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
    // and would be taken for control characters.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, from, i - from);
    from = i + 1;
    out += '\\';
    if (c >= 0x20) {
      out += static_cast<char>(c);
    } else {
      out += "u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out.append(s, from, std::string_view::npos);
  out += '"';
}

void put_int(std::string& out, std::int64_t v) {
  // The longest 64-bit value has 20 characters with its sign, so to_chars cannot run out of room.
  // It writes no terminating zero, hence the append by range.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// run() fills this with a braced list in member order, so swapping rel_path and color here would
// still compile and silently swap their values.
struct RawPhoto {
  std::string rel_path, color;
  std::int64_t position = 0;
  std::string folder;
};

// The two optionals keep SQL NULL apart from false and 0, and write() prints an empty one as null.
struct RawProduct {
  std::string id, name, category, details, folder, note, price, old_price, price_note;
  std::vector<std::string> colors;
  std::int64_t created_at = 0, updated_at = 0;
  std::optional<bool> in_stock;
  std::optional<std::int64_t> last_posted_at;
  std::vector<RawPhoto> photos;
  std::vector<std::uint32_t> missing;
};

// The two statements on raw SQLite, the colours read by simdjson On-Demand, written by hand.
class SimdjsonBaseline {
 public:
  std::string run(sqlite3* db, const std::string& scope) {
    std::vector<RawProduct> products;
    std::unordered_map<std::string, std::size_t> at;
    sqlite3_stmt* list = prepare(db, kListSql, scope);
    while (sqlite3_step(list) == SQLITE_ROW) {
      RawProduct p;
      p.id = column_text(list, 0);
      p.name = column_text(list, 1);
      p.category = column_text(list, 2);
      // The view points into SQLite's memory for the current row, so it is read here, before the
      // next step.
      if (!read_colors(column_view(list, 3), p.colors)) setup_failed("colours not read by simdjson");
      p.details = column_text(list, 4);
      p.folder = column_text(list, 5);
      p.created_at = sqlite3_column_int64(list, 6);
      p.updated_at = sqlite3_column_int64(list, 7);
      p.note = column_text(list, 8);
      p.price = column_text(list, 9);
      p.old_price = column_text(list, 10);
      p.price_note = column_text(list, 11);
      if (sqlite3_column_type(list, 12) != SQLITE_NULL) p.in_stock = sqlite3_column_int64(list, 12) != 0;
      if (sqlite3_column_type(list, 13) != SQLITE_NULL) p.last_posted_at = sqlite3_column_int64(list, 13);
      // As in baseline(), the index and id are taken before p is moved away.
      at.emplace(p.id, products.size());
      products.push_back(std::move(p));
    }
    sqlite3_finalize(list);
    sqlite3_stmt* photos = prepare(db, kPhotosSql, scope);
    while (sqlite3_step(photos) == SQLITE_ROW) {
      const auto it = at.find(column_text(photos, 0));
      if (it == at.end()) continue;
      products[it->second].photos.push_back(
          {column_text(photos, 1), column_text(photos, 2), sqlite3_column_int64(photos, 3), column_text(photos, 4)});
    }
    sqlite3_finalize(photos);
    std::string out;
    out += '[';
    for (auto& p : products) {
      // Sorted before the files are looked for, so that the indexes put into missing match the
      // order in which the photos are written.
      std::sort(p.photos.begin(), p.photos.end(), [](const RawPhoto& a, const RawPhoto& b) { return a.position < b.position; });
      for (std::size_t i = 0; i < p.photos.size(); ++i)
        if (!photo_present(p.photos[i].folder.empty() ? p.folder : p.photos[i].folder, p.photos[i].rel_path))
          p.missing.push_back(static_cast<std::uint32_t>(i));
      // out already holds the opening bracket, so its size is 1 before the first product and that
      // one gets no comma.
      if (out.size() > 1) out += ',';
      write(out, p);
    }
    out += ']';
    return out;
  }

 private:
  // Appends the strings of a JSON array to colors. Returns false for text that is not an array,
  // for an element that is not a string, and for anything left after the closing bracket.
  bool read_colors(std::string_view text, std::vector<std::string>& colors) {
    buffer_.assign(text);
    // simdjson may read past the end of the text, so the buffer needs SIMDJSON_PADDING spare
    // bytes, and the capacity passed below shows they are there. The reserve may move the buffer,
    // so data() is taken after it. Once the buffer is large enough, later calls do not allocate.
    buffer_.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    simdjson::ondemand::document doc;
    simdjson::ondemand::array array;
    if (parser_.iterate(simdjson::padded_string_view(buffer_.data(), buffer_.size(), buffer_.capacity())).get(doc) ||
        doc.get_array().get(array))
      return false;
    // On-Demand parses while it iterates, so errors turn up here, element by element. The view in
    // color belongs to the parser, and emplace_back makes the copy that outlives it.
    for (auto value : array) {
      std::string_view color;
      if (value.get_string().get(color)) return false;
      colors.emplace_back(color);
    }
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;  // nothing after the array
  }

  // The key literals carry their own punctuation: the first opens the object and the later ones
  // begin with a comma. A member put before id would have to take over the brace.
  static void write(std::string& out, const RawProduct& p) {
    const auto field = [&](const char* key, std::string_view value) {
      out += key;
      put_string(out, value);
    };
    field("{\"id\":", p.id);
    field(",\"name\":", p.name);
    field(",\"category\":", p.category);
    out += ",\"colors\":[";
    for (std::size_t i = 0; i < p.colors.size(); ++i) {
      if (i) out += ',';
      put_string(out, p.colors[i]);
    }
    out += ']';
    field(",\"details\":", p.details);
    field(",\"folder\":", p.folder);
    out += ",\"photos\":[";
    for (std::size_t i = 0; i < p.photos.size(); ++i) {
      if (i) out += ',';
      field("{\"rel_path\":", p.photos[i].rel_path);
      field(",\"color\":", p.photos[i].color);
      out += ",\"position\":";
      put_int(out, p.photos[i].position);
      field(",\"folder\":", p.photos[i].folder);
      out += '}';
    }
    out += ']';
    field(",\"note\":", p.note);
    out += ",\"created_at\":";
    put_int(out, p.created_at);
    out += ",\"updated_at\":";
    put_int(out, p.updated_at);
    field(",\"price\":", p.price);
    field(",\"old_price\":", p.old_price);
    field(",\"price_note\":", p.price_note);
    out += ",\"in_stock\":";
    out += p.in_stock ? (*p.in_stock ? "true" : "false") : "null";
    out += ",\"last_posted_at\":";
    if (p.last_posted_at) put_int(out, *p.last_posted_at);
    else out += "null";
    // Left out when empty, as in baseline(); an empty array here would make the replies differ in
    // check_same().
    if (!p.missing.empty()) {
      out += ",\"missing\":[";
      for (std::size_t i = 0; i < p.missing.size(); ++i) {
        if (i) out += ',';
        put_int(out, p.missing[i]);
      }
      out += ']';
    }
    out += '}';
  }

  // Kept between calls so that the parser's and the buffer's memory is reused from product to
  // product and from run to run.
  simdjson::ondemand::parser parser_;
  std::string buffer_;
};

// Calling fixture() first makes sure the database exists. This is a second, read-only connection
// beside the workspace's own, and the caller closes it.
sqlite3* open_raw() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((fixture().dir / "ws" / "studio.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    setup_failed("raw database not opened");
  return db;
}

void check_same() {
  sqlite3* db = open_raw();
  // The replies are compared as parsed values, so the order of keys in the text plays no part, but
  // the order of products and photos does.
  const auto a = nlohmann::json::parse(ours());
  const auto b = nlohmann::json::parse(baseline(db, fixture().scope));
  const auto c = nlohmann::json::parse(SimdjsonBaseline().run(db, fixture().scope));
  sqlite3_close(db);
  // The size test matters as well: three empty replies would be equal to each other.
  if (a.size() != static_cast<std::size_t>(kFolders * kPerFolder) || a != b || a != c) setup_failed("the three replies differ");
  // One product a folder names its lost photo.
  std::size_t missing = 0;
  for (const auto& p : a) missing += p.contains("missing") ? 1 : 0;
  // The fixture leaves out one file per folder, so a full run expects 10 products with a missing
  // key and a small one 2.
  if (missing != static_cast<std::size_t>(kFolders)) setup_failed("the lost photos are not the ones lost");
  // The fixture's texts need no escapes; the hand writer's escapes are checked here.
  const std::string awkward = "\"quoted\" \\ tab\t new\nline \x01 \x1f مانتو";
  // Covers both branches of put_string: quotes and a backslash, then tab, newline and the control
  // bytes 0x01 and 0x1f, followed by plain UTF-8.
  std::string written;
  put_string(written, awkward);
  if (nlohmann::json::parse(written) != awkward) setup_failed("the hand writer's escapes do not read back");
}

void BM_CatalogProducts_ours(benchmark::State& state) {
  // Runs before the loop and also builds the fixture, so neither is timed. The two baselines do
  // not repeat the check.
  check_same();
  for (auto _ : state) {
    auto text = ours();
    benchmark::DoNotOptimize(text);
  }
}

void BM_CatalogProducts_baseline(benchmark::State& state) {
  // Opening the connection is not timed, but each call to baseline() prepares and finalizes its
  // two statements inside the loop.
  sqlite3* db = open_raw();
  for (auto _ : state) {
    auto text = baseline(db, fixture().scope);
    benchmark::DoNotOptimize(text);
  }
  sqlite3_close(db);
}

void BM_CatalogProducts_baseline_simdjson(benchmark::State& state) {
  sqlite3* db = open_raw();
  // Lives outside the loop, so after the first iteration the parser works with memory it already
  // has.
  SimdjsonBaseline reader;
  for (auto _ : state) {
    auto text = reader.run(db, fixture().scope);
    benchmark::DoNotOptimize(text);
  }
  sqlite3_close(db);
}

}  // namespace

// Registered first, so in a run of the whole set the comparison in check_same() comes before the
// baselines are timed.
BENCHMARK(BM_CatalogProducts_ours)->Name("catalog_products/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogProducts_baseline)->Name("catalog_products/baseline_raw_sqlite_nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogProducts_baseline_simdjson)->Name("catalog_products/baseline_raw_sqlite_simdjson")->Unit(benchmark::kMillisecond);
