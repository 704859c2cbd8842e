// The photo studio in the real program: the person opens "استودیوی عکس" in the navigation on a PC
// with no image engine chosen; the page says the image service cannot be reached and the make
// button stays disabled with its reason. A made picture of an earlier session is fixed: the person
// marks a box on it with a note, a language model on this PC diagnoses it into a plan with its
// cost, the picture is made again by that plan (a plain colour needs no image model), the two are
// compared and judged "بهتر شد", and the verdict is a lesson of the brand's fix memory. With the
// person's own ComfyUI chosen (a made folder whose Python is the fake ComfyUI), a colour picture is
// made through its stages, saved outside the granted folders and followed by a two-photo carousel;
// and a box drawn on the wall beside the product is diagnosed into an edit that ComfyUI remakes, the
// remake is judged, and the picture is harmonized. A folder that `shelvane` allows while the studio
// is open is offered by the photo picker once it opens, without a restart, with its photo shown and
// its Persian folder and photo names drawn in their order. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "file_portal.hpp"
#include "person_comfy.hpp"
#include "road.hpp"
#include "template/cache.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_signin.hpp"
#include "testing/tree_path.hpp"
#include "workspace/photo.hpp"
#include "workspace/settings.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kProject[] = "3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";

// A picture of `w` × `h`: a warm wall over a floor, with a dark product standing in the middle.
media::Image made_picture(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      const bool product = x > w * 3 / 8 && x < w * 5 / 8 && y > h / 2 && y < h * 9 / 10;
      const bool floor = y > h * 7 / 10;
      p[0] = product ? 40 : floor ? 170 : 236;
      p[1] = product ? 40 : floor ? 140 : 214;
      p[2] = product ? 48 : floor ? 110 : 190;
    }
  return img;
}

// A cut-out of `w` × `h`: the product, a blue block in the lower middle, on a clear ground.
media::Image cut_out(std::uint32_t w, std::uint32_t h) {
  media::Image cut(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = cut.at(x, y);
      p[0] = 60;
      p[1] = 90;
      p[2] = 150;
      p[3] = (x > w / 4 && x < w * 3 / 4 && y > h / 5) ? 255 : 0;
    }
  return cut;
}

// The diagnosing model's answer: a cause, the action that fixes it with its prompt, seed and strength,
// and the three Persian lines the plan shows; the scene is the studio wall of the made pictures.
testing_support::ModelReply diagnosis(const char* cause, const char* action, const char* prompt, bool keep_seed, double strength,
                                      const char* diagnosis_fa, const char* why_fa, const char* expected_fa) {
  return testing_support::ModelReply::text(pjson::value_to_text(json{{"cause", cause},
                                                                     {"action", action},
                                                                     {"prompt", prompt},
                                                                     {"scene_prompt", "a plain warm studio wall with a clear floor in the lower middle"},
                                                                     {"keep_seed", keep_seed},
                                                                     {"strength", strength},
                                                                     {"diagnosis_fa", diagnosis_fa},
                                                                     {"why_fa", why_fa},
                                                                     {"expected_fa", expected_fa}}));
}

