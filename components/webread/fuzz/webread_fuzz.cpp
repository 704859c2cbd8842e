// Fuzzes the readers of outside text: page decoding, page extraction, robots rules and the video
// feed reader. No crash, no undefined behaviour; decoded text is UTF-8 and facts stay in their caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"
#include "core/url.hpp"
#include "webread/extract.hpp"
#include "webread/fetch.hpp"
#include "webread/public.hpp"
#include "webread/robots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view body = all.substr(1);
  const bool cut = (data[0] & 1) != 0;
  const std::string text = webread::decode_body(body, (data[0] & 2) != 0 ? "text/html; charset=windows-1256" : "", cut);
  if (!core::is_valid_utf8(text)) std::abort();

  static const core::Url page_url = *core::parse_url("https://www.brand.test/home");
  const webread::PageRead page = webread::extract_page(page_url, text);
  if (page.phones.size() > 8 || page.emails.size() > 8 || page.addresses.size() > 4 || page.hours.size() > 4 ||
      page.links.size() > 40 || page.headings.size() > 12 || core::scalar_count(page.text) > 12000)
    std::abort();

  const auto rules = webread::parse_robots(text);
  (void)webread::is_allowed(rules, "/a/b?c");

  auto feed = webread::parse_video_feed(text, "UCabcdefghijklmnopqrstuv");
  if (feed && feed->posts.size() > 15) std::abort();
  return 0;
}
