/*
 * Feeds small HTML pages to extract_page and compares the facts it returns, each with the kind of
 * source it came from. Expected lists are compared whole, so order, caps and the removal of
 * repeats are checked together with the values. Two size tests guard the work done on hostile
 * pages: one bounds processor time against a page an eighth as large, and one checks that the
 * early-stopping text cut equals the plain one. The last test covers the selector matching of the
 * dom code directly.
 */
#include "webread/extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/text.hpp"
#include "dom.hpp"
#include "json/engine.hpp"
#include "webread/site.hpp"

namespace {

webread::PageRead read(const std::string& html, const char* url = "https://www.cafe.test/home") {
  return webread::extract_page(*core::parse_url(url), html);
}

// Joining value and source kind into one string lets a single comparison check both, along with
// the order and the number of facts.
std::vector<std::string> values(const std::vector<webread::PageFact>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.push_back(f.value + "|" + f.how);
  return out;
}

TEST(ExtractPage, NameBySourcePrecedence) {
  // The rows show where a search stops and where it goes on. A blank JSON-LD name ends the JSON-LD
  // search, so the og name wins over "Later", while a name that is a number is passed over and the
  // next node counts. In a title, "A - Cafe Shop" is split at the hyphen, "A" is too short to be a
  // name, and "Cafe Shop" is taken.
  struct Case {
    const char* name;
    std::string html;
    const char* value;  // nullptr: no name
    const char* how;
  } cases[] = {
      {"nothing", "<p>x</p>", nullptr, nullptr},
      {"title brand", "<title> Cafe Nemooneh | Home </title>", "Cafe Nemooneh", "title"},
      {"one-letter piece skipped", "<title>A - Cafe Shop</title>", "Cafe Shop", "title"},
      {"hyphen splits a brand name", "<title>Cafe-Nemooneh | Home</title>", "Cafe", "title"},
      {"blank json-ld name stops json-ld",
       R"(<script type="application/ld+json">[{"@type":"Organization","name":"  "},{"@type":"Organization","name":"Later"}]</script>
          <meta property="og:site_name" content="From OG"><title>T</title>)",
       "From OG", "og"},
      {"number name passed over",
       R"(<script type="application/ld+json">[{"@type":"Organization","name":5},{"@type":"Store","name":"Later"}]</script>)",
       "Later", "json-ld"},
      {"application-name", R"(<meta name="application-name" content=" App ">)", "App", "meta"},
      {"graph order", R"(<script type="application/ld+json">{"@graph":[{"@type":"Organization","name":"Org"},{"@type":"WebSite","name":"Site"}]}</script>)",
       "Org", "json-ld"},
      {"product only", R"(<script type="application/ld+json">{"@type":"Product","name":"Mug"}</script>)", nullptr, nullptr},
      {"broken block ignored, next counts",
       R"(<script type="application/ld+json">{"@type":"Organization","name":"A",}</script>
          <script type="application/ld+json">{"@type":"Organization","name":"B"}</script>)",
       "B", "json-ld"},
      {"type attribute case-insensitive", R"(<script type="Application/LD+JSON">{"@type":"Organization","name":"C"}</script>)", "C", "json-ld"},
      {"two values in one block ignored",
       R"(<script type="application/ld+json">{"@type":"Organization","name":"A"} {"@type":"Organization","name":"B"}</script>
          <script type="application/ld+json">{"@type":"Organization","name":"C"}</script>)",
       "C", "json-ld"},
      {"a node after the nodes of its own graph",
       R"(<script type="application/ld+json">{"@type":"Organization","name":"Outer","@graph":[{"@type":"Organization","name":"Inner"}]}</script>)",
       "Inner", "json-ld"},
  };
  for (const auto& c : cases) {
    auto page = read(c.html);
    if (c.value == nullptr) {
      EXPECT_FALSE(page.name) << c.name;
    } else {
      // The pointer-like access below needs a name to be present, so a missing one has to end the
      // test here.
      ASSERT_TRUE(page.name) << c.name;
      EXPECT_EQ(page.name->value, c.value) << c.name;
      EXPECT_EQ(page.name->how, c.how) << c.name;
      EXPECT_EQ(page.name->source, "https://www.cafe.test/home");
    }
  }
}

