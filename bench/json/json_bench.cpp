// The record engine's text reader (pjson::from_text) against two baselines filling the same records:
// simdjson's On-Demand API read by hand (ondemand_baseline.cpp), over a set of valid and invalid
// documents, and nlohmann::json (parse, then the engine's conversion from the tree) over the valid
// ones. Before timing, every document is read by both sides: the valid ones must give the same
// records, the invalid ones must fail on both.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "ondemand_baseline.hpp"
#include "records.hpp"

namespace {

// Each letter takes two bytes in UTF-8, so strings built from this make the readers check text
// beyond ASCII.
const std::string kPersian = "\xd8\xb9\xda\xa9\xd8\xb3 \xd9\x85\xd8\xad\xd8\xb5\xd9\x88\xd9\x84 \xd8\xb1\xd9\x88\xdb\x8c \xd9\x85\xdb\x8c\xd8\xb2";

// The same seed gives the same book, and the seed shows only in the persona, so books of one
// library differ in that text alone. The strings mix plain ASCII, Persian, quotes and line breaks,
// which makes both readers undo escapes as well as copy bytes.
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
    // The last seed, 18446744073709551615, is the largest unsigned 64-bit value. A reader that
    // went through a signed integer or a double would lose it, and the comparison in agree would
    // show that.
    b.styles.push_back({"style-" + std::to_string(i), kPersian, "soft daylight studio shot, marble table, " + std::to_string(i),
                        "blur, text, watermark", {1234567ull + static_cast<unsigned>(i), 99ull, 18446744073709551615ull}, i % 3 == 0});
  }
  for (int i = 0; i < 10; ++i) {
    // i % 9 + 1 keeps the day to one digit after the written 0: i = 8 gives 09, and i = 9 starts
    // again at 01.
    b.campaigns.push_back({"c" + std::to_string(i), "Spring sale " + std::to_string(i), "2026-03-0" + std::to_string(i % 9 + 1),
                           "2026-04-01", "reach", {"p1", "p2", "p3", "p4"}, 1250.75 * i});
  }
  for (int i = 0; i < 10; ++i) b.notes["note" + std::to_string(i)] = "remember the " + std::to_string(i) + "th rule";
  b.warmth = -12;
  return b;
}

// Ends the program instead of letting a benchmark time a document that isn't what its name says.
// Being noreturn, it lets callers go on without a branch for the failed case.
[[noreturn]] void setup_failed(const std::string& what) {
  std::fprintf(stderr, "bench_json: %s\n", what.c_str());
  std::abort();
}

// `text` with its last occurrence of `from` replaced by `to`.
std::string replace_last(std::string text, const std::string& from, const std::string& to) {
  // Searching from the end puts the fault late in the document. If the pattern is gone, say
  // because a key was renamed, the setup stops rather than time an unchanged, valid text.
  const auto at = text.rfind(from);
  if (at == std::string::npos) setup_failed("no \"" + from + "\" to replace");
  return text.replace(at, from.size(), to);
}

// The same bytes held twice: a plain string for the record engine and nlohmann::json, and a copy
// with the spare bytes simdjson needs past the end of its input. Both must hold the same text for
// the timings to compare.
struct Doc {
  std::string text;
  simdjson::padded_string padded;
};

Doc doc(std::string text) {
  // The padded copy has to be made before text is moved from in the next line.
  simdjson::padded_string padded(text);
  return {std::move(text), std::move(padded)};
}

struct Docs {
  Doc item, book, items, library;
  // Each fails late in the text: after most of the records have been filled.
  Doc items_wrong_type, items_out_of_range, items_syntax, book_unknown_key, library_missing_key;
  // Faults that simdjson finds in its index of the whole text before reading any value, while a
  // one-pass reader, which reports the first fault in the text, meets them only where they stand.
  Doc library_cut, book_bad_utf8;
};

