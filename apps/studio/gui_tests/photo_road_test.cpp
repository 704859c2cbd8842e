// The photo studio in the real program: the person opens "استودیوی عکس" in the navigation on a PC
// with no image engine chosen; the page says the image service cannot be reached and the make
// button stays disabled with its reason. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

class PhotoRoad : public road::Road {
 protected:
  PhotoRoad() : Road("photo-road") {}
};

TEST_F(PhotoRoad, WithoutAnEngineThePageSaysWhyItCannotMake) {
  if (!road::command_built("photo_studio_status")) GTEST_SKIP();
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/photo-studio")) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'استودیوی عکس'")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('section')].some((s) => s.getAttribute('aria-label') === "
                        "'سرویس ساخت تصویر' && s.querySelector('[role=status]') !== null)"))
      << main_text();
  shot("5-photo-studio");

  const json answer = invoke("photo_studio_status");
  ASSERT_EQ(answer[0], "err") << pjson::value_to_text(answer);
  EXPECT_NE(pjson::value_to_text(answer).find("imageai.unreachable"), std::string::npos) << pjson::value_to_text(answer);
  EXPECT_EQ(page("return [...document.querySelectorAll('button')].find((b) => b.textContent === 'ساخت تصویر')?.disabled;"),
            json(true));
  EXPECT_EQ(page("return document.querySelector('.why') !== null;"), json(true)) << main_text();
  shot_at("6-service", "section[aria-label='سرویس ساخت تصویر']");
}

}  // namespace
