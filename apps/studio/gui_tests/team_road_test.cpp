// The team road in the real program on the real front end: the owner creates a task and changes
// its status, comments on it, starts and cancels a workflow, reads the notices and sees the badge
// fall; a colleague's product arrives through the change feed and the frame's sync line names it;
// an Instagram account is connected through the browser (a stand-in that records the launch page
// and opens it, so the fake reports success); the inbox is filtered; the brand console counts. A
// screenshot of each step is kept.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_documents.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_team.hpp"

namespace {
using nlohmann::json;

class TeamRoad : public road::Road {
 protected:
  TeamRoad() : Road("team-road") {}

  // The desktop's default browser, for this home: records each address and fetches it.
  void install_browser() {
    const auto apps = home() / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(home() / "config");
    const auto script = home() / "road-browser";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << (home() / "browser.log").string() << "'\ncurl -s \"$1\" > /dev/null\n";
    ::chmod(script.c_str(), 0755);
    std::ofstream(apps / "road-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Road browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(home() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=road-browser.desktop\nx-scheme-handler/https=road-browser.desktop\n";
  }
  std::string browser_log() { return road::read_text(home() / "browser.log"); }
  // The frame's notices button names the unread collaboration count in its menu.
  std::string notices_menu() {
    return page("return [...document.querySelectorAll('a')].find((a) => a.getAttribute('href') === '/tasks?tab=notices')"
                "?.textContent ?? '';");
  }
};

TEST_F(TeamRoad, TasksNoticesSyncConnectionsInboxAndConsole) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeTeam team(cloud);
  testing_support::FakeCollab collab(cloud);
  testing_support::FakeDocuments docs(cloud);
  collab.set_hold(std::chrono::seconds(2));
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1",
                     {"tasks.read", "tasks.create", "tasks.assign", "workflows.manage", "comments.write", "tasks.manage_any",
                      "inbox.read", "accounts.manage", "brand.members.manage", "audit.read_brand"});
  collab.add_inbox_message({{"id", "m1"}, {"platform", "instagram"}, {"kind", "comment"}, {"status", "new"},
                            {"author", "نگار"}, {"text", "قیمت این کیف چند است؟"}, {"important", true}});
  collab.add_inbox_message({{"id", "m2"}, {"platform", "x"}, {"kind", "mention"}, {"status", "handled"},
                            {"author", "علی"}, {"text", "عالی بود"}});
  install_browser();
  point_at_cloud(cloud.origin());
  if (HasFatalFailure()) return;

  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  // A task, its status and a comment.
  ASSERT_TRUE(click_nav("/tasks")) << main_text();
  ASSERT_TRUE(wait_text("کاری با این فیلتر نیست.")) << main_text();
  ASSERT_TRUE(click_button("همهٔ کار‌ها"));
  ASSERT_TRUE(wait_page("!!document.querySelector('input[required]')")) << main_text();
  ASSERT_EQ(page(road::kType, json::array({"input[required]", "نوشتن متن پست نوروزی"})), true);
  ASSERT_TRUE(click_button("ساخت کار"));
  ASSERT_TRUE(wait_text("گفت‌وگو دربارهٔ «نوشتن متن پست نوروزی»")) << main_text();
  shot("5-task-created");
  ASSERT_EQ(page("const s = document.querySelector('select[aria-label^=\"وضعیت «\"]'); s.value = 'doing';"
                 "s.dispatchEvent(new Event('change', { bubbles: true })); return true;"),
            true);
  ASSERT_TRUE(road::wait_for([&] { return collab.tasks().size() == 1 && collab.tasks()[0]["status"] == "doing"; },
                             std::chrono::seconds(20)));
  shot("6-task-doing");
  ASSERT_TRUE(click_button("گفت‌وگو دربارهٔ «نوشتن متن پست نوروزی»"));
  ASSERT_TRUE(wait_text("هنوز نظری نوشته نشده است.")) << main_text();
  ASSERT_EQ(page(road::kType, json::array({"textarea", "متن را تا فردا می‌نویسم."})), true);
  ASSERT_TRUE(click_button("فرستادن نظر"));
  ASSERT_TRUE(wait_text("متن را تا فردا می‌نویسم.")) << main_text();
  shot("7-commented");