// Reads `d` both ways: a valid document gives the same records, an invalid one fails on both.
template <class T>
void agree(const Doc& d, bool valid, const char* name) {
  // Each side reads its own copy of the text into a fresh record, outside any timing.
  auto ours = pjson::from_text<T>(d.text);
  T theirs{};
  bb::OnDemand od;
  const bool theirs_ok = od.read(d.padded, theirs);
  if (valid) {
    if (!ours) setup_failed(std::string(name) + ": ours failed: " + ours.error().text());
    if (!theirs_ok) setup_failed(std::string(name) + ": the baseline failed");
    // The records are compared by the text they write, so the record types need no equality of
    // their own, and a field lost or changed by one reader shows up as a different text.
    if (pjson::to_text(*ours) != pjson::to_text(theirs)) setup_failed(std::string(name) + ": the two read different records");
  } else {
    // Only the failure itself is compared. The two readers may report different errors, or find
    // the fault at different places.
    if (ours) setup_failed(std::string(name) + ": ours read an invalid document");
    if (theirs_ok) setup_failed(std::string(name) + ": the baseline read an invalid document");
  }
}

// Built and checked in full on the first call, which a benchmark makes before its timed loop
// starts. Even a run filtered down to one benchmark therefore checks all the documents, and one
// disagreement stops the program.
const Docs& docs() {
  static const Docs d = [] {
    Docs x;
    x.item = doc(pjson::to_text(bb::Item{"id-7", "Ceramic mug 7", 19.5, 7, {"kitchen", "gift"}, true}));
    x.book = doc(pjson::to_text(make_book(1)));
    std::vector<bb::Item> items;
    // The quantity follows the index, so the last item holds 999, the value that the faulty
    // variants below look for.
    for (int i = 0; i < 1000; ++i) {
      items.push_back({"id-" + std::to_string(i), "Ceramic mug " + std::to_string(i), 12.5 + i, static_cast<std::uint32_t>(i),
                       {"kitchen", "gift"}, i % 2 == 0});
    }
    x.items = doc(pjson::to_text(items));
    bb::Library lib;
    // One book's size serves as the estimate for all. If it were 10000 bytes, the loop would stop
    // at 105 books, the first count to reach 1048576 bytes.
    const std::size_t per_book = x.book.text.size();
    while (lib.books.size() * per_book < (1u << 20)) lib.books.push_back(make_book(static_cast<int>(lib.books.size())));
    x.library = doc(pjson::to_text(lib));

    // The faulty texts are made from copies, so the valid documents stay as they are. Here the
    // last quantity becomes a string where a number is expected.
    x.items_wrong_type = doc(replace_last(x.items.text, "\"qty\":999", "\"qty\":\"999\""));
    // 4294967296 is 2^32, one more than the 32-bit quantity can hold, so the JSON is well formed
    // and only the range check can refuse it.
    x.items_out_of_range = doc(replace_last(x.items.text, "\"qty\":999", "\"qty\":4294967296"));
    // A space takes the place of the comma after the id, so the length stays the same and the
    // syntax breaks about nine tenths of the way through.
    x.items_syntax = doc(replace_last(x.items.text, "\"id-900\",", "\"id-900\" "));
    // The added member is valid JSON, so it fails only because the record refuses keys it doesn't
    // know.
    x.book_unknown_key = doc(replace_last(x.book.text, "\"goal\":", "\"owner\":\"x\",\"goal\":"));
    // Takes a date out of the last campaign that has one. A missing key can be known only once its
    // object has closed.
    x.library_missing_key = doc(replace_last(x.library.text, "\"to\":\"2026-04-01\",", ""));
    // Keeps the first nine tenths, which leaves at least the outermost object open wherever the
    // cut falls.
    x.library_cut = doc(x.library.text.substr(0, x.library.text.size() * 9 / 10));
    // The byte 0xFF never appears in well-formed UTF-8, and here it stands inside a string, where
    // a reader has to look for it.
    x.book_bad_utf8 = doc(replace_last(x.book.text, "th rule", "th \xff rule"));

    agree<bb::Item>(x.item, true, "item");
    agree<bb::Book>(x.book, true, "book");
    agree<std::vector<bb::Item>>(x.items, true, "items");
    agree<bb::Library>(x.library, true, "library");
    agree<std::vector<bb::Item>>(x.items_wrong_type, false, "items_wrong_type");
    agree<std::vector<bb::Item>>(x.items_out_of_range, false, "items_out_of_range");
    agree<std::vector<bb::Item>>(x.items_syntax, false, "items_syntax");
    agree<bb::Book>(x.book_unknown_key, false, "book_unknown_key");
    agree<bb::Library>(x.library_missing_key, false, "library_missing_key");
    agree<bb::Library>(x.library_cut, false, "library_cut");
    agree<bb::Book>(x.book_bad_utf8, false, "book_bad_utf8");
    return x;
  }();
  return d;
}

