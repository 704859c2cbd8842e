/*
 * Builds small ComfyUI folder trees in a temporary directory and checks what the discovery
 * functions read from them. Most tests start with find_comfy_install, which turns a folder into an
 * installation record (layout, Python, model folders, version); that record then feeds the
 * requirement checks and the model scan. Many of the files are empty, because their place and name
 * decide the result. The parsers for extra model paths and requirement lines are also tested on
 * plain text, without any files.
 */
#include "imageai/discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using imageai::ComfyLayout;
using testing_support::TempDir;

// Parent folders come first because an ofstream does not create them. Binary mode keeps the bytes
// and sizes exact, and an existing file is replaced, which the version cases rely on. The
// temporary stream closes at the end of its statement, so the content is on disk when this
// returns.
void touch(const fs::path& p, const std::string& content = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The smallest tree that passes for ComfyUI source in these tests. It has no Python and no models
// folder; tests add what they need.
void comfy_source(const fs::path& dir) {
  touch(dir / "main.py");
  touch(dir / "folder_paths.py");
  fs::create_directories(dir / "comfy");
}

// The Python found next to the ComfyUI folder decides the layout: python_embeded means portable
// and standalone-env means desktop. A source folder given directly is a manual installation, with
// or without a .venv. The spelling python_embeded is the folder's real name in the portable
// package and must not be corrected.
TEST(Discovery, Layouts) {
  TempDir t("pelmora-discovery");
  comfy_source(t / "portable" / "ComfyUI");
  touch(t / "portable" / "python_embeded" / "bin" / "python");
  comfy_source(t / "desktop" / "ComfyUI");
  touch(t / "desktop" / "standalone-env" / "bin" / "python");
  // A ComfyUI subfolder without either Python beside it does not make its parent an installation.
  comfy_source(t / "nopython" / "ComfyUI");
  comfy_source(t / "manual");
  touch(t / "manual" / ".venv" / "bin" / "python");
  comfy_source(t / "bare");

  const auto portable = imageai::find_comfy_install(t / "portable");
  ASSERT_TRUE(portable.has_value());
  EXPECT_EQ(portable->layout, ComfyLayout::Portable);
  EXPECT_EQ(portable->comfy_dir, t / "portable" / "ComfyUI");
  EXPECT_EQ(portable->python, t / "portable" / "python_embeded" / "bin" / "python");
  // The standard model folder is listed although nothing created it on disk.
  EXPECT_EQ(portable->folders.at("vae"), std::vector<fs::path>{t / "portable" / "ComfyUI" / "models" / "vae"});
  // Its ComfyUI subfolder maps to the same installation.
  const auto sub = imageai::find_comfy_install(t / "portable" / "ComfyUI");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->layout, ComfyLayout::Portable);
  EXPECT_EQ(imageai::find_comfy_install(t / "desktop")->layout, ComfyLayout::Desktop);
  EXPECT_FALSE(imageai::find_comfy_install(t / "nopython").has_value());
  EXPECT_EQ(imageai::find_comfy_install(t / "manual")->python, t / "manual" / ".venv" / "bin" / "python");
  const auto bare = imageai::find_comfy_install(t / "bare");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->layout, ComfyLayout::Manual);
  // A manual installation may lack a Python. Torch is then not reported as missing, since there is
  // no interpreter whose packages could be looked at.
  EXPECT_FALSE(bare->python.has_value());
  EXPECT_FALSE(imageai::comfy_torch_missing(*bare));
  EXPECT_TRUE(imageai::check_comfy_requirements(*bare).empty());
}

