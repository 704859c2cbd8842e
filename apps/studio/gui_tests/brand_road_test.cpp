// The brand road in the real program on the real front end: the owner opens the brand book, edits
// the brand's persona and saves it; the page says so, the background sync writes the book to the
// fake cloud and the page's sync line then names the time of that sync (its date written with the
// Persian comma). A phone entry added and left empty is refused on saving: the book opens the tab
// that holds it and puts the keyboard there. On the brand identity page, an address pasted with a
// tab is refused the same way, the answer beside the save button; a wrong colour is explained with
// its codes left to right. A screenshot of each page and step is kept.
#include <gtest/gtest.h>

#include "road.hpp"
#include "testing/fake_brand_docs.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;
using testing_support::BrandDoc;

// The colour codes ("#" and letters or digits) of the page's text whose "#" is not drawn in front
// (left of the next character), as the person reads them.
constexpr const char* kColourCodesMisdrawn = R"JS(
  const bad = [];
  const walk = document.createTreeWalker(document.querySelector('main'), NodeFilter.SHOW_TEXT);
  for (let node = walk.nextNode(); node; node = walk.nextNode()) {
    for (const m of node.data.matchAll(/#[0-9a-z]{3,}/gi)) {
      const at = (i) => { const r = document.createRange(); r.setStart(node, i); r.setEnd(node, i + 1); return r.getBoundingClientRect().left; };
      if (!(at(m.index) < at(m.index + 1))) bad.push(m[0]);
    }
  }
  return bad;
)JS";

class BrandRoad : public road::Road {
 protected:
  BrandRoad() : Road("brand-road") {}
};

