// The image engine page: the card chosen, the tier and sets under the brand's licence answers, the
// stored answers per brand, and the update overview.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/localai/comfy_install_commands.hpp"
#include "commands/localai/engines_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/comfy_setting.hpp"
#include "context/localai/engine_page.hpp"
#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/engines_fixture.hpp"
#include "workspace/photo.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using capability::GpuInfo;
using capability::GpuVendor;

// The default of 32 GB is enough to keep memory from lowering the tier, so tests that do not pass
// a size look at the card alone.
capability::MachineSnapshot machine(std::vector<GpuInfo> gpus, std::uint64_t ram_mb = 32768) {
  capability::MachineSnapshot m;
  m.ram_total_mb = ram_mb;
  m.gpus = std::move(gpus);
  return m;
}

// Driver and compute version are given as the text a system reports; leaving them out stands for a
// card that reports neither. The fourth member of GpuInfo is left unset in every test here.
GpuInfo card(std::string name, GpuVendor vendor, std::uint64_t mb, std::optional<std::string> driver = std::nullopt,
             std::optional<std::string> compute = std::nullopt) {
  return GpuInfo{std::move(name), vendor, mb, std::nullopt, std::move(driver), std::move(compute)};
}

TEST(GpuSummary, ChoosesTheCardAndReadsItsDriver) {
  // 2047 MB is just under the least memory that counts, so the card is treated as absent: its
  // name, memory and driver are all dropped, while the 16384 MB of main memory still read as 16
  // GB.
  const auto small = gpu_summary(machine({card("tiny", GpuVendor::Nvidia, 2047, "581.57", "8.6")}, 16384));
  EXPECT_EQ(small.vendor, "none");
  EXPECT_EQ(small.gpu, "");
  EXPECT_EQ(small.vram_gb, 0.0F);
  EXPECT_EQ(small.ram_gb, 16.0F);
  EXPECT_FALSE(small.driver);

  // The vendor goes before the size: the larger AMD card loses to NVIDIA, and among the NVIDIA
  // cards the one with 12288 MB wins, shown as 12 GB.
  const auto three = gpu_summary(machine({card("n8", GpuVendor::Nvidia, 8192), card("n12", GpuVendor::Nvidia, 12288),
                                          card("a16", GpuVendor::Amd, 16384)}));
  EXPECT_EQ(three.gpu, "n12");
  EXPECT_EQ(three.vendor, "nvidia");
  EXPECT_EQ(three.vram_gb, 12.0F);

  const auto ties = gpu_summary(machine({card("first", GpuVendor::Amd, 8192), card("second", GpuVendor::Intel, 8192)}));
  EXPECT_EQ(ties.gpu, "second") << "on equal memory the later card wins";
  EXPECT_EQ(ties.vendor, "intel");
  // Enough memory does not help a card of another vendor.
  EXPECT_EQ(gpu_summary(machine({card("other", GpuVendor::Other, 8192)})).vendor, "none");

  struct Case {
    const char* driver;
    std::optional<std::uint32_t> major;
  };
  // Only the part before the first dot is read, and it must be a whole number that fits 32 bits. A
  // leading plus is accepted; a leading v, a letter among the digits, an empty text or 99999999999
  // leaves the driver unknown.
  const Case drivers[] = {{"581.57", 581}, {"581", 581}, {"+560.1", 560}, {"v581.57", std::nullopt},
                          {"", std::nullopt}, {"99999999999.1", std::nullopt}, {"58x.1", std::nullopt}};
  for (const Case& c : drivers) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(gpu_summary(machine({card("n", GpuVendor::Nvidia, 8192, c.driver)})).driver, c.major);
  }
  EXPECT_EQ(gpu_summary(machine({card("n", GpuVendor::Nvidia, 8192, "581", "8.9")})).compute, 8.9F);
  // A compute version that is not a number is left unset and does not become 0.
  EXPECT_FALSE(gpu_summary(machine({card("n", GpuVendor::Nvidia, 8192, "581", "eight")})).compute);
}

// Returns a pointer into the view's own list, valid as long as the view is, or null for an unknown
// id. Some tests use the result at once and so rely on the id being in the catalogue.
const SetView* find_set(const EnginesView& view, std::string_view id) {
  const auto it = std::find_if(view.sets.begin(), view.sets.end(), [&](const SetView& s) { return s.id == id; });
  return it == view.sets.end() ? nullptr : &*it;
}