TEST(Discovery, ExtraModelPaths) {
  // A section without base_path resolves against the folder passed in, so "models/ckpt" becomes
  // /comfy/models/ckpt, while an absolute path stays as it is. Quotes, the trailing slash and a
  // comment after a space are removed, but the # in "loras#1" has no space before it and belongs
  // to the name. A block value gives one folder per line.
  const std::string yaml =
      "comfyui:\n"
      "  checkpoints: models/ckpt\n"
      "studio:\n"
      "  base_path: /data/models\n"
      "  is_default: true\n"
      "  vae: \"vae/\"  # a comment\n"
      "  loras: loras#1\n"
      "  custom_nodes: nodes\n"
      "  clip: |\n"
      "    clip_a\n"
      "    clip_b\n"
      "  unet: /abs/unet\n"
      "other:\n"
      "  base_path: /other\n"
      "  upscale_models: up\n"
      "nodes:\n"
      "  custom_nodes: |\n"
      "    /n1\n";
  const auto folders = imageai::read_extra_model_paths(yaml, "/comfy");
  // is_default and base_path are settings and must not turn up as kinds of model. Of the two
  // custom_nodes entries only the absolute /n1 is expected.
  const imageai::ModelFolders expected = {
      {"checkpoints", {"/comfy/models/ckpt"}}, {"vae", {"/data/models/vae"}},     {"loras", {"/data/models/loras#1"}},
      {"clip", {"/data/models/clip_a", "/data/models/clip_b"}},                    {"unet", {"/abs/unet"}},
      {"upscale_models", {"/other/up"}},       {"custom_nodes", {"/n1"}},
  };
  EXPECT_EQ(folders, expected);

  TempDir t("pelmora-discovery");
  comfy_source(t / "c");
  // The vae line points at the standard folder again and must not double it; the loras line adds a
  // second folder after the standard one.
  touch(t / "c" / "extra_model_paths.yaml", "a:\n  vae: models/vae\n  loras: elsewhere\n");
  touch(t / "c" / "comfyui_version.py", "# generated\n__version__ = \"0.3.10\"\n");
  const auto install = imageai::find_comfy_install(t / "c");
  ASSERT_TRUE(install.has_value());
  EXPECT_EQ(install->folders.at("vae"), std::vector<fs::path>{t / "c" / "models" / "vae"});  // not listed twice
  EXPECT_EQ(install->folders.at("loras"), (std::vector<fs::path>{t / "c" / "models" / "loras", t / "c" / "elsewhere"}));
  EXPECT_EQ(install->version, "0.3.10");
  EXPECT_EQ(install->extra_model_paths, t / "c" / "extra_model_paths.yaml");
  // A version that is not accepted leaves only that field empty; the installation itself is still
  // found.
  for (const char* bad : {"__version__ = '0.3.10+cu121'\n", "__version__ = \"0.3.10.1.2.3.4.5.6.7.8.9\"\n", "__version__ = 3\n"}) {
    touch(t / "c" / "comfyui_version.py", bad);
    EXPECT_FALSE(imageai::find_comfy_install(t / "c")->version.has_value()) << bad;
  }
}

TEST(Discovery, WalkAndDesktopApplication) {
  TempDir t("pelmora-discovery");
  comfy_source(t / "root" / "a" / "b" / "deep");  // three levels below the root
  comfy_source(t / "root" / "near");
  comfy_source(t / "root" / "models" / "hidden1");
  comfy_source(t / "root" / ".cache" / "hidden2");
  // Only two of the four trees are expected: those under models and .cache are not reported,
  // although their depth is within the limit.
  auto found = imageai::walk_for_comfy_installs(t / "root", 4, std::nullopt);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].comfy_dir, t / "root" / "a" / "b" / "deep");
  EXPECT_EQ(found[1].comfy_dir, t / "root" / "near");
  // With a limit of 2 the tree three levels down is out of reach and only "near" remains.
  EXPECT_EQ(imageai::walk_for_comfy_installs(t / "root", 2, std::nullopt).size(), 1U);

  // The desktop application lists its installations; only the first 32 are looked at.
  touch(t / "app" / "Comfy Desktop");
  fs::create_directories(t / "app" / "resources");
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < 40; ++i) {
    const fs::path base = t / "inst" / std::to_string(i);
    comfy_source(base / "ComfyUI");
    touch(base / "standalone-env" / "bin" / "python");
    list.push_back({{"installPath", base.string()}});
  }
  // The list starts with a UTF-8 byte order mark, which has to be skipped before the JSON is
  // parsed.
  touch(t / "config" / "Comfy Desktop" / "installations.json", "\xEF\xBB\xBF" + list.dump());
  const auto known = imageai::desktop_app_installs(t / "app", t / "config");
  EXPECT_EQ(known.size(), 32U);
  EXPECT_EQ(known[0].layout, ComfyLayout::Desktop);
  // The application folder holds no source tree itself, so the walk can only get these 32 from the
  // list in the configuration folder.
  EXPECT_EQ(imageai::walk_for_comfy_installs(t / "app", 4, t / "config").size(), 32U);
}

