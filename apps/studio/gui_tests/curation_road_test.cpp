// The curation road in the real program on the real front end, with the curator `shelvane` run as
// a person runs it, from beside the program, over a folder of layered files that ag-psd writes and
// with the photo engine the program ships. The file whose effect the engine does not draw waits for
// review; the studio's curation page lists it and, opened, shows what the engine said it left out,
// layer by layer, each layer's words beneath a Persian line naming the kinds of thing left out. A
// mistyped folder given to the curator prints its line and grants nothing: the settings page lists
// the allowed folders as they were. An install the program refuses tells why beside its button and
// on the draft's card, and a folder install over files the curator handled ends on the page at once
// with its counts. A poster whose photo frame keeps no stored pixels goes in with the frame as its
// photo place, by the curator and by the studio's folder install alike: the review lists it, and the
// person's project stops the final picture until their own photo is in. A screenshot of each step
// is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "road.hpp"
#include "template_package.hpp"
#include "testing/run_program.hpp"
#include "testing/store_design.hpp"
#include "testing/tree_path.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace template_road;

constexpr const char* kWordsHeading = "گفتهٔ موتور، لایه\u200cبه\u200cلایه";
// The curation page's own element: its heading.
const std::string kCuration = road::Road::heading_is("افزودن قالب");

class CurationRoad : public road::Road {
 protected:
  CurationRoad() : Road("curation-road") {}

  // The curator beside the program, its engine the program's own copy found on the PATH.
  testing_support::ProgramRun shelvane(const std::string& folder) {
    const fs::path bin = fs::path(studio_).parent_path();
    std::vector<std::string> env = testing_support::environment_without({"PATH"});
    env.push_back("PATH=" + (bin / "resources/tools/lumara").string() + ":/usr/bin:/bin");
    return testing_support::run_program(bin / "shelvane",
                                        {"shelvane", "--folder", folder, "--workspace", workspace_dir().string()}, env,
                                        home());
  }
  json allowed_folders() { return invoke("get_settings")[1]["allowed_folders"]; }
  // The person signed in on `world`, and the curator run over `folder`, printing `printed`.
  void sign_in_and_curate(Cloud& world, const fs::path& folder, const std::string& printed) {
    open_signed_in(world.cloud.origin(), world.user);
    if (HasFatalFailure()) return;
    const auto run = shelvane(folder.string());
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, printed);
  }

  // ag-psd's posters in the person's folder "designs".
  fs::path write_posters() {
    const fs::path designs = home() / "designs";
    const std::string write = "node '" + testing_support::tree_path(ROAD_PSD_FIXTURES).string() + "' write-posters '" +
                              designs.string() + "'";
    EXPECT_EQ(std::system(write.c_str()), 0) << write << " (scripts/deps installs ag-psd)";
    return designs;
  }

  // One poster a fixture script of ag-psd's writes among others (`args` after the script), copied
  // into `folder`.
  void write_one(const std::string& script, const std::string& args, const std::string& name, const fs::path& folder) {
    const fs::path scratch = home() / ("written-by-" + script);
    const std::string write = "node '" + (testing_support::tree_path(ROAD_PSD_FIXTURES).parent_path() / script).string() +
                              "' " + args + " '" + scratch.string() + "'";
    ASSERT_EQ(std::system(write.c_str()), 0) << write << " (scripts/deps installs ag-psd)";
    fs::create_directories(folder);
    fs::copy_file(scratch / name, folder / name);
  }

  // Opens the review of the pending draft whose card names `name`.
  bool review(const std::string& name) {
    return road::wait_for([&] {
      return page(R"JS(
        const card = [...document.querySelectorAll('section[aria-labelledby=curation-pending] li')]
          .find((li) => li.innerText.includes(arguments[0]));
        const button = card?.querySelector('button:not([disabled])');
        if (!button) return false;
        button.click();
        return true;)JS",
                  json::array({name})) == true;
    }, std::chrono::seconds(30));
  }

  // The record of the draft the curator kept for `file_name`, and its path.
  std::pair<fs::path, json> draft_record(const std::string& file_name) {
    for (const auto& entry : fs::directory_iterator(workspace_dir() / "cache" / "curate")) {
      const json stored = pjson::parse_value(road::read_text(entry.path() / "draft.json")).value_or(json());
      if (stored.is_object() && stored["draft"]["file_name"] == file_name) return {entry.path() / "draft.json", stored};
    }
    return {};
  }
};

