// The record engine's text reader against nlohmann::json (parse, then the same conversion from the
// tree) and against simdjson's DOM parse, on the same three documents: a brand-book-sized record
// (~10 KB), a list of 1000 small records, and a 1 MiB document.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace bb {

enum class Emoji { None, Few, Many };

struct PaletteColor {
  std::string hex, role;
};
struct Style {
  std::string id, title_fa, prompt_en, negative;
  std::vector<std::uint64_t> seeds;
  bool liked = false;
};
struct Voice {
  std::string persona;
  std::vector<std::string> dos, donts, captions;
  std::optional<Emoji> emoji;
};
struct Campaign {
  std::string id, title, from, to, goal;
  std::vector<std::string> product_ids;
  double budget = 0;
};
struct Book {
  std::uint32_t version = 1;
  Voice voice;
  std::vector<PaletteColor> palette;
  std::vector<Style> styles;
  std::vector<Campaign> campaigns;
  std::map<std::string, std::string> notes;
  std::int8_t warmth = 0;
};
struct Item {
  std::string id, name;
  double price = 0;
  std::uint32_t qty = 0;
  std::vector<std::string> tags;
  bool active = false;
};
struct Library {
  std::vector<Book> books;
};

}  // namespace bb

template <>
struct pjson::DescribeEnum<bb::Emoji> {
  static constexpr auto desc = pjson::enumeration<bb::Emoji>("Emoji", "none", "few", "many");
};
template <>
struct pjson::Describe<bb::PaletteColor> {
  static constexpr auto desc = pjson::record<bb::PaletteColor>("PaletteColor", pjson::Unknown::Deny,
                                                               pjson::fld<&bb::PaletteColor::hex>("hex"),
                                                               pjson::fld<&bb::PaletteColor::role>("role"));
};
template <>
struct pjson::Describe<bb::Style> {
  using S = bb::Style;
  static constexpr auto desc = pjson::record<S>(
      "BackdropStyle", pjson::Unknown::Deny, pjson::fld<&S::id>("id"), pjson::fld<&S::title_fa>("title_fa"),
      pjson::fld<&S::prompt_en>("prompt_en"), pjson::fld<&S::negative>("negative", pjson::defaulted),
      pjson::fld<&S::seeds>("seeds", pjson::defaulted), pjson::fld<&S::liked>("liked", pjson::defaulted));
};
template <>
struct pjson::Describe<bb::Voice> {
  using V = bb::Voice;
  static constexpr auto desc = pjson::record<V>(
      "Voice", pjson::Unknown::Deny, pjson::fld<&V::persona>("persona", pjson::defaulted),
      pjson::fld<&V::dos>("do", pjson::defaulted), pjson::fld<&V::donts>("dont", pjson::defaulted),
      pjson::fld<&V::captions>("sample_captions", pjson::defaulted), pjson::fld<&V::emoji>("emoji", pjson::optional_default));
};
template <>
struct pjson::Describe<bb::Campaign> {
  using C = bb::Campaign;
  static constexpr auto desc = pjson::record<C>(
      "Campaign", pjson::Unknown::Deny, pjson::fld<&C::id>("id"), pjson::fld<&C::title>("title"),
      pjson::fld<&C::from>("from"), pjson::fld<&C::to>("to"), pjson::fld<&C::goal>("goal", pjson::defaulted),
      pjson::fld<&C::product_ids>("product_ids", pjson::defaulted), pjson::fld<&C::budget>("budget", pjson::defaulted));
};
template <>
struct pjson::Describe<bb::Book> {
  using B = bb::Book;
  static constexpr auto desc = pjson::record<B>(
      "BrandBook", pjson::Unknown::Deny, pjson::fld<&B::version>("version"), pjson::fld<&B::voice>("voice", pjson::defaulted),
      pjson::fld<&B::palette>("palette", pjson::defaulted), pjson::fld<&B::styles>("backdrop_styles", pjson::defaulted),
      pjson::fld<&B::campaigns>("campaigns", pjson::defaulted), pjson::fld<&B::notes>("notes", pjson::defaulted),
      pjson::fld<&B::warmth>("warmth", pjson::defaulted));
};
template <>
struct pjson::Describe<bb::Item> {
  using I = bb::Item;
  static constexpr auto desc = pjson::record<I>(
      "Item", pjson::Unknown::Skip, pjson::fld<&I::id>("id"), pjson::fld<&I::name>("name"), pjson::fld<&I::price>("price"),
      pjson::fld<&I::qty>("qty"), pjson::fld<&I::tags>("tags", pjson::defaulted), pjson::fld<&I::active>("active"));
};
template <>
struct pjson::Describe<bb::Library> {
  static constexpr auto desc =
      pjson::record<bb::Library>("Library", pjson::Unknown::Skip, pjson::fld<&bb::Library::books>("books"));
};

