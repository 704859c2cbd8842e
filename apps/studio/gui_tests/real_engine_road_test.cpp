// The main road on the photo engine this build makes, in the real program on the real front end.
// The engine is the program's bundled tool: the person finds it on the capability page installed
// from the program's resources (or installs it there). A template package whose layered file ag-psd
// writes (a Persian title box, a subtitle box, a smart-object photo frame and a band that takes the
// brand's colour) comes from the store fake; the person takes it into a project, types a long
// Persian title, picks a product photo from a granted folder, applies the brand's colour, makes the
// Instagram post at 1080×1350 and puts it in the send queue. The pictures the engine made are read
// back: the title inside its box and right-aligned, the photo covering its frame, the band in the
// brand's colour. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "road.hpp"
#include "template_package.hpp"
#include "testing/fake_template_store.hpp"
#include "testing/store_design.hpp"
#include "testing/tree_path.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/workspace.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace template_road;

namespace design = testing_support::store_design;

constexpr design::Rgb kBrandColour{0x1f, 0x6f, 0x5c};  // the first colour of the brand kit Cloud serves
constexpr const char* kLongTitle = "حراج بزرگ پاییزه؛ تخفیف ویژهٔ همه‌ی محصولات تا پنجاه درصد";

// The store's design as ag-psd writes it, with the manifest that fits it: its texts in
// Vazirmatn-Regular, or the title and subtitle in the fonts given (PostScript name and family).
Package store_package(const fs::path& scratch, const json& fonts = design::fonts()) {
  Package package;
  const std::string title_font = fonts.size() == 2 ? fonts[0]["postscript_name"].get<std::string>() : "";
  const std::string subtitle_font = fonts.size() == 2 ? fonts[1]["postscript_name"].get<std::string>() : "";
  if (!design::write(testing_support::tree_path(ROAD_PSD_FIXTURES), scratch, title_font, subtitle_font)) return package;
  package.source = road::read_text(scratch / design::kFile);
  const std::string sha = testing_support::FakeTemplateStore::sha256_hex(package.source);
  json& m = package.manifest;
  m["source"]["sha256"] = sha;
  m["source"]["bytes"] = package.source.size();
  m["reference_render"]["source_sha256"] = sha;
  m["fonts"] = fonts;
  m["slots"] = design::slots();
  m["recolor"] = json::array();
  return package;
}