TEST_F(CurationRoad, TheEnginesWordsReachTheReviewAndAMistypedFolderIsNotGranted) {
  // ag-psd's posters: one the engine draws whole, one whose group carries an effect it leaves out.
  const fs::path designs = write_posters();
  if (HasFailure()) return;
  const Package package;
  Cloud world(package);
  open_signed_in(world.cloud.origin(), world.user);
  if (HasFatalFailure()) return;
  ASSERT_EQ(allowed_folders(), json::array());

  // The curator installs the one and leaves the other for review, in its own words.
  const auto run = shelvane(designs.string());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "[1/2] installed poster.psd\n"
            "[2/2] review shadowed.psd\n"
            "done: 2 files; installed 1, approved 0, rejected 0, waiting for review 1, failed 0, skipped 0; "
            "brands copied to: 0\n");
  EXPECT_EQ(allowed_folders(), json::array({designs.string()}));

  // A mistyped folder: the line, and no grant for it.
  const auto mistyped = shelvane((home() / "desings").string());
  EXPECT_EQ(mistyped.code, 1);
  EXPECT_EQ(mistyped.err, "shelvane: media.invalid_grant\n");
  EXPECT_EQ(mistyped.out, "");
  EXPECT_EQ(allowed_folders(), json::array({designs.string()}));

  // The settings page, read afresh, lists the one folder.
  ASSERT_TRUE(reload("!!document.querySelector('nav a[href=\"/settings\"]')")) << main_text();
  ASSERT_TRUE(go_to("/settings#folders", "!!document.querySelector('#folders bdi')")) << main_text();
  EXPECT_EQ(until("return [...document.querySelectorAll('#folders bdi')].map((b) => b.textContent);", json::array({designs.string()})),
            json::array({designs.string()}));
  shot_at("5-allowed-folders", "#folders");

  // The curation page: the file waiting for review, and why.
  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(wait_text("منتظر بررسی (۱)")) << main_text();
  const std::string card = page("return document.querySelector('section[aria-labelledby=curation-pending] li')?.innerText ?? '';");
  EXPECT_NE(card.find("موتور بخشی از طرح را نکشید"), std::string::npos) << card;
  shot_at("6-waiting-for-review", "#curation-pending");

  // Opened: the reason among the checks, and the engine's words as the draft keeps them.
  ASSERT_TRUE(click_button("بررسی"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#curation-left-out')", std::chrono::seconds(60))) << main_text();
  EXPECT_EQ(page("return document.querySelector('#curation-left-out').textContent;"), kWordsHeading);
  EXPECT_NE(main_text().find("✗ موتور بخشی از طرح را نکشید"), std::string::npos) << main_text();
  const json shown = page(R"JS(
    const list = document.querySelector('ul[aria-labelledby=curation-left-out]');
    return [...list.children].map((group) => ({
      layer: [...group.childNodes].filter((n) => n.nodeName !== 'UL' && n.nodeName !== 'P').map((n) => n.textContent).join(''),
      kinds: group.querySelector(':scope > p')?.textContent ?? null,
      words: [...group.querySelectorAll('li')].map((li) => li.textContent),
    }));)JS");
  const json stored = draft_record("shadowed.psd").second;
  const json kept = stored.is_object() ? stored["draft"].value("left_out", json::array()) : json::array();
  ASSERT_FALSE(kept.empty()) << "the draft keeps no words of the engine";
  ASSERT_EQ(shown.size(), kept.size()) << shown;
  bool effect_named = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(shown[i]["words"], kept[i]["words"]) << shown;
    // The kinds the draft keeps, named in Persian above the words; the effect left out among them.
    ASSERT_TRUE(kept[i].contains("kinds")) << kept[i];
    ASSERT_TRUE(shown[i]["kinds"].is_string()) << shown;
    const std::string kinds = shown[i]["kinds"];
    for (const json& kind : kept[i]["kinds"]) {
      if (kind != "effect_not_drawn") continue;
      effect_named = true;
      EXPECT_NE(kinds.find("جلوه\u200cای که کشیده نمی\u200cشود"), std::string::npos) << kinds;
    }
    const std::string layer = shown[i]["layer"];
    if (kept[i]["layer"].is_string()) {
      EXPECT_NE(layer.find(kept[i]["layer"].get<std::string>()), std::string::npos) << layer;
    } else {
      EXPECT_EQ(layer, "کل فایل");
    }
    for (const json& words : kept[i]["words"]) EXPECT_TRUE(words.get<std::string>().starts_with("layer \"")) << words;
  }
  EXPECT_TRUE(effect_named) << kept;
  shot_at("7-engine-words", "#curation-left-out");
}