class PhotoRoad : public road::Road {
 protected:
  // The save dialog goes to the desktop's portal, which a road serves.
  PhotoRoad() : Road("photo-road") { setenv("GTK_USE_PORTAL", "1", 1); }
  ~PhotoRoad() override { unsetenv("GTK_USE_PORTAL"); }
  // Clicks the button of the page whose text or accessible name is exactly `name`, once it is there
  // and enabled.
  bool press(const std::string& name) {
    return act("const [name] = arguments; const b = [...document.querySelectorAll('button')].find((x) =>"
               " !x.disabled && (x.textContent.trim() === name || x.getAttribute('aria-label') === name));"
               "if (!b) return false; b.click(); return true;",
               json::array({name}));
  }
  // A screenshot with the made pictures drawn small, so that one picture shows beside its controls.
  void shot_small(const std::string& step, const std::string& selector) {
    page("const s = document.createElement('style'); s.id = 'road-small'; s.textContent = 'main img { max-height: 240px !important; width: auto !important; object-fit: contain !important; align-self: flex-start !important; }';"
         "document.head.append(s); return true;");
    shot_at(step, selector);
    page("document.getElementById('road-small')?.remove(); return true;");
  }
  // Signed in with the person's ComfyUI chosen (with `edits`, its backdrop edits too) and cut-outs
  // on this PC, a colour picture of "bag.jpg" of the granted "photos" (beside "hat.jpg") made and
  // shown; screenshots named after `prefix`. Callers check HasFatalFailure() after it.
  void colour_picture(road::OwnerCloud& owner, const std::string& model_endpoint, bool edits, const std::string& prefix) {
    auto& cloud = owner.cloud;
    road::allow_metered_work(cloud);
    const fs::path photos = home() / "photos";
    fs::create_directories(photos);
    std::ofstream(photos / "bag.jpg", std::ios::binary) << media::encode_jpeg(made_picture(1200, 1500), 85).value();
    std::ofstream(photos / "hat.jpg", std::ios::binary) << media::encode_jpeg(made_picture(1200, 1500), 80).value();
    point_at(cloud.origin(), model_endpoint, {photos});
    if (HasFatalFailure()) return;
    open_studio();
    sign_in(owner.user, "Brand One");
    if (HasFatalFailure()) return;

    // The person's ComfyUI, chosen; cut-outs run on this PC.
    const fs::path comfy = road::make_person_comfy(home() / "ai", media::encode_png(cut_out(600, 750)).value(), edits);
    ASSERT_EQ(invoke("comfy_adopt", {{"comfyDir", comfy.string()}})[0], "ok");
    ASSERT_TRUE(go_to("/settings#comfy", "!!document.getElementById('comfy-title')")) << main_text();
    ASSERT_TRUE(wait_text("خاموش است.", std::chrono::seconds(60))) << main_text();
    ASSERT_TRUE(act("const r = document.querySelector('input[name=route-cutout][value=local]'); if (!r || r.disabled) return false;"
                    "r.click(); return true;"))
        << main_text();
    ASSERT_TRUE(wait_text("ثبت شد؛ از کار بعدی همین‌طور انجام می‌شود.")) << main_text();
    shot_at(prefix + "1-cutout-on-this-pc", "#image-route");

    // A colour picture of the bag: ComfyUI starts, cuts the product out, and it sits on the colour.
    ASSERT_TRUE(go_to("/photo-studio", heading_is("استودیوی عکس"))) << main_text();
    pick_photo(photos, "bag.jpg");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'ساخت تصویر' && !b.disabled)")) << main_text();
    shot(prefix + "2-photo-chosen");
    ASSERT_TRUE(press("ساخت تصویر"));
    // The stages the page lists for the job, read as soon as one is under way.
    std::string stages;
    ASSERT_TRUE(road::wait_for(
        [&] {
          const json list = page("const ol = document.querySelector(\"section[aria-label='در حال ساخت'] ol\");"
                                 "return ol?.querySelector('li[aria-current=step]') ? ol.innerText : '';");
          stages = list.is_string() ? list.get<std::string>() : "";
          return !stages.empty();
        },
        std::chrono::seconds(60)))
        << main_text();
    shot_at(prefix + "3-stages", "section[aria-label='در حال ساخت']");
    for (const char* stage : {"جدا کردن مدل از پس‌زمینهٔ عکس", "قرار دادن مدل روی پس‌زمینه و لوگو"})
      EXPECT_NE(stages.find(stage), std::string::npos) << stages;
    ASSERT_TRUE(wait_page("(document.querySelector(\"img[alt='تصویر ساخته‌شده']\")?.naturalWidth ?? 0) > 0", std::chrono::seconds(180)))
        << main_text();
    shot_small(prefix + "4-colour-picture", "img[alt='تصویر ساخته‌شده']");
  }
  // On the photo studio: the granted `folder` chosen and its photo `name` picked.
  void pick_photo(const fs::path& folder, const std::string& name) {
    ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'استودیوی عکس'")) << main_text();
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('select option')].some((o) => o.value === " +
                          pjson::value_to_text(json(folder.string())) + ")"))
        << main_text();
    ASSERT_TRUE(choose(folder.string(), "[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === " +
                                            pjson::value_to_text(json(name)) + ")"))
        << main_text();
    ASSERT_TRUE(press(name));
  }
  // Drags the mouse over the picture to be marked, from one point to another given as fractions of
  // its width and height, the way a person draws a box on it.
  void drag_on_marks(double x0, double y0, double x1, double y1) {
    ASSERT_TRUE(wait_page("!!document.querySelector('[data-testid=mark-canvas]')")) << main_text();
    const json box = page("const a = document.querySelector('[data-testid=mark-canvas]'); a.scrollIntoView({ block: 'center' });"
                          "const r = a.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];");
    ASSERT_TRUE(box.is_array()) << box;
    const auto at = [&](double fx, double fy) {
      return json{{"x", static_cast<int>(box[0].get<double>() + fx * box[2].get<double>())},
                  {"y", static_cast<int>(box[1].get<double>() + fy * box[3].get<double>())}};
    };
    const json from = at(x0, y0), to = at(x1, y1);
    const json body = {{"actions",
                        {{{"type", "pointer"},
                          {"id", "mouse"},
                          {"parameters", {{"pointerType", "mouse"}}},
                          {"actions",
                           {{{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", from["x"]}, {"y", from["y"]}},
                            {{"type", "pointerDown"}, {"button", 0}},
                            {{"type", "pointerMove"}, {"duration", 200}, {"origin", "viewport"}, {"x", to["x"]}, {"y", to["y"]}},
                            {{"type", "pointerUp"}, {"button", 0}}}}}}}};
    driver_->request("POST", "/session/" + session_ + "/actions", &body);
  }
  // Sets the select whose options hold `value` to it, until `landed` holds.
  bool choose(const std::string& value, const std::string& landed) {
    return choose_until("[...document.querySelectorAll('select')].find((x) => [...x.options].some((o) => o.value === " +
                            pjson::value_to_text(json(value)) + "))",
                        value, landed);
  }
};

TEST_F(PhotoRoad, WithoutAnEngineThePageSaysWhyItCannotMake) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/photo-studio", heading_is("استودیوی عکس"))) << main_text();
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

TEST_F(PhotoRoad, AFolderShelvaneAllowsWhileTheStudioIsOpenIsOfferedByThePicker) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeUser user = road::owner_user();
  user.admin = true;  // shelvane curates for an administrator only
  road::one_brand(signin, user);
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  const fs::path folder = home() / "عکس‌ها" / "پاییز";
  fs::create_directories(folder);
  std::ofstream(folder / "حراج بهاره.jpg", std::ios::binary) << media::encode_jpeg(made_picture(600, 750), 85).value();
  ASSERT_TRUE(click_nav("/photo-studio", heading_is("استودیوی عکس"))) << main_text();
  ASSERT_TRUE(wait_text("هنوز پوشه‌ای اجازه نگرفته است")) << main_text();
  shot_at("5-no-folder-yet", "section[aria-label='عکس محصول را انتخاب کنید']");

  // shelvane allows the folder while the studio stays open (it curates nothing there: no layered file).
  const std::string run = road::command_output("'" + testing_support::tree_path(ROAD_SHELVANE).string() + "' --workspace '" +
                                               workspace_dir().string() + "' --folder '" + folder.string() + "' 2>&1");
  // Away from the page and back, as a person would: the picker opens anew.
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه"))) << main_text();
  ASSERT_TRUE(go_to("/photo-studio", heading_is("استودیوی عکس"))) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('select option')].some((o) => o.value === " +
                        pjson::value_to_text(json(folder.string())) + ")"))
      << run << "\n" << main_text();
  ASSERT_TRUE(choose(folder.string(), "[...document.querySelectorAll('main button')].some((b) => b.textContent.includes('حراج بهاره'))"))
      << main_text();
  // Its photo is shown, not only named: the folder is in the page's preview scope too.
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('main button img')].some((i) => i.complete && i.naturalWidth > 0)"))
      << main_text();
  // The photo's Persian name reads right to left inside the left-to-right run, its extension after it.
  EXPECT_EQ(page(road::kDrawnLeftOf, json::array({"main button", "بهاره", "jpg"})), true) << main_text();
  EXPECT_EQ(page(road::kDrawnLeftOf, json::array({"main button", "حراج", "jpg"})), true) << main_text();
  shot_at("6-offered-by-the-picker", "section[aria-label='عکس محصول را انتخاب کنید']");

  // The settings list it too, the folder's Persian names in their order.
  ASSERT_TRUE(go_to("/settings#folders", "!!document.querySelector('#folders li')")) << main_text();
  EXPECT_EQ(page(road::kDrawnLeftOf, json::array({"#folders li", "عکس‌ها", "پاییز"})), true) << main_text();
  EXPECT_EQ(page(road::kDrawnLeftOf, json::array({"#folders li", "/", "عکس‌ها"})), true) << main_text();
  shot_at("7-settings-folders", "#folders");
}