// The median height of the title's dark strokes (runs of ink down each column of its box): about 5
// pixels in Vazirmatn Regular at the design's size, 8 in Bold.
std::uint32_t title_stroke(const media::Image& img) {
  std::vector<std::uint32_t> runs;
  for (std::uint32_t x = 0; x < img.width(); ++x) {
    std::uint32_t run = 0;
    for (std::uint32_t y = 0; y < 335 && y < img.height(); ++y) {
      if (img.at(x, y)[0] <= 120) {
        ++run;
      } else if (run > 0) {
        runs.push_back(run);
        run = 0;
      }
    }
  }
  if (runs.empty()) return 0;
  std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

class RealEngineRoad : public road::Road {
 protected:
  RealEngineRoad() : Road("real-engine-road") {}

  static constexpr const char* kPreview = "section[aria-label=\"پیش‌نمایش\"] img";
  // The preview picture of the editor, loaded, carrying "?v=<counter>".
  bool preview_at(int counter) {
    return wait_page(std::string("(() => { const i = document.querySelector('") + kPreview + "');"
                     "return !!i && i.getAttribute('src').endsWith('?v=" + std::to_string(counter) +
                         "') && i.complete && i.naturalWidth > 0 && !document.querySelector('main [role=status]'); })()",
                     std::chrono::seconds(120));
  }
  int preview_counter() {
    return page(std::string("return Number(document.querySelector('") + kPreview + "')?.getAttribute('src').split('?v=')[1] ?? -1);");
  }
  // The file behind a picture of the page.
  fs::path file_of(const std::string& image_expression) {
    return page("return decodeURIComponent(new URL(" + image_expression + ".src).pathname);").get<std::string>();
  }
  json alerts() { return page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"); }
  // The tools section's line of the photo engine.
  std::string engine_row() {
    return page("return [...document.querySelectorAll('section[aria-labelledby=cap-tools] li')].map((li) => li.textContent)"
                ".find((t) => t.startsWith('Lumara')) ?? '';");
  }
  // Sets the select whose options hold `value` to it, until `landed` holds (by default, until the
  // list shows it: a form's field the page has taken).
  bool set_select(const std::string& value, std::string landed = "") {
    const std::string list = "[...document.querySelectorAll('select')].find((s) => [...s.options].some((o) => o.value === " +
                             pjson::value_to_text(json(value)) + "))";
    if (landed.empty()) landed = "(" + list + ")?.value === " + pjson::value_to_text(json(value));
    return choose_until(list, value, landed);
  }

  // The road from the capability page to the final picture: the engine installed from the
  // program's resources into the workspace, the template `world`'s store serves taken into a
  // project, the long title (and `subtitle`) written, the product photo and the brand's colour
  // applied, the Instagram post made. Leaves the editor showing the final picture, and the
  // project's id in `project_id`.
  void make_post(Cloud& world, const char* subtitle, std::string& project_id) {
    world.signin.set_accounts("t1", json::array({{{"id", "a1"}, {"business_id", "b1"}, {"platform", "instagram"},
                                                  {"label", "@cafe.one"}, {"status", "ready"}}}));
    const fs::path photos = home() / "photos";
    fs::create_directories(photos);
    std::ofstream(photos / "product.png", std::ios::binary) << design::product_photo();
    {
      // The folder of product photos, granted before (the program reads its grants when it starts).
      auto ws = workspace::Workspace::open(workspace_dir());
      ASSERT_TRUE(ws.has_value());
      ASSERT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "photos").has_value());
    }
    open_signed_in(world.cloud.origin(), world.user);
    if (HasFatalFailure()) return;

    // The capability page: the photo engine, the program's own bundled copy, installed by the studio.
    ASSERT_TRUE(click_nav("/capability", heading_is("توان این رایانه"))) << main_text();
    // Installed by the studio already, or installed now with the row's button once it offers it.
    ASSERT_TRUE(act("const li = [...document.querySelectorAll('section[aria-labelledby=cap-tools] li')].find((l) => l.textContent.startsWith('Lumara'));"
                    "if (!li) return false; if (li.textContent.includes('نصب‌شده توسط استودیو')) return true;"
                    "const b = [...li.querySelectorAll('button')].find((x) => x.textContent === 'نصب' && !x.disabled);"
                    "if (!b) return false; b.click(); return true;"))
        << engine_row();
    ASSERT_TRUE(wait_page("([...document.querySelectorAll('section[aria-labelledby=cap-tools] li')].find((l) => l.textContent.startsWith('Lumara'))"
                          "?.textContent ?? '').includes('نصب‌شده توسط استودیو، نسخهٔ 0.8.2')",
                          std::chrono::seconds(60)))
        << engine_row();
    const fs::path bundled = fs::path(studio_).parent_path() / "resources/tools/lumara/lumara-cli";
    const fs::path installed = workspace_dir() / "tools/lumara/lumara-cli";
    ASSERT_TRUE(fs::is_regular_file(installed) && !fs::is_symlink(installed)) << installed;
    EXPECT_EQ(road::read_text(installed), road::read_text(bundled)) << "the installed engine is the bundled file";
    const std::string version = road::command_output("'" + installed.string() + "' --version");
    EXPECT_TRUE(version.starts_with("lumara-cli 0.8.2 (drawing ") && version.ends_with(")\n")) << version;
    shot_at("5-engine-installed", "#cap-tools");

    // The store: the template downloaded and installed, then taken into a project.
    const std::string download = std::string("دریافت قالب ") + kTitle;
    ASSERT_TRUE(click_nav("/templates", heading_is("قالب‌ها") + " && !!document.querySelector('button[aria-label=\"" + download + "\"]')"))
        << main_text();
    shot("6-store");
    ASSERT_TRUE(act("const b = document.querySelector(`button[aria-label=\"${arguments[0]}\"]`); if (!b || b.disabled) return false;"
                    "b.click(); return true;",
                    json::array({download})))
        << main_text();
    ASSERT_TRUE(wait_page("document.body.innerText.includes('قالب نصب شد و روی این دستگاه آماده است.') && "
                          "!!document.querySelector('button[aria-label=\"استفاده از قالب " + std::string(kTitle) + "\"]')",
                          std::chrono::seconds(60)))
        << main_text();
    shot("7-installed");
    ASSERT_TRUE(click_button("استفاده از قالب"));

    // The editor: the engine's first preview, the title still to be written.
    ASSERT_TRUE(preview_at(0)) << main_text();
    project_id = page("return decodeURIComponent(location.pathname.split('/').pop());");
    EXPECT_EQ(alerts(), json::array());
    shot("8-editor");

    // The long Persian title (and the subtitle when there is one), typed and applied.
    Fields texts = {{"#slot-title", kLongTitle}};
    if (subtitle) texts.emplace_back("#slot-subtitle", subtitle);
    ASSERT_TRUE(fill_and_press(texts, road::kClickButtonWithText, json::array({"اعمال متن‌ها"}))) << main_text();
    ASSERT_TRUE(preview_at(1)) << main_text();
    EXPECT_EQ(alerts(), json::array());
    shot("9-title");

    // The product photo, picked from the granted folder.
    ASSERT_TRUE(click_button("انتخاب عکس"));
    ASSERT_TRUE(wait_page("!!document.querySelector('section[aria-label^=\"انتخاب عکس برای\"]')")) << main_text();
    ASSERT_TRUE(set_select(photos.string(),
                           "[...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes('product.png'))"))
        << main_text();
    shot("10-photo-picker");
    ASSERT_TRUE(click_button("product.png"));
    ASSERT_TRUE(preview_at(2)) << main_text();
    EXPECT_EQ(alerts(), json::array());
    shot("11-photo");

    // The brand's colour on the band.
    const std::string swatch = "button[aria-label$=\": #1f6f5c\"]";
    ASSERT_TRUE(act("const b = document.querySelector(arguments[0]); if (!b || b.disabled) return false; b.click(); return true;",
                    json::array({swatch})))
        << main_text();
    ASSERT_TRUE(preview_at(3)) << main_text();
    EXPECT_EQ(until("return document.querySelector(arguments[0])?.getAttribute('aria-pressed') ?? null;", "true", json::array({swatch})),
              "true");
    page(std::string("document.querySelector('") + kPreview + "').scrollIntoView({ block: 'center' }); return true;");
    shot("12-brand-colour");

    // The preview the engine drew: at most 1024 pixels on its long side, the design's proportions.
    {
      const fs::path preview = file_of(std::string("document.querySelector('") + kPreview + "')");
      auto decoded = media::decode_picture_file(preview);
      ASSERT_TRUE(decoded.has_value()) << preview;
      const media::Image img = media::convert(decoded->image, 3);
      EXPECT_EQ(img.height(), 1024u);
      EXPECT_EQ(img.width(), 819u);
    }

    // The Instagram post at 1080×1350.
    ASSERT_TRUE(set_select("instagram/post")) << main_text();
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'ساخت تصویر نهایی' && !b.disabled)",
                          std::chrono::seconds(60)))
        << main_text();
    ASSERT_TRUE(click_button("ساخت تصویر نهایی"));
    ASSERT_TRUE(wait_page("document.body.innerText.includes('تصویر نهایی ۱۰۸۰×۱۳۵۰ ساخته شد.') && (" + std::string(kFinal) +
                              "?.naturalWidth ?? 0) > 0",
                          std::chrono::seconds(120)))
        << main_text();
    EXPECT_EQ(alerts(), json::array());
    page(std::string("return ") + kFinal + ".scrollIntoView({ block: 'center' });");
    shot("13-final-picture");
  }

  static constexpr const char* kFinal =
      "[...document.querySelectorAll('p[role=status]')].find((p) => p.textContent.startsWith('تصویر نهایی'))"
      "?.parentElement.querySelector('img')";
};