TEST(EnginesPage, QuestionsAreAskedOnceAndAnswersDecide) {
  const auto& catalog = imageai::image_engines_catalog();
  const auto pc = machine({card("n12", GpuVendor::Nvidia, 12288, "581.57", "8.6")});
  // An empty situation leaves each licence question open, which is what fills the list of
  // questions.
  const EnginesView open = engines_view_of(catalog, pc, {}, {});
  EXPECT_EQ(open.tier.id, "t2");
  ASSERT_FALSE(open.questions.empty());
  EXPECT_EQ(open.questions.front(), "sanctioned");
  // A sorted copy is used because std::unique only finds equal neighbours. It returns the end
  // exactly when nothing was repeated.
  std::vector<std::string> distinct = open.questions;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "each question once";
  ASSERT_TRUE(find_set(open, "birefnet"));
  // Open questions do not hold up a set whose licence depends on none of them.
  EXPECT_TRUE(std::holds_alternative<imageai::VerdictAllowed>(find_set(open, "birefnet")->verdict));

  // These three answers settle every question the view asks for this catalogue and this card, so
  // the list must come back empty.
  imageai::Situation answered;
  answered.sanctioned = false;
  answered.commercial = true;
  answered.revenue_under_5m = true;
  const EnginesView allowed = engines_view_of(catalog, pc, answered, {});
  EXPECT_TRUE(allowed.questions.empty());
  const SetView* klein = find_set(allowed, "flux3-klein-int8");
  ASSERT_TRUE(klein);
  const auto* verdict = std::get_if<imageai::VerdictAllowed>(&klein->verdict);
  ASSERT_TRUE(verdict);
  // An allowed set can still carry duties, and they are part of the verdict.
  EXPECT_EQ(verdict->duties, (std::vector<std::string>{"review_outputs", "ai_disclosure"}));
  EXPECT_EQ(klein->licences.size(), 2u) << "its own licence and the open one of the shared decoder";
}

TEST(EnginesPage, SetsAreOrderedByPlaceThenFitAndMarkedInstalled) {
  const auto& catalog = imageai::image_engines_catalog();
  const auto pc = machine({card("n12", GpuVendor::Nvidia, 12288, "581.57", "8.6")});
  const EnginesView view = engines_view_of(catalog, pc, {}, {"birefnet", "realesrgan-x2"});
  // Turns the place into its sort position; a place with another name sorts last.
  const auto rank = [](const std::string& place) { return place == "recommended" ? 0 : place == "optional" ? 1 : 2; };
  for (std::size_t i = 1; i < view.sets.size(); ++i) {
    const SetView& a = view.sets[i - 1];
    const SetView& b = view.sets[i];
    EXPECT_LE(rank(a.place), rank(b.place)) << a.id << " before " << b.id;
    if (a.place == b.place) {
      // Within one place the only forbidden order is a set that does not fit before one that does.
      // Between places the fit is not compared, so a recommended set that does not fit may stand
      // before an optional one that does.
      EXPECT_FALSE(!a.fits && b.fits) << a.id << " before " << b.id;
    }
  }
  EXPECT_EQ(view.sets.front().place, "recommended");
  EXPECT_TRUE(find_set(view, "birefnet")->installed);
  EXPECT_FALSE(find_set(view, "realesrgan")->installed) << "one of its two models is missing";
  EXPECT_FALSE(find_set(view, "flux2-dev")->fits);
  // The expected size is added up from the catalogue itself, so the test still holds when the
  // catalogue's numbers change.
  EXPECT_EQ(find_set(view, "zimage-int8")->bytes,
            imageai::set_download_bytes(catalog, *imageai::find_model_set(catalog, "zimage-int8")));
}

TEST(EnginesPage, LittleMemoryStepsTheTierDown) {
  const auto& catalog = imageai::image_engines_catalog();
  // The same card gives t2 with 32 GB of main memory. With 8 GB the tier falls two steps to t0,
  // which has no build, and each step leaves its own advice, hence at least two notes.
  const EnginesView view = engines_view_of(catalog, machine({card("n12", GpuVendor::Nvidia, 12288, "581", "8.6")}, 8192), {}, {});
  EXPECT_EQ(view.tier.id, "t0");
  EXPECT_FALSE(view.tier.build);
  EXPECT_GE(view.tier.notes_fa.size(), 2u) << "one memory advice per step";
}