TEST_F(PhotoRoad, AMarkedPictureIsDiagnosedRemadeComparedAndJudged) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  road::allow_metered_work(cloud);
  // The language model on this PC answers the diagnosis: the backdrop's colour, fixed by a colour.
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(diagnosis("backdrop_colour", "color", "", false, 0.85, "رنگ دیوار با رنگ برند نمی‌خواند.",
                                   "یک رنگ سادهٔ برند پشت محصول بهتر است.", "پشت محصول رنگ سادهٔ برند می‌آید."));

  // An earlier session of the brand with its first attempt on disk.
  std::string session_id;
  std::string scope;
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const json settings = {{"allowed_folders", json::array()},
                           {"llm_endpoint", models.origin()},
                           {"language", "fa"},
                           {"server_url", cloud.origin()}};
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
    auto key = tmpl::build_cache_scope(cloud.origin(), "t1", "b1");
    ASSERT_TRUE(key.has_value());
    scope = key->scope_key;
    const fs::path project = ws->projects_dir() / kProject;
    fs::create_directories(project / "work");
    fs::create_directories(project / "outputs");
    const media::Image cutout = cut_out(400, 500);
    std::ofstream(project / "work" / "cutout.png", std::ios::binary) << media::encode_png(cutout).value();
    std::ofstream(project / "outputs" / "a1.jpg", std::ios::binary) << media::encode_jpeg(made_picture(1080, 1350), 85).value();
    fs::create_directories(project / "inputs");
    std::ofstream(project / "inputs" / "bag.jpg", std::ios::binary) << media::encode_jpeg(made_picture(800, 1000), 85).value();
    media::Image wall(1080, 1350, 3);
    for (std::uint32_t y = 0; y < 1350; ++y)
      for (std::uint32_t x = 0; x < 1080; ++x) wall.at(x, y)[0] = wall.at(x, y)[1] = wall.at(x, y)[2] = 236;
    std::ofstream(project / "work" / "backdrop.png", std::ios::binary) << media::encode_png(wall).value();
    workspace::PhotoSession s;
    s.project_id = kProject;
    s.folder = home().string();
    s.rel_path = "bag.jpg";
    s.input_rel = "inputs/bag.jpg";
    s.network = "instagram";
    s.format = "post";
    auto created = workspace::create_photo_session(*ws, scope, s);
    ASSERT_TRUE(created.has_value());
    session_id = *created;
    workspace::NewPhotoAttempt a;
    a.kind = "color";
    a.provider = "studio";
    a.place = "this_pc";
    a.cutout_rel = "work/cutout.png";
    a.backdrop_rel = "work/backdrop.png";
    a.output_rel = "outputs/a1.jpg";
    a.placement = nullptr;
    ASSERT_TRUE(workspace::add_photo_attempt(*ws, scope, session_id, a).has_value());
  }
  open_studio();
  sign_in(owner.user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  ASSERT_TRUE(go_to("/photo-studio?session=" + session_id, heading_is("استودیوی عکس"))) << main_text();
  ASSERT_TRUE(wait_text("ایراد دارد؟")) << main_text();
  shot("7-session");

  // A box in the middle of the picture, with what is wrong there.
  ASSERT_TRUE(click_button("ایراد دارد؟"));
  ASSERT_TRUE(wait_text("کجای عکس ایراد دارد؟")) << main_text();
  ASSERT_TRUE(click_button("افزودن کادر وسط عکس"));
  ASSERT_TRUE(wait_page("!!document.querySelector(\"ol[aria-label='علامت‌ها'] input\")")) << main_text();
  ASSERT_TRUE(type("ol[aria-label='علامت‌ها'] input", "رنگ دیوار با برند نمی‌خواند")) << main_text();
  shot_at("8-marked", "[data-testid=mark-canvas]");

  // The diagnosis: the plan, the action and its cost.
  ASSERT_TRUE(click_button("تشخیص ایراد"));
  ASSERT_TRUE(wait_text("راه اصلاح: رنگ ساده پشت محصول", std::chrono::seconds(60))) << main_text();
  const std::string plan = main_text();
  EXPECT_NE(plan.find("ایراد: رنگ"), std::string::npos) << plan;
  EXPECT_NE(plan.find("رنگ دیوار با رنگ برند نمی‌خواند."), std::string::npos) << plan;
  EXPECT_NE(plan.find("بی‌هزینه و فوری: هیچ مدلی پرسیده نمی‌شود و چیزی از رایانه بیرون نمی‌رود."), std::string::npos) << plan;
  shot_at("9-plan", "[aria-label='برنامهٔ اصلاح']");
  bool asked = false;
  for (const auto& c : models.journal())
    if (c.path.ends_with("/chat/completions") && c.body.find("mark 1 (red box) at the centre middle") != std::string::npos)
      asked = true;
  EXPECT_TRUE(asked) << "the diagnosis was asked with the marked box";

  // The plain colour of the plan behind the product: no model is asked.
  ASSERT_TRUE(type_and_press("[aria-label='برنامهٔ اصلاح'] input", "#7a4e2d", "ساخت دوباره با این اصلاح")) << main_text();
  ASSERT_TRUE(wait_text("پیش و پس از اصلاح", std::chrono::seconds(90))) << main_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('[aria-label=\\'مقایسه\\'] img')].every((i) => i.complete && i.naturalWidth > 0)"))
      << main_text();
  EXPECT_NE(main_text().find("نتیجه (تلاش 2)"), std::string::npos) << main_text();
  shot_at("10-compared", "[aria-label='مقایسه']");

  // The verdict, with a few words; the lesson is kept for the brand's next fixes.
  ASSERT_TRUE(type_and_press("[aria-label='مقایسه'] textarea", "بهتر شد", "بهتر شد")) << main_text();
  ASSERT_TRUE(wait_text("این اصلاح جواب داد")) << main_text();
  shot_at("11-judged", "[aria-label='مقایسه']");
  const json memory = invoke("photo_fix_memory");
  ASSERT_EQ(memory[0], "ok") << pjson::value_to_text(memory);
  ASSERT_EQ(memory[1].size(), 1u) << pjson::value_to_text(memory);
  EXPECT_EQ(memory[1][0]["id"], session_id + ":2");
  EXPECT_EQ(memory[1][0]["cause"], "backdrop_colour");
  EXPECT_EQ(memory[1][0]["action"], "color");
  EXPECT_EQ(memory[1][0]["outcome"], "kept");
  EXPECT_EQ(memory[1][0]["flaw"], "رنگ دیوار با برند نمی‌خواند؛ بهتر شد");
}

