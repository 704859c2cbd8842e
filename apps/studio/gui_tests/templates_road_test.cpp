// The templates road in the real program on the real front end: a template package (manifest, a
// small PSD and its reference picture) in the fake cloud's store, the fake photo engine in a folder
// on the program's PATH. The person takes the template into a project, changes a text, applies it
// and sees the new preview, takes it back with undo, makes the final picture at a chosen format
// and sees it; the curation page opens after it. A second road fills a template with a product
// photo whose cut-out is made by the person's own ComfyUI (a made folder whose Python is the fake
// ComfyUI, serving a cut-out picture), chosen in settings as where cut-outs run, and the texts typed
// and not yet applied stay through a photo chosen in the editor. A screenshot of each page and
// step is kept. A third road shows a template revision that a newer check's review waits over,
// wherever it is used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "person_comfy.hpp"
#include "road.hpp"
#include "template_package.hpp"
#include "template/cache.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/fake_psd.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_template_store.hpp"
#include "testing/fake_wallet.hpp"
#include "workspace/keys.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace template_road;

class TemplatesRoad : public EngineRoad {
 protected:
  TemplatesRoad() : EngineRoad("templates-road") {}

  // The preview picture of the editor, loaded, carrying "?v=<counter>".
  bool preview_at(int counter) {
    return wait_page("(() => { const i = document.querySelector('section[aria-label=\"پیش‌نمایش\"] img');"
                     "return !!i && i.getAttribute('src').endsWith('?v=" +
                     std::to_string(counter) + "') && i.complete && i.naturalWidth > 0; })()");
  }
  // The project editor's own element: its preview.
  static constexpr const char* kEditor = "!!document.querySelector('section[aria-label=\"پیش‌نمایش\"]')";
  // The final picture: the one beside the line that tells its size.
  static constexpr const char* kFinal =
      "[...document.querySelectorAll('p[role=status]')].find((p) => p.textContent.startsWith('تصویر نهایی'))"
      "?.parentElement.querySelector('img')";
  std::string title_value() { return page("return document.querySelector('#slot-title')?.value ?? null;"); }

  // The store's list with the template to download.
  static std::string download_label() { return std::string("دریافت قالب ") + kTitle; }
  bool open_store() {
    return click_nav("/templates", heading_is("قالب‌ها") + " && !!document.querySelector('button[aria-label=\"" + download_label() + "\"]')");
  }
  bool click_download() {
    return act("const b = document.querySelector(`button[aria-label=\"${arguments[0]}\"]`); if (!b || b.disabled) return false;"
               "b.click(); return true;",
               json::array({download_label()}));
  }
  bool installed() {
    return wait_page("document.body.innerText.includes('قالب نصب شد و روی این دستگاه آماده است.') && "
                     "!!document.querySelector('button[aria-label=\"استفاده از قالب " + std::string(kTitle) + "\"]')",
                     std::chrono::seconds(60));
  }

};

