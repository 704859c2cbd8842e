// The curation road in the real program on the real front end, with the curator `shelvane` run as
// a person runs it, from beside the program, over a folder of layered files that ag-psd writes and
// with the photo engine the program ships. The file whose effect the engine does not draw waits for
// review; the studio's curation page lists it and, opened, shows what the engine said it left out,
// layer by layer. A mistyped folder given to the curator prints its line and grants nothing: the
// settings page lists the allowed folders as they were. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "road.hpp"
#include "template_package.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace template_road;

constexpr const char* kWordsHeading = "گفتهٔ موتور، لایه\u200cبه\u200cلایه";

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
};

TEST_F(CurationRoad, TheEnginesWordsReachTheReviewAndAMistypedFolderIsNotGranted) {
  // ag-psd's posters: one the engine draws whole, one whose group carries an effect it leaves out.
  const fs::path designs = home() / "designs";
  const std::string write = "node '" + testing_support::tree_path(ROAD_PSD_FIXTURES).string() + "' write-posters '" +
                            designs.string() + "'";
  ASSERT_EQ(std::system(write.c_str()), 0) << write << " (scripts/deps installs ag-psd)";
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
  page("location.reload(); return true;");
  ASSERT_TRUE(wait_page("!!document.querySelector('nav a[href=\"/settings\"]')", std::chrono::seconds(60))) << main_text();
  go_to("/settings#folders");
  ASSERT_TRUE(wait_page("!!document.querySelector('#folders bdi')")) << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('#folders bdi')].map((b) => b.textContent);"),
            json::array({designs.string()}));
  shot_at("5-allowed-folders", "#folders");

  // The curation page: the file waiting for review, and why.
  go_to("/curation");
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'افزودن قالب'")) << main_text();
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
      layer: [...group.childNodes].filter((n) => n.nodeName !== 'UL').map((n) => n.textContent).join(''),
      words: [...group.querySelectorAll('li')].map((li) => li.textContent),
    }));)JS");
  json kept = json::array();
  for (const auto& entry : fs::directory_iterator(workspace_dir() / "cache" / "curate")) {
    const json stored = pjson::parse_value(road::read_text(entry.path() / "draft.json")).value_or(json());
    if (stored.is_object() && stored["draft"]["file_name"] == "shadowed.psd") kept = stored["draft"].value("left_out", json::array());
  }
  ASSERT_FALSE(kept.empty()) << "the draft keeps no words of the engine";
  ASSERT_EQ(shown.size(), kept.size()) << shown;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(shown[i]["words"], kept[i]["words"]) << shown;
    const std::string layer = shown[i]["layer"];
    if (kept[i]["layer"].is_string()) {
      EXPECT_NE(layer.find(kept[i]["layer"].get<std::string>()), std::string::npos) << layer;
    } else {
      EXPECT_EQ(layer, "کل فایل");
    }
    for (const json& words : kept[i]["words"]) EXPECT_TRUE(words.get<std::string>().starts_with("layer \"")) << words;
  }
  shot_at("7-engine-words", "#curation-left-out");
}

}  // namespace