// This build has no background removal of its own, so the make button's hint leads to the
// person's own ComfyUI: followed from the photo studio to the settings, the folder chosen in the
// desktop's dialog and adopted there, the route left on "خودکار", the picture is made.
TEST_F(PhotoRoad, WithoutItsOwnCutoutTheHintLeadsToThePersonsComfyWhichMakesThePicture) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  road::allow_metered_work(cloud);
  const fs::path photos = home() / "photos";
  fs::create_directories(photos);
  std::ofstream(photos / "bag.jpg", std::ios::binary) << media::encode_jpeg(made_picture(1200, 1500), 85).value();
  point_at(cloud.origin(), "http://127.0.0.1:18434", {photos});
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(owner.user, "Brand One");
  if (HasFatalFailure()) return;
  const json local = invoke("local_ai_status");
  ASSERT_EQ(local[0], "ok") << pjson::value_to_text(local);
  ASSERT_EQ(local[1]["features"][1]["feature"], "cutout") << pjson::value_to_text(local);
  ASSERT_EQ(local[1]["features"][1]["verdict"]["status"], "unavailable") << pjson::value_to_text(local);

  ASSERT_TRUE(click_nav("/photo-studio", heading_is("استودیوی عکس"))) << main_text();
  pick_photo(photos, "bag.jpg");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_page("document.querySelector('.why')?.textContent.includes('ComfyUI خودتان')")) << main_text();
  const std::string hint = page("return document.querySelector('.why').textContent;").get<std::string>();
  EXPECT_EQ(hint.find("«هوش روی همین رایانه» را روشن کنید"), std::string::npos) << hint;
  EXPECT_NE(hint.find("حذف پس‌زمینه با BiRefNet"), std::string::npos) << hint;
  EXPECT_EQ(page("return [...document.querySelectorAll('button')].find((b) => b.textContent === 'ساخت تصویر')?.disabled;"), json(true));
  shot_at("h1-hint-names-comfy", "section[aria-label='ساخت تصویر']");

  // The hint's link opens the ComfyUI section of the settings.
  ASSERT_TRUE(act("const a = [...document.querySelectorAll('main a')].find((x) => x.textContent === 'رفتن به ComfyUI در تنظیمات');"
                  "if (!a) return false; a.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("location.hash === '#comfy' && !!document.querySelector('#comfy')")) << main_text();
  const fs::path comfy = road::make_person_comfy(home() / "ai", media::encode_png(cut_out(600, 750)).value());
  road::FilePortal portal;
  ASSERT_EQ(portal.error(), "");
  portal.answer(comfy);
  ASSERT_TRUE(click_button("انتخاب پوشهٔ ComfyUI موجود")) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector(\"ul[aria-label='ComfyUIهای پیدا شده'] button\")", std::chrono::seconds(60)))
      << portal.asked().size() << " dialogs asked\n" << main_text();
  ASSERT_TRUE(click_button("استفاده از این ComfyUI")) << main_text();
  ASSERT_TRUE(wait_text("خاموش است.", std::chrono::seconds(60))) << main_text();
  shot_at("h2-comfy-adopted", "#comfy");
  // The route is the person's: still "خودکار", which takes the ComfyUI for the cut-out.
  const json route = invoke("image_route_read");
  ASSERT_EQ(route[0], "ok") << pjson::value_to_text(route);
  EXPECT_EQ(route[1]["choice"]["cutout"], "auto") << pjson::value_to_text(route);
  EXPECT_EQ(route[1]["route"]["cutout"]["engine"], "comfy") << pjson::value_to_text(route);

  // Back in the photo studio the picture is made on it.
  ASSERT_TRUE(click_nav("/photo-studio", heading_is("استودیوی عکس"))) << main_text();
  pick_photo(photos, "bag.jpg");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'ساخت تصویر' && !b.disabled)", std::chrono::seconds(60)))
      << main_text();
  EXPECT_EQ(page("return document.querySelector('.why')?.textContent ?? '';"), json("")) << main_text();
  ASSERT_TRUE(press("ساخت تصویر"));
  ASSERT_TRUE(wait_page("(document.querySelector(\"img[alt='تصویر ساخته‌شده']\")?.naturalWidth ?? 0) > 0", std::chrono::seconds(180)))
      << main_text();
  shot_small("h3-made-on-comfy", "img[alt='تصویر ساخته‌شده']");
}