TEST(Discovery, Requirements) {
  const std::map<std::string, std::string> installed = {
      {"torch", "2.1.0+cu121"}, {"numpy", "1.26.4"}, {"pillow", "10.0.0"}, {"typing_extensions", "4.12.2"}, {"aiohttp", "3.8"}};
  // Pillow and typing-extensions match the installed names only after both are normalized. The
  // "-r" line is no package, and the marker after ";", the extras in brackets and the comment are
  // not part of a name. aiohttp 3.8 is below 3.9, and 2.1.0+cu121 is not accepted for ==2.1.
  const std::string requirements =
      "torch==2.1\n"
      "numpy>=1.25\n"
      "Pillow\n"
      "typing-extensions>=4\n"
      "-r other.txt\n"
      "aiohttp>=3.9 ; python_version >= '3.9'\n"
      "missing-package\n"
      "kornia[x]>=0.7 # extras\n";
  // Names come back in the order of the lines and as written there: "missing-package" keeps its
  // hyphen.
  EXPECT_EQ(imageai::check_requirements_text(requirements, installed),
            (std::vector<std::string>{"torch", "aiohttp", "missing-package", "kornia"}));
  EXPECT_EQ(imageai::normalize_package_name(" Typing-Extensions.Ext "), "typing_extensions_ext");

  TempDir t("pelmora-discovery");
  comfy_source(t / "p" / "ComfyUI");
  touch(t / "p" / "python_embeded" / "bin" / "python");
  const fs::path site = t / "p" / "python_embeded" / "lib" / "python3.12" / "site-packages";
  // The name of this folder alone tells that numpy 1.26.4 is installed. Torch has no such folder,
  // so it is the one reported missing.
  fs::create_directories(site / "numpy-1.26.4.dist-info");
  touch(t / "p" / "ComfyUI" / "requirements.txt", "numpy>=1.25\ntorch\n");
  // Only this file gives torch an exact version, so it is chosen over requirements.txt, despite
  // the indentation and the hash option.
  touch(t / "p" / "requirements-pinned.txt", "# pins\n  torch==2.5.1 --hash=sha256:ab\n");
  touch(t / "p" / "requirements.txt", "torch\n");
  const auto install = *imageai::find_comfy_install(t / "p");
  EXPECT_EQ(imageai::comfy_site_packages(install), site);
  EXPECT_TRUE(imageai::comfy_torch_missing(install));
  EXPECT_EQ(imageai::check_comfy_requirements(install), std::vector<std::string>{"torch"});
  EXPECT_EQ(imageai::find_torch_pin_file(install), t / "p" / "requirements-pinned.txt");
}