TEST(ExtractPage, FactsInDiscoveryOrderWithCaps) {
  // The page repeats facts across sources on purpose: the first phone comes back in the footer,
  // and the Instagram account comes back in capitals. It also carries entries that must give
  // nothing, such as the tel link with letters, the sameAs text that is no address and the opening
  // entry without hours.
  std::string html = R"(<script type="application/ld+json">{"@type":"Organization","telephone":["+98 912 000 0001", 9120000002],
      "email":"mailto:mailto:Boss@Cafe.Test",
      "address":{"streetAddress":"  Valiasr St  ","addressLocality":"Tehran","addressCountry":"Iran","postalCode":1234},
      "openingHoursSpecification":[{"dayOfWeek":["Sat","Sun"],"opens":"08:00","closes":"22:00"},{"dayOfWeek":"Mon"}],
      "sameAs":["https://instagram.com/cafe","https://example.org/x","not a url"]}</script>
    <a href="tel:+98 912 000 0003">call</a><a href="tel:abc">x</a>
    <a href="mailto:Team@Cafe.Test?subject=x">m</a>
    <a href="https://instagram.com/CAFE">again</a>
    <span itemprop="telephone" content="">0912 000 0009</span>
    <span itemprop="telephone">0912 000 0004</span>
    <div itemprop="address">Main <span itemprop="streetAddress">Street 1</span></div>
    <footer>همراه 09120000005 و 09120000006 و 09120000007 و 09120000008 و 09120000001</footer>
    <p>Address: Tehran, Enghelab Street 3</p>
    <p>آدرس</p><p>تهران، خیابان آزادی، پلاک ۷</p>
    <p>ساعت کاری: همه روزه ۸ تا ۲۲</p>)";
  auto page = read(html);
  // Numbers come out in one national form: "+98 912 000 0001" and the bare JSON number 9120000002
  // both start with 09. The telephone element whose content attribute is empty gives nothing,
  // although its text holds a number, because the attribute takes the place of the text.
  EXPECT_EQ(values(page.phones),
            (std::vector<std::string>{"09120000001|json-ld", "09120000002|json-ld", "09120000003|tel-link",
                                      "09120000004|microdata", "09120000005|text", "09120000006|text",
                                      "09120000007|text", "09120000008|text"}));
  // Both mailto: prefixes and the ?subject part go, and the letters become lower case.
  EXPECT_EQ(values(page.emails), (std::vector<std::string>{"boss@cafe.test|json-ld", "team@cafe.test|mailto-link"}));
  // The JSON-LD parts are joined from country to street, with their spaces trimmed and the numeric
  // postal code left out. Nested microdata gives two entries, the outer element's whole text and
  // the inner street. The list ends at four, without the Persian address further down the page.
  EXPECT_EQ(values(page.addresses),
            (std::vector<std::string>{"Iran، Tehran، Valiasr St|json-ld", "Main Street 1|microdata",
                                      "Street 1|microdata", "Tehran, Enghelab Street 3|text"}));
  // The days of one entry are joined before its hours. The text entry loses its label up to the
  // colon.
  EXPECT_EQ(values(page.hours), (std::vector<std::string>{"Sat، Sun 08:00\u201322:00|json-ld", "همه روزه ۸ تا ۲۲|text"}));
  // /cafe and /CAFE are one account, and the spelling found first is kept. The example.org address
  // belongs to no known network.
  ASSERT_EQ(page.socials.size(), 1u);
  EXPECT_EQ(page.socials[0].handle, "cafe");
  // An account link is reported as a social fact only and must not appear a second time among the
  // page links.
  for (const auto& l : page.links) EXPECT_EQ(l.url.find("instagram"), std::string::npos);
}

