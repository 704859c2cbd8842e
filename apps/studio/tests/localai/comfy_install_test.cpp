// The studio's own ComfyUI install: the plan, the job over a fake file server and a fake Python,
// updates kept or rolled back, cancel, the repair, the removal and the token.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "commands/localai/comfy_install_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/comfy_install.hpp"
#include "context/localai/comfy_setting.hpp"
#include "core/text.hpp"
#include "testing/archives.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/fake_python.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wait.hpp"
#include "lib/command_table.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeFile;
using testing_support::FakeFileServer;
using testing_support::FakePython;
using testing_support::TempDir;

// Builds an archive in memory from name and data pairs: 7z for the ComfyUI builds, zip for node
// packs and wheels. The inner call is qualified because this helper has the same name as the
// library function it wraps.
std::string make_archive(bool seven_z, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<testing_support::ArchiveEntry> entries;
  for (const auto& [name, data] : files) entries.push_back({name, data});
  return testing_support::make_archive(
      seven_z ? testing_support::ArchiveFormat::SevenZip : testing_support::ArchiveFormat::Zip, entries);
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so
// comparing two read() results also passes when both files are missing; at least one side must be
// checked against known content.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An application whose hook sees every install event as it is sent.
class HookedApp : public test::FakeApp {
 public:
  // Runs inside emit, after FakeApp has handled the event, on whichever thread sent it. Set or
  // clear it while no job is running, since nothing guards the assignment against a concurrent
  // emit.
  std::function<void(const nlohmann::json&)> on_install;
  void emit(std::string_view event, const nlohmann::json& payload) override {
    test::FakeApp::emit(event, payload);
    if (event == "comfy-install" && on_install) on_install(payload);
  }
};

constexpr const char* kToken = "hf_abcdefghijklmnopqrstuvwxyz";

// Shared setup for the install tests: a temporary workspace, a catalogue whose files are served by
// the fake server, a recording Python, and a scripted ComfyUI behind ComfyInstallEnv. The install
// slot and the environment are set through free functions, not held here, so TearDown has to reset
// both or one test's job would show up in the next.
class ComfyInstallTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the workspace, the install root and the other members
  // that use these paths are gone before the folder is removed.
  TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>(std::make_shared<MemorySecretStore>());
  HookedApp app;
  FakeFileServer server;
  FakePython python;
  imageai::Catalog catalog;
  // In MiB, so 1 << 30 is 2^50 bytes. Free space therefore never adds a problem to a plan unless a
  // test lowers this number.
  std::uint64_t free_mib = 1 << 30;
  // The scripted ComfyUI: whether it starts and the workflows it then reports ready.
  bool starts = true;
  std::vector<std::string> ready_ids = {"txt2img.zimage.v1"};
  // ComfyUI counts as running while started is greater than stopped. Both are atomic because the
  // job can change them through the environment's callbacks while the test is polling.
  std::atomic<int> started{0}, stopped{0};
  // Has to be filled before add_build runs, which takes the catalogue's size and digest from it.
  std::string build_archive;

  void SetUp() override {
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    // The ids t1 and b1 come back in PlanOfSets, where the licence answers are stored under a key
    // built from them. Change them in both places or neither.
    ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand").has_value());
    app.state().manage(ws);
    app.state().manage(secrets);

    build_archive = make_archive(true, {{"ComfyUI_linux_portable/ComfyUI/main.py", "print('comfy')\n"},
                                        {"ComfyUI_linux_portable/requirements-pinned.txt", "torch==2.0 --hash=sha256:aa\n"},
                                        {"ComfyUI_linux_portable/wheels/README", "wheels\n"}});
    server.put("build.7z", FakeFile{build_archive});
    add_build("nvidia", "0.42.1", "build.7z");
    catalog.licences["open"] = imageai::Licence{"Open", "", "any", std::nullopt, {"review_outputs"}, false, "", ""};
    catalog.licences["nc"] = imageai::Licence{"NC", "", "non_commercial", std::nullopt, {}, false, "", ""};
    // Tests address the catalogue by position: models[0] is vae, models[1] is unet, and comfyui[0]
    // and node_packs[0] are the first of their kind. Add new entries after these, not before.
    add_model("vae", "vae", "vae.safetensors", std::string(3000, 'v'), false, "open");
    // The one gated model, so it alone makes a plan need a token and its request carry one.
    add_model("unet", "diffusion_models", "unet.gguf", std::string(5000, 'u'), true, "open");
    add_model("nc-model", "loras", "nc.safetensors", std::string(10, 'n'), false, "nc");
    // The zip's top folder ends in -main, but the tests look for custom_nodes/ComfyUI-GGUF, so the
    // install must not keep the archive's own folder name.
    const std::string pack_zip = make_archive(false, {{"ComfyUI-GGUF-main/__init__.py", "# nodes\n"}});
    server.put("pack.zip", FakeFile{pack_zip});
    imageai::NodePack pack;
    pack.id = "comfyui-gguf";
    pack.title = "ComfyUI-GGUF";
    pack.commit = "6ea2651e7df66d7585f6ffee804b20e92fb38b8a";
    pack.url = server.url("pack.zip");
    pack.bytes = pack_zip.size();
    pack.sha256 = core::sha256_hex(pack_zip);
    pack.pip = {{"gguf", "0.19.0", "gguf-0.19.0-py3-none-any.whl", std::string(64, 'c')}};
    catalog.node_packs.push_back(pack);
    catalog.sets.push_back({"base", "پایه", {"generate"}, {"vae"}, {}, 0, {}, ""});
    // "unknown" is deliberately absent from catalog.models: a set that names a missing model must
    // still plan and install with the rest of its files.
    catalog.sets.push_back({"gguf", "فشرده", {"generate"}, {"unet", "vae", "unknown"}, {"comfyui-gguf"}, 6, {}, ""});
    catalog.sets.push_back({"nc", "غیرتجاری", {"generate"}, {"nc-model"}, {}, 0, {}, ""});
    catalog.tiers.push_back({"none", "بی‌کارت", 0, 0, {}, {}, ""});
    catalog.tiers.push_back({"mid", "میانه", 6, 8, {"base"}, {}, ""});
    use_env();
  }
  // The order matters: cancel, wait for the job to stop, clear the slot, and only then replace the
  // environment, because a running job still reaches the catalogue and the callbacks through it.
  void TearDown() override {
    // A job still running uses this fixture's catalogue and fakes: it ends first.
    if (comfy_install_status().state == "running") comfy_install_cancel();
    testing_support::wait_before_teardown([] { return comfy_install_status().state != "running"; }, "the ComfyUI install");
    // Puts the slot back to idle. FirstInstallThenTheSameAgainFetchesNothing begins by expecting a
    // default InstallProgress, which a finished job from an earlier test would break.
    clear_install_slot();
    // The callbacks capture this fixture and the catalogue pointer aims into it, so neither may
    // stay installed after the fixture is destroyed.
    set_comfy_install_env({});
  }

  // The file argument is the name on the fake server, while b.file is the name the archive gets on
  // disk. The two differ, so a test counts requests for build.7z but looks in downloads for the
  // longer name.
  void add_build(const std::string& id, const std::string& version, const std::string& file) {
    imageai::Build b;
    b.id = id;
    b.version = version;
    b.file = "ComfyUI_linux_portable_nvidia.7z";
    b.url = server.url(file);
    b.bytes = build_archive.size();
    b.sha256 = core::sha256_hex(build_archive);
    b.vendor = "nvidia";
    catalog.comfyui.push_back(b);
  }
  // Serves the bytes and registers them in one step, so size and digest agree with what the server
  // sends. A test that wants a failing download replaces the served file afterwards and leaves the
  // catalogue entry alone.
  void add_model(const std::string& id, const std::string& folder, const std::string& file, const std::string& bytes,
                 bool gated, const std::string& licence) {
    server.put(file, FakeFile{bytes});
    imageai::Model m;
    m.id = id;
    m.folder = folder;
    m.file = file;
    m.url = server.url(file);
    m.bytes = bytes.size();
    m.sha256 = core::sha256_hex(bytes);
    m.gated = gated;
    m.licence = licence;
    catalog.models.push_back(m);
  }

  // Installs a complete environment each time, so calling it again undoes whatever a test changed
  // in its own copy.
  void use_env() {
    ComfyInstallEnv env;
    // A pointer, not a copy: tests edit versions, sizes and sets after SetUp and the next plan
    // sees the change without another use_env.
    env.catalog = &catalog;
    env.machine = [] {
      imageai::MachineInfo m;
      m.vendor = "nvidia";
      m.driver = 590;
      m.compute = 8.6F;
      m.vram_gb = 12;
      m.ram_gb = 32;
      return m;
    };
    // Reads the member at call time, so assigning free_mib is enough to change the answer.
    env.free_mib = [this](const fs::path&) -> std::optional<std::uint64_t> { return free_mib; };
    // Never offers a file from elsewhere on the machine, so each missing file has to come from the
    // fake server and the request counts mean something.
    env.reuse = [](std::string_view, std::uint64_t, std::string_view) -> std::optional<localai::ReuseHit> {
      return std::nullopt;
    };
    env.python3 = python.program();
    // Finds the installation through the saved setting, so what the job has saved decides what is
    // found. The interpreter is filled in only once it exists on disk; until the environment has
    // been made, the install is reported without a Python.
    env.install = [this](const workspace::Workspace&) -> std::optional<imageai::ComfyInstall> {
      const ComfySetting s = load_comfy_setting(*ws);
      if (s.comfy_dir.empty()) return std::nullopt;
      imageai::ComfyInstall install;
      install.comfy_dir = s.comfy_dir;
      const fs::path py = fs::path(s.comfy_dir).parent_path() / "python_embeded" / "bin" / "python3";
      if (fs::exists(py)) install.python = py;
      return install;
    };
    // Workflows are listed only while ComfyUI runs, so a job must have started it before it can
    // collect the ready ids.
    env.view = [this](const workspace::Workspace&) {
      ComfyView v;
      v.running = started > stopped ? "studio" : "stopped";
      if (started > stopped)
        for (const auto& id : ready_ids) v.workflows.push_back({id, "", "", true, {}, {}});
      return v;
    };
    env.start = [this](const workspace::Workspace&) -> core::Result<std::uint16_t, CommandError> {
      // A refused start leaves the counter alone, so the view goes on reporting ComfyUI as
      // stopped.
      if (!starts) return core::unexpected(CommandError(ipc::IpcError::ComfyStartFailed));
      ++started;
      return 8188;
    };
    env.stop = [this] {
      // Stopping something that is not running changes nothing, so stopped counts real stops and
      // does not overtake started.
      if (started > stopped) ++stopped;
    };
    set_comfy_install_env(std::move(env));
  }

  // Not created here. JobFailures relies on that to show that a refused job writes nothing.
  fs::path root() const { return dir.path() / "studio"; }
  InstallRequest request(bool comfyui, std::vector<std::string> sets, bool accepted = true) {
    return InstallRequest{*AbsolutePath::from_text(root().string()), comfyui, std::move(sets), accepted};
  }
  // A failed plan marks the test as failed and yields an empty plan, so the caller's later checks
  // still run without dereferencing an error.
  InstallPlan plan(const InstallRequest& r) {
    auto p = plan_comfy_install(*ws, *secrets, r);
    EXPECT_TRUE(p.has_value());
    return p ? *p : InstallPlan{};
  }
  // Polls until the slot leaves "running". If that takes too long the test is marked failed, and
  // the status returned still says "running".
  InstallProgress wait_end() {
    if (!testing_support::wait_until([] { return comfy_install_status().state != "running"; }))
      ADD_FAILURE() << "the job did not end";
    return comfy_install_status();
  }
  // Runs one job to its end and returns the final status. It expects the start itself to be
  // accepted, so a refused start, such as a busy slot, has to be tested with comfy_install_start
  // directly.
  InstallProgress install(const InstallRequest& r) {
    auto started_job = comfy_install_start(app, r);
    EXPECT_TRUE(started_job.has_value());
    return wait_end();
  }
  // Matches the whole path, so the count covers one served file and not others whose names contain
  // it.
  std::size_t requests_for(const std::string& name) {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path == "/files/" + name) ++n;
    return n;
  }
  // Each version gets its own folder under the root, for example
  // nvidia-0.42.1/ComfyUI_linux_portable/ComfyUI. The versioned folder is thus two levels above
  // the ComfyUI folder, which the removal test depends on.
  fs::path comfy_dir(const std::string& version = "0.42.1") const {
    return root() / ("nvidia-" + version) / "ComfyUI_linux_portable" / "ComfyUI";
  }
};