TEST_F(PhotoRoad, ThePersonsComfyMakesAColourPictureAndACarousel) {
  road::OwnerCloud owner;
  colour_picture(owner, "http://127.0.0.1:18434", false, "c");
  if (HasFatalFailure()) return;

  // Saved outside the granted folders, where the save dialog answered.
  road::FilePortal portal;
  ASSERT_EQ(portal.error(), "");
  const fs::path saved = home() / "exports" / "bag-post.jpg";
  fs::create_directories(saved.parent_path());
  portal.answer(saved);
  ASSERT_TRUE(press("ذخیره روی رایانه"));
  ASSERT_TRUE(wait_text("تصویر روی رایانه ذخیره شد.")) << main_text();
  ASSERT_TRUE(fs::is_regular_file(saved));
  EXPECT_TRUE(media::decode_picture_file(saved).has_value());
  shot("c5-saved");

  // A carousel of both photos on one colour.
  ASSERT_TRUE(act("const r = document.querySelector('input[name=photo-mode]:not(:checked)'); if (!r) return false; r.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('[aria-label=\"عکس‌های پوشه برای کاروسل\"] button')")) << main_text();
  for (const char* name : {"bag.jpg", "hat.jpg"})
    ASSERT_TRUE(act("const [n] = arguments; const b = [...document.querySelectorAll('[aria-label=\"عکس‌های پوشه برای کاروسل\"] button')]"
                    ".find((x) => x.textContent.trim() === n && !x.disabled); if (!b) return false; b.click(); return true;",
                    json::array({name})))
        << main_text();
  ASSERT_TRUE(wait_text("اسلاید 2 — hat.jpg")) << main_text();
  shot("c6-carousel-chosen");
  ASSERT_TRUE(press("ساخت تصویر"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('figure img')].filter((i) => i.complete && i.naturalWidth > 0).length === 2",
                        std::chrono::seconds(180)))
      << main_text();
  EXPECT_NE(main_text().find("اسلاید‌های کاروسل"), std::string::npos) << main_text();
  shot_small("c7-carousel", "figure");
}