TEST(ExtractPage, JsonLdLogoComesFromTheFirstNodeThatHasOne) {
  // The og image is added to every case, so a JSON-LD logo that is not accepted shows up as "og"
  // and not as a missing logo.
  const std::string og = R"(<meta property="og:image" content="https://cdn.test/og.png">)";
  const auto block = [](const std::string& nodes) { return R"(<script type="application/ld+json">)" + nodes + "</script>"; };
  struct Case {
    const char* name;
    std::string html;
    const char* value;
    const char* how;
  } cases[] = {
      {"a text, resolved against the page", block(R"({"@type":"Organization","logo":"/img/l.png"})") + og,
       "https://www.cafe.test/img/l.png", "json-ld"},
      {"an object's url", block(R"({"@type":"Organization","logo":{"url":"https://cdn.test/l.png"}})") + og,
       "https://cdn.test/l.png", "json-ld"},
      {"an object without a url passes to the next node",
       block(R"([{"@type":"Organization","logo":{"contentUrl":"https://cdn.test/a.png"}},{"@type":"Store","logo":"https://cdn.test/b.png"}])") + og,
       "https://cdn.test/b.png", "json-ld"},
      {"then to the other sources", block(R"({"@type":"Organization","logo":{"contentUrl":"https://cdn.test/a.png"}})") + og,
       "https://cdn.test/og.png", "og"},
      {"a logo of a node that is no organisation", block(R"({"@type":"Product","logo":"https://cdn.test/p.png"})") + og,
       "https://cdn.test/og.png", "og"},
  };
  // Two rows turn on contentUrl, which is not read as a logo address: the search moves to the next
  // organisation node, and when there is none it moves to the og image.
  for (const auto& c : cases) {
    const auto page = read(c.html);
    ASSERT_TRUE(page.logo) << c.name;
    EXPECT_EQ(page.logo->value, c.value) << c.name;
    EXPECT_EQ(page.logo->how, c.how) << c.name;
  }
}

TEST(ExtractPage, JsonLdOpeningHoursTextsComeBeforeTheDayByDayHours) {
  // The argument is spliced in after the @type member, so it must be one or more JSON members
  // without braces or a trailing comma.
  const auto hours = [](const std::string& node) {
    return values(read(R"(<script type="application/ld+json">{"@type":"Organization",)" + node + "}</script>").hours);
  };
  // The number 8 in the list is kept as the text "8", and the Saturday entry follows although both
  // lists belong to the same node.
  EXPECT_EQ(hours(R"("openingHours":["Mo-Fr 09:00-17:00",8],"openingHoursSpecification":[{"dayOfWeek":"Sa","opens":"10:00","closes":"14:00"}])"),
            (std::vector<std::string>{"Mo-Fr 09:00-17:00|json-ld", "8|json-ld", "Sa 10:00\u201314:00|json-ld"}));
  // Day-by-day hours given as one object, not a list, are not read.
  EXPECT_EQ(hours(R"("openingHoursSpecification":{"dayOfWeek":"Sa","opens":"10:00","closes":"14:00"})"), std::vector<std::string>{});
}

// A hostile page of `many` accounts (each twice, in two cases), `many` numbers and a link of
// `labels` "www." labels.
std::string hostile_page(int many, int labels) {
  std::string html;
  for (int i = 0; i < many; ++i) {
    const std::string n = std::to_string(i);
    html += "<a href=\"https://instagram.com/shop" + n + "\">i</a><a href=\"https://instagram.com/SHOP" + n + "\">i</a>";
    // Zeros pad the number to seven digits, so 7 becomes 09120000007. The padding length is an
    // unsigned subtraction, so many must not pass 10'000'000, or it would wrap to a huge count.
    html += "<a href=\"tel:0912" + std::string(7 - n.size(), '0') + n + "\">t</a>";
  }
  std::string www;
  for (int i = 0; i < labels; ++i) www += "www.";
  return html + "<a href=\"https://" + www + "cafe.test/menu\">m</a>";
}

// The processor time this thread has taken, in seconds: what a busy machine leaves a test's own
// work, unlike the time on the wall.
double thread_seconds() {
  // This clock counts the calling thread only, so work handed to other threads would not be
  // measured.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The least processor time of `runs` runs of f.
template <class F>
double least_seconds(F f, int runs = 1) {
  // The start value lies above any real time, so the first run replaces it. The least is taken
  // because disturbance from outside can only add time to a run. With runs at zero the start value
  // itself is returned.
  double least = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double begin = thread_seconds();
    f();
    least = std::min(least, thread_seconds() - begin);
  }
  return least;
}

// A hostile page of tens of thousands of accounts, numbers and "www." labels (one megabyte of
// them in one link) reads in time in proportion to its size, with the same facts as a page of a
// few: eight times the page takes at most three times eight times the processor time (a reading
// in the square of its size would take sixty-four), and a few seconds at most.
TEST(ExtractPage, PageOfManyAccountsAndNumbersReadsInLinearTime) {
  // The eighth page then has 5'000 accounts and 31'250 labels, since both numbers must shrink
  // alike for the ratio below to mean anything.
  constexpr int kMany = 40'000, kLabels = 250'000;
  const std::string html = hostile_page(kMany, kLabels), eighth = hostile_page(kMany / 8, kLabels / 8);
  webread::PageRead page;
  const double whole = least_seconds([&] { page = read(html); });
  // The small page is run three times because a short time is easily distorted, and a distorted
  // one would shift the limit for the large page.
  const double small = least_seconds([&] { (void)read(eighth); }, 3);
  // The 80'000 account links fold to 40'000 accounts, as shop1 and SHOP1 are the same one.
  ASSERT_EQ(page.socials.size(), static_cast<std::size_t>(kMany)) << "repeats under case folding go";
  EXPECT_EQ(page.socials[1].handle, "shop1");
  // Phones stop at eight, so the last one kept comes from i = 7.
  ASSERT_EQ(page.phones.size(), 8u);
  EXPECT_EQ(page.phones[7].value, "09120000007");
  ASSERT_EQ(page.links.size(), 1u);
  EXPECT_TRUE(page.links[0].internal);
  // If the small page takes 0.01 s, the limit is 24 * 0.01 + 0.05 = 0.29 s. The added 0.05 s keeps
  // very short times from failing on noise.
  EXPECT_LT(whole, 8 * 3 * small + 0.05) << whole << " s for the page, " << small << " s for an eighth of it";
  EXPECT_LT(whole, 10.0);
  std::printf("read: %.3f s for the page, %.3f s for an eighth of it\n", whole, small);

  // Accounts gathered over a site's pages: one per network and folded handle, the first page's.
  webread::SiteFacts site;
  // Giving the same page twice makes every account of the second a repeat, so the merge has to
  // look up all of them and still return 40'000.
  const double merged = least_seconds([&] { site = webread::merge_site_facts({page, page}); });
  const webread::PageRead few = read(eighth);
  const double merged_small = least_seconds([&] { (void)webread::merge_site_facts({few, few}); }, 3);
  EXPECT_LT(merged, 8 * 3 * merged_small + 0.05) << merged << " s for the pages, " << merged_small << " s for an eighth";
  EXPECT_EQ(site.socials.size(), static_cast<std::size_t>(kMany));
}

TEST(ExtractPage, LinksKindsAndOrder) {
  // "#top" resolves to the page itself and is kept as /home. "/x#a" and "/x" are one link once the
  // fragment goes. The link to /p is a contact link by its text alone, while the percent-encoded
  // path of the same Persian word stays "other" because it is not decoded for this test of kind.
  std::string html = R"h(<a href="#top">top</a><a href="https://other.test/blog">news</a>
    <a href="/x#a">first text</a><a href="/x">second text</a>
    <a href="/%D8%AA%D9%85%D8%A7%D8%B3">Hello</a><a href="/p">تماس با ما</a>
    <a href="https://cafe.test/team">about our product</a><a href="/shop">Shop</a>
    <a href="TEL:+989120000000">caps</a><a href="javascript:void(0)">js</a>)h";
  auto page = read(html);
  std::vector<std::string> got;
  for (const auto& l : page.links) got.push_back(l.url + " " + l.kind + (l.internal ? " in" : " out"));
  // Links with a telling kind come before "other", and the external link comes last. Within
  // "other" the page order holds: /home, /x, then the encoded path.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "https://www.cafe.test/p contact in", "https://cafe.test/team about in",
                     "https://www.cafe.test/shop products in", "https://www.cafe.test/home other in",
                     "https://www.cafe.test/x other in", "https://www.cafe.test/%D8%AA%D9%85%D8%A7%D8%B3 other in",
                     "https://other.test/blog blog out"}));
  // Index 4 is /x, which keeps the text of its first occurrence.
  EXPECT_EQ(page.links[4].text, "first text");
  EXPECT_TRUE(page.phones.empty());
}

