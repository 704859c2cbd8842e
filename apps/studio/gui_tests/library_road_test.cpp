// The work library road in the real program on the real front end: a granted folder of shop
// photos is added as a shoot, the state chips count it, K on a photo keeps it, X puts a selection
// aside, the kept photo gets a product and a tag, the shoot a note, the making panel offers the
// kept photo's trial, the direct post's photo step lists the kept photo, and a photo deleted from the
// folder shows as missing after "خواندن دوبارهٔ پوشه". Then a library of 100,000 items paints its
// overview, its first page and a chip's filter, each timed. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/fake_signin.hpp"
#include "workspace/library.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shop_photo(std::uint8_t tone) {
  media::Image img(320, 400, 3);
  for (std::uint32_t y = 0; y < 400; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      for (int k = 0; k < 3; ++k) img.at(x, y)[k] = static_cast<std::uint8_t>(tone + k * 20 + (x > 80 && x < 240 ? 60 : 0));
  return media::encode_jpeg(img, 85).value();
}

// Focuses the tile whose name starts with the path and presses the key on it.
constexpr const char* kKeyOnTile = R"JS(const [path, key] = arguments;
const tile = [...document.querySelectorAll('button[aria-label]')].find((b) => b.getAttribute('aria-label').startsWith(path + '؛'));
if (!tile) return false;
tile.focus();
tile.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
return true;)JS";
// Clicks the tile whose name starts with the path (toggling its selection).
constexpr const char* kClickTile = R"JS(const [path] = arguments;
const tile = [...document.querySelectorAll('button[aria-label]')].find((b) => b.getAttribute('aria-label').startsWith(path + '؛'));
if (!tile) return false;
tile.click();
return true;)JS";

// Scrolls the innermost element whose text holds the given text into the middle of the view.
constexpr const char* kScrollToText = R"JS(const [text] = arguments;
const hit = [...document.querySelectorAll('main *')].filter((e) => e.textContent.includes(text)).pop();
if (!hit) return false;
hit.scrollIntoView({ block: 'center' });
return true;)JS";

class LibraryRoad : public road::Road {
 protected:
  LibraryRoad() : Road("library-road") {}

  // The owner signed in with `folder` granted and in the settings.
  void signed_in_with(const road::OwnerCloud& owner, const fs::path& folder) {
    {
      auto ws = workspace::Workspace::open(workspace_dir());
      ASSERT_TRUE(ws.has_value());
      const json settings = {{"allowed_folders", json::array({folder.string()})},
                             {"language", "fa"},
                             {"server_url", owner.cloud.origin()}};
      ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
      ASSERT_TRUE(workspace::insert_allowed_folder(*ws, folder.string(), folder.filename().string()).has_value());
    }
    open_signed_in(owner.cloud.origin(), owner.user);
  }
  // A condition that holds once the grid shows a page of at least 100 of the library's items (as the
  // list's size tells, the grid rendering only the rows near the view), at least one full row of
  // tiles is rendered, and every rendered tile's name holds `state` (any state when empty).
  static std::string first_page_shown(const std::string& state) {
    return "(() => { const grid = document.querySelector('[role=list][aria-label=\"عکس‌ها\"]'); if (!grid) return false;"
           "const cells = [...grid.querySelectorAll(':scope > [role=listitem]')];"
           "const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').length;"
           "const tiles = cells.map((c) => c.querySelector('button[aria-label]'));"
           "return cells.length >= Math.min(columns, 100) && cells.every((c) => Number(c.getAttribute('aria-setsize')) >= 100) &&"
           "tiles.every((b) => b && b.getAttribute('aria-label').includes('" + state + "')); })()";
  }
  // Milliseconds from `start` until the condition holds; -1 when it never does.
  long long time_until(const std::string& condition,
                       std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) {
    if (!wait_page(condition, std::chrono::seconds(60))) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }

  // Milliseconds by the page's own clock from running `action` (a script) to the first frame painted
  // once `condition` holds: the condition is checked at each frame's start, and the time is read at
  // the start of the next one. The driver's round trips are not counted. -1 when it never holds.
  long long painted_after(const std::string& action, const std::string& condition) {
    page("window.__painted = null; const t0 = performance.now(); const check = () => { if (" + condition +
         ") requestAnimationFrame(() => { window.__painted = performance.now() - t0; }); else requestAnimationFrame(check); };" +
         action + "; requestAnimationFrame(check); return true;");
    if (!wait_page("window.__painted !== null", std::chrono::seconds(60))) return -1;
    return page("return Math.round(window.__painted);").get<long long>();
  }
};

TEST_F(LibraryRoad, FolderAddedSortedAndRescanned) {
  road::OwnerCloud owner;

  const fs::path shop = home() / "shoot-day";
  fs::create_directories(shop);
  for (const auto& [name, tone] : {std::pair{"01.jpg", 60}, {"02.jpg", 110}, {"03.jpg", 160}})
    std::ofstream(shop / name, std::ios::binary) << shop_photo(static_cast<std::uint8_t>(tone));
  signed_in_with(owner, shop);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(go_to("/library", heading_is("کتابخانهٔ کار"))) << main_text();
  ASSERT_TRUE(wait_text("کتابخانه هنوز خالی است")) << main_text();
  shot("5-library-empty");

  ASSERT_TRUE(click_button("افزودن به کتابخانه")) << main_text();
  ASSERT_TRUE(wait_text("۳ عکس تازه آمد")) << main_text();
  ASSERT_TRUE(wait_text("خام (۳)")) << main_text();
  shot("6-shoot-added");

  // K on the first photo keeps it.
  ASSERT_TRUE(act(kKeyOnTile, json::array({"01.jpg", "K"}))) << main_text();
  ASSERT_TRUE(wait_text("نگه‌داشته (۱)")) << main_text();
  shot("7-kept-with-k");

  // X on a selection of the other two puts both aside.
  ASSERT_TRUE(act(kClickTile, json::array({"02.jpg"}))) << main_text();
  ASSERT_TRUE(act(kClickTile, json::array({"03.jpg"}))) << main_text();
  ASSERT_TRUE(wait_text("۲ عکس انتخاب شده از ۳")) << main_text();
  ASSERT_TRUE(act(kKeyOnTile, json::array({"02.jpg", "x"}))) << main_text();
  ASSERT_TRUE(wait_text("کنار گذاشته (۲)")) << main_text();
  shot("7b-put-aside-with-x");

  // The kept photo gets a product and a tag.
  ASSERT_TRUE(click_button("پاک کردن انتخاب"));
  ASSERT_TRUE(act(kClickTile, json::array({"01.jpg"}))) << main_text();
  ASSERT_TRUE(wait_text("۱ عکس انتخاب شده از ۳")) << main_text();
  ASSERT_TRUE(type_and_press("input[list=library-bulk-products]", "کیف چرمی", "ثبت محصول")) << main_text();
  ASSERT_TRUE(wait_text("محصول ثبت شد (۱ عکس)")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button[aria-label]')].some((b) => b.getAttribute('aria-label') === "
                        "'01.jpg؛ نگه‌داشته؛ کیف چرمی')"))
      << main_text();
  ASSERT_TRUE(type_and_press("input[maxlength=\"30\"]", "ویترین", "افزودن برچسب")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('option')].some((o) => o.textContent === 'ویترین (۱)')")) << main_text();
  shot("7c-product-and-tag");

  // The shoot gets a note.
  ASSERT_TRUE(click_button("ویرایش کار"));
  ASSERT_TRUE(type_and_press("input[maxlength=\"500\"]", "ویترین بهار", "ذخیرهٔ کار")) << main_text();
  ASSERT_TRUE(wait_text(" · ویترین بهار")) << main_text();
  shot("7d-shoot-note");

  // The making panel for the kept photo: what to make, the size, the engine it runs on and the trial.
  ASSERT_TRUE(click_button("ساخت از انتخاب‌شده‌ها..."));
  ASSERT_TRUE(wait_text("اجرا می‌شود: ")) << main_text();
  ASSERT_TRUE(wait_text("اول فقط یک عکس (01.jpg) ساخته می‌شود")) << main_text();
  shot_at("7e-making-panel", "[aria-live=polite]");
  // Cut-outs asked of the cloud, where no service can make them: the panel says so under the
  // engine line.
  const json routed =
      invoke("image_route_save", {{"choice", {{"generate", "cloud"}, {"edit", "auto"}, {"cutout", "cloud"}}}});
  ASSERT_EQ(routed[0], "ok") << routed;
  ASSERT_TRUE(wait_text("اجرا می‌شود: هنوز موتوری برای این مرحله آماده نیست")) << main_text();
  ASSERT_TRUE(act(kScrollToText, json::array({"برای این مرحله هنوز موتوری آماده نیست."}))) << main_text();
  shot("7f-making-panel-no-engine");

  // The big view of the kept photo.
  ASSERT_TRUE(act("const b = document.querySelector('button[aria-label=\"دیدن بزرگ 01.jpg\"]'); if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('[role=dialog] img') !== null && document.querySelector('[role=dialog] img').complete"))
      << main_text();
  shot("8-big-view");
  ASSERT_TRUE(click_button("بستن"));
  ASSERT_TRUE(wait_page("document.querySelector('[role=dialog]') === null"));

  fs::remove(shop / "03.jpg");
  ASSERT_TRUE(click_button("خواندن دوبارهٔ پوشه")) << main_text();
  ASSERT_TRUE(wait_text("۱ دیگر در پوشه نیست")) << main_text();
  ASSERT_TRUE(wait_text("۱ عکس دیگر در پوشه نیست.")) << main_text();
  shot("9-missing-after-rescan");

  // The direct post's photo step offers the library's kept photo, and not the ones put aside.
  ASSERT_TRUE(go_to("/direct-post", heading_is("پست مستقیم"))) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes('کیف چرمی'))"))
      << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('button[aria-pressed]')].some((b) => "
                 "b.textContent.includes('02.jpg') || b.textContent.includes('03.jpg'));"),
            false);
  shot("10-direct-post-library-photo");
}