TEST_F(PhotoRoad, ThePersonsComfyRemakesAMarkedPictureByAnEditAndHarmonizesIt) {
  road::OwnerCloud owner;
  // The language model on this PC diagnoses the marked box: the light, fixed by an edit of that part.
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(diagnosis("backdrop_light", "edit", "the same plain studio wall, lit with soft daylight from the left at eye level",
                                   true, 0.6, "نور پشت محصول تخت است.", "نور نرم از چپ با نور عکس محصول می‌خواند.",
                                   "پشت محصول نور نرم روز می‌آید."));
  colour_picture(owner, models.origin(), true, "e");
  if (HasFatalFailure()) return;

  // A box in the middle with what is wrong there, diagnosed into an edit of that part.
  ASSERT_TRUE(click_button("ایراد دارد؟"));
  ASSERT_TRUE(wait_text("کجای عکس ایراد دارد؟")) << main_text();
  // Drawn on the wall at the picture's left edge, beside the product.
  drag_on_marks(0.02, 0.3, 0.12, 0.6);
  ASSERT_TRUE(wait_page("!!document.querySelector(\"ol[aria-label='علامت‌ها'] input\")")) << main_text();
  ASSERT_TRUE(type("ol[aria-label='علامت‌ها'] input", "نور پشت کیف تخت است")) << main_text();
  shot_at("e5-marked", "[data-testid=mark-canvas]");
  ASSERT_TRUE(click_button("تشخیص ایراد"));
  ASSERT_TRUE(wait_text("راه اصلاح: اصلاح همان بخش پس‌زمینه", std::chrono::seconds(60))) << main_text();
  shot_at("e6-plan", "[aria-label='برنامهٔ اصلاح']");

  // Remade by the edit on the person's ComfyUI, compared and judged.
  ASSERT_TRUE(click_button("ساخت دوباره با این اصلاح"));
  ASSERT_TRUE(wait_text("پیش و پس از اصلاح", std::chrono::seconds(180))) << main_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll(\"[aria-label='مقایسه'] img\")].every((i) => i.complete && i.naturalWidth > 0)"))
      << main_text();
  EXPECT_NE(main_text().find("نتیجه (تلاش 2)"), std::string::npos) << main_text();
  shot_small("e7-compared", "[aria-label='مقایسه']");
  ASSERT_TRUE(click_button("بهتر شد"));
  ASSERT_TRUE(wait_text("این اصلاح جواب داد")) << main_text();
  shot_small("e8-judged", "[aria-label='مقایسه']");
  const json memory = invoke("photo_fix_memory");
  ASSERT_EQ(memory[0], "ok") << pjson::value_to_text(memory);
  ASSERT_EQ(memory[1].size(), 1u) << pjson::value_to_text(memory);
  EXPECT_EQ(memory[1][0]["action"], "edit");
  EXPECT_EQ(memory[1][0]["outcome"], "kept");

  // Harmonized on the person's ComfyUI: the third attempt.
  ASSERT_TRUE(act("const d = [...document.querySelectorAll('details')].find((x) => x.querySelector('summary')?.textContent.startsWith('یکپارچه‌سازی'));"
                  "if (!d) return false; d.open = true; return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'یکپارچه‌سازی' && !b.disabled)")) << main_text();
  shot_small("e9-harmonize", "details[open]");
  ASSERT_TRUE(click_button("یکپارچه‌سازی"));
  ASSERT_TRUE(wait_text("نتیجه (تلاش 3)", std::chrono::seconds(180))) << main_text();
  ASSERT_TRUE(wait_page("(document.querySelector(\"img[alt='تصویر ساخته‌شده']\")?.naturalWidth ?? 0) > 0")) << main_text();
  shot_small("e10-harmonized", "img[alt='تصویر ساخته‌شده']");
}

}  // namespace