TEST(ExtractPage, KeepsFortyOfOneHundredSixtyLinks) {
  std::string html;
  // Each address differs, so the removal of repeats does not shorten the list before the caps
  // apply.
  for (int i = 0; i < 200; ++i) html += "<a href=\"https://other.test/" + std::to_string(i) + "\">o</a>";
  html += "<a href=\"/contact\">c</a>";
  auto page = read(html);
  ASSERT_EQ(page.links.size(), 40u);
  // A contact link that had been collected would stand first, as the order test above shows, so
  // this entry proves the cap is applied before the sorting.
  EXPECT_EQ(page.links[0].url, "https://other.test/0");  // the contact link came after the 160th
}

TEST(ExtractPage, TextHeadingsLogoAndTheme) {
  std::string main_text(12001, 'x');
  // The head and images hold near misses that the logo search must pass: an icon given as a data
  // address, an icon without href, an image with nothing about a logo and a logo image without
  // src. Only "/img/Logo.svg" remains, and it matches whatever the case of its letters.
  std::string html = "<html lang=\" FA \"><head><meta name=\"theme-color\" content=\" #A0B1C2 \">"
                     "<link rel=\"ICON shortcut\" href=\"data:image/png;base64,AA\">"
                     "<link rel=\"apple-touch-icon\"></head><body><header>Menu</header>"
                     "<img class=\"x\" src=\"/a.png\"><img class=\"site-LOGO-main\"><img alt=\"\" src=\"/img/Logo.svg\">"
                     "<main><p hidden>hidden</p><p aria-hidden=\"TRUE\">shown</p><p aria-hidden=\"true\">gone</p>"
                     "<script>var x</script><p>" + main_text + "</p></main>";
  // The indexes 0, 5 and 10 give blank headings, which are dropped. The other twelve remain,
  // starting with "Heading 1".
  for (int i = 0; i < 15; ++i) html += i % 5 == 0 ? "<h2> </h2>" : "<h1>Heading " + std::to_string(i) + "</h1>";
  html += "</body></html>";
  auto page = read(html);
  EXPECT_EQ(page.lang, " FA ");
  EXPECT_EQ(page.theme_color.value_or(""), "#a0b1c2");
  ASSERT_TRUE(page.logo);
  EXPECT_EQ(page.logo->value, "https://www.cafe.test/img/Logo.svg");
  EXPECT_EQ(page.logo->how, "logo-tag");
  EXPECT_TRUE(page.text_cut);
  // The header's "Menu" is absent because the text is taken from the main element. Only the exact
  // value "true" hides a paragraph, so the one marked "TRUE" is read.
  EXPECT_EQ(page.text.rfind("shown\n", 0), 0u);
  // The six characters of "shown" and its line break leave room for 11'994 of the 12'001 letters.
  EXPECT_EQ(core::scalar_count(page.text), 12000u);
  EXPECT_EQ(page.headings.size(), 12u);
  EXPECT_EQ(page.headings[0], "Heading 1");
}

// The early-stopping cut of the page text agrees with cutting all the joined lines.
TEST(ExtractPage, CutOfJoinedLinesAgreesWithTheWholeText) {
  // Persian letters take two bytes and the joiner U+200C takes three, so a cut that counted bytes
  // would differ from one that counts characters.
  const std::string persian = "قهوهٔ تازه\u200cای هر روز";
  const std::string cases[] = {
      "",
      "\n\n  \r\n",
      "one\r\ntwo\n\n three  four \n",
      std::string(11999, 'a') + "\nb",  // 12001 in all: cut
      std::string(11998, 'a') + "\nb",  // 12000 in all: nothing cut
      std::string(12000, 'a') + "\n\n\nb",
      std::string(5000, 'a') + "\n" + std::string(7000, 'b') + "\n" + std::string(50, 'c'),
      [&] {
        // About 60'000 bytes of this text still hold well over 12'000 characters, so the cut falls
        // inside it.
        std::string t;
        while (t.size() < 60000) t += persian + "\n  \n" + persian + " ۱۲۳\n";
        return t;
      }(),
  };
  for (const std::string& text : cases) {
    std::string joined;
    // This is the plain way, joining everything before cutting, and it serves as the reference.
    // The line break counts as a character, which decides the two cases around 12'000.
    for (const auto& line : webread::text_lines(text)) joined += (joined.empty() ? "" : "\n") + line;
    EXPECT_EQ(webread::joined_lines_cut(text, 12000), webread::cut_chars(joined, 12000)) << text.size();
  }
}