// The person's ComfyUI, chosen, cuts out: its folder holds the background-removal model, and its
// scenario offers the cut-out graph's nodes and answers every prompt with `cut_png`.
fs::path comfy_that_cuts_out(const fs::path& root, const std::string& cut_png) {
  const fs::path comfy = root / "ComfyUI";
  testing_support::make_fake_comfy_folder(comfy, {.version = "0.3.60"});
  testing_support::make_model_file(comfy, "background_removal", "birefnet.safetensors", 444473596);
  std::ofstream(comfy / "cut.png", std::ios::binary) << cut_png;
  json nodes = json::object();
  for (const char* node : {"InvertMask", "JoinImageWithAlpha", "RemoveBackground", "SaveImage"}) nodes[node]["input"]["required"] = json::object();
  nodes["LoadBackgroundRemovalModel"]["input"]["required"]["bg_removal_name"] = json::array({json::array({"birefnet.safetensors"}), json::object()});
  nodes["LoadImage"]["input"]["required"]["image"] = json::array({json::array({"example.png"}), json::object()});
  const json gpu = {{"name", "cuda:0 fake"}, {"vram_free", 8589934592LL}, {"torch_vram_total", 0}};
  std::ofstream(comfy / "fake_comfy.json")
      << pjson::value_to_text(
             json{{"object_info", nodes}, {"devices", json::array({gpu})}, {"picture_file", (comfy / "cut.png").string()}});
  return comfy;
}