TEST_F(TemplatesRoad, ProjectTextsUndoFinalPictureAndCuration) {
  // The package in the store.
  const Package package;
  Cloud world(package);
  testing_support::FakeCloud& cloud = world.cloud;
  open_signed_in(cloud.origin(), world.user);
  if (HasFatalFailure()) return;

  // The store's list: the template is there to download.
  ASSERT_TRUE(open_store()) << main_text();
  shot("5-templates");

  // "دریافت": the source download waits at the store, so its progress shows.
  auto gate = std::make_shared<testing_support::HoldGate>();
  testing_support::CloudFault hold;
  hold.kind = testing_support::CloudFault::Kind::Hold;
  hold.gate = gate;
  cloud.add_fault("/objects/" + testing_support::FakeTemplateStore::sha256_hex(package.source), hold, 1);
  ASSERT_TRUE(click_download());
  ASSERT_TRUE(gate->wait_held(std::chrono::milliseconds(30000)));
  ASSERT_TRUE(wait_page("!!document.querySelector('progress[aria-label=\"پیشرفت دریافت " + std::string(kTitle) + "\"]')"))
      << main_text();
  shot_at("6-downloading", "progress");
  gate->release();

  // Installed: the template is ready to use.
  ASSERT_TRUE(installed()) << main_text();
  shot("7-installed");
  ASSERT_TRUE(click_button("استفاده از قالب"));

  // The editor: the first preview, the title still to be written.
  ASSERT_TRUE(preview_at(0)) << main_text();
  const std::string project_id = page("return decodeURIComponent(location.pathname.split('/').pop());");
  EXPECT_EQ(h1(), kTitle);
  EXPECT_NE(main_text().find("پیش از ساخت تصویر این جا‌ها را پر کنید"), std::string::npos) << main_text();
  shot("8-editor");

  // A title, applied: the native side renders the next preview.
  const std::string first = "حراج بهاره؛ تا سی درصد";
  ASSERT_TRUE(type_and_press("#slot-title", first, "اعمال متن‌ها")) << main_text();
  ASSERT_TRUE(preview_at(1)) << main_text();
  shot("9-first-text");

  // The title changed and applied again.
  const std::string second = "حراج تابستانه؛ تا پنجاه درصد";
  ASSERT_TRUE(type("#slot-title", second)) << main_text();
  ASSERT_TRUE(wait_text("اول متن‌های تازه را اعمال کنید.")) << main_text();
  shot_at("10-text-changed", "#slot-title");
  ASSERT_TRUE(click_button("اعمال متن‌ها"));
  ASSERT_TRUE(preview_at(2)) << main_text();
  EXPECT_EQ(title_value(), second);
  shot("11-text-applied");

  // Undo takes the title back to the first text, with a preview of its own.
  ASSERT_TRUE(click_button("واگرد"));
  ASSERT_TRUE(wait_page("document.querySelector('#slot-title')?.value === " + pjson::value_to_text(json(first)) +
                        " && !document.querySelector('main [role=status]')"))
      << main_text();
  const int counter = page("return Number(document.querySelector('section[aria-label=\"پیش‌نمایش\"] img').getAttribute('src').split('?v=')[1]);");
  EXPECT_GT(counter, 2);
  ASSERT_TRUE(preview_at(counter)) << main_text();
  shot("12-undone");

  // The final picture at a chosen format: the story, padded from the design's 4:5.
  const json formats = page("return [...document.querySelectorAll('select option')].map((o) => o.value);");
  ASSERT_NE(std::find(formats.begin(), formats.end(), json("instagram/story")), formats.end()) << formats;
  // The list shows the format once the page has taken it.
  const std::string formats_list = "[...document.querySelectorAll('select')].find((s) => [...s.options].some((o) => o.value === 'instagram/story'))";
  ASSERT_TRUE(choose_until(formats_list, "instagram/story", "(" + formats_list + ")?.value === 'instagram/story'")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'ساخت تصویر نهایی' && !b.disabled)"))
      << main_text();
  shot_at("13-format-chosen", "select");
  // Before the final picture: may the person start it, and what it costs.
  ASSERT_TRUE(wait_page("document.querySelector('section[aria-label=\"پیش از شروع\"]')?.hidden === false")) << main_text();
  EXPECT_NE(main_text().find("اشتراک این برند فعال است و اعتبار کافی دارد."), std::string::npos) << main_text();
  shot_at("13b-before-start", "section[aria-label=\"پیش از شروع\"]");
  ASSERT_TRUE(click_button("ساخت تصویر نهایی"));
  ASSERT_TRUE(wait_page("document.body.innerText.includes('تصویر نهایی ۱۰۸۰×۱۹۲۰ ساخته شد.') && "
                        "(" + std::string(kFinal) + "?.naturalWidth ?? 0) > 0",
                        std::chrono::seconds(60)))
      << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  page(std::string("return ") + kFinal + ".scrollIntoView({ block: 'center' });");
  shot("14-final-picture");
  const std::string output = page(std::string("return decodeURIComponent(new URL(") + kFinal + ".src).pathname);");
  EXPECT_NE(output.find(project_id), std::string::npos) << output;

  // The curation page.
  ASSERT_TRUE(click_nav("/curation", heading_is("افزودن قالب"))) << main_text();
  shot("15-curation");
}