TEST(EnginesPage, ComfyBuildFoldersAndVersions) {
  // The name is cut at its last hyphen, so a build name may contain hyphens itself. A name without
  // one is not a build folder.
  EXPECT_EQ(build_of_folder("nvidia-0.41.0"), (std::pair<std::string, std::string>{"nvidia", "0.41.0"}));
  EXPECT_EQ(build_of_folder("nvidia-cu126-0.41.0"), (std::pair<std::string, std::string>{"nvidia-cu126", "0.41.0"}));
  EXPECT_FALSE(build_of_folder("nvidia"));
  EXPECT_TRUE(version_older("0.41.0", "0.42.1"));
  EXPECT_FALSE(version_older("0.42.1", "0.42.1"));
  // Parts are compared as numbers: 9 is less than 10, though "0.9" would sort after "0.10" as
  // text.
  EXPECT_TRUE(version_older("0.9", "0.10"));
  EXPECT_FALSE(version_older("1.0.0", "0.42.1"));
  EXPECT_TRUE(version_older("0.3.59", "0.3.60"));
  EXPECT_FALSE(version_older("v0.3.60", "0.3.60"));
  EXPECT_FALSE(version_older(" 0.3 ", "0.3.0")) << "a missing part counts 0";
  EXPECT_TRUE(version_older("abc", "0.0.1"));
  // The hyphen separates parts as the dot does, and "rc1" is no number and counts as 0, which
  // gives the fourth part. In the next line a value too large for 64 bits also becomes 0, and an
  // empty text still gives one part.
  EXPECT_EQ(version_parts("1.2.0-rc1"), (std::vector<std::uint64_t>{1, 2, 0, 0}));
  EXPECT_EQ(version_parts("+7.99999999999999999999"), (std::vector<std::uint64_t>{7, 0}));
  EXPECT_EQ(version_parts(""), (std::vector<std::uint64_t>{0}));
}

TEST(EnginesPage, CompleteSetsNeedEveryModel) {
  std::vector<imageai::ModelSet> sets(3);
  sets[0].id = "empty";
  sets[1].id = "two";
  sets[1].models = {"a", "b"};
  sets[2].id = "one";
  sets[2].models = {"a"};
  // A set without models is not complete, although nothing of it is missing. The ids come back in
  // the order of the sets, so "two" stands before "one" in the last check.
  EXPECT_EQ(complete_set_ids(sets, {}), std::vector<std::string>{});
  EXPECT_EQ(complete_set_ids(sets, {"a"}), std::vector<std::string>{"one"});
  EXPECT_EQ(complete_set_ids(sets, {"a", "b"}), (std::vector<std::string>{"two", "one"}));
}

class EnginesCommands : public test::EnginesFixture {
 protected:
  // The selected brand decides which scope the commands read and write, so tests call select()
  // before scope().
  void select(const char* brand) { ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", brand, brand)); }
  std::string scope() { return current_brand_scope(*ws).value(); }
};

TEST_F(EnginesCommands, NoBrandNoPage) {
  const auto page = call("image_engines_view");
  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.value.value("code", ""), "auth.brand_unavailable");
}

TEST_F(EnginesCommands, AnswersAreCheckedAndKeptPerBrand) {
  select("b1");
  // One list repeats a vendor, one has the wrong letter case and one names an unknown vendor. Each
  // must be refused as a whole, not tidied up.
  const auto bad = {nlohmann::json::array({"bfl", "qwen", "bfl"}), nlohmann::json::array({"BFL"}),
                    nlohmann::json::array({"other"})};
  for (const auto& vendors : bad) {
    const auto refused = call("licence_situation_set", {{"situation", {{"vendor_licences", vendors}}}});
    EXPECT_EQ(refused.value.value("code", ""), "licence.situation_invalid") << vendors.dump();
  }
  // The refused answers must leave no trace in the store.
  EXPECT_FALSE(workspace::get_setting_text(*ws, std::string(kLicenceSituationPrefix) + scope()).value());

  const auto stored = call("licence_situation_set",
                           {{"situation", {{"commercial", true}, {"sanctioned", false}, {"vendor_licences", {"bfl", "qwen"}}}}});
  ASSERT_TRUE(stored.ok) << stored.text;
  EXPECT_EQ(stored.value.at("situation").at("commercial"), true);
  EXPECT_EQ(stored.value.at("situation").at("vendor_licences"), nlohmann::json::array({"bfl", "qwen"}));
  // Exactly one event: the three refusals before it announced nothing.
  EXPECT_EQ(app.events_snapshot().size(), 1u);
  EXPECT_EQ(app.events_snapshot().front().first, "image-engine");
  EXPECT_EQ(read_licence_situation(*ws, scope()).commercial, true);

  // scope() reads the selection again, so from here on it stands for the second brand.
  select("b2");
  EXPECT_EQ(read_licence_situation(*ws, scope()), imageai::Situation{}) << "another brand has its own answers";
  const auto other = call("image_engines_view");
  ASSERT_TRUE(other.ok) << other.text;
  EXPECT_TRUE(other.value.at("situation").at("vendor_licences").empty());
  EXPECT_EQ(other.text.substr(0, 19), R"({"catalog_version":)");
}