// Three kept photos made into cut-outs through the person's ComfyUI: the trial on the first shows
// its result beside it, then the other two are made, and the chips count three cut-outs.
TEST_F(LibraryRoad, KeptPhotosCutOutThroughThePersonsComfy) {
  road::OwnerCloud owner;
  const fs::path shop = home() / "studio-day";
  fs::create_directories(shop);
  for (const auto& [name, tone] : {std::pair{"a.jpg", 70}, {"b.jpg", 120}, {"c.jpg", 170}})
    std::ofstream(shop / name, std::ios::binary) << shop_photo(static_cast<std::uint8_t>(tone));
  signed_in_with(owner, shop);
  if (HasFatalFailure()) return;
  media::Image cut(40, 50, 4);
  const fs::path comfy = comfy_that_cuts_out(home() / "ai", media::encode_png(cut).value());
  ASSERT_EQ(invoke("comfy_adopt", {{"comfyDir", comfy.string()}})[0], "ok");
  const json routed = invoke("image_route_save", {{"choice", {{"generate", "cloud"}, {"edit", "auto"}, {"cutout", "local"}}}});
  ASSERT_EQ(routed[0], "ok") << routed;

  ASSERT_TRUE(go_to("/library", heading_is("کتابخانهٔ کار"))) << main_text();
  ASSERT_TRUE(wait_text("کتابخانه هنوز خالی است")) << main_text();
  ASSERT_TRUE(click_button("افزودن به کتابخانه")) << main_text();
  ASSERT_TRUE(wait_text("۳ عکس تازه آمد")) << main_text();
  ASSERT_TRUE(click_button("انتخاب همهٔ نمایش‌داده‌شده"));
  ASSERT_TRUE(click_button("نگه دار"));
  ASSERT_TRUE(wait_text("نگه‌داشته (۳)")) << main_text();
  ASSERT_TRUE(click_button("ساخت از انتخاب‌شده‌ها..."));
  ASSERT_TRUE(wait_text("اجرا می‌شود: روی همین رایانه (ComfyUI)")) << main_text();
  shot_at("m1-making-on-this-pc", "[aria-live=polite]");

  ASSERT_TRUE(click_button("آزمایش حذف پس‌زمینه روی عکس اول"));
  ASSERT_TRUE(wait_page("(() => { const i = document.querySelector('img[alt=\"نتیجهٔ آزمایش\"]');"
                        "return !!i && i.complete && i.naturalWidth > 0; })()",
                        std::chrono::seconds(90)))
      << main_text();
  shot_at("m2-trial-cut-out", "img[alt=\"نتیجهٔ آزمایش\"]");
  ASSERT_TRUE(click_button("خوب است؛ ادامه با ۲ عکس دیگر"));
  ASSERT_TRUE(wait_text("۲ عکس دیگر ساخته شد", std::chrono::seconds(90))) << main_text();
  ASSERT_TRUE(wait_text("بدون پس‌زمینه (۳)")) << main_text();
  shot("m3-all-cut-out");
}

