// The brand book near its 131072-byte limit: reading it with the record engine against
// nlohmann::json::parse plus the conversion into the same records and against simdjson's DOM
// reading of the text (every value visited, no records built), and writing it against building
// nlohmann's tree plus dump(). Also the per-call cost of the checks and instruction lines that run
// before every writing prompt.

#include <benchmark/benchmark.h>

#include <string>

#include "brand/book.hpp"
#include "brand/instructions.hpp"
#include "brand/validate.hpp"
#include "simdjson_read.hpp"

namespace {

// Twelve two-byte letters and four spaces, so 28 bytes in UTF-8.
const std::string kPersian = "\u0646\u0627\u0646 \u062A\u0627\u0632\u0647 \u0647\u0631 \u0631\u0648\u0632 ";

// The argument counts repeats of the whole phrase, which itself has four words: persian(20) is 560
// bytes.
std::string persian(std::size_t words) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) out += kPersian;
  return out;
}

// A valid book whose compact form is just under the limit, every section filled.
brand::BrandBook big_book() {
  // The sections up to the campaigns have fixed sizes. The rules at the end are the filler that
  // brings the book up to the limit, so growing an earlier section leaves room for fewer rules.
  brand::BrandBook b;
  b.voice.persona = "A warm family bakery in Shiraz. " + persian(20);
  for (int i = 0; i < 40; ++i) {
    b.voice.do_.push_back("Use short sentences, " + std::to_string(i) + " " + persian(4));
    b.voice.dont.push_back(persian(3) + std::to_string(i));
    b.voice.cta_phrases.push_back("Order today " + std::to_string(i));
  }
  for (int i = 0; i < 40; ++i) b.voice.preferred_terms.push_back({persian(1) + std::to_string(i), "cheap " + std::to_string(i)});
  // U+1F35E takes four bytes in UTF-8, so the captions also hold a character outside the two-byte
  // range of the Persian text.
  for (int i = 0; i < 30; ++i) b.voice.sample_captions.push_back({persian(30) + "\U0001F35E #" + std::to_string(i), "instagram", "post"});
  for (int i = 0; i < 10; ++i) b.voice.hashtag_sets.push_back({"set" + std::to_string(i), {"#bakery", "#bread", "#shiraz"}, {"post"}});
  b.voice.emoji = brand::Emoji::Few;
  b.voice.length = brand::Length::Medium;
  b.voice.address_form = brand::Address::Friendly;
  for (int i = 0; i < 12; ++i) b.visual.palette.push_back({"#C0392B", i % 2 ? "accent" : "primary"});
  // 18446744073709551615 is the largest unsigned 64-bit value. A reader that went through a signed
  // integer or a double would not keep it. The last member is true for i = 0, 4, up to 28, which
  // is 8 of the 30 styles.
  for (int i = 0; i < 30; ++i)
    b.visual.backdrop_styles.push_back({"style-" + std::to_string(i), persian(2), "white marble table, soft morning light, " + std::to_string(i),
                                        "clutter, text", {18446744073709551615ull, 42}, i % 4 == 0});
  b.visual.disliked = {"busy patterns", "neon"};
  b.visual.lighting = "soft morning light";
  b.visual.composition = "centered product";
  // Positive, negative and zero values are all present here.
  b.visual.grade = {10, -5, 3, 0};
  b.visual.logo_min_size_pct = 8;
  b.commerce.currency = "\u062A\u0648\u0645\u0627\u0646";
  b.commerce.show_prices = brand::ShowPrices::WhenGiven;
  b.commerce.legal_lines = {"Prices include VAT"};
  b.commerce.contact_lines = {"Call 021-5555"};
  b.commerce.contact = {{"+982155550000"}, {"hi@example.com"}, "Shiraz, Zand St. 12", "https://example.com", "8-20", {{"instagram", "@bakery"}}};
  b.audience = {"Families nearby " + persian(10), {"parents", "students"}, "Shiraz"};
  b.schedule = {{"09:30", "18:00"}, {"12:00"}, {5}, {2, 5}};
  for (int i = 0; i < 40; ++i) b.occasions.custom.push_back({"occ-" + std::to_string(i), persian(2), "1403-05-01", 7});
  for (int i = 0; i < 60; ++i)
    b.campaigns.push_back({"c" + std::to_string(i), "Spring sale " + std::to_string(i), "1403-01-01", "1403-01-15", "reach",
                           {"discount_pct", "10", ""}, {"p1", "p2"}, {}});
  // Adds one rule at a time and measures the whole book after each. The first rule that takes it
  // over the limit is removed again and the loop stops, while a book of exactly the limit is kept.
  // If all 200 rules fitted, the book would end below the limit. This serializes the book once per
  // rule, but the fixture is built once per process.
  for (int i = 0; i < 200; ++i) {
    b.rules.push_back({"r" + std::to_string(i), i % 3 ? "caption" : "all", "Never mention competitors " + persian(8), "user", true});
    if (brand::serialize_brand_book(b).size() > brand::kMaxBrandBookBytes) {
      b.rules.pop_back();
      break;
    }
  }
  return b;
}

// text is made from book, so book has to stay declared first: members are initialized in the order
// of their declaration.
struct Fixture {
  brand::BrandBook book = big_book();
  std::string text = brand::serialize_brand_book(book);
};

// Built on the first call and const afterwards, so the benchmarks share one book and one text.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void read_ours(benchmark::State& st) {
  // Taking the text before the loop builds the fixture outside the timed part.
  const std::string& text = fixture().text;
  for (auto _ : st) {
    auto book = brand::parse_brand_book(text);
    // A failed parse marks the run as an error, so it is not reported as a fast read.
    if (!book) st.SkipWithError(book.error().text().c_str());
    benchmark::DoNotOptimize(book);
  }
  // Turns the time into bytes per second. The three readers work on the same text, so their rates
  // compare directly.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}

void read_nlohmann(benchmark::State& st) {
  const std::string& text = fixture().text;
  for (auto _ : st) {
    // Two passes: parse() builds a full tree, then from_value() copies it into the records. It
    // ends with the same type as read_ours(), which goes straight from text to a book.
    auto book = pjson::from_value<brand::BrandBook>(nlohmann::json::parse(text));
    if (!book) st.SkipWithError(book.error().text().c_str());
    benchmark::DoNotOptimize(book);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}

void read_simdjson(benchmark::State& st) { bench_support::time_simdjson_read(st, fixture().text); }

// Allocating and freeing the output string is part of each iteration.
void write_ours(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(brand::serialize_brand_book(fixture().book));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * fixture().text.size()));
}

void write_nlohmann(benchmark::State& st) {
  // The tree is built anew in each iteration, so the figure covers both building and dumping.
  for (auto _ : st) benchmark::DoNotOptimize(pjson::to_value(fixture().book).dump());
  // The rate is based on the length of the fixture's text, as in write_ours(), not on the length
  // of what dump() returns.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * fixture().text.size()));
}

void validate_and_render(benchmark::State& st) {
  const brand::BrandBook& book = fixture().book;
  // Checked once before the loop, because a rejected book could return early and the loop would
  // then time the wrong path.
  if (!brand::validate_brand_book(book)) st.SkipWithError("the benchmark's book does not validate");
  for (auto _ : st) {
    auto ok = brand::validate_brand_book(book);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(brand::render_brand_instructions(book, brand::PromptPurpose::Caption, "post", 1800));
  }
}

// Together with render_only(), splits the combined figure of validate_and_render(), so a slowdown
// can be placed in one half. Whether the book is valid is tested there, not here.
void validate_only(benchmark::State& st) {
  for (auto _ : st) {
    auto ok = brand::validate_brand_book(fixture().book);
    benchmark::DoNotOptimize(ok);
  }
}

void render_only(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(brand::render_brand_instructions(fixture().book, brand::PromptPurpose::Caption, "post", 1800));
}

}  // namespace

// The names are grouped by the part before the slash, with ours next to the baselines for the same
// job.
BENCHMARK(read_ours)->Name("brand_book_read_128k/ours");
BENCHMARK(read_nlohmann)->Name("brand_book_read_128k/baseline_nlohmann_parse_and_convert");
BENCHMARK(read_simdjson)->Name("brand_book_read_128k/baseline_simdjson_dom_read");
BENCHMARK(write_ours)->Name("brand_book_write_128k/ours");
BENCHMARK(write_nlohmann)->Name("brand_book_write_128k/baseline_nlohmann_build_and_dump");
BENCHMARK(validate_and_render)->Name("brand_book_validate_and_render_caption");
BENCHMARK(validate_only)->Name("brand_book_validate");
BENCHMARK(render_only)->Name("brand_book_render_caption");