TEST_F(EnginesCommands, OverviewNamesAnOlderStudioComfy) {
  select("b1");
  // Stores a choice with the given build folder and returns the overview for a machine without a
  // card. The folder is not created, so build and version can only come from the path.
  const auto with_folder = [&](const std::string& build) {
    ComfySetting setting;
    setting.mode = "installed";
    setting.comfy_dir = (dir.path() / "comfy" / build / "ComfyUI_linux_portable" / "ComfyUI").string();
    EXPECT_TRUE(save_comfy_setting(*ws, setting));
    return image_engines_overview_on(*ws, machine({}));
  };
  auto older = with_folder("nvidia-0.41.0");
  ASSERT_TRUE(older);
  ASSERT_TRUE(older->comfyui);
  EXPECT_EQ(older->comfyui->build, "nvidia");
  EXPECT_EQ(older->comfyui->from, "0.41.0");
  EXPECT_EQ(older->comfyui->to, "0.42.1");
  EXPECT_FALSE(older->adopted_fa);
  // The installed version equals the offered one, so no update is named.
  EXPECT_FALSE(with_folder("nvidia-0.42.1")->comfyui);
  // The CUDA variant stays part of the build name, so the update offered is for the same variant.
  auto cu126 = with_folder("nvidia-cu126-0.41.0");
  ASSERT_TRUE(cu126->comfyui);
  EXPECT_EQ(cu126->comfyui->build, "nvidia-cu126");
}

TEST_F(EnginesCommands, UpdatesCommandAnswersTheOverview) {
  // The comfy_updates command has to be in the table before the first call, or the refusal below
  // would not be about the brand.
  register_comfy_install_commands(table);
  const auto no_brand = call("comfy_updates");
  EXPECT_FALSE(no_brand.ok);
  EXPECT_EQ(no_brand.value.value("code", ""), "auth.brand_unavailable");

  select("b1");
  ComfySetting setting;
  setting.mode = "installed";
  setting.comfy_dir = (dir.path() / "comfy" / "nvidia-0.41.0" / "ComfyUI_linux_portable" / "ComfyUI").string();
  ASSERT_TRUE(save_comfy_setting(*ws, setting));
  const auto updates = call("comfy_updates");
  ASSERT_TRUE(updates.ok) << updates.text;
  EXPECT_EQ(updates.value.at("comfyui").at("from"), "0.41.0");
  EXPECT_EQ(updates.value.at("comfyui").at("to"), "0.42.1");
  EXPECT_TRUE(updates.value.at("adopted_fa").is_null());
  EXPECT_TRUE(updates.value.at("installed_sets").is_array());
  EXPECT_TRUE(updates.value.at("recommendations").is_array());
}

TEST_F(EnginesCommands, OptionalSetsAreOfferedAfterTheirTaskIsUsed) {
  select("b1");
  const auto pc = machine({card("n12", GpuVendor::Nvidia, 12288, "581.57", "8.6")});
  // Reads the overview anew at each call and keeps the kind offered for each set. The overview has
  // a name of its own because the loop runs over a reference into it.
  const auto kinds = [&] {
    std::map<std::string, std::string> out;
    const auto overview = image_engines_overview_on(*ws, pc);
    for (const auto& r : overview.value().recommendations) out[r.set] = r.kind;
    return out;
  };
  auto before = kinds();
  EXPECT_EQ(before["zimage-int8"], "recommended");
  // count() is used because reading with [] would add the missing set to the map.
  EXPECT_EQ(before.count("klein4b-fp8"), 0u) << "optional and nothing made yet";

  workspace::PhotoSession session;
  session.project_id = "p1";
  auto id = workspace::create_photo_session(*ws, scope(), session);
  ASSERT_TRUE(id);
  workspace::NewPhotoAttempt attempt;
  // One attempt of this kind is enough to count the task as used. The session is created first
  // because the attempt is stored under its id.
  attempt.kind = "regenerate";
  ASSERT_TRUE(workspace::add_photo_attempt(*ws, scope(), *id, attempt));
  const auto overview = image_engines_overview_on(*ws, pc).value();
  const auto it = std::find_if(overview.recommendations.begin(), overview.recommendations.end(),
                               [](const SetRecommendation& r) { return r.set == "klein4b-fp8"; });
  ASSERT_NE(it, overview.recommendations.end());
  EXPECT_EQ(it->kind, "upgrade");
  // The reason shown to the user names the task that was used, here making a background.
  EXPECT_NE(it->why_fa.find("«ساخت پس‌زمینه»"), std::string::npos) << it->why_fa;
  EXPECT_GT(it->bytes, 0u);
}

}  // namespace
}  // namespace studio