// A template an earlier program's run installed without the photo place this version finds, and a
// project the person made from it; then the studio's folder install alone, whose verdict this time
// is review. The curation page's card and the opened draft say what the installed revision lacks and
// name the folder the file was curated from; the templates page marks the revision as waiting and
// makes no project of it; the project says so on its template line and before its final picture.
TEST_F(TemplatesRoad, ARevisionAReviewWaitsOverIsToldWhereItIsUsed) {
  const Package package;
  Cloud world(package);
  open_signed_in(world.cloud.origin(), world.user);
  if (HasFatalFailure()) return;
  const fs::path designs = home() / "designs";
  fs::create_directories(designs / "posters");
  std::ofstream(designs / "posters" / "frame.psd", std::ios::binary) << testing_support::fake_psd(1080, 1350, R"({"layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":"#f6f6f6","box":{"width":600,"height":200},
     "text":{"font":"Tahoma","sizePt":40,"text":"Frame"}},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#fafafa"}]})");
  ASSERT_EQ(invoke("add_allowed_folder", {{"path", designs.string()}, {"name", "designs"}})[0], "ok");

  // The earlier program's install: its draft without the photo place, finished, and its next
  // revision as that program's run installed it (the licence note a run writes).
  const json opened = invoke("curate_open", {{"folder", designs.string()}, {"relPath", "posters/frame.psd"}});
  ASSERT_EQ(opened[0], "ok") << opened;
  const std::string id = opened[1]["template_id"];
  json proposal = opened[1]["proposal"];
  proposal["slots"] = json::array();
  for (const json& slot : opened[1]["proposal"]["slots"])
    if (slot["role"] != "photo") proposal["slots"].push_back(slot);
  ASSERT_EQ(invoke("curate_check", {{"draftId", opened[1]["draft_id"]}, {"proposal", proposal}, {"acceptedFonts", false}})[0], "ok");
  ASSERT_EQ(invoke("curate_finish", {{"draftId", opened[1]["draft_id"]}, {"licence", "cleared"}, {"acceptedFonts", false}})[0], "ok");
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const tmpl::CacheScope b1 = tmpl::build_cache_scope(world.cloud.origin(), "t1", "b1").value();
    auto cache = tmpl::open_template_cache(b1, *ws).value();
    auto installed = tmpl::verified_package_dir(cache, id).value();
    ASSERT_TRUE(installed.has_value());
    tmpl::Manifest manifest = installed->manifest;
    manifest.license.evidence = "Library licence attested by the owner (2026-10-22); automatic checks passed; installed by mina";
    manifest.revision = 2;
    if (manifest.reference_render) manifest.reference_render->manifest_revision = 2;
    ASSERT_TRUE(tmpl::install_template_files(cache, tmpl::write_manifest_json(manifest), installed->source_path,
                                             installed->reference_path, tmpl::cache_head(cache, id).value()));
    const std::string fingerprint = "posters/frame.psd|" + std::to_string(fs::file_size(designs / "posters" / "frame.psd"));
    ASSERT_TRUE(workspace::set_setting_text(*ws, "curated_files:" + b1.scope_key, pjson::value_to_text(json{{fingerprint, "installed"}})));
  }
  const json project = invoke("template_project_create", {{"templateId", id}});
  ASSERT_EQ(project[0], "ok") << project;

  // This version's engine says the title's shadow is not drawn: the folder install keeps the file
  // for review.
  engine_.engine().set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"warnings", json::array({"layer \"Title\" (10): the drop shadow effect is not drawn"})}}})}});
  ASSERT_TRUE(go_to("/curation", heading_is("افزودن قالب"))) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('ul button')].some((b) => b.textContent.includes('posters/frame.psd'))",
                        std::chrono::seconds(60)))
      << main_text();
  ASSERT_TRUE(click_button("نصب همهٔ قالب‌های پوشه")) << main_text();
  const std::string lacks = "نسخهٔ نصب‌شده جای عکس ندارد؛ بررسی را تمام کنید تا نسخهٔ تازه با جای عکس نصب شود.";
  ASSERT_TRUE(wait_text(lacks, std::chrono::seconds(120))) << main_text();
  shot_at("w1-review-waits-over-the-installed", "section[aria-labelledby=curation-pending]");
  ASSERT_TRUE(click_button("بررسی")) << main_text();
  ASSERT_TRUE(wait_text("✗ " + lacks, std::chrono::seconds(60))) << main_text();
  EXPECT_TRUE(wait_page("(document.querySelector('footer')?.textContent ?? '').includes(" +
                        pjson::value_to_text(json((designs / "posters" / "frame.psd").string())) + ")"))
      << page("return document.querySelector('footer')?.textContent ?? '';");
  shot_at("w2-the-draft-says-what-the-revision-lacks", "section[aria-labelledby=curation-checks]");
  shot_at("w3-the-draft-names-its-folder", "footer");

  // The templates page: the revision waits, and makes no project.
  ASSERT_TRUE(go_to("/templates", heading_is("قالب‌ها"))) << main_text();
  const std::string waits = "نسخهٔ نصب‌شدهٔ این قالب جای عکس ندارد و نسخهٔ تازه‌اش منتظر بررسی است";
  ASSERT_TRUE(wait_text(waits, std::chrono::seconds(60))) << main_text();
  EXPECT_EQ(until("return [...document.querySelectorAll('li')].find((li) => li.innerText.includes(arguments[0]))"
                  "?.querySelector('button[aria-label^=\"استفاده از قالب\"]')?.disabled ?? null;",
                  true, json::array({waits})),
            true);
  page("[...document.querySelectorAll('li')].find((li) => li.innerText.includes(arguments[0]))?.scrollIntoView({ block: 'center' });"
       " return true;",
       json::array({waits}));
  shot("w4-templates-page-waits");
  EXPECT_EQ(invoke("template_project_create", {{"templateId", id}})[0], "err");

  // The project made before: told on its template line and before its final picture.
  ASSERT_TRUE(go_to("/templates/projects/" + project[1]["project_id"].get<std::string>(), kEditor)) << main_text();
  ASSERT_TRUE(wait_text("نسخهٔ قالبی که این طرح از آن ساخته شده جای عکس ندارد", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(wait_text("قالب این طرح جای عکس را که بررسی تازهٔ قالب پیدا کرده است ندارد")) << main_text();
  shot("w5-project-template-line");
  page("document.querySelector('#final-title')?.scrollIntoView({ block: 'start' }); return true;");
  shot("w6-project-before-export");
}

TEST_F(TemplatesRoad, AFillCutsOutThroughThePersonsComfy) {
  const Package package(true);
  Cloud world(package);
  open_signed_in(world.cloud.origin(), world.user);
  if (HasFatalFailure()) return;

  // The person's ComfyUI, chosen; it can cut out from the models in its folders.
  const std::string cut = solid_png(40, 30, 10, 200, 30);
  const fs::path comfy = road::make_person_comfy(home() / "ai", cut);
  const json adopted = invoke("comfy_adopt", {{"comfyDir", comfy.string()}});
  ASSERT_EQ(adopted[0], "ok") << adopted;
  ASSERT_TRUE(go_to("/settings#comfy", "!!document.getElementById('comfy-title')")) << main_text();
  ASSERT_TRUE(wait_text("حذف پس‌زمینه با BiRefNet", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(wait_text("خاموش است.")) << main_text();
  shot_at("c1-comfy-adopted", "#comfy-title");

  // Cut-outs run on this PC.
  ASSERT_TRUE(act("const r = document.querySelector('input[name=route-cutout][value=local]'); if (!r || r.disabled) return false;"
                  "r.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("ثبت شد؛ از کار بعدی همین‌طور انجام می‌شود.")) << main_text();
  ASSERT_TRUE(wait_text("الان: ComfyUI همین رایانه؛ اگر خاموش باشد، استودیو برای همین کار روشنش می‌کند.")) << main_text();
  shot_at("c2-cutout-on-this-pc", "#image-route");

  // The template, installed from the store.
  ASSERT_TRUE(open_store()) << main_text();
  ASSERT_TRUE(click_download());
  ASSERT_TRUE(installed()) << main_text();
  shot("c3-installed");

  // A fill with a product photo from a granted folder: ComfyUI starts and cuts it out.
  const fs::path photos = home() / "photos";
  fs::create_directories(photos);
  std::ofstream(photos / "cup.png", std::ios::binary) << solid_png(64, 48, 200, 40, 40);
  ASSERT_EQ(invoke("add_allowed_folder", {{"path", photos.string()}, {"name", "photos"}})[0], "ok");
  const json filled = invoke("template_fill", {{"request",
                                                {{"template_id", kTemplateId},
                                                 {"folder", photos.string()},
                                                 {"rel_path", "cup.png"},
                                                 {"texts", {{"title", "حراج فنجان"}}},
                                                 {"network", "instagram"},
                                                 {"format", "post"}}}});
  ASSERT_EQ(filled[0], "ok") << filled;
  const std::string project_id = filled[1]["project_id"];
  const fs::path cut_file = workspace_dir() / "projects" / project_id / "inputs" /
                            (testing_support::FakeTemplateStore::sha256_hex(cut) + ".png");
  EXPECT_TRUE(fs::is_regular_file(cut_file)) << "the product went in as ComfyUI cut it out";

  // The project, its preview made with the cut-out.
  ASSERT_TRUE(go_to("/templates/projects/" + project_id, kEditor)) << main_text();
  ASSERT_TRUE(wait_page("(() => { const i = document.querySelector('section[aria-label=\"پیش‌نمایش\"] img');"
                        "return !!i && i.complete && i.naturalWidth > 0; })()",
                        std::chrono::seconds(60)))
      << main_text();
  EXPECT_EQ(h1(), kTitle);
  shot("c4-filled-project");

  // A title over its limit and a subtitle, typed and not applied (the limit keeps «اعمال متن‌ها»
  // off), then the photo chosen again: both texts stay in their fields through the new preview.
  const std::string long_title = "حراج بزرگ فنجان‌های دست‌ساز سفالی، فقط تا آخر این هفته";
  const std::string subtitle = "ارسال رایگان در تهران";
  const int before = page("return Number(document.querySelector('section[aria-label=\"پیش‌نمایش\"] img').getAttribute('src').split('?v=')[1]);");
  ASSERT_TRUE(type("#slot-title", long_title)) << main_text();
  ASSERT_TRUE(type("#slot-subtitle", subtitle)) << main_text();
  ASSERT_TRUE(wait_text("حداکثر ۴۰ نویسه مجاز است.")) << main_text();
  ASSERT_TRUE(click_button("انتخاب عکس"));
  const std::string picker = "document.querySelector('section[aria-label^=\"انتخاب عکس برای\"]')";
  ASSERT_TRUE(wait_page("!!" + picker + "?.querySelector('select')")) << main_text();
  ASSERT_TRUE(choose_until(picker + ".querySelector('select')", photos.string(),
                           "[..." + picker + ".querySelectorAll('button')].some((b) => b.textContent.includes('cup.png'))"))
      << main_text();
  ASSERT_TRUE(act("const b = [...(" + picker + "?.querySelectorAll('button') ?? [])].find((b) => b.textContent.includes('cup.png') && !b.disabled);"
                  "if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(preview_at(before + 1)) << main_text();
  EXPECT_EQ(title_value(), long_title);
  EXPECT_EQ(until("return document.querySelector('#slot-subtitle')?.value ?? null;", subtitle), subtitle);
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'اعمال متن‌ها' && b.disabled)")) << main_text();
  shot_at("c4b-typed-texts-kept", "#slot-title");

  // Shortened, the title applies with the subtitle.
  ASSERT_TRUE(type_and_press("#slot-title", "حراج فنجان سفالی", "اعمال متن‌ها")) << main_text();
  ASSERT_TRUE(preview_at(before + 2)) << main_text();
  const json project = invoke("template_project", {{"projectId", project_id}});
  ASSERT_EQ(project[0], "ok") << project;
  EXPECT_EQ(project[1]["recipe"]["texts"], json({{"title", "حراج فنجان سفالی"}, {"subtitle", subtitle}})) << project;
  shot_at("c4c-texts-applied", "#slot-title");

  // ComfyUI runs now, started by the studio for the cut-out.
  ASSERT_TRUE(go_to("/settings#comfy", "!!document.getElementById('comfy-title')")) << main_text();
  ASSERT_TRUE(wait_text("روشن است و استودیو روشنش کرده؛ با بستن استودیو خاموش می‌شود.", std::chrono::seconds(60))) << main_text();
  shot_at("c5-comfy-running", "#comfy-title");
}

}  // namespace