// The image engines road in the real program on the real front end: in settings, the AI tab's
// section on making pictures on this PC shows the PC's tier; the person answers the licence
// questions and chooses where each picture task runs; after a reload both are kept. A screenshot of
// each step is kept.
#include <gtest/gtest.h>

#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

// Clicks the input of the fieldset whose legend holds the text; the choice is found by its label.
constexpr const char* kChooseInGroup = R"JS(
  const [legend, label] = arguments;
  const group = [...document.querySelectorAll('#image-engines fieldset')].find(
      (f) => f.querySelector(':scope > legend')?.textContent.includes(legend));
  if (!group) return false;
  const choice = [...group.querySelectorAll(':scope > label')].find((l) => l.textContent.trim() === label);
  const input = choice?.querySelector('input');
  if (!input || input.disabled) return false;
  input.click();
  return true;
)JS";

constexpr const char* kCheckedInGroup = R"JS(
  const [legend] = arguments;
  const group = [...document.querySelectorAll('#image-engines fieldset')].find(
      (f) => f.querySelector(':scope > legend')?.textContent.includes(legend));
  const checked = group ? [...group.querySelectorAll(':scope > label')].find((l) => l.querySelector('input').checked) : null;
  return checked ? checked.textContent.trim() : null;
)JS";

class EnginesRoad : public road::Road {
 protected:
  EnginesRoad() : Road("engines-road") {}
  // Takes the choice of that label in the group of that legend, once the group offers it enabled.
  bool choose(const std::string& legend, const std::string& label) { return act(kChooseInGroup, json::array({legend, label})); }
  // The checked choice of the group, once it is `want` (what it is otherwise).
  json checked(const std::string& legend, const std::string& want) { return until(kCheckedInGroup, want, json::array({legend})); }
  // Whether every choice of the group can be taken (none while an answer is being saved).
  bool enabled(const std::string& legend) {
    return page("const [legend] = arguments;"
                "const group = [...document.querySelectorAll('#image-engines fieldset')].find("
                "    (f) => f.querySelector(':scope > legend')?.textContent.includes(legend));"
                "return !!group && [...group.querySelectorAll(':scope > label > input')].every((i) => !i.disabled);",
                json::array({legend})) == true;
  }
};

TEST_F(EnginesRoad, LicenceAnswersAndRoutesAreKept) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(go_to("/settings#image-engines", "!!document.getElementById('image-engines')")) << main_text();
  ASSERT_TRUE(wait_text("ساخت و ویرایش تصویر روی همین رایانه")) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('#image-engines #image-route') !== null")) << main_text();
  ASSERT_TRUE(wait_text("وضعیت کار شما برای مجوز مدل‌ها")) << main_text();
  shot_at("5-engines", "#image-engines-title");

  // The licence questions, one answer at a time; each answer is stored and the sets weighed again.
  const std::string notice = "پاسخ‌ها ثبت شد و مجوز مدل‌ها دوباره سنجیده شد.";
  // Each answer is waited for until the page shows it stored (its choice checked again once the
  // save is back, the choices enabled): a save that failed or was lost fails here, with the page's
  // words, rather than after the reload.
  const auto answered = [&](const std::string& legend, const std::string& label) {
    return road::wait_for([&] { return page(kCheckedInGroup, json::array({legend})) == label && enabled(legend); },
                          std::chrono::seconds(30));
  };
  ASSERT_TRUE(choose("تجاری است؟", "بله"));
  ASSERT_TRUE(wait_text(notice)) << main_text();
  ASSERT_TRUE(answered("تجاری است؟", "بله")) << main_text();
  ASSERT_TRUE(choose("تحریم جامع", "نه"));
  ASSERT_TRUE(answered("تحریم جامع", "نه")) << main_text();
  ASSERT_TRUE(choose("۵ میلیون دلار", "بله"));
  ASSERT_TRUE(answered("۵ میلیون دلار", "بله")) << main_text();
  shot_at("6-licence-answered", "#image-engines fieldset:not(#image-route)");

  // Where each task runs: generation in the cloud, cut-outs on this PC.
  ASSERT_TRUE(choose("ساخت پس‌زمینه", "ابری"));
  ASSERT_TRUE(wait_text("ثبت شد؛ از کار بعدی همین‌طور انجام می‌شود.")) << main_text();
  ASSERT_TRUE(wait_text("الان: مدل ابری این کار در «سرویس‌های ابری» انتخاب نشده است.")) << main_text();
  ASSERT_TRUE(choose("جدا کردن محصول از عکس", "روی همین رایانه"));
  ASSERT_TRUE(wait_page("document.querySelector('input[name=route-cutout][value=local]')?.checked === true"));
  shot_at("7-routes-chosen", "#image-route");
  const json stored = invoke("image_route_read");
  ASSERT_EQ(stored[0], "ok") << stored;
  EXPECT_EQ(stored[1]["choice"], (json{{"generate", "cloud"}, {"edit", "auto"}, {"cutout", "local"}}));

  // A reload shows both as they were left.
  ASSERT_TRUE(reload("document.body.innerText.includes('وضعیت کار شما برای مجوز مدل‌ها') && "
                     "document.querySelector('input[name=route-generate]:checked') !== null"))
      << main_text();
  EXPECT_EQ(checked("تجاری است؟", "بله"), "بله");
  EXPECT_EQ(checked("تحریم جامع", "نه"), "نه");
  EXPECT_EQ(checked("۵ میلیون دلار", "بله"), "بله");
  for (const auto& [route, want] : {std::pair{"generate", "cloud"}, {"cutout", "local"}, {"edit", "auto"}})
    EXPECT_EQ(until("return document.querySelector(`input[name=route-${arguments[0]}]:checked`)?.value ?? null;", want, json::array({route})),
              want)
        << route;
  shot_at("8-kept-after-reload", "#image-route");
}

}  // namespace