// The outcome is checked in every iteration, so a reader that began to accept or refuse the wrong
// document would be reported as an error, not as a speed.
template <class T>
void ours(benchmark::State& st, const Doc& d, bool valid) {
  for (auto _ : st) {
    auto r = pjson::from_text<T>(d.text);
    if (r.has_value() != valid) st.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(r);
  }
  // The rate counts the whole text even for documents where reading stops at a fault. ondemand
  // counts the same way, so the pair can be compared.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * d.text.size()));
}

template <class T>
void ondemand(benchmark::State& st, const Doc& d, bool valid) {
  // Kept across iterations, so whatever the reader holds on to is reused, while the record it
  // fills is new each time.
  bb::OnDemand od;
  for (auto _ : st) {
    T out{};
    if (od.read(d.padded, out) != valid) st.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * d.text.size()));
}

// For valid documents only, since parse throws on malformed text. Both steps are timed, because
// the tree is built only to be converted into the record.
template <class T>
void nlohmann_then_convert(benchmark::State& st, const Doc& d) {
  for (auto _ : st) {
    auto tree = nlohmann::json::parse(d.text);
    auto r = pjson::from_value<T>(tree);
    if (!r) st.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * d.text.size()));
}

// One "<group>/ours" and "<group>/baseline_simdjson_ondemand" pair per document.
template <class T>
void against_ondemand(const char* group, const Doc Docs::*member, bool valid) {
  // The lambdas run long after this function has returned, so they capture the member pointer and
  // the flag by value. They call docs() themselves, which keeps registration from building the
  // documents.
  const std::string g = group;
  benchmark::RegisterBenchmark((g + "/ours").c_str(), [=](benchmark::State& st) { ours<T>(st, docs().*member, valid); });
  benchmark::RegisterBenchmark((g + "/baseline_simdjson_ondemand").c_str(),
                               [=](benchmark::State& st) { ondemand<T>(st, docs().*member, valid); });
}

// Takes no flag because it serves valid documents alone. The engine is timed again under this
// group's name, so that each baseline has its own "ours" beside it.
template <class T>
void against_nlohmann(const char* group, const Doc Docs::*member) {
  const std::string g = group;
  benchmark::RegisterBenchmark((g + "/ours").c_str(), [=](benchmark::State& st) { ours<T>(st, docs().*member, true); });
  benchmark::RegisterBenchmark((g + "/baseline_nlohmann_parse_and_convert").c_str(),
                               [=](benchmark::State& st) { nlohmann_then_convert<T>(st, docs().*member); });
}

// Runs before main, as the initialiser of a constant whose value doesn't matter. T must be the
// record type its document was written from, and the flag must match the one given to agree, or
// the benchmark ends in an error.
const int registered = [] {
  using Items = std::vector<bb::Item>;
  against_ondemand<bb::Item>("json_item_small_vs_ondemand", &Docs::item, true);
  against_ondemand<bb::Book>("json_book_10k_vs_ondemand", &Docs::book, true);
  against_ondemand<Items>("json_1000_items_vs_ondemand", &Docs::items, true);
  against_ondemand<bb::Library>("json_1mib_vs_ondemand", &Docs::library, true);
  against_ondemand<Items>("json_bad_items_wrong_type_vs_ondemand", &Docs::items_wrong_type, false);
  against_ondemand<Items>("json_bad_items_out_of_range_vs_ondemand", &Docs::items_out_of_range, false);
  against_ondemand<Items>("json_bad_items_syntax_vs_ondemand", &Docs::items_syntax, false);
  against_ondemand<bb::Book>("json_bad_book_unknown_key_vs_ondemand", &Docs::book_unknown_key, false);
  against_ondemand<bb::Library>("json_bad_1mib_missing_key_vs_ondemand", &Docs::library_missing_key, false);
  against_ondemand<bb::Library>("json_bad_1mib_cut_vs_ondemand", &Docs::library_cut, false);
  against_ondemand<bb::Book>("json_bad_book_utf8_vs_ondemand", &Docs::book_bad_utf8, false);
  against_nlohmann<bb::Book>("json_book_10k_vs_nlohmann", &Docs::book);
  against_nlohmann<Items>("json_1000_items_vs_nlohmann", &Docs::items);
  against_nlohmann<bb::Library>("json_1mib_vs_nlohmann", &Docs::library);
  return 0;
}();

}  // namespace