TEST(ExtractPage, LowerCasesAsciiInsidePersianAndOtherScripts) {
  // The last input is written as two literals because A, B and C are hex digits and would be read
  // into the escape after \x.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ساعت کاری: OPENING Hours ۹ تا ۱۸", "ساعت کاری: opening hours ۹ تا ۱۸"},
      {"نشانی\u200c\u00a0ADDRESS", "نشانی\u200c\u00a0address"},
      {"ÀÉ Persian کافه", "àé persian کافه"},  // letters with case beyond ASCII go through the full mapping
      {"ΣΟΦΙΑ", "σοφια"},
      {"\xff" "ABC", "\xef\xbf\xbd" "abc"},  // invalid bytes are replaced before mapping
  };
  for (const Case& c : cases) EXPECT_EQ(webread::lower_text(c.in), c.out) << c.in;
}

TEST(ExtractPage, ThemeColourForms) {
  // Only a # with six hex digits is accepted. The last value has the right length and fails on its
  // final letter.
  for (const char* bad : {"#abc", "rgb(1,2,3)", "red", "#12345g"})
    EXPECT_FALSE(read(std::string("<meta name=\"theme-color\" content=\"") + bad + "\">").theme_color) << bad;
}

TEST(ExtractPage, DescriptionIsCutAt600Characters) {
  std::string d(601, 'd');
  auto page = read("<meta name=\"description\" content=\"" + d + "\">");
  ASSERT_TRUE(page.description);
  EXPECT_EQ(page.description->value, std::string(600, 'd'));
  EXPECT_EQ(page.description->how, "meta");
}

TEST(ExtractPage, WritesItsJsonInFieldOrder) {
  auto page = read("<title>Tea</title>");
  const std::string text = pjson::to_text(page);
  // Searching backwards from position 0 matches at the start only, so this fixes the order of the
  // first fields and leaves those after them free.
  EXPECT_EQ(text.rfind(R"({"url":"https://www.cafe.test/home","title":"Tea","name":{"value":"Tea")", 0), 0u) << text;
}

TEST(Selector, MatchesWithHtmlCaseRules) {
  // The case of type and rel values is ignored as HTML requires, while property and name values
  // must match exactly. A class or rel selector matches whole words, so class "ab" does not match
  // p.a. An href without a value still counts as present.
  struct Case {
    const char* html;
    const char* selector;
    std::size_t count;
  } cases[] = {
      {"<p class=\"A b\"></p>", "p.a", 1},                       // quirks mode: classes without case
      {"<!doctype html><p class=\"A b\"></p>", "p.a", 0},        // standards mode: with case
      {"<!doctype html><p class=\"A b\"></p>", ".A.b", 1},
      {"<!doctype html><link rel=\"Icon Shortcut\">", "link[rel~=\"icon\"]", 1},
      {"<!doctype html><script type=\"TEXT/x\"></script>", "script[type=\"text/x\"]", 1},
      {"<!doctype html><meta property=\"OG:x\">", "meta[property=\"og:x\"]", 0},
      {"<!doctype html><meta name=\"Description\">", "meta[name=\"description\"]", 0},
      {"<!doctype html><a href>1</a><a>2</a><a href=\"\">3</a>", "a[href]", 2},
      {"<!doctype html><h1></h1><h2></h2><h3></h3>", "h1, h2", 2},
      {"<!doctype html><span itemprop=\"address\"></span><i itemprop=\"streetAddress\"></i>",
       "[itemprop=\"streetAddress\"], [itemprop=\"address\"]", 2},
      {"<!doctype html><p class=\"ab\"></p>", "p.a", 0},
  };
  for (const auto& c : cases) {
    const webread::dom::Document doc(c.html);
    EXPECT_EQ(webread::dom::select(doc, webread::dom::Selector(c.selector)).size(), c.count) << c.html << " " << c.selector;
  }
}

}  // namespace