TEST_F(CurationRoad, ARefusedInstallIsToldWhereThePersonActsAndAFolderOfHandledFilesEndsAtOnce) {
  const fs::path designs = write_posters();
  if (HasFailure()) return;
  const Package package;
  Cloud world(package);
  open_signed_in(world.cloud.origin(), world.user);
  if (HasFatalFailure()) return;
  const auto run = shelvane(designs.string());
  ASSERT_EQ(run.code, 0) << run.err;

  // The draft kept for review, its first place given an id the template manifest refuses.
  auto [record, stored] = draft_record("shadowed.psd");
  ASSERT_TRUE(stored.is_object()) << "no draft kept for shadowed.psd";
  const std::string as_kept = road::read_text(record);
  json& slots = stored["draft"]["proposal"]["slots"];
  ASSERT_FALSE(slots.empty());
  std::string layer;
  for (const json& l : stored["draft"]["proposal"]["layers"])
    if (l["id"] == slots[0]["native_layer_id"]) layer = l["name"];
  slots[0]["id"] = "Refused Place";
  {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << pjson::value_to_text(stored);
  }
  const std::string reason = "نصب انجام نشد: جای لایهٔ «\u2068" + layer + "\u2069» پذیرفته نشد";

  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(wait_text("منتظر بررسی (۱)")) << main_text();
  ASSERT_TRUE(click_button("بررسی"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#curation-finish')", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(click_button("ثبت و نصب قالب", std::chrono::seconds(60))) << main_text();

  // Beside the button: the code's sentence and the place at fault; among the checks, the same.
  const char* finish_alert = "return document.querySelector('section[aria-labelledby=curation-finish] [role=alert]')?.innerText ?? '';";
  ASSERT_TRUE(wait_page(std::string("(() => { ") + finish_alert + " })().includes('نصب انجام نشد')", std::chrono::seconds(60)))
      << main_text();
  const std::string beside = page(finish_alert);
  EXPECT_NE(beside.find("اطلاعات قالب پذیرفته نشد."), std::string::npos) << beside;
  EXPECT_NE(beside.find(reason), std::string::npos) << beside;
  EXPECT_EQ(page("return document.querySelectorAll('[role=alert]').length;"), 1) << "the reason stands beside the button only";
  EXPECT_NE(main_text().find("✗ " + reason), std::string::npos) << main_text();
  shot_at("8-refused-install", "#curation-finish");

  // Left and come back to: the card tells the same, not that the draft is ready.
  // Home is waited for: two moves at once may be drawn as one, and the review would stay open.
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه"))) << h1();
  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(wait_text("منتظر بررسی (۱)")) << main_text();
  const std::string card = page("return document.querySelector('section[aria-labelledby=curation-pending] li')?.innerText ?? '';");
  EXPECT_NE(card.find(reason), std::string::npos) << card;
  EXPECT_EQ(card.find("آمادهٔ بررسی"), std::string::npos) << card;
  shot_at("9-refused-card", "#curation-pending");

  // Put right and installed from its review: its card leaves the pending list at once.
  {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << as_kept;
  }
  ASSERT_TRUE(click_button("بررسی"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#curation-finish')", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(click_button("ثبت و نصب قالب", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(wait_page("!document.querySelector('section[aria-labelledby=curation-pending]') && "
                        "!document.querySelector('#curation-finish')",
                        std::chrono::seconds(60)))
      << main_text();
  EXPECT_EQ(main_text().find("منتظر بررسی ("), std::string::npos) << main_text();
  shot("9b-installed-from-review");

  // The folder again, from the studio: every file is in the curator's record, so the job ends at
  // once, and the page shows its end and its counts with the button back.
  ASSERT_TRUE(click_button("نصب همهٔ قالب\u200cهای پوشه")) << main_text();
  const std::string ended = "۲ از ۲ — نصب\u200cشده ۰، منتظر بررسی ۰، از پیش نصب ۲، ناموفق ۰ (تمام شد)";
  ASSERT_TRUE(wait_text(ended)) << main_text();
  EXPECT_EQ(page(R"JS(return [...document.querySelectorAll('button')].some((b) => b.textContent === 'توقف');)JS"), false);
  shot_at("10-handled-folder", "#curation-library");
}

// A frame whose named warp a new photo does not take, and a heavy title in a font nobody has: the
// curator keeps both for review, and the curation page says of each what will differ, on its card
// and opened: a new photo put in the frame is not bent, though the file is drawn as stored; the
// title's stand-in has no Black face. A folder install over the two counts them as waiting.
TEST_F(CurationRoad, WhatWillDifferIsSaidAndAFileThatWaitsCountsAsWaiting) {
  const fs::path designs = home() / "designs";
  write_one("warps.js", "post", "arc-post.psd", designs);
  write_one("designer_folder.js", "", "nowhere.psd", designs);
  if (HasFailure()) return;
  const Package package;
  Cloud world(package);
  sign_in_and_curate(world, designs,
                     "[1/2] review arc-post.psd\n"
                     "[2/2] review nowhere.psd\n"
                     "done: 2 files; installed 0, approved 0, rejected 0, waiting for review 2, failed 0, skipped 0; "
                     "brands copied to: 0\n");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(wait_text("منتظر بررسی (۲)")) << main_text();
  const std::string cards = page("return document.querySelector('section[aria-labelledby=curation-pending]')?.innerText ?? '';");
  EXPECT_NE(cards.find("عکس تازه در قاب پیچانده نمی\u200cشود"), std::string::npos) << cards;
  EXPECT_NE(cards.find("قلم جایگزین وزن یا حالت متن را ندارد"), std::string::npos) << cards;
  EXPECT_EQ(cards.find("موتور بخشی از طرح را نکشید"), std::string::npos) << cards;
  shot_at("11-frame-and-stand-in-cards", "#curation-pending");

  // The folder installed from the studio: the two files still wait, and are counted so.
  ASSERT_TRUE(click_button("نصب همهٔ قالب\u200cهای پوشه")) << main_text();
  ASSERT_TRUE(wait_text("۲ از ۲ — نصب\u200cشده ۰، منتظر بررسی ۲، از پیش نصب ۰، ناموفق ۰ (تمام شد)")) << main_text();
  shot_at("12-waiting-counted", "section[aria-labelledby=curation-library] [aria-live]");

  // The frame opened: what differs among the checks, and beneath it.
  ASSERT_TRUE(review("arc"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#curation-left-out')", std::chrono::seconds(60))) << main_text();
  std::string checks = page("return document.querySelector('section[aria-labelledby=curation-checks]').innerText;");
  EXPECT_NE(checks.find("✗ عکس تازه در قاب پیچانده نمی\u200cشود"), std::string::npos) << checks;
  EXPECT_NE(checks.find("موتور Lumara خود فایل را همان\u200cطور که ذخیره شده کشید"), std::string::npos) << checks;
  EXPECT_EQ(checks.find("نکشید"), std::string::npos) << checks;
  shot_at("13-frame-review", "#curation-checks");

  // The title opened: its stand-in's missing face, among the checks and on the font's line.
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه"))) << h1();
  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(wait_text("منتظر بررسی (۲)")) << main_text();
  ASSERT_TRUE(review("nowhere"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#curation-checks')", std::chrono::seconds(60))) << main_text();
  checks = page("return document.querySelector('section[aria-labelledby=curation-checks]').innerText;");
  EXPECT_NE(checks.find("✗ قلم جایگزین وزن یا حالت متن را ندارد"), std::string::npos) << checks;
  EXPECT_NE(checks.find("ندارد؛ متن تازه در چهرهٔ دیگری از آن چیده می\u200cشود"), std::string::npos) << checks;
  EXPECT_NE(checks.find("Black"), std::string::npos) << checks;
  shot_at("14-stand-in-review", "#curation-checks");
}

// A folder install over a CMYK design and a file cut short, both of which the curator recorded as
// failed, and a CMYK design it has not seen: each is counted failed (none as installed before) and
// named under the counts with what stops it, the CMYK ones with the advice of an RGB copy.
TEST_F(CurationRoad, AFolderInstallNamesEachFileItCouldNotTakeWithItsReason) {
  const fs::path designs = home() / "designs";
  write_one("colour_modes.js", "cmyk", "cmyk.psd", designs);
  write_one("fixtures.js", "write-posters", "poster.psd", designs);
  if (HasFailure()) return;
  {
    const std::string whole = road::read_text(designs / "poster.psd");
    std::ofstream(designs / "cut.psd", std::ios::binary) << whole.substr(0, whole.size() / 3);
  }
  const Package package;
  Cloud world(package);
  open_signed_in(world.cloud.origin(), world.user);
  if (HasFatalFailure()) return;
  const auto run = shelvane(designs.string());
  EXPECT_NE(run.out.find("failed cmyk.psd"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("failed cut.psd"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("installed poster.psd"), std::string::npos) << run.out << run.err;
  fs::copy_file(designs / "cmyk.psd", designs / "cmyk-new.psd");

  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(click_button("نصب همهٔ قالب\u200cهای پوشه")) << main_text();
  ASSERT_TRUE(wait_text("۴ از ۴ — نصب\u200cشده ۰، منتظر بررسی ۰، از پیش نصب ۱، ناموفق ۳ (تمام شد)", std::chrono::seconds(120)))
      << main_text();
  const json items = page("return [...document.querySelectorAll('ul[aria-label=\"فایل‌هایی که نصب نشدند\"] li')].map((li) => li.innerText);");
  const std::string rgb_copy = ": حالت رنگ این فایل CMYK است و قالب فقط از فایل\u200cهای RGB و خاکستری ساخته می\u200cشود؛ در برنامهٔ طراحی "
                               "نسخه\u200cای RGB از آن ذخیره کنید و در همین پوشه بگذارید تا آن نسخه قالب شود.";
  EXPECT_EQ(items, json::array({"cmyk-new.psd" + rgb_copy, "cmyk.psd" + rgb_copy,
                                "cut.psd: نصب خط فرمان (shelvane) این فایل را در اجرای پیشین ناموفق ثبت کرده است و نصب پوشه آن را "
                                "دوباره امتحان نمی\u200cکند؛ فایل را تنها در همین صفحه باز کنید تا ببینید چه چیزی مانع است."}))
      << main_text();
  shot_at("15-not-taken-named", "section[aria-labelledby=curation-library] [aria-live]");
}

// A poster whose photo frame keeps no pixels of its own, only its embedded sample photo and the
// transform that lays it into the frame, as some writers save a placed photo. The curator installs
// it, and the studio's folder install the same poster with its frame turned, each with the frame as
// its photo place; the review page lists the frame among the places. A project of the template
// stops its final picture while the frame holds the designer's sample photo, and makes it once the
// person's product photo is in, the photo filling the frame.
TEST_F(CurationRoad, AFrameWithoutStoredPixelsIsThePhotoPlaceTheExportWaitsFor) {
  namespace design = testing_support::store_design;
  const fs::path designs = home() / "designs", photos = home() / "photos";
  write_one("fixtures.js", "write-bare-frame", "bare-frame.psd", designs);
  if (HasFailure()) return;
  fs::create_directories(photos);
  std::ofstream(photos / "product.png", std::ios::binary) << design::product_photo();
  {
    // The program's engine as the workspace's own copy, as the capability page installs it.
    fs::create_directories(workspace_dir() / "tools/lumara");
    fs::copy_file(fs::path(studio_).parent_path() / "resources/tools/lumara/lumara-cli", workspace_dir() / "tools/lumara/lumara-cli");
  }
  // The curator installs the poster at once: nothing keeps it for review.
  const Package package;
  Cloud world(package);
  sign_in_and_curate(world, designs,
                     "[1/1] installed bare-frame.psd\n"
                     "done: 1 files; installed 1, approved 0, rejected 0, waiting for review 0, failed 0, skipped 0; "
                     "brands copied to: 0\n");
  if (HasFatalFailure()) return;

  // The turned one is installed by the studio's folder install.
  write_one("fixtures.js", "write-bare-frame", "bare-frame-turned.psd", designs);
  if (HasFailure()) return;
  ASSERT_TRUE(go_to("/curation", kCuration)) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('ul button')].some((b) => b.textContent.includes('bare-frame-turned.psd'))",
                        std::chrono::seconds(60)))
      << main_text();
  ASSERT_TRUE(click_button("نصب همهٔ قالب\u200cهای پوشه")) << main_text();
  ASSERT_TRUE(wait_page("(() => { const p = document.querySelector('progress[aria-label=\"پیشرفت نصب کتابخانه\"]');"
                        "return !!p && p.value === 2 && p.max === 2 && ![...document.querySelectorAll('button')].some((b) => b.textContent === 'توقف'); })()",
                        std::chrono::seconds(120)))
      << main_text();
  shot_at("16-frames-installed", "section[aria-labelledby=curation-library] [aria-live]");
  EXPECT_EQ(main_text().find("منتظر بررسی ("), std::string::npos) << "no draft waits: " << main_text();

  // Opened for review, the poster lists the frame as its photo place, beside the title and the text.
  ASSERT_TRUE(click_button("bare-frame.psd")) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('#curation-slots') && !!document.querySelector('section[aria-labelledby=curation-slots] table')",
                        std::chrono::seconds(60)))
      << main_text();
  const json rows = page(R"JS(
    return [...document.querySelectorAll('section[aria-labelledby=curation-slots] tbody tr')]
      .map((tr) => [tr.cells[0].textContent, tr.querySelector('select').value]);)JS");
  EXPECT_EQ(rows, json::array({json::array({"Photo frame", "photo"}), json::array({"Title", "title"}), json::array({"Subtitle", "text"})}));
  const std::string checks = page("return document.querySelector('section[aria-labelledby=curation-checks]').innerText;");
  EXPECT_EQ(checks.find("✗"), std::string::npos) << checks;
  shot_at("17-frame-tested", "#curation-compare");
  shot_at("18-frame-is-a-place", "#curation-slots");
  ASSERT_TRUE(click_button("کنار گذاشتن"));

  // The person's project of the poster: the final picture waits for their own photo. The folder of
  // product photos is granted, and the program read afresh.
  ASSERT_EQ(invoke("add_allowed_folder", {{"path", photos.string()}, {"name", "photos"}})[0], "ok");
  ASSERT_TRUE(reload("!!document.querySelector('nav a[href=\"/templates\"]')")) << main_text();
  // Both posters are the brand's own templates, each named by its kind, as the templates page
  // shows them; the straight one is taken into a project, as its card's button does.
  ASSERT_TRUE(go_to("/templates", heading_is("قالب‌ها"))) << main_text();
  ASSERT_TRUE(wait_text("قالب (۲)", std::chrono::seconds(60))) << main_text();
  shot("19-templates");
  const json listed = invoke("desktop_templates");
  ASSERT_EQ(listed[0], "ok") << listed;
  std::string straight;
  for (const json& item : listed[1]["items"]) {
    const std::string id = item["template_id"];
    if (id.starts_with("bare-frame-") && !id.starts_with("bare-frame-turned-")) straight = id;
  }
  ASSERT_FALSE(straight.empty()) << listed;
  const json made = invoke("template_project_create", {{"templateId", straight}});
  ASSERT_EQ(made[0], "ok") << made;
  const std::string project = made[1]["project_id"];
  ASSERT_TRUE(go_to("/templates/projects/" + project, "!!document.querySelector('section[aria-label=\"پیش‌نمایش\"]')")) << main_text();
  ASSERT_TRUE(wait_page(editor_preview_at(0), std::chrono::seconds(120))) << main_text();
  const json view = invoke("template_project", {{"projectId", project}});
  ASSERT_EQ(view[0], "ok") << view;
  EXPECT_EQ(view[1]["sample_photos"], json::array({"photo"}));
  ASSERT_TRUE(type_and_press("#slot-title", "حراج پاییزه", "اعمال متن\u200cها")) << main_text();
  ASSERT_TRUE(wait_page(editor_preview_at(1), std::chrono::seconds(120))) << main_text();
  const std::string format_list = "[...document.querySelectorAll('select')].find((s) => [...s.options].some((o) => o.value === 'instagram/post'))";
  ASSERT_TRUE(choose_until(format_list, "instagram/post", "(" + format_list + ")?.value === 'instagram/post'")) << main_text();
  const std::string make_disabled =
      "[...document.querySelectorAll('button')].some((b) => b.textContent === 'ساخت تصویر نهایی' && b.disabled)";
  EXPECT_TRUE(wait_page(make_disabled)) << main_text();
  page("document.querySelector('#photos-title')?.scrollIntoView({ block: 'start' }); return true;");
  shot("20-sample-photo-stop");
  const json refused = invoke("template_project_export", {{"projectId", project}, {"counter", 1}, {"network", "instagram"}, {"format", "post"}});
  EXPECT_EQ(refused[0], "err") << refused;

  // The product photo picked from the granted folder: the final picture is made, the photo in the frame.
  ASSERT_TRUE(click_button("انتخاب عکس"));
  const std::string folder_list =
      "[...document.querySelectorAll('section[aria-label^=\"انتخاب عکس برای\"] select')].find((s) => [...s.options].some((o) => o.value === " +
      pjson::value_to_text(json(photos.string())) + "))";
  ASSERT_TRUE(choose_until(folder_list, photos.string(),
                           "[...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes('product.png'))"))
      << main_text();
  ASSERT_TRUE(click_button("product.png"));
  ASSERT_TRUE(wait_page(editor_preview_at(2), std::chrono::seconds(120))) << main_text();
  ASSERT_TRUE(click_button("ساخت تصویر نهایی", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(wait_page(std::string("(") + kEditorFinal + "?.naturalWidth ?? 0) > 0", std::chrono::seconds(120))) << main_text();
  page(std::string("return ") + kEditorFinal + ".scrollIntoView({ block: 'center' });");
  shot("21-final-picture");
  const fs::path output = page(std::string("return decodeURIComponent(new URL(") + kEditorFinal + ".src).pathname);").get<std::string>();
  auto decoded = media::decode_picture_file(output);
  ASSERT_TRUE(decoded.has_value()) << output;
  const media::Image img = media::convert(decoded->image, 3);
  ASSERT_EQ(std::pair(img.width(), img.height()), std::pair(1080u, 1350u));
  // The frame 800 × 540 at (140, 378): the round product in its middle, the photo's ground in its
  // corners, the paper round it.
  const auto near = [&](std::uint32_t x, std::uint32_t y, design::Rgb want) { return design::near(design::at(img, x, y), want, 8); };
  EXPECT_TRUE(near(540, 648, design::kProduct));
  for (const auto& [x, y] : {std::pair{150u, 388u}, {930u, 388u}, {150u, 908u}, {930u, 908u}})
    EXPECT_TRUE(near(x, y, design::kPhotoGround)) << x << ", " << y;
  for (const auto& [x, y] : {std::pair{130u, 648u}, {950u, 648u}, {540u, 368u}, {540u, 928u}})
    EXPECT_TRUE(near(x, y, {246, 246, 246})) << x << ", " << y;
}

}  // namespace
