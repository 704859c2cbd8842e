// The page extraction of a large page against the HTML parse alone (gumbo parsing the same bytes
// and freeing the tree), which every read pays. The page: about 1.5 MB with 2,000 anchors, a
// JSON-LD block, contacts and long Persian text.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>

#include "core/url.hpp"
#include "webread/extract.hpp"

namespace {

const std::string& page() {
  static const std::string html = [] {
    std::string h =
        "<!doctype html><html lang=\"fa\"><head><title>کافه نمونه | خانه</title>"
        "<meta name=\"description\" content=\"کافه‌ای کوچک\"><meta name=\"theme-color\" content=\"#c03020\">"
        "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"CafeOrCoffeeShop\","
        "\"name\":\"کافه نمونه\",\"telephone\":\"+98 21 8877 6655\",\"email\":\"hello@brand.test\","
        "\"address\":{\"addressLocality\":\"تهران\",\"streetAddress\":\"خیابان ولیعصر\"},"
        "\"sameAs\":[\"https://instagram.com/cafe\"]}</script></head><body><header><nav>";
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i);
      h += i % 3 == 0 ? "<a href=\"/page/" + n + "\">صفحهٔ " + n + "</a>"
                      : "<a href=\"https://other" + std::to_string(i % 50) + ".test/p/" + n + "\">لینک " + n + "</a>";
    }
    h += "</nav></header><main>";
    while (h.size() < 1'480'000)
      h += "<p>قهوهٔ تازه هر روز در کافهٔ ما دم می‌شود؛ برای سفارش با ۰۲۱-۸۸۷۷۶۶۵۵ تماس بگیرید یا به info@brand.test "
           "بنویسید. ما از ساعت ۸ تا ۲۲ باز هستیم.</p>\n";
    h += "</main><footer><p>آدرس: تهران، خیابان انقلاب، پلاک ۳</p></footer></body></html>";
    return h;
  }();
  return html;
}

void extract_ours(benchmark::State& st) {
  const core::Url url = *core::parse_url("https://brand.test/");
  for (auto _ : st) benchmark::DoNotOptimize(webread::extract_page(url, page()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * page().size()));
}

// The parse with the options the extraction uses (no error list kept).
void extract_baseline_gumbo_parse(benchmark::State& st) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  for (auto _ : st) {
    GumboOutput* out = gumbo_parse_with_options(&options, page().data(), page().size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * page().size()));
}

}  // namespace

BENCHMARK(extract_ours)->Name("extract_page/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(extract_baseline_gumbo_parse)->Name("extract_page/baseline_gumbo_parse")->Unit(benchmark::kMillisecond);