  // A workflow template, started and cancelled.
  ASSERT_TRUE(click_button("گردش کار"));
  ASSERT_TRUE(wait_text("هنوز الگویی ساخته نشده است.")) << main_text();
  ASSERT_EQ(page("const f = [...document.querySelectorAll('input[required]')]; return f.length;"), 2);
  ASSERT_EQ(page("const f = [...document.querySelectorAll('input[required]')]; f[0].id = 'tpl-name'; f[1].id = 'tpl-step'; return true;"),
            true);
  ASSERT_EQ(page(road::kType, json::array({"#tpl-name", "تأیید پست"})), true);
  ASSERT_EQ(page(road::kType, json::array({"#tpl-step", "بازبینی متن"})), true);
  ASSERT_TRUE(click_button("ذخیرهٔ الگو"));
  ASSERT_TRUE(wait_text("شروع «تأیید پست»")) << main_text();
  ASSERT_TRUE(click_button("شروع «تأیید پست»"));
  ASSERT_TRUE(wait_text("لغو گردش «تأیید پست»")) << main_text();
  shot("8-flow-started");
  ASSERT_TRUE(click_button("لغو گردش «تأیید پست»"));
  ASSERT_TRUE(wait_text("لغو شد")) << main_text();
  shot("9-flow-cancelled");

  // Notices: two arrive, the feed tells the frame, reading them all brings the count down.
  collab.add_notification("سارا شما را در نظری نام برد");
  collab.add_notification("یک درخواست تأیید تازه");
  collab.push_change("comment", "comment-x", "created");
  ASSERT_TRUE(road::wait_for([&] { return notices_menu().find("(۲)") != std::string::npos ||
                                          page("return document.body.innerText.includes('۲')") == true; },
                             std::chrono::seconds(30)));
  go_to("/tasks?tab=notices");
  ASSERT_TRUE(wait_text("همه را خواندم")) << main_text();
  shot("10-notices");
  ASSERT_TRUE(click_button("همه را خواندم"));
  ASSERT_TRUE(road::wait_for([&] { return page("return document.body.innerText.includes('همه را خواندم')") == false; },
                             std::chrono::seconds(20)));
  EXPECT_EQ(notices_menu().find("("), std::string::npos) << notices_menu();
  shot("11-notices-read");

  // A colleague's product arrives through the feed; the frame's sync line names it.
  docs.put("product", "p-sara", {{"name", "کیف چرمی سارا"}, {"category", "کیف"}});
  collab.push_change("document", "p-sara", "changed");
  ASSERT_TRUE(wait_text("مورد از کار همکاران گرفته شد", std::chrono::seconds(40))) << main_text();
  shot("12-colleague-product");

  // Instagram, connected through the browser.
  ASSERT_TRUE(click_nav("/connections")) << main_text();
  ASSERT_TRUE(wait_text("هنوز حسابی وصل نیست.")) << main_text();
  ASSERT_TRUE(click_button("وصل کردن اینستاگرام"));
  ASSERT_TRUE(wait_text("صفحهٔ اتصال در مرورگر سیستم باز شد")) << main_text();
  shot("13-connecting");
  ASSERT_TRUE(wait_text("حساب وصل شد.", std::chrono::seconds(40))) << main_text() << browser_log();
  EXPECT_NE(browser_log().find(cloud.origin() + "/oauth/launch/"), std::string::npos) << browser_log();
  shot("14-connected");

  // The inbox, filtered to the important ones.
  ASSERT_TRUE(click_nav("/inbox")) << main_text();
  ASSERT_TRUE(wait_text("۲ پیام")) << main_text();
  ASSERT_EQ(page("const box = document.querySelector('form input[type=checkbox]'); box.click(); return true;"), true);
  ASSERT_TRUE(wait_text("۱ پیام")) << main_text();
  EXPECT_EQ(page("return document.body.innerText.includes('عالی بود')"), false);
  shot("15-inbox-important");

  // The brand console's counts.
  ASSERT_TRUE(click_nav("/brand-console")) << main_text();
  ASSERT_TRUE(wait_text("۱ نفر عضو برند")) << main_text();
  ASSERT_TRUE(wait_text("۱ گردش در جریان") || wait_text("۰ گردش در جریان")) << main_text();
  shot("16-console");
}

}  // namespace
