// The batch road in the real program on the real front end: the sale template installed from the
// fake cloud's store into a project, the fake photo engine on the program's PATH and an Instagram
// account ready. On "/batch" the person pastes a product table, builds a batch from it, chooses the
// project and writes the recipe, saves it, runs the batch to its end and adds the results to the
// local post queue. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include "road.hpp"
#include "template_package.hpp"

namespace {
using nlohmann::json;
using namespace template_road;
using namespace std::chrono_literals;

// Sets a select to the option of that value, as the person's choice does.
// Chooses `value` in the select list: true once the page holds the choice (the list shows it after
// the page has taken the change). A change that reaches the page while it is still drawing an
// earlier update can be read as the list's old value; the choice is then made again.
constexpr const char* kChoose = R"JS(
  const [selector, value] = arguments;
  const select = document.querySelector(selector);
  if (!select || ![...select.options].some((o) => o.value === value)) return false;
  if (select.value === value) return true;
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
  select.dispatchEvent(new Event('change', { bubbles: true }));
  return select.value === value;
)JS";

class BatchRoad : public EngineRoad {
 protected:
  BatchRoad() : EngineRoad("batch-road") {}
  bool choose(const std::string& selector, const std::string& value) {
    return road::wait_for([&] { return page(kChoose, json::array({selector, value})) == true; }, std::chrono::seconds(30));
  }
};

TEST_F(BatchRoad, PasteBuildRecipeRunAndQueue) {
  const Package package;
  Cloud world(package);
  world.signin.set_accounts("t1", json::array({{{"id", "a1"}, {"business_id", "b1"}, {"platform", "instagram"},
                                                {"label", "@shop"}, {"status", "ready"}}}));
  open_signed_in(world.cloud.origin(), world.user);
  if (HasFatalFailure()) return;

  const std::string project_id = project_of_package();
  ASSERT_FALSE(project_id.empty());

  // The table tab of the group making page.
  ASSERT_TRUE(go_to("/batch", heading_is("ساخت گروهی"))) << main_text();
  ASSERT_TRUE(wait_text("هنوز دسته‌ای نساخته‌اید.")) << main_text();
  shot("5-batch-page");

  // Paste: a header and two products; the batch is built from it.
  ASSERT_TRUE(click_button("دستهٔ تازه از جدول"));
  ASSERT_TRUE(type("#batch-name", "کفش‌های بهار")) << main_text();
  ASSERT_TRUE(type("#batch-table", "نام\tقیمت\nکفش چرم\t۵۰۰ هزار\nکیف دستی\t۳۰۰ هزار\n")) << main_text();
  ASSERT_TRUE(wait_text("۲ کالا با ستون‌های نام، قیمت")) << main_text();
  shot_at("6-pasted", "#batch-table");
  ASSERT_TRUE(click_button("ساخت دسته"));
  ASSERT_TRUE(wait_text("دسته از جدول ساخته شد. حالا دستور آن را بنویسید.")) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('#batch-project')")) << main_text();
  shot("7-built");

  // The recipe: the project, the post format, the title and the caption from the columns.
  ASSERT_TRUE(choose("#batch-project", project_id)) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('#batch-format') && !!document.querySelector('#batch-slot-title')")) << main_text();
  ASSERT_TRUE(choose("#batch-format", "instagram/post")) << main_text();
  ASSERT_TRUE(type("#batch-slot-title", "{name}")) << main_text();
  ASSERT_TRUE(type("#batch-caption", "{name} فقط {قیمت}")) << main_text();
  ASSERT_TRUE(wait_text("نمونه برای «کفش چرم»: کفش چرم فقط ۵۰۰ هزار")) << main_text();
  shot_at("8-project-chosen", "#batch-caption");
  ASSERT_TRUE(click_button("ذخیرهٔ دستور"));
  ASSERT_TRUE(wait_text("دستور دسته ذخیره شد.")) << main_text();
  shot_at("9-recipe-saved", "#batch-run");

  // The run, to its end: both products made on this PC.
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'اجرای دسته' && !b.disabled)"))
      << main_text();
  ASSERT_TRUE(click_button("اجرای دسته"));
  ASSERT_TRUE(wait_text("اجرای دسته تمام شد: ۲ تصویر ساخته شد.", 120s)) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('img')].filter((i) => i.alt.startsWith('تصویر ساخته‌شدهٔ') && "
                        "i.complete && i.naturalWidth > 0).length === 2"))
      << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot_at("10-run-done", "#batch-items");

  // Queue: the results go to the local post queue for the chosen account.
  ASSERT_TRUE(wait_text("انتشار در کدام حساب‌ها؟")) << main_text();
  ASSERT_TRUE(act(road::kChooseAccount, json::array({"@shop"}))) << main_text();
  ASSERT_TRUE(click_button("افزودن ۲ نتیجه به صف"));
  ASSERT_TRUE(wait_text("۲ کالا به صف محلی اضافه شد.")) << main_text();
  const json queue = invoke("get_queue", {{"brandId", "b1"}});
  ASSERT_EQ(queue[0], "ok") << queue;
  shot_at("11-queued", "#batch-items");
}

}  // namespace