TEST_F(ComfyInstallTest, PlanSizesSpaceAndProblems) {
  // Nothing asked: only the empty-request problem, and the fixed reserve.
  auto p = plan(request(false, {}));
  EXPECT_FALSE(p.build);
  EXPECT_EQ(p.download_bytes, 0U);
  EXPECT_EQ(p.need_bytes, 5'000'000'000ULL);
  EXPECT_EQ(p.problems_fa, std::vector<std::string>{"چیزی برای نصب انتخاب نشده است."});
  EXPECT_EQ(p.folder, root().string());

  // A build of 2,000,000,000 bytes needs 3.6 times its size unpacked.
  catalog.comfyui[0].bytes = 2'000'000'000ULL;
  p = plan(request(true, {}));
  ASSERT_TRUE(p.build);
  EXPECT_EQ(p.download_bytes, 2'000'000'000ULL);
  // 2,000,000,000 × 3.6 is 7,200,000,000, and the fixed reserve of 5,000,000,000 brings it to
  // 12,200,000,000.
  EXPECT_EQ(p.need_bytes, 12'200'000'000ULL);
  EXPECT_TRUE(p.problems_fa.empty());

  // Exactly the needed space is enough; a byte less is not (a set sized to make it whole MiB).
  const std::uint64_t need = 4769ULL * 1048576;
  // 4769 MiB is 5,000,658,944 bytes, so after the reserve this model has to be 658,944 bytes. Free
  // space is given in whole MiB, and the equality check below works only if the need is a whole
  // number of them.
  catalog.models.push_back({"space", "", "", "checkpoints", "space.safetensors", "", need - 5'000'000'000ULL,
                            std::string(64, 'd'), "open", false, 0, "", ""});
  catalog.sets.push_back({"space", "جا", {}, {"space"}, {}, 0, {}, ""});
  free_mib = 4769;
  p = plan(request(false, {"space"}));
  EXPECT_EQ(p.need_bytes, need);
  EXPECT_EQ(p.free_bytes, need);
  EXPECT_TRUE(p.enough_space);
  // One MiB less, 4,999,610,368 bytes, which is already below the reserve alone.
  free_mib = 4768;
  p = plan(request(false, {"space"}));
  EXPECT_FALSE(p.enough_space);
  EXPECT_EQ(p.problems_fa.back(), "فضای آزاد این درایو کافی نیست؛ پوشه‌ای روی درایو دیگری انتخاب کنید.");
  // Space that cannot be measured does not stop the install.
  auto env = *comfy_install_env();
  // comfy_install_env gives the current environment and this edits a copy of it, so nothing
  // changes until set_comfy_install_env installs the copy.
  env.free_mib = [](const fs::path&) -> std::optional<std::uint64_t> { return std::nullopt; };
  set_comfy_install_env(env);
  p = plan(request(false, {"space"}));
  EXPECT_FALSE(p.free_bytes);
  EXPECT_TRUE(p.enough_space);
}

// Two chosen sets sharing a model and a node pack: each set shows its own whole size, the plan's
// download and space count the shared files once (the install fetches them once).
TEST_F(ComfyInstallTest, SharedFilesAreCountedOnceInThePlan) {
  auto twin = *imageai::find_model_set(catalog, "gguf");
  twin.id = "gguf-twin";
  // twin is a copy by value, so growing the vector here cannot leave it pointing at a moved
  // element.
  catalog.sets.push_back(twin);
  const auto one = plan(request(false, {"gguf"}));
  const auto both = plan(request(false, {"gguf", "gguf-twin"}));
  ASSERT_EQ(both.sets.size(), 2U);
  EXPECT_EQ(both.sets[0].bytes, one.sets[0].bytes);
  EXPECT_EQ(both.sets[1].bytes, one.sets[0].bytes);
  // Without this the two equalities below would also hold if both plans came to zero.
  EXPECT_GT(one.download_bytes, 0U);
  EXPECT_EQ(both.download_bytes, one.download_bytes);
  EXPECT_EQ(both.need_bytes, one.need_bytes);
}

TEST_F(ComfyInstallTest, PlanOfSets) {
  // A model one byte short is still counted; at its size it is not.
  const auto& vae = catalog.models[0];
  fs::create_directories(root() / "models" / "vae");
  // The stream is a temporary, closed at the end of the statement, so all 2999 bytes are on disk
  // before the plan looks at the file. A partial file earns no credit: the set still shows the
  // full 3000.
  std::ofstream(root() / "models/vae/vae.safetensors") << std::string(vae.bytes - 1, 'v');
  auto p = plan(request(false, {"base"}));
  ASSERT_EQ(p.sets.size(), 1U);
  EXPECT_EQ(p.sets[0].bytes, vae.bytes);
  std::ofstream(root() / "models/vae/vae.safetensors") << std::string(vae.bytes, 'v');
  p = plan(request(false, {"base", "gguf"}));
  EXPECT_EQ(p.sets[0].bytes, 0U);
  // The gated model and the node pack count; the installed vae does not; an unknown model is skipped.
  EXPECT_EQ(p.sets[1].bytes, catalog.models[1].bytes + catalog.node_packs[0].bytes);
  // The base set adds nothing now that its model is on disk, so the total equals the gguf set's
  // share alone.
  EXPECT_EQ(p.download_bytes, p.sets[1].bytes);
  // The same duty of two sets once; a gated set without a token; a node pack without a ComfyUI.
  EXPECT_EQ(p.duties, std::vector<std::string>{"review_outputs"});
  EXPECT_TRUE(p.needs_token);
  EXPECT_FALSE(p.has_token);
  EXPECT_EQ(p.problems_fa,
            (std::vector<std::string>{"«فشرده» بستهٔ گرهٔ جدا لازم دارد که استودیو فقط در ComfyUI خودش نصب می‌کند.",
                                      "برای مدل‌هایی که سازنده‌شان پذیرفتن شرایط می‌خواهد، کلید دسترسی هاگینگ‌فیس حساب خودتان لازم است."}));
  // With ComfyUI itself, a stored token and the duties unaccepted.
  ASSERT_TRUE(secrets->set(secret_store::kHuggingFaceTokenKey, "   ").has_value());
  // Stored directly, past the check in hf_token_set, to show that the plan itself treats a blank
  // token as none.
  EXPECT_FALSE(plan(request(true, {"gguf"})).has_token);
  ASSERT_TRUE(secrets->set(secret_store::kHuggingFaceTokenKey, kToken).has_value());
  // Asking for ComfyUI as well removes the node pack problem and the stored token removes the key
  // problem, so the unaccepted duties are the one problem left.
  p = plan(request(true, {"gguf"}, false));
  EXPECT_TRUE(p.has_token);
  EXPECT_EQ(p.problems_fa, std::vector<std::string>{"شرط‌های مجوز این مدل‌ها را بخوانید و بپذیرید."});
  // A licence for non-commercial use asks its question first; answered commercial it refuses.
  p = plan(request(false, {"nc"}));
  EXPECT_EQ(p.problems_fa, std::vector<std::string>{"برای «غیرتجاری» اول پرسش‌های وضعیت کار را جواب دهید."});
  // The scope must name the brand SetUp selected. Under another key the plan would not find the
  // answers and would keep asking the question.
  const std::string scope = *build_scope_key("https://pelmora.app", "t1", "b1");
  imageai::Situation situation;
  situation.commercial = true;
  ASSERT_TRUE(workspace::set_setting(*ws, "licence_situation:" + scope, situation).has_value());
  p = plan(request(false, {"nc"}));
  EXPECT_EQ(p.problems_fa, std::vector<std::string>{"مجوز «غیرتجاری» برای این برند اجازه نمی‌دهد؛ دانلود نمی‌شود."});
  // One unknown set fails the whole plan.
  const auto bad = plan_comfy_install(*ws, *secrets, request(false, {"base", "nope"}));
  // "base" is valid on its own, yet the caller gets an error and not a plan for the sets that were
  // found.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), CommandError(ipc::IpcError::ComfyInstallInvalid));
}

TEST_F(ComfyInstallTest, UnpinnedBuildCountsAsNone) {
  catalog.comfyui[0].sha256 = std::string(64, '0');
  // The missing build is reported as a problem inside a successful plan, since plan() also expects
  // the call to succeed; an unknown set, by contrast, makes the call fail.
  const auto p = plan(request(true, {}));
  EXPECT_FALSE(p.build);
  EXPECT_EQ(p.problems_fa.front(),
            "برای کارت گرافیک یا درایور این رایانه نسخهٔ مناسبی از ComfyUI نیست؛ پیام بخش توان این رایانه را ببینید.");
}

// The order is the folder given in the request, trimmed, then the saved studio_root, then comfyui
// inside the workspace. A blank request counts as none given, and the default is checked before a
// studio_root is saved because afterwards that would win.
TEST_F(ComfyInstallTest, PlanFolderOrder) {
  EXPECT_EQ(comfy_install_folder(*ws, std::string("  /x/y  ")), fs::path("/x/y"));
  EXPECT_EQ(comfy_install_folder(*ws, std::string("  ")), ws->root() / "comfyui");
  ComfySetting s;
  s.studio_root = "/kept";
  ASSERT_TRUE(save_comfy_setting(*ws, s).has_value());
  EXPECT_EQ(comfy_install_folder(*ws, std::nullopt), fs::path("/kept"));
}

TEST_F(ComfyInstallTest, FirstInstallThenTheSameAgainFetchesNothing) {
  ASSERT_TRUE(secrets->set(secret_store::kHuggingFaceTokenKey, kToken).has_value());
  EXPECT_EQ(comfy_install_status(), InstallProgress{});
  auto done = install(request(true, {"gguf"}));
  ASSERT_EQ(done.state, "done") << done.error.value_or("");
  // These ids come from the view, which lists them only while ComfyUI runs, so they also show that
  // the job started it before finishing.
  EXPECT_EQ(done.ready, ready_ids);

  const fs::path comfy = comfy_dir();
  EXPECT_TRUE(fs::exists(comfy / "main.py"));
  EXPECT_TRUE(fs::exists(comfy / ".pelmora-studio-installed"));
  EXPECT_TRUE(fs::exists(comfy / "custom_nodes/ComfyUI-GGUF/__init__.py"));
  EXPECT_EQ(read(comfy / "extra_model_paths.yaml"), read(root() / "extra_model_paths.yaml"));
  // Fixes the content itself; the comparison above would pass if both files were missing.
  EXPECT_EQ(read(root() / "extra_model_paths.yaml"), studio_model_paths_text(root()));
  EXPECT_TRUE(read(root() / "extra_model_paths.yaml").find("  base_path: " + (root() / "models").string() + "\n") !=
              std::string::npos);
  EXPECT_EQ(read(root() / "models/diffusion_models/unet.gguf"), std::string(5000, 'u'));
  // The archive is deleted once it is unpacked, so a later update has to download its build again.
  EXPECT_FALSE(fs::exists(root() / "downloads/ComfyUI_linux_portable_nvidia.7z"));
  const ComfySetting s = load_comfy_setting(*ws);
  EXPECT_EQ(s.mode, "installed");
  EXPECT_EQ(s.comfy_dir, comfy.string());
  EXPECT_EQ(s.studio_root, root().string());
  EXPECT_TRUE(s.previous_dir.empty());
  EXPECT_EQ(started, 1);
  // The job's trial start was followed by a stop: ComfyUI was not running before the install and
  // is not left running after it.
  EXPECT_EQ(stopped, 1);

  // The gated model went with the token, the others without.
  for (const auto& r : server.requests()) {
    SCOPED_TRACE(r.path);
    // Holds in both directions: the gated model must carry the token, and a request for any other
    // file that carried it would fail here.
    EXPECT_EQ(r.authorization.has_value(), r.path == "/files/unet.gguf");
    if (r.authorization) {
      EXPECT_EQ(*r.authorization, std::string("Bearer ") + kToken);
    }
  }
  // The environment, the offline hashed install of the build, then the pack's pinned package.
  const auto runs = python.runs();
  ASSERT_GE(runs.size(), 3U);
  EXPECT_EQ(runs[0]["argv"][1], "-m");
  EXPECT_EQ(runs[0]["argv"][2], "venv");
  const auto pips = python.pip_runs();
  ASSERT_EQ(pips.size(), 2U);
  const fs::path portable = comfy.parent_path();
  EXPECT_EQ(pips[0], nlohmann::json({(portable / "python_embeded/bin/python3").string(), "-s", "-m", "pip", "install",
                                     "--no-index", "--require-hashes", "--only-binary=:all:",
                                     "--disable-pip-version-check", "--no-input", "--find-links",
                                     (portable / "wheels").string(), "-r",
                                     (portable / "requirements-pinned.txt").string()}));
  // Words 0 to 4 are the interpreter, -s, -m, pip and install, so the flags begin at index 5.
  EXPECT_EQ(pips[1][5], "--no-deps");
  EXPECT_EQ(pips[1][6], "--require-hashes");

  // The same install again fetches nothing; the pip runs still happen.
  const std::size_t before = server.requests().size();
  done = install(request(true, {"gguf"}));
  ASSERT_EQ(done.state, "done") << done.error.value_or("");
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(python.pip_runs().size(), 4U);
  // Both added runs are the two pip calls, matching the step from two to four pip runs above.
  EXPECT_EQ(python.runs().size(), runs.size() + 2);  // no second environment
}

TEST_F(ComfyInstallTest, AddingASetKeepsTheInstallation) {
  ASSERT_EQ(install(request(true, {})).state, "done");
  const ComfySetting before = load_comfy_setting(*ws);
  // Deleted to show that a job which only adds a set writes the model paths file again.
  std::filesystem::remove(root() / "extra_model_paths.yaml");
  ASSERT_TRUE(secrets->set(secret_store::kHuggingFaceTokenKey, kToken).has_value());
  // ComfyUI is not requested, yet the node pack is allowed because the studio's own installation
  // already exists; without one, PlanOfSets gets a problem for the same request.
  const auto done = install(request(false, {"gguf"}));
  ASSERT_EQ(done.state, "done") << done.error.value_or("");
  EXPECT_EQ(load_comfy_setting(*ws).comfy_dir, before.comfy_dir);
  EXPECT_TRUE(fs::exists(root() / "extra_model_paths.yaml"));
  EXPECT_TRUE(fs::exists(comfy_dir() / "custom_nodes/ComfyUI-GGUF/__init__.py"));
  EXPECT_EQ(requests_for("build.7z"), 1U);
}

TEST_F(ComfyInstallTest, UpdateKeptOrRolledBack) {
  ASSERT_EQ(install(request(true, {"base"})).state, "done");
  const std::string old_dir = comfy_dir().string();
  // The first install ended with one start and one stop, which reads as stopped. One start and no
  // stops makes the view report it as running.
  started = 1;  // the studio's ComfyUI runs
  stopped = 0;

  // A newer build that does not start: its folder goes and the old one is used again.
  catalog.comfyui[0].version = "0.42.2";
  // Only the version changed, so the same archive unpacks into a new folder beside the old one,
  // and the failure comes from the start and not from the download.
  starts = false;
  auto done = install(request(true, {}));
  EXPECT_EQ(done.state, "failed");
  EXPECT_EQ(done.error, "comfy.update_failed");
  EXPECT_EQ(stopped, 1);  // the running one was stopped for the update
  EXPECT_FALSE(fs::exists(root() / "nvidia-0.42.2"));
  ComfySetting s = load_comfy_setting(*ws);
  EXPECT_EQ(s.comfy_dir, old_dir);
  // A failed update must not record a folder to go back to, or the setting would name the working
  // version twice.
  EXPECT_TRUE(s.previous_dir.empty());

  // One that starts and has ready workflows is kept, the old folder remembered for a way back.
  starts = true;
  done = install(request(true, {}));
  ASSERT_EQ(done.state, "done") << done.error.value_or("");
  s = load_comfy_setting(*ws);
  EXPECT_EQ(s.comfy_dir, comfy_dir("0.42.2").string());
  EXPECT_EQ(s.previous_dir, old_dir);
  EXPECT_TRUE(fs::exists(old_dir));
  // The installed set's node packs and models reach the new build (none fetched again).
  EXPECT_EQ(requests_for("vae.safetensors"), 1U);

  // An update that fails after its setting was saved goes back too, keeping the failure's code.
  catalog.comfyui[0].version = "0.42.3";
  // The server answers 500 for the gated model, so the job gets past the build and fails while
  // fetching models.
  server.put("unet.gguf", FakeFile{"", false, false, 0, false, 500});
  ASSERT_TRUE(secrets->set(secret_store::kHuggingFaceTokenKey, kToken).has_value());
  done = install(request(true, {"gguf"}));
  // A failed start ends as comfy.update_failed, but a later failure keeps its own code, so the
  // person learns that the download was at fault.
  EXPECT_EQ(done.error, "localai.server");
  EXPECT_FALSE(fs::exists(root() / "nvidia-0.42.3"));
  s = load_comfy_setting(*ws);
  EXPECT_EQ(s.comfy_dir, comfy_dir("0.42.2").string());
  // The whole setting is restored, including the earlier way back to 0.42.1, and not just
  // comfy_dir.
  EXPECT_EQ(s.previous_dir, old_dir);
}

TEST_F(ComfyInstallTest, CancelDuringAModelDownload) {
  add_model("big", "checkpoints", "big.safetensors", std::string(4 << 20, 'b'), false, "open");
  // Replaces the file add_model has just served with the same 4,194,304 bytes, so the catalogue's
  // size and digest still hold and the later run can succeed.
  server.put("big.safetensors", FakeFile{std::string(4 << 20, 'b'), false, false, 0, false, 0, std::nullopt, true});
  catalog.sets.push_back({"big", "بزرگ", {}, {"big"}, {}, 0, {}, ""});
  ASSERT_EQ(install(request(true, {})).state, "done");
  // Cancels from within the event that reports the step, so comfy_install_cancel has to return
  // without waiting for the job to end. Later events of the step may call it again, so repeated
  // calls must be harmless.
  app.on_install = [](const nlohmann::json& p) {
    if (p["step"] == "models") comfy_install_cancel();
  };
  const auto done = install(request(false, {"big"}));
  EXPECT_EQ(done.state, "canceled");
  // Cancelling is its own end state and carries no error code.
  EXPECT_FALSE(done.error);
  // Nothing may appear under the final name until the download is complete, since the plan would
  // take a file of the right size there as installed.
  EXPECT_FALSE(fs::exists(root() / "models/checkpoints/big.safetensors"));
  // The next run goes on and finishes.
  app.on_install = nullptr;
  // The hook had to be cleared first, or this run would cancel itself at the same step.
  EXPECT_EQ(install(request(false, {"big"})).state, "done");
  EXPECT_EQ(read(root() / "models/checkpoints/big.safetensors").size(), 4U << 20);
}

TEST_F(ComfyInstallTest, OneJobAtATime) {
  // Takes the slot without starting a job, so "busy" can be tested without timing: nothing ends it
  // until install_finish is called.
  auto claimed = install_claim("");
  ASSERT_TRUE(claimed.has_value());
  const auto busy = comfy_install_start(app, request(true, {}));
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), CommandError(ipc::IpcError::ComfyInstallBusy));
  // The slot is taken here too, but the answer is about the missing installation, so repair checks
  // that before it checks for a running job.
  EXPECT_EQ(comfy_repair(app, *ws).error(), CommandError(ipc::IpcError::ComfyNotAdopted));
  install_finish(app, core::unexpected(std::string("comfy.pip_failed")));
  EXPECT_EQ(comfy_install_status().state, "failed");
  // A failed job does not block the slot; the next start can claim it.
  EXPECT_EQ(install(request(true, {})).state, "done");
}

TEST_F(ComfyInstallTest, JobFailures) {
  // The plan's problems stop the job before anything is written.
  auto done = install(request(false, {"gguf"}, false));
  // The start was accepted and the refusal arrives as the job's final status, so a page has to
  // read the status and not rely on the start call alone.
  EXPECT_EQ(done.error, "comfy.install_invalid");
  EXPECT_FALSE(fs::exists(root()));
  // No system Python to make the environment with.
  auto env = *comfy_install_env();
  env.python3 = dir.path() / "no-python3";
  set_comfy_install_env(env);
  done = install(request(true, {}));
  EXPECT_EQ(done.error, "comfy.python_missing");
  // A build whose download does not match its digest.
  use_env();
  // Clears what the failed attempt left behind, so the next job starts from an empty root.
  fs::remove_all(root());
  // The length is right and the bytes are wrong, so a size check would let it through and only the
  // digest can refuse it.
  server.put("build.7z", FakeFile{std::string(build_archive.size(), 'x')});
  done = install(request(true, {}));
  EXPECT_EQ(done.error, "localai.digest");
}

TEST_F(ComfyInstallTest, FetchTakesAnExistingFileOnlyAtItsDigest) {
  // fetch_to_file reports progress into the install slot, so the slot is claimed first although no
  // job runs.
  auto claimed = install_claim("");
  std::atomic<bool> cancel{false};
  const auto& vae = catalog.models[0];
  const fs::path dest = root() / "models/vae/vae.safetensors";
  fs::create_directories(dest.parent_path());
  // Right size, wrong bytes, no marker: hashed, refused, fetched again.
  std::ofstream(dest) << std::string(vae.bytes, 'x');
  ASSERT_TRUE(fetch_to_file(app, {vae.url, vae.sha256, vae.bytes, std::nullopt}, dest, "models", "v", cancel));
  EXPECT_EQ(read(dest), std::string(3000, 'v'));
  EXPECT_EQ(requests_for("vae.safetensors"), 1U);
  // Now verified: taken without a request.
  ASSERT_TRUE(fetch_to_file(app, {vae.url, vae.sha256, vae.bytes, std::nullopt}, dest, "models", "v", cancel));
  EXPECT_EQ(requests_for("vae.safetensors"), 1U);
  // A copy put there by hand with the right bytes is hashed and taken.
  fs::remove(dest.parent_path() / ".vae.safetensors.sha256");
  ASSERT_TRUE(fetch_to_file(app, {vae.url, vae.sha256, vae.bytes, std::nullopt}, dest, "models", "v", cancel));
  EXPECT_EQ(requests_for("vae.safetensors"), 1U);
  // Progress went to the slot; the first report always.
  bool saw = false;
  for (const auto& [name, payload] : app.events_snapshot())
    if (name == "comfy-install" && payload["step"] == "models" && payload["total"] == 3000) saw = true;
  EXPECT_TRUE(saw);
  // No job exists to end this claim, so without this call TearDown would wait for a slot that
  // stays "running".
  install_finish(app, std::vector<std::string>{});
}

TEST_F(ComfyInstallTest, RemovalKeepsWhatIsNotTheStudios) {
  ASSERT_EQ(install(request(true, {"base"})).state, "done");
  std::ofstream(root() / "models/vae/mine.safetensors") << "the person's";
  fs::create_directories(root() / "models/loras");
  std::ofstream(root() / "models/loras/other.safetensors") << "x";

  // With the models kept the models folder stays whole.
  ComfySetting s = load_comfy_setting(*ws);
  // s was loaded before this call because the removal resets the saved setting; the copy is put
  // back further down for the second removal.
  auto view = remove_installed_comfy(app, *ws, false);
  ASSERT_TRUE(view.has_value());
  EXPECT_FALSE(fs::exists(root() / "nvidia-0.42.1"));
  EXPECT_TRUE(fs::exists(root() / "models/vae/vae.safetensors"));
  ComfySetting kept;
  kept.studio_root = root().string();
  // Only studio_root survives, so a later install still proposes the same folder, where the models
  // remain.
  EXPECT_EQ(load_comfy_setting(*ws), kept);
  // With no installation in the setting a second removal is refused, even though models are still
  // on disk.
  EXPECT_EQ(comfy_installed_remove(app, *ws, true).error(), CommandError(ipc::IpcError::ComfyNotAdopted));

  // With the models: only the studio's files and the folders that leaves empty.
  s.previous_dir.clear();
  // Puts the installed setting back although the versioned folder is already gone, so the next
  // removal must also cope with a missing build folder.
  ASSERT_TRUE(save_comfy_setting(*ws, s).has_value());
  std::ofstream(root() / "models/vae/.vae.safetensors.sha256") << catalog.models[0].sha256;
  ASSERT_TRUE(remove_installed_comfy(app, *ws, true).has_value());
  EXPECT_FALSE(fs::exists(root() / "models/vae/vae.safetensors"));
  EXPECT_TRUE(fs::exists(root() / "models/vae/mine.safetensors"));
  EXPECT_TRUE(fs::exists(root() / "models/loras/other.safetensors"));
  EXPECT_TRUE(fs::exists(root() / "extra_model_paths.yaml"));

  // A versioned folder that is the root itself or outside it is never deleted.
  for (const fs::path& comfy : {root() / "a" / "ComfyUI", dir.path() / "outside" / "x" / "ComfyUI"}) {
    SCOPED_TRACE(comfy.string());
    // The versioned folder is found two levels above ComfyUI. For root/a/ComfyUI that is the root
    // itself, which also holds the models; for outside/x/ComfyUI it is a folder beyond the root.
    fs::create_directories(comfy);
    ComfySetting odd;
    odd.mode = "installed";
    odd.comfy_dir = comfy.string();
    odd.studio_root = root().string();
    ASSERT_TRUE(save_comfy_setting(*ws, odd).has_value());
    // The removal still reports success for these settings; it skips the deletion and does not
    // return an error.
    ASSERT_TRUE(remove_installed_comfy(app, *ws, false).has_value());
    EXPECT_TRUE(fs::exists(comfy));
  }
  // An adopted ComfyUI is not the studio's to delete.
  ComfySetting adopted;
  adopted.mode = "adopted";
  adopted.comfy_dir = (dir.path() / "outside/x/ComfyUI").string();
  ASSERT_TRUE(save_comfy_setting(*ws, adopted).has_value());
  EXPECT_EQ(remove_installed_comfy(app, *ws, true).error(), CommandError(ipc::IpcError::ComfyNotAdopted));
  EXPECT_EQ(load_comfy_setting(*ws), adopted);
}

TEST_F(ComfyInstallTest, RepairRunsOnlyTheHashedFileOffline) {
  ASSERT_EQ(install(request(true, {})).state, "done");
  const fs::path portable = comfy_dir().parent_path();
  const fs::path site = portable / "python_embeded/lib/python3.11/site-packages";
  // Packages fine: nothing to repair, the slot untouched.
  fs::create_directories(site / "torch");
  // The slot still holds the finished install. A refused repair must leave it so, or the page
  // would lose that result.
  const InstallProgress before = comfy_install_status();
  EXPECT_EQ(comfy_repair(app, *ws).error(), CommandError(ipc::IpcError::ComfyRepairUnavailable));
  EXPECT_EQ(comfy_install_status(), before);

  // PyTorch missing: the build's own pinned file from its wheels, pip's lines as the item.
  fs::remove_all(site / "torch");
  const std::string long_line(200, 'a');
  // The blank line in the output must produce no item, and the 200-character line must be cut to
  // 90. pip_mkdir makes the fake pip create the torch folder, so PyTorch is present when the
  // repair ends.
  python.set_scenario({{"stdout", "Collecting torch\n\n" + long_line + "\n"}, {"pip_mkdir", {(site / "torch").string()}}});
  // Runs are counted from here on, so the later indexes do not depend on how many pip calls the
  // install made.
  const std::size_t pips = python.pip_runs().size();
  auto started_repair = comfy_repair(app, *ws);
  ASSERT_TRUE(started_repair.has_value());
  EXPECT_EQ(started_repair->step, "repair");
  const auto done = wait_end();
  ASSERT_EQ(done.state, "done") << done.error.value_or("");
  const auto runs = python.pip_runs();
  ASSERT_EQ(runs.size(), pips + 1);
  // The install passes --no-index at index 5. The repair puts two other flags after "install"
  // first, so here it is at 7.
  EXPECT_EQ(runs.back()[7], "--no-index");
  EXPECT_EQ(runs.back().back(), (portable / "requirements-pinned.txt").string());
  std::vector<std::string> items;
  for (const auto& [name, payload] : app.events_snapshot())
    if (name == "comfy-install" && payload["step"] == "repair") items.push_back(payload["item"]);
  EXPECT_EQ(items, (std::vector<std::string>{"Collecting torch", std::string(90, 'a')}));

  // pip failing ends the repair with its code.
  fs::remove_all(site / "torch");
  python.set_scenario({{"pip_exit", 1}});
  ASSERT_TRUE(comfy_repair(app, *ws).has_value());
  EXPECT_EQ(wait_end().error, "comfy.pip_failed");

  // Not while another job runs.
  ASSERT_TRUE(install_claim("").has_value());
  // PyTorch is still missing after the failed repair, so a repair would be possible and the taken
  // slot is the sole reason for refusing.
  EXPECT_EQ(comfy_repair(app, *ws).error(), CommandError(ipc::IpcError::ComfyInstallBusy));
  install_finish(app, std::vector<std::string>{});

  // An adopted ComfyUI: its PyTorch pin file, then its requirements.txt, as the person's own pip does.
  ComfySetting adopted = load_comfy_setting(*ws);
  // The folder and its contents stay the same and only the mode changes, so any difference in the
  // pip calls comes from the mode.
  adopted.mode = "adopted";
  ASSERT_TRUE(save_comfy_setting(*ws, adopted).has_value());
  std::ofstream(comfy_dir() / "requirements.txt") << "\n";
  // The scenario no longer asks for a failing exit, and pip again creates the torch folder the
  // repair is meant to bring back.
  python.set_scenario({{"pip_mkdir", {(site / "torch").string()}}});
  ASSERT_TRUE(comfy_repair(app, *ws).has_value());
  EXPECT_EQ(wait_end().state, "done");
  const auto adopted_runs = python.pip_runs();
  // Four runs since the count was taken: the successful repair at pips, the failing one at pips +
  // 1, and the two for the adopted ComfyUI at pips + 2 and pips + 3. The busy attempt ran nothing.
  ASSERT_EQ(adopted_runs.size(), pips + 4);
  for (const auto& run : {adopted_runs[pips + 2], adopted_runs[pips + 3]})
    EXPECT_EQ(run.size(), 9U) << run.dump();  // python -s -m pip install two flags -r file
  EXPECT_EQ(adopted_runs[pips + 2].back(), (portable / "requirements-pinned.txt").string());
  EXPECT_EQ(adopted_runs[pips + 3].back(), (comfy_dir() / "requirements.txt").string());
}

TEST_F(ComfyInstallTest, Tokens) {
  struct Case {
    std::string token;
    bool valid;
  };
  // 19 bytes is refused and 20 accepted, and 201 is too long. The last three cases are 25, 24 and
  // 23 bytes, well within the length limits, so it is the hyphen, the wrong prefix and the missing
  // prefix that fail them.
  const Case cases[] = {
      {std::string(" ") + kToken, true},
      {"hf_" + std::string(16, 'a'), false},  // 19 bytes
      {"hf_" + std::string(17, 'a'), true},
      {"hf_" + std::string(198, 'a'), false},  // 201 bytes
      {"hf_abc-defghijklmnopqrstu", false},
      {"xx_abcdefghijklmnopqrstu", false},
      {"abcdefghijklmnopqrstuvw", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(hf_token_set(*secrets, c.token).has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(hf_token_set(*secrets, c.token).error(), CommandError(ipc::IpcError::HfTokenInvalid));
    }
  }
  ASSERT_TRUE(hf_token_set(*secrets, std::string("  ") + kToken + "\n").has_value());
  // The outer dereference opens the result and the inner one the optional. The stored value equals
  // kToken exactly, so the spaces and the newline were trimmed before saving and cannot reach an
  // Authorization header.
  EXPECT_EQ(**secrets->get(secret_store::kHuggingFaceTokenKey), kToken);
  ASSERT_TRUE(hf_token_clear(*secrets).has_value());
  // After clearing, the lookup itself still succeeds and holds an empty optional, which is why it
  // is dereferenced once here and twice above.
  EXPECT_FALSE(*secrets->get(secret_store::kHuggingFaceTokenKey));
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

// The real thing once: the system's python3 makes the environment and pip installs a wheel made
// here, offline and only at its pinned hash.
TEST_F(ComfyInstallTest, RealVenvAndPipInstallTheHashedWheel) {
  // The smallest package pip will install: the module plus METADATA, WHEEL and RECORD. The RECORD
  // lines leave hash and size empty, so the one digest in play is the one pinned in the
  // requirements file.
  const std::string wheel = make_archive(
      false, {{"demo_pkg/__init__.py", "VALUE = 42\n"},
              {"demo_pkg-1.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: demo-pkg\nVersion: 1.0\n"},
              {"demo_pkg-1.0.dist-info/WHEEL", "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"},
              {"demo_pkg-1.0.dist-info/RECORD", "demo_pkg/__init__.py,,\ndemo_pkg-1.0.dist-info/METADATA,,\n"
                                                "demo_pkg-1.0.dist-info/WHEEL,,\ndemo_pkg-1.0.dist-info/RECORD,,\n"}});
  // Packs the same wheel each time and varies only the pinned hash, so the two runs below differ
  // in nothing else.
  auto bundle = [&](const std::string& hash) {
    return make_archive(true, {{"ComfyUI_linux_portable/ComfyUI/main.py", "print('comfy')\n"},
                               {"ComfyUI_linux_portable/wheels/demo_pkg-1.0-py3-none-any.whl", wheel},
                               {"ComfyUI_linux_portable/requirements-pinned.txt", "demo-pkg==1.0 --hash=sha256:" + hash + "\n"}});
  };
  // Updates the catalogue's size and digest together with the served file. The download therefore
  // passes its own check, and a wrong wheel hash can be caught only by pip.
  auto use_bundle = [&](const std::string& archive) {
    server.put("build.7z", FakeFile{archive});
    catalog.comfyui[0].bytes = archive.size();
    catalog.comfyui[0].sha256 = core::sha256_hex(archive);
    auto env = *comfy_install_env();
    env.python3.clear();  // python3 along PATH
    set_comfy_install_env(env);
  };

  // A wheel whose hash is not the pinned one is refused.
  use_bundle(bundle(std::string(64, 'e')));
  // Needs a python3 on PATH that can create an environment with pip in it; without one the job
  // would end with another code than the one expected here.
  auto done = install(request(true, {}));
  EXPECT_EQ(done.error, "comfy.pip_failed");

  // Removes the environment and files of the refused attempt, so the success below cannot come
  // from anything left over.
  fs::remove_all(root());
  use_bundle(bundle(core::sha256_hex(wheel)));
  done = install(request(true, {}));
  ASSERT_EQ(done.state, "done") << done.error.value_or("");
  const fs::path env = comfy_dir().parent_path() / "python_embeded";
  EXPECT_TRUE(fs::exists(env / "pyvenv.cfg"));
  bool found = false;
  // The folder under lib is named after the system's Python version, which the test cannot know,
  // so it looks in each one.
  for (const auto& e : fs::directory_iterator(env / "lib"))
    if (fs::exists(e.path() / "site-packages/demo_pkg/__init__.py")) found = true;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

// Through the command table: the records as the page reads them, and a folder that is not an
// absolute path refused before anything runs.
TEST_F(ComfyInstallTest, CommandsAsThePageCallsThem) {
  core::Runtime runtime{{.task_threads = 1, .blocking_threads = 2}};
  CommandTable table{app, runtime};
  register_comfy_install_commands(table);
  // Sends one command through the table, expects the name to be known, waits for its answer and
  // returns the first. Refusals come back as answers too, so callers check ok or the code in
  // value.
  auto call = [&](const char* name, nlohmann::json args) {
    test::Answers answers;
    EXPECT_TRUE(table.dispatch(test::make_call(name, std::move(args), answers)));
    return answers.wait().at(0);
  };
  auto status = call("comfy_install_status", nlohmann::json::object());
  ASSERT_TRUE(status.ok);
  // Compared as text because this fixes the order of the keys and the explicit null for error,
  // which a comparison of parsed values would not show in full.
  EXPECT_EQ(status.text, R"({"state":"idle","step":"","item":"","done":0,"total":0,"error":null,"ready":[]})");

  // A relative folder cannot become an AbsolutePath, so the request is refused while it is being
  // read. This request and the next omit the ComfyUI and acceptance flags, so the command must
  // accept them as absent.
  auto refused = call("comfy_install_plan", {{"request", {{"folder", "models"}, {"sets", nlohmann::json::array()}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["code"], "comfy.install_invalid");

  auto planned = call("comfy_install_plan", {{"request", {{"folder", nullptr}, {"sets", {"base"}}}}});
  ASSERT_TRUE(planned.ok) << planned.text;
  EXPECT_EQ(planned.value["folder"], (ws->root() / "comfyui").string());
  EXPECT_EQ(planned.value["sets"][0]["verdict"], nlohmann::json({{"verdict", "allowed"}, {"duties", {"review_outputs"}}}));
  // nlohmann::json sorts its keys when it parses, so the order the page receives can be seen only
  // in the raw text. Its first ten characters must open the record with "folder".
  EXPECT_EQ(planned.text.substr(0, 10), R"({"folder":)");

  auto bad_token = call("hf_token_set", {{"token", "nope"}});
  EXPECT_EQ(bad_token.value["code"], "hf.token_invalid");
  EXPECT_TRUE(call("hf_token_set", {{"token", kToken}}).ok);
  // Cancelling with no job running is not an error; the command answers null.
  EXPECT_EQ(call("comfy_install_cancel", nlohmann::json::object()).text, "null");
  // Stops the worker threads while the table and the app they use still exist; the table is
  // declared after the runtime and so would be destroyed before it.
  runtime.shutdown();
}

}  // namespace
}  // namespace studio