TEST_F(RealEngineRoad, StoreTemplateTitlePhotoBrandColourPostAndQueue) {
  const Package package = store_package(home() / "made");
  ASSERT_FALSE(package.source.empty()) << "ag-psd wrote no design (scripts/deps installs it)";
  Cloud world(package);
  std::string project_id;
  make_post(world, nullptr, project_id);
  if (HasFatalFailure()) return;

  // The final picture, read back.
  const fs::path output = file_of(kFinal);
  EXPECT_NE(output.string().find(project_id), std::string::npos) << output;
  // Kept beside the screenshots at its full size, to be looked at.
  std::error_code copied;
  fs::copy_file(output, fs::path(artefacts_) / ("real-engine-road-post" + output.extension().string()),
                fs::copy_options::overwrite_existing, copied);
  {
    auto decoded = media::decode_picture_file(output);
    ASSERT_TRUE(decoded.has_value()) << output;
    const media::Image img = media::convert(decoded->image, 3);
    EXPECT_EQ(design::faults(img, kBrandColour), std::vector<std::string>{});
  }

  // Into the send queue through the direct-post page, at its caption step.
  ASSERT_TRUE(click_button("ارسال به صف پست مستقیم"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#post-caption')", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(type("#post-caption", "حراج پاییزه شروع شد؛ تا پنجاه درصد تخفیف روی همه‌ی محصولات.")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'مرحلهٔ بعد' && !b.disabled)"))
      << main_text();
  shot_at("14-caption", "#post-caption");
  ASSERT_TRUE(click_button("مرحلهٔ بعد"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#post-title')")) << main_text();
  ASSERT_TRUE(act(road::kChooseAccount, json::array({"@cafe.one"}))) << main_text();
  ASSERT_TRUE(type("#post-title", "حراج پاییزه")) << main_text();
  ASSERT_TRUE(type("input[type=datetime-local]", "2030-01-02T10:30")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'افزودن به صف' && !b.disabled)"))
      << main_text();
  shot_at("15-account-and-time", "#post-title");
  ASSERT_TRUE(click_button("افزودن به صف"));
  ASSERT_TRUE(wait_page("document.body.innerText.includes('در صف، ارسال‌نشده')")) << main_text();
  EXPECT_NE(main_text().find("حراج پاییزه"), std::string::npos) << main_text();
  EXPECT_EQ(alerts(), json::array());
  shot("16-queue");
  // The queued post carries the picture the engine made.
  const json queue = invoke("get_queue", {{"brandId", "b1"}});
  ASSERT_EQ(queue[0], "ok") << queue;
  ASSERT_EQ(queue[1]["items"].size(), 1u) << queue;
  EXPECT_EQ(queue[1]["items"][0]["image_path"], output.string()) << queue;
}

// The same road on a template as designers' files name their fonts: the title in Vazirmatn's Bold
// instance by its PostScript name, the subtitle in Arial as a design made on another desktop has
// it. The final picture is read back: both texts inside their boxes against the right edge, the
// title's strokes bold.
TEST_F(RealEngineRoad, DesignersFontNamesBoldTitleAndArialCaption) {
  const json fonts = json::array({{{"postscript_name", "Vazirmatn-Bold"}, {"family", "Vazirmatn-Bold"}, {"status", "bundled"}},
                                  {{"postscript_name", "ArialMT"}, {"family", "Arial"}, {"status", "bundled"}}});
  const Package package = store_package(home() / "made", fonts);
  ASSERT_FALSE(package.source.empty()) << "ag-psd wrote no design (scripts/deps installs it)";
  Cloud world(package);
  std::string project_id;
  make_post(world, "Free delivery today", project_id);
  if (HasFatalFailure()) return;

  const fs::path output = file_of(kFinal);
  std::error_code copied;
  fs::copy_file(output, fs::path(artefacts_) / ("real-engine-road-fonts-post" + output.extension().string()),
                fs::copy_options::overwrite_existing, copied);
  auto decoded = media::decode_picture_file(output);
  ASSERT_TRUE(decoded.has_value()) << output;
  const media::Image img = media::convert(decoded->image, 3);
  EXPECT_EQ(design::faults(img, kBrandColour, true), std::vector<std::string>{});
  EXPECT_GE(title_stroke(img), 7u) << "the title is not set in the bold face";
}

}  // namespace
