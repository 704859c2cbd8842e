// The brand road in the real program on the real front end: the owner opens the brand book, edits
// the brand's persona and saves it; the page says so, the background sync writes the book to the
// fake cloud and the page's sync line then names the time of that sync. The brand identity page
// opens after it. A screenshot of each page and step is kept.
#include <gtest/gtest.h>

#include "road.hpp"
#include "testing/fake_brand_docs.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;
using testing_support::BrandDoc;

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
  point_at_cloud(cloud.origin());
  if (HasFatalFailure()) return;

  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  // The brand book, on its voice tab.
  ASSERT_TRUE(click_nav("/brand-book")) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('#persona')")) << main_text();
  EXPECT_EQ(h1(), "دفتر برند");
  EXPECT_EQ(page("return document.querySelector('[role=tab][aria-selected=true]')?.id;"), "tab-voice");
  shot("5-brand-book");

  const std::string persona = "کافه‌ای کوچک در محله که قهوهٔ تازه و نان خانگی را با لبخند سرو می‌کند.";
  ASSERT_EQ(page(road::kType, json::array({"#persona", persona})), true);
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
  shot("8-synced");

  // The brand identity page.
  ASSERT_TRUE(click_nav("/brand-identity")) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'هویت برند' && !document.querySelector('main [role=status]')"))
      << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot_at("9-brand-identity", "h1");
}

}  // namespace