// 100,000 items under one granted folder, marked as a grown library is: the overview, the first
// page and a state chip's filter paint within seconds; the times are kept with the artefacts, as
// the driver sees them and as the page's own clock counts them to the painted frame.
TEST_F(LibraryRoad, AHundredThousandItemsPaint) {
  road::OwnerCloud owner;
  const fs::path archive = home() / "archive";
  fs::create_directories(archive);
  std::ofstream(archive / "cover.jpg", std::ios::binary) << shop_photo(90);
  signed_in_with(owner, archive);
  if (HasFatalFailure()) return;

  // The folder's one photo, added through the program, names the brand's scope; the rest is
  // written beside it, the way four large scans of sub-folders would.
  const json added = invoke("library_add", {{"request", {{"folder", archive.string()}, {"sub", ""}, {"shoot_id", nullptr},
                                                         {"title", "بایگانی"}, {"kind", nullptr}}}});
  ASSERT_EQ(added[0], "ok") << added;
  auto ws = workspace::Workspace::open(workspace_dir());
  ASSERT_TRUE(ws.has_value());
  const std::string scope_key = ws->with_conn([](workspace::Conn& c) -> std::string {
    auto st = c.prepare("SELECT scope_key FROM library_items LIMIT 1");
    if (!st || !st->step().value_or(false)) return "";
    return st->text(0).value_or("");
  });
  ASSERT_FALSE(scope_key.empty());
  for (int f = 0; f < 4; ++f) {
    const std::string sub = "part" + std::to_string(f);
    std::vector<workspace::LibraryFile> files;
    for (int i = 0; i < 25000; ++i)
      files.push_back({sub + "/day" + std::to_string(i % 40) + "/IMG_" + std::to_string(f * 100000 + i) + ".jpg", "",
                       "photo", static_cast<std::uint64_t>(1000 + i), 1700000000 + i});
    ASSERT_TRUE(workspace::reconcile_library_folder(*ws, scope_key, "", archive.string(), sub, files).has_value());
  }
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) {
    return c.exec_batch("UPDATE library_items SET state = CASE rowid % 4 WHEN 0 THEN 'selected' WHEN 1 THEN 'rejected' "
                        "ELSE 'raw' END, priority = rowid % 4");
  }).has_value());

  // Each time runs from the step's start: the move to the page, the click on the chip.
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(go_to("/library", heading_is("کتابخانهٔ کار"))) << main_text();
  const long long overview_ms = time_until("document.body.innerText.includes('نگه‌داشته (۲۵٬')", opened);
  ASSERT_GE(overview_ms, 0) << main_text();
  const long long page_ms = time_until(first_page_shown(""), opened);
  ASSERT_GE(page_ms, 0) << main_text();
  shot("11-hundred-thousand-overview");
  const auto chip = std::chrono::steady_clock::now();
  ASSERT_TRUE(click_button("نگه‌داشته ("));
  const long long chip_ms = time_until(first_page_shown("؛ نگه‌داشته"), chip);
  ASSERT_GE(chip_ms, 0) << main_text();
  shot("12-hundred-thousand-chip");

  // The same steps again, timed by the page's clock: from another page, the library's first page
  // painted, then another chip's filter painted.
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه") + " && !document.querySelector('button[aria-label^=\"part\"]')")) << main_text();
  const long long painted_page_ms = painted_after(
      "history.pushState({}, '', '/library'); dispatchEvent(new PopStateEvent('popstate'))",
      "document.body.innerText.includes('نگه‌داشته (۲۵٬') && " + first_page_shown(""));
  ASSERT_GE(painted_page_ms, 0) << main_text();
  const long long painted_chip_ms = painted_after(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('کنار گذاشته (') && !b.disabled).click()",
      first_page_shown("؛ کنار گذاشته"));
  ASSERT_GE(painted_chip_ms, 0) << main_text();
  // The grid renders the rows in and near the view, not the whole page of 120.
  const json rendered = page("return document.querySelectorAll('button[aria-label^=\"part\"]').length;");
  EXPECT_LT(rendered.get<int>(), 120) << rendered;
  RecordProperty("library_100k_rendered_tiles", rendered.get<int>());
  RecordProperty("library_100k_painted_first_page_ms", static_cast<int>(painted_page_ms));
  RecordProperty("library_100k_painted_chip_filter_ms", static_cast<int>(painted_chip_ms));
  RecordProperty("library_100k_overview_ms", static_cast<int>(overview_ms));
  RecordProperty("library_100k_first_page_ms", static_cast<int>(page_ms));
  RecordProperty("library_100k_chip_filter_ms", static_cast<int>(chip_ms));
  std::ofstream(fs::path(artefacts_) / "library-road-100k-times.txt")
      << "overview_ms " << overview_ms << "\nfirst_page_ms " << page_ms << "\nchip_filter_ms " << chip_ms
      << "\npainted_first_page_ms " << painted_page_ms << "\npainted_chip_filter_ms " << painted_chip_ms << "\n";
  // Within seconds on an idle machine; a busy one is given its pace.
  const long long seconds = gui::paced(std::chrono::seconds(10)).count();
  EXPECT_LT(page_ms, seconds);
  EXPECT_LT(chip_ms, seconds);
}

}  // namespace
