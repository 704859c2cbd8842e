// The ComfyUI page's view: its small rules, and the view over made folders with and without a
// server answering.
#include <gtest/gtest.h>

#include "imageai/catalog.hpp"
#include "imageai/workflows.hpp"
#include "json/engine.hpp"
#include "tests/support/comfy_fixture.hpp"

namespace studio::test {
namespace {

TEST(ComfyRules, VersionComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool older;
  };
  // Parts are compared as numbers, so 0.3.9 is older than 0.3.10, which a comparison as text would
  // turn round. Blanks and leading v's are dropped and a missing part counts as 0, making 0.4
  // equal to 0.4.0. A release candidate is not older than its release, and "0.3.x" ranks below
  // 0.3.1.
  const Case cases[] = {
      {"v0.3.9", "0.3.10", true},   {"0.3.10", "0.3.9", false}, {"0.4", "0.4.0", false},
      {"0.4.0", "0.4", false},      {"0.3.40-rc1", "0.3.40", false}, {" vv0.3.1 ", "0.3.2", true},
      {"0.3.x", "0.3.1", true},     {"", "0.0.1", true},        {"1.0.0", "1.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(comfy_version_older(c.a, c.b), c.older);
  }
}

TEST(ComfyRules, ModelFolderAliases) {
  // Old and new names of one folder match, but letter case still matters.
  EXPECT_TRUE(same_model_folder("unet", "diffusion_models"));
  EXPECT_TRUE(same_model_folder("clip", "text_encoders"));
  EXPECT_TRUE(same_model_folder("vae", "vae"));
  EXPECT_FALSE(same_model_folder("Vae", "vae"));
  EXPECT_FALSE(same_model_folder("loras", "vae"));
}

TEST(ComfyRules, PreviousBuildVersion) {
  using P = std::pair<std::string, std::string>;
  // The name read is the folder two levels above ComfyUI, cut at its last hyphen:
  // "nvidia-cu126-0.42.1" gives "nvidia-cu126" and "0.42.1". A trailing hyphen gives an empty
  // version, while a name without a hyphen or a path that is too short gives nothing.
  EXPECT_EQ(previous_comfy_version("/s/nvidia-0.42.1/ComfyUI_linux_portable/ComfyUI"), (P{"nvidia", "0.42.1"}));
  EXPECT_EQ(previous_comfy_version("/s/nvidia-cu126-0.42.1/ComfyUI_linux_portable/ComfyUI"), (P{"nvidia-cu126", "0.42.1"}));
  EXPECT_EQ(previous_comfy_version("/s/amd-/P/ComfyUI"), (P{"amd", ""}));
  EXPECT_FALSE(previous_comfy_version("/s/plain/P/ComfyUI"));
  EXPECT_FALSE(previous_comfy_version("ComfyUI"));
}

TEST(ComfyRules, OtherCustomNodesLeaveOutTheStudiosPacksAndComfysOwnFiles) {
  // The studio's packs are matched in any letter case, so both spellings of the GGUF pack go.
  // ComfyUI's own files are matched exactly, so "Example_node.py.example" stays. The result is
  // sorted, not in the order given.
  EXPECT_EQ(other_custom_nodes({"comfyui-gguf", "__pycache__", "MyNodes", "websocket_image_save.py",
                                "example_node.py.example", "Example_node.py.example", "ComfyUI-GGUF"}),
            (std::vector<std::string>{"Example_node.py.example", "MyNodes"}));
}

TEST(ComfyRules, ReadinessFromFilesMatchesNamesNotSizes) {
  // The sizes 1 and 7 are made up, so readiness can only come from folder and name. "clip" also
  // has to be taken as "text_encoders" for the three workflows below to be ready.
  const auto needs = workflow_needs_from_files({
      {"diffusion_models", "z_image_turbo_bf16.safetensors", 1, std::nullopt},
      {"clip", "qwen_3_4b.safetensors", 1, std::nullopt},
      {"vae", "ae.safetensors", 7, std::nullopt},
      {"upscale_models", "ae.safetensors", 7, std::nullopt},
  });
  ASSERT_EQ(needs.size(), imageai::workflow_manifests().size());
  for (const auto& [id, need] : needs) {
    SCOPED_TRACE(id);
    if (id == "txt2img.zimage.v1" || id == "img2img.zimage.v1" || id == "inpaint.zimage.v1") {
      EXPECT_TRUE(need.ready);
    } else if (id == "inpaint.zimage-union.v1") {
      // The same files cover the rest of this workflow's needs, so exactly one entry is left over.
      ASSERT_EQ(need.missing_models.size(), 1u);
      EXPECT_EQ(need.missing_models[0].folder, "model_patches");
      EXPECT_EQ(need.missing_models[0].any_of, std::vector<std::string>{"zimage-union-lite"});
    } else if (id == "upscale.realesrgan.v1") {
      EXPECT_FALSE(need.ready);  // a file of another model's name fills nothing
    }
  }
}

class ComfyViewTest : public ComfyFixture {};

TEST_F(ComfyViewTest, NothingChosenAndNothingAnswering) {
  const ComfyView view = comfy_view(*ws);
  EXPECT_EQ(view.mode, "none");
  EXPECT_EQ(view.running, "stopped");
  EXPECT_FALSE(view.port);
  EXPECT_TRUE(view.workflows.empty());
  EXPECT_TRUE(view.warnings_fa.empty());
  EXPECT_FALSE(view.comfy_dir);
  // Comparing the text pins the order of the members and shows that an absent layout is written as
  // null.
  EXPECT_EQ(pjson::to_text(view).substr(0, 40), R"({"mode":"none","layout":null,"comfy_dir")");
}

TEST_F(ComfyViewTest, NothingChosenButAnOldServerAnswers) {
  testing_support::FakeComfyUI fake;
  fake.set_version("0.3.50");
  // The server knows one node only, so the first workflow must report missing nodes.
  fake.set_object_info({{"KSampler", nlohmann::json::object()}});
  // Nothing listens on the first port: the probe has to pass over it and find the fake on the
  // second.
  set_comfy_probe_ports({unused_port(), static_cast<std::uint16_t>(fake.port())});
  const ComfyView view = comfy_view(*ws);
  EXPECT_EQ(view.running, "external");
  EXPECT_EQ(view.port, fake.port());
  EXPECT_EQ(view.live_version, "0.3.50");
  EXPECT_TRUE(view.checked_live);
  ASSERT_EQ(view.workflows.size(), imageai::workflow_manifests().size());
  EXPECT_FALSE(view.workflows[0].ready);
  EXPECT_FALSE(view.workflows[0].missing_nodes.empty());
  ASSERT_EQ(view.warnings_fa.size(), 1u);
  const std::string& w = view.warnings_fa[0];
  EXPECT_NE(w.find("(نسخهٔ 0.3.50)"), std::string::npos);
  EXPECT_NE(w.find("استودیو ComfyUI خود شما را به\u200cروز نمی\u200cکند"), std::string::npos);
  // Every workflow wants at least 0.3.60: all eight titles, separated by the Persian comma.
  std::size_t commas = 0;
  // Titles are joined by the separator, so n titles hold n - 1 of them. Each search starts one
  // byte past the last hit and cannot count it twice.
  for (std::size_t at = w.find("، "); at != std::string::npos; at = w.find("، ", at + 1)) ++commas;
  EXPECT_EQ(commas, imageai::workflow_manifests().size() - 1);
}

TEST_F(ComfyViewTest, AdoptedFolderDeleted) {
  const fs::path comfy = make_comfy("gone/ComfyUI");
  choose("adopted", comfy);
  // The folder goes after the choice was stored, so the view has a choice whose folder is missing.
  // It must still show the stored path and mode, but no Python, layout or workflows.
  fs::remove_all(comfy);
  const ComfyView view = comfy_view(*ws);
  EXPECT_EQ(view.mode, "adopted");
  // The order is fixed: the notice that this ComfyUI is the user's own comes first, the missing
  // folder second.
  ASSERT_EQ(view.warnings_fa.size(), 2u);
  EXPECT_TRUE(view.warnings_fa[0].starts_with("این ComfyUI مال خود شماست"));
  EXPECT_TRUE(view.warnings_fa[1].starts_with("پوشهٔ ComfyUI انتخاب\u200cشده"));
  EXPECT_FALSE(view.python);
  EXPECT_FALSE(view.layout);
  EXPECT_EQ(view.comfy_dir, comfy.string());
  EXPECT_TRUE(view.workflows.empty());
}

TEST_F(ComfyViewTest, InstalledWithoutTorchNorPinIsBrokenBeyondRepair) {
  // Without torch in this installation the engine is broken and cannot be repaired in place, so
  // the warning has to point to a new install and not to the repair button.
  const fs::path comfy = make_comfy("studio/nvidia-0.3.60/P/ComfyUI", {.torch = false});
  choose("installed", comfy);
  const ComfyView view = comfy_view(*ws);
  EXPECT_TRUE(view.broken);
  EXPECT_FALSE(view.repairable);
  ASSERT_EQ(view.warnings_fa.size(), 1u);
  EXPECT_NE(view.warnings_fa[0].find("پایتونِ این ComfyUI PyTorch ندارد و"), std::string::npos);
  EXPECT_NE(view.warnings_fa[0].find("«نصب»"), std::string::npos);
  // No server: readiness comes from the files, and nothing is there.
  ASSERT_FALSE(view.workflows.empty());
  EXPECT_FALSE(view.workflows[0].ready);
  // Each missing need lists the catalogue files that would fill it; here the third is the vae,
  // with a single choice.
  ASSERT_EQ(view.workflows[0].missing.size(), 3u);
  EXPECT_EQ(view.workflows[0].missing[2].folder, "vae");
  ASSERT_EQ(view.workflows[0].missing[2].choices.size(), 1u);
  EXPECT_EQ(view.workflows[0].missing[2].choices[0].file, "ae.safetensors");
}

TEST_F(ComfyViewTest, AnOldInstalledBuildIsAdvisedToUpdateOnlyWhatIsOlder) {
  // 0.34.0 lies between the two minimums: it is newer than 0.3.60, because 34 is more than 3, but
  // older than 0.35.0. Only workflows asking for the latter may appear in the warning.
  const fs::path comfy = make_comfy("studio/nvidia-0.34.0/P/ComfyUI", {.version = "v0.34.0"});
  store(installed(comfy));
  const ComfyView view = comfy_view(*ws);
  ASSERT_EQ(view.warnings_fa.size(), 1u);
  const std::string& w = view.warnings_fa[0];
  EXPECT_NE(w.find("(نسخهٔ v0.34.0)"), std::string::npos) << w;
  EXPECT_TRUE(w.ends_with("با «بررسی به\u200cروزرسانی» نسخهٔ تازه را کنار همین نصب کنید.")) << w;
  // Only the three workflows that want 0.35.0 are named.
  for (const auto& entry : imageai::workflow_manifests())
    EXPECT_EQ(w.find(entry.manifest.title_fa) != std::string::npos, entry.manifest.comfyui_min == "0.35.0") << entry.manifest.id;
}

TEST_F(ComfyViewTest, RequirementFailuresNameTheFirstFour) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  // None of these six packages is present in the made installation. The warning must stop after
  // the fourth name, and this kind of damage can be repaired.
  dir.write("mine/ComfyUI/requirements.txt", "aa\nbb\ncc\ndd\nee\nff\n");
  choose("adopted", comfy);
  const ComfyView view = comfy_view(*ws);
  EXPECT_TRUE(view.broken);
  EXPECT_TRUE(view.repairable);
  ASSERT_EQ(view.warnings_fa.size(), 2u);
  EXPECT_NE(view.warnings_fa[1].find("(aa، bb، cc، dd)"), std::string::npos);
  EXPECT_EQ(view.warnings_fa[1].find("ee"), std::string::npos);
  EXPECT_NE(view.warnings_fa[1].find("«تعمیر موتور»"), std::string::npos);
}

TEST_F(ComfyViewTest, ChosenInstallationShowsItsFilesNodesAndKeptBuild) {
  const fs::path comfy = make_comfy("studio/nvidia-0.3.60/P/ComfyUI");
  // This is the catalogue's exact size for the file, which lets the view tie it to "ae". The 12
  // bytes of the next file do not match its catalogue entry, so that one is listed without an id.
  model_file(comfy, "vae", "ae.safetensors", 335304388);
  model_file(comfy, "background_removal", "birefnet.safetensors", 12);
  fs::create_directories(comfy / "custom_nodes" / "ComfyUI-GGUF");
  fs::create_directories(comfy / "custom_nodes" / "__pycache__");
  fs::create_directories(comfy / "custom_nodes" / "MyNodes");
  ComfySetting s;
  s.mode = "installed";
  s.comfy_dir = comfy.string();
  // This folder is never created: the kept build's version comes from its name alone, 0.3.50 from
  // "nvidia-cu126-0.3.50".
  s.previous_dir = (dir / "studio/nvidia-cu126-0.3.50/P/ComfyUI").string();
  s.mcp = true;
  store(s);
  const ComfyView view = comfy_view(*ws);
  EXPECT_EQ(view.layout, "manual");
  // The version is read from the installation, not from its folder name, which says 0.3.60.
  EXPECT_EQ(view.version, "0.42.1");
  EXPECT_TRUE(view.python);
  EXPECT_EQ(view.previous, "0.3.50");
  EXPECT_TRUE(view.community_mcp);
  EXPECT_EQ(view.foreign_nodes, std::vector<std::string>{"MyNodes"});
  ASSERT_EQ(view.models.size(), 2u);
  EXPECT_EQ(view.models[1].catalog, "ae");
  EXPECT_FALSE(view.models[0].catalog);  // not the catalogue's size
  EXPECT_TRUE(view.warnings_fa.empty());
  // The cut-out's file is there by name, so its workflow is ready from the files.
  EXPECT_EQ(ready_comfy_workflows(*ws), std::vector<std::string>{"cutout.birefnet.v1"});
  // Here the size counts as well as the name, so birefnet is left out although its workflow has
  // just been reported ready.
  EXPECT_EQ(installed_catalog_models(*ws), std::vector<std::string>{"ae"});
}

TEST_F(ComfyViewTest, StudioModelFolderIsPartOfEveryInstallation) {
  const fs::path comfy = make_comfy("mine/ComfyUI");
  const fs::path root = dir / "studio";
  // The file maps vae to a folder below base_path, and it is found through studio_root in the
  // stored setting.
  dir.write("studio/extra_model_paths.yaml", "studio:\n  base_path: " + root.string() + "\n  vae: models/vae\n");
  model_file(root, "vae", "ae.safetensors", 335304388);
  ComfySetting s;
  s.mode = "adopted";
  s.comfy_dir = comfy.string();
  s.studio_root = root.string();
  store(s);
  const auto install = configured_comfy_install(*ws);
  ASSERT_TRUE(install);
  const auto& vae = install->folders.at("vae");
  ASSERT_EQ(vae.size(), 2u);
  // The studio's folder is added after the one already there and does not replace it. The model
  // below is found through it, as the installation itself holds none.
  EXPECT_EQ(vae[1], root / "models" / "vae");
  EXPECT_EQ(installed_catalog_models(*ws), std::vector<std::string>{"ae"});
}

}  // namespace
}  // namespace studio::test