namespace {

const std::string kPersian = "\xd8\xb9\xda\xa9\xd8\xb3 \xd9\x85\xd8\xad\xd8\xb5\xd9\x88\xd9\x84 \xd8\xb1\xd9\x88\xdb\x8c \xd9\x85\xdb\x8c\xd8\xb2";

bb::Book make_book(int seed) {
  bb::Book b;
  b.version = 3;
  b.voice.persona = "Warm, precise and a little playful; speaks to " + std::to_string(seed) + " neighbourhoods";
  for (int i = 0; i < 8; ++i) {
    b.voice.dos.push_back("Use short sentences and the word \"handmade\" #" + std::to_string(i));
    b.voice.donts.push_back(kPersian + " " + std::to_string(i));
    b.voice.captions.push_back(kPersian + " \xe2\x80\x8c caption line " + std::to_string(i) + "\nsecond line");
  }
  b.voice.emoji = bb::Emoji::Few;
  for (int i = 0; i < 6; ++i) b.palette.push_back({"#a1b2c" + std::to_string(i), i % 2 ? "accent" : "primary"});
  for (int i = 0; i < 12; ++i) {
    b.styles.push_back({"style-" + std::to_string(i), kPersian, "soft daylight studio shot, marble table, " + std::to_string(i),
                        "blur, text, watermark", {1234567ull + static_cast<unsigned>(i), 99ull, 18446744073709551615ull}, i % 3 == 0});
  }
  for (int i = 0; i < 10; ++i) {
    b.campaigns.push_back({"c" + std::to_string(i), "Spring sale " + std::to_string(i), "2026-03-0" + std::to_string(i % 9 + 1),
                           "2026-04-01", "reach", {"p1", "p2", "p3", "p4"}, 1250.75 * i});
  }
  for (int i = 0; i < 10; ++i) b.notes["note" + std::to_string(i)] = "remember the " + std::to_string(i) + "th rule";
  b.warmth = -12;
  return b;
}

struct Docs {
  std::string book, items, big;
  simdjson::padded_string book_p, items_p, big_p;
};

const Docs& docs() {
  static const Docs d = [] {
    Docs x;
    x.book = pjson::to_text(make_book(1));
    std::vector<bb::Item> items;
    for (int i = 0; i < 1000; ++i) {
      items.push_back({"id-" + std::to_string(i), "Ceramic mug " + std::to_string(i), 12.5 + i, static_cast<std::uint32_t>(i),
                       {"kitchen", "gift"}, i % 2 == 0});
    }
    x.items = pjson::to_text(items);
    bb::Library lib;
    const std::size_t per_book = x.book.size();
    while (lib.books.size() * per_book < (1u << 20)) lib.books.push_back(make_book(static_cast<int>(lib.books.size())));
    x.big = pjson::to_text(lib);
    x.book_p = simdjson::padded_string(x.book);
    x.items_p = simdjson::padded_string(x.items);
    x.big_p = simdjson::padded_string(x.big);
    return x;
  }();
  return d;
}

template <class T>
void ours(benchmark::State& st, const std::string& doc) {
  for (auto _ : st) {
    auto r = pjson::from_text<T>(doc);
    if (!r) st.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}

template <class T>
void nlohmann_then_convert(benchmark::State& st, const std::string& doc) {
  for (auto _ : st) {
    auto tree = nlohmann::json::parse(doc);
    auto r = pjson::from_value<T>(tree);
    if (!r) st.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}

void simdjson_dom(benchmark::State& st, const simdjson::padded_string& doc) {
  simdjson::dom::parser parser;
  for (auto _ : st) {
    auto r = parser.parse(doc);
    if (r.error()) st.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}

void book_ours(benchmark::State& st) { ours<bb::Book>(st, docs().book); }
void book_nlohmann(benchmark::State& st) { nlohmann_then_convert<bb::Book>(st, docs().book); }
void book_simdjson(benchmark::State& st) { simdjson_dom(st, docs().book_p); }
void items_ours(benchmark::State& st) { ours<std::vector<bb::Item>>(st, docs().items); }
void items_nlohmann(benchmark::State& st) { nlohmann_then_convert<std::vector<bb::Item>>(st, docs().items); }
void items_simdjson(benchmark::State& st) { simdjson_dom(st, docs().items_p); }
void big_ours(benchmark::State& st) { ours<bb::Library>(st, docs().big); }
void big_nlohmann(benchmark::State& st) { nlohmann_then_convert<bb::Library>(st, docs().big); }
void big_simdjson(benchmark::State& st) { simdjson_dom(st, docs().big_p); }

}  // namespace

BENCHMARK(book_ours)->Name("json_book_10k_vs_nlohmann/ours");
BENCHMARK(book_nlohmann)->Name("json_book_10k_vs_nlohmann/baseline_nlohmann_parse_and_convert");
BENCHMARK(book_ours)->Name("json_book_10k_vs_simdjson/ours");
BENCHMARK(book_simdjson)->Name("json_book_10k_vs_simdjson/baseline_simdjson_dom");
BENCHMARK(items_ours)->Name("json_1000_items_vs_nlohmann/ours");
BENCHMARK(items_nlohmann)->Name("json_1000_items_vs_nlohmann/baseline_nlohmann_parse_and_convert");
BENCHMARK(items_ours)->Name("json_1000_items_vs_simdjson/ours");
BENCHMARK(items_simdjson)->Name("json_1000_items_vs_simdjson/baseline_simdjson_dom");
BENCHMARK(big_ours)->Name("json_1mib_vs_nlohmann/ours");
BENCHMARK(big_nlohmann)->Name("json_1mib_vs_nlohmann/baseline_nlohmann_parse_and_convert");
BENCHMARK(big_ours)->Name("json_1mib_vs_simdjson/ours");
BENCHMARK(big_simdjson)->Name("json_1mib_vs_simdjson/baseline_simdjson_dom");