TEST_F(BrandRoad, PersonaSavedAndSyncedThenIdentity) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeBrandDocs docs(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  // The owner may edit the brand book.
  road::starter_plan(signin, "t1", "b1", {"brandbook.edit"});
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  // The brand book, on its voice tab.
  ASSERT_TRUE(click_nav("/brand-book", "!!document.querySelector('#persona')")) << main_text();
  EXPECT_EQ(h1(), "دفتر برند");
  EXPECT_EQ(page("return document.querySelector('[role=tab][aria-selected=true]')?.id;"), "tab-voice");
  shot("5-brand-book");

  const std::string persona = "کافه‌ای کوچک در محله که قهوهٔ تازه و نان خانگی را با لبخند سرو می‌کند.";
  ASSERT_TRUE(type("#persona", persona)) << main_text();
  ASSERT_TRUE(wait_text("تغییر ذخیره‌نشده دارید.")) << main_text();
  shot_at("6-persona-edited", "#persona");

  ASSERT_TRUE(click_button("ذخیره"));
  ASSERT_TRUE(wait_text("دفتر برند ذخیره شد؛ از همین حالا نوشتن و تصویر‌سازی از آن پیروی می‌کند."))
      << main_text();
  EXPECT_EQ(page("return document.querySelector('#persona').value;"), persona);
  EXPECT_EQ(page("return document.body.innerText.includes('تغییر ذخیره‌نشده دارید.');"), false);
  shot("7-saved");

  // The background sync after the save writes the book to the cloud...
  ASSERT_TRUE(road::wait_for(
      [&] {
        const json book = docs.get(BrandDoc::Book, "t1", "b1").second;
        return book.is_object() && book.value("/voice/persona"_json_pointer, std::string()) == persona;
      },
      std::chrono::seconds(30)))
      << docs.get(BrandDoc::Book, "t1", "b1").second;
  EXPECT_GE(docs.puts(BrandDoc::Book), 1);
  // ...and the page, told of it, shows the time of that sync and nothing left unsent.
  ASSERT_TRUE(wait_page("document.body.innerText.includes('آخرین همگام‌سازی با پلمورا: ') && "
                        "!document.body.innerText.includes('هنوز فرستاده نشده است')"))
      << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  page("[...document.querySelectorAll('main p')].find((p) => p.textContent.startsWith('آخرین همگام‌سازی با پلمورا: '))"
       ".scrollIntoView({ block: 'center' });");
  EXPECT_EQ(page("return [...document.querySelectorAll('main p')].find((p) => p.textContent.startsWith('آخرین همگام‌سازی'))"
                 ".textContent.includes(',');"),
            false);
  shot("8-synced");

  // A phone entry added on the sales tab and left empty: the save is refused; the sales tab opens
  // again with the keyboard on that entry, and the answer stands by the save button.
  ASSERT_TRUE(act("const tab = document.getElementById('tab-commerce'); if (!tab) return false; tab.click(); return true;"));
  ASSERT_TRUE(wait_page("!!document.querySelector('[aria-label=\"شمارهٔ تلفن\"]') || "
                        "[...document.querySelectorAll('fieldset legend')].some((l) => l.textContent === 'شمارهٔ تلفن')"))
      << main_text();
  ASSERT_TRUE(act("const box = [...document.querySelectorAll('fieldset')].find((f) => f.querySelector('legend')?.textContent === 'شمارهٔ تلفن');"
                  "const add = [...(box?.querySelectorAll('button') ?? [])].find((b) => b.textContent === 'افزودن' && !b.disabled);"
                  "if (!add) return false; add.click(); return true;"));
  ASSERT_TRUE(wait_page("!!document.getElementById('phone-0')")) << main_text();
  ASSERT_TRUE(act("const tab = document.getElementById('tab-voice'); if (!tab) return false; tab.click(); return true;"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#persona')")) << main_text();
  ASSERT_TRUE(click_button("ذخیره"));
  ASSERT_TRUE(wait_page("document.activeElement?.id === 'phone-0'")) << main_text();
  EXPECT_EQ(page("return document.getElementById('tab-commerce').getAttribute('aria-selected');"), "true");
  EXPECT_EQ(page("return document.activeElement.getAttribute('aria-invalid');"), "true");
  EXPECT_EQ(page("const alert = document.querySelector('[role=alert]');"
                 "return !!alert && [...alert.parentElement.querySelectorAll('button')].some((b) => b.textContent === 'ذخیره');"),
            true);
  shot("8b-book-refused");
  ASSERT_TRUE(click_button("برگرداندن تغییر"));

  // The brand identity page.
  ASSERT_TRUE(click_nav("/brand-identity", heading_is("هویت برند") + " && !document.querySelector('main [role=status]')")) << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  EXPECT_TRUE(window_named("هویت برند")) << page("return document.title;");
  shot_at("9-brand-identity", "h1");

  // An address pasted from a table carries a tab: refused, the keyboard on the address, the answer
  // beside the save button.
  const std::string address_field = "[...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('نشانی'))?.querySelector('input')";
  ASSERT_TRUE(act("const f = " + address_field + "; if (!f) return false; f.id = 'road-address'; return true;")) << main_text();
  ASSERT_TRUE(type_and_press("#road-address", "تهران\tخیابان انقلاب", "ذخیرهٔ هویت")) << main_text();
  ASSERT_TRUE(wait_page("document.activeElement?.id === 'road-address'")) << main_text();
  EXPECT_EQ(page("const alert = document.querySelector('[role=alert]');"
                 "return !!alert && [...alert.parentElement.querySelectorAll('button')].some((b) => b.textContent === 'ذخیرهٔ هویت');"),
            true);
  EXPECT_EQ(page(kColourCodesMisdrawn), json::array()) << main_text();
  shot("10-identity-refused");

  // A colour of three digits: the explanation keeps its codes left to right, "#" in front.
  ASSERT_TRUE(type("#road-address", "تهران، خیابان انقلاب")) << main_text();
  ASSERT_TRUE(type("#identity-color-0", "#abc")) << main_text();
  ASSERT_TRUE(wait_text("رنگ را به شکل #rrggbb بنویسید")) << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('bdi[dir=ltr]')].map((b) => b.textContent);"), json::array({"#rrggbb", "#6b3fa0"}));
  EXPECT_EQ(page(kColourCodesMisdrawn), json::array()) << main_text();
  shot_at("11-identity-colour", "#identity-color-0");
}

}  // namespace
