// A start while the cloud is away, in the real program on the real front end. The person signed in
// once; the program is started again with nothing listening at the cloud's address: it opens home on
// the session and brands this PC keeps, says the cloud is away, and the person's local work opens
// (the queue, the brand book, where an edit is saved). When the cloud listens again, the frame's next
// check restores the session by itself (no password, no code) and the brand book edit goes out. A
// session the cloud no longer knows still ends on the sign-in page. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include "road.hpp"
#include "testing/fake_brand_docs.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;
using testing_support::BrandDoc;

constexpr const char* kCloudAway = "پلمورا در دسترس نیست";

class OfflineStartRoad : public road::Road {
 protected:
  OfflineStartRoad() : Road("offline-start-road") {}

  std::string top_bar() { return page("return document.querySelector('header')?.textContent ?? '';"); }
  std::string path() { return page("return location.pathname;"); }
  std::size_t requests_to(const testing_support::FakeCloud& cloud, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.path == path;
    return n;
  }
  // The window closed, and the program started again on the same workspace and keyring.
  void start_again() {
    driver_->delete_session(session_);
    session_.clear();
    open_studio();
  }
};

TEST_F(OfflineStartRoad, TheKeptSessionOpensTheStudioAndIsRestoredWhenTheCloudReturns) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeBrandDocs docs(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user, {"brandbook.edit"});
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  cloud.go_away();
  start_again();
  // Home, in the frame, with the brand of the last session; the top bar says the cloud is away.
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'خانه' && "
                        "(document.querySelector('header')?.textContent ?? '').includes('" + std::string(kCloudAway) + "')",
                        std::chrono::seconds(60)))
      << h1() << " " << path();
  EXPECT_EQ(path(), "/dashboard");
  EXPECT_TRUE(wait_page("(document.querySelector('header')?.textContent ?? '').includes('Brand One')")) << top_bar();
  EXPECT_EQ(page("return !!document.querySelector('input[autocomplete=username]');"), false);
  shot("5-away-home");

  // The person's local work opens: the queue, and the brand book, where an edit is kept.
  ASSERT_TRUE(click_nav("/queue", heading_is("صف ارسال"))) << main_text();
  shot("6-away-queue");
  ASSERT_TRUE(click_nav("/brand-book", "!!document.querySelector('#persona')")) << main_text();
  const std::string persona = "نانوایی محله که هر صبح نان سنگک تازه را با خوش‌رویی به دست مشتری می‌دهد.";
  ASSERT_TRUE(type_and_press("#persona", persona, "ذخیره")) << main_text();
  ASSERT_TRUE(wait_text("دفتر برند ذخیره شد")) << main_text();
  ASSERT_TRUE(wait_text("هنوز فرستاده نشده است")) << main_text();
  EXPECT_TRUE(docs.get(BrandDoc::Book, "t1", "b1").second.is_null());
  shot("7-away-book-saved");

  // The cloud listens again. Nobody types anything: the frame's next check finds it, the session is
  // restored and the book goes out.
  cloud.clear_journal();
  ASSERT_TRUE(cloud.come_back());
  ASSERT_TRUE(road::wait_for([&] { return top_bar().find(kCloudAway) == std::string::npos; }, std::chrono::seconds(90)))
      << top_bar();
  ASSERT_TRUE(road::wait_for([&] { return requests_to(cloud, "/api/me") > 0; }, std::chrono::seconds(30)));
  ASSERT_TRUE(road::wait_for(
      [&] {
        const json book = docs.get(BrandDoc::Book, "t1", "b1").second;
        return book.is_object() && book.value("/voice/persona"_json_pointer, std::string()) == persona;
      },
      std::chrono::seconds(60)))
      << docs.get(BrandDoc::Book, "t1", "b1").second;
  ASSERT_TRUE(wait_page("document.body.innerText.includes('آخرین همگام‌سازی با پلمورا: ') && "
                        "!document.body.innerText.includes('هنوز فرستاده نشده است')"))
      << main_text();
  EXPECT_EQ(requests_to(cloud, "/api/login"), 0u);
  EXPECT_EQ(path(), "/brand-book");
  EXPECT_EQ(top_bar().find("تمام شده"), std::string::npos) << top_bar();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot("8-back-synced");
}

TEST_F(OfflineStartRoad, ASessionTheCloudNoLongerKnowsStillEndsOnTheSignInPage) {
  road::OwnerCloud owner;
  open_signed_in(owner.cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  owner.cloud.remove_token(*owner.signin.last_token());
  start_again();
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=username]')", std::chrono::seconds(60))) << h1();
  EXPECT_EQ(path(), "/login");
  EXPECT_EQ(h1(), "ورود به پلمورا");
  // The refused token is gone: nothing is kept for a start without the cloud either.
  EXPECT_EQ(invoke("stored_session", {{"serverUrl", owner.cloud.origin()}}), json::array({"ok", nullptr}));
  ASSERT_TRUE(go_to("/dashboard", "location.pathname === '/login' && !!document.querySelector('input[autocomplete=username]')")) << path();
  shot("5-refused-sign-in");
}

}  // namespace