TEST(Discovery, ModelFilesAndTheRunningServer) {
  TempDir t("pelmora-discovery");
  comfy_source(t / "c");
  auto install = *imageai::find_comfy_install(t / "c");
  const fs::path vae = t / "c" / "models" / "vae";
  touch(vae / "ae.safetensors", std::string(10, 'x'));
  // The ending is matched without regard to letter case.
  touch(vae / "Other.SAFETENSORS", "y");
  touch(vae / "notes.txt", "z");
  // Two folders below the model folder are still searched; the file three down must not appear.
  touch(vae / "a" / "b" / "two-down.pt", "1");
  touch(vae / "a" / "b" / "c" / "three-down.pt", "1");
  touch(t / "extra" / "ae.safetensors", "other size");
  // This folder comes second, so its ae.safetensors is hidden by the one of the same name in the
  // first.
  install.folders["vae"].push_back(t / "extra");
  imageai::Catalog catalog;
  catalog.models.push_back({"ae", "f", "vae", "vae", "ae.safetensors", "", 10, "", "mit", false, 0, "bf16", ""});
  const auto files = imageai::scan_comfy_models(install, catalog);
  // Names sort by byte value, which puts "Other" before "ae". A file in a subfolder is listed by
  // its bare name, and only the file that fits the catalog entry gets its id.
  const std::vector<imageai::ComfyModelFile> expected = {
      {"vae", "Other.SAFETENSORS", 1, std::nullopt}, {"vae", "ae.safetensors", 10, "ae"}, {"vae", "two-down.pt", 1, std::nullopt}};
  EXPECT_EQ(files, expected);
  EXPECT_EQ(pjson::to_text(files[0]), R"({"folder":"vae","file":"Other.SAFETENSORS","bytes":1,"catalog":null})");

  // Imitates the stats of a running server, whose first argument is the script it was started
  // with. An absolute path reveals the folder, a "." inside it makes no difference, and a bare
  // "main.py" says nothing about where it lies.
  const auto stats = [](const std::string& first) { return nlohmann::json{{"system", {{"argv", {first, "--port", "8188"}}}}}; };
  EXPECT_TRUE(imageai::comfy_dir_from_stats(stats((t / "c" / "main.py").string()), t / "c"));
  EXPECT_TRUE(imageai::comfy_dir_from_stats(stats((t / "c" / "." / "main.py").string()), t / "c"));
  EXPECT_FALSE(imageai::comfy_dir_from_stats(stats("main.py"), t / "c"));
  EXPECT_FALSE(imageai::comfy_dir_from_stats(stats((t / "C" / "main.py").string()), t / "c"));  // letter case counts
  EXPECT_FALSE(imageai::comfy_dir_from_stats(nlohmann::json::object(), t / "c"));
}

TEST(Discovery, EveryKindKeepsItsPlaceAndItsOwnNames) {
  // Kinds are read side by side; the answer still comes kind by kind in order, by name within a
  // kind, each kind with its own first file of a name (a name may repeat across kinds), and a link
  // counts as the file it points to.
  TempDir t("pelmora-discovery");
  comfy_source(t / "c");
  auto install = *imageai::find_comfy_install(t / "c");
  std::vector<imageai::ComfyModelFile> expected;
  std::size_t n = 0;
  std::size_t vae_bytes = 0;
  for (const auto& [kind, folders] : install.folders) {
    ++n;
    const fs::path extra = t / "extra" / kind;
    // The size grows with each kind (1 byte, 2 bytes and so on), so a file credited to the wrong
    // kind shows up as a wrong size.
    touch(folders.front() / "shared.safetensors", std::string(n, 'x'));
    touch(extra / "shared.safetensors", "a different file of a name the kind has");
    touch(folders.front() / "sub" / ("z-" + kind + ".gguf"), "1");
    // The key exists already, so this adds no entry to the container being walked. It may move the
    // paths that "folders" refers to, though, so take no reference to an element before it and use
    // it afterwards.
    install.folders[kind].push_back(extra);
    if (kind == "vae") vae_bytes = n;
    expected.push_back({kind, "shared.safetensors", n, std::nullopt});
    expected.push_back({kind, "z-" + kind + ".gguf", 1, std::nullopt});
  }
  // Guards the test itself: with only a few kinds, their order would prove little.
  ASSERT_GT(n, 4u);
  const fs::path vae = install.folders.at("vae").front();
  fs::create_symlink(vae / "shared.safetensors", vae / "linked.safetensors");
  // The target was never created, so this link must not be listed at all.
  fs::create_symlink(vae / "nowhere.safetensors", vae / "dangling.safetensors");
  const auto at = std::find_if(expected.begin(), expected.end(), [](const auto& f) { return f.folder == "vae"; });
  // "linked" sorts before "shared", so it belongs in front of the first vae entry, with the size
  // of the file it points to.
  expected.insert(at, {"vae", "linked.safetensors", vae_bytes, std::nullopt});
  EXPECT_EQ(imageai::scan_comfy_models(install, imageai::Catalog{}), expected);
}

}  // namespace
