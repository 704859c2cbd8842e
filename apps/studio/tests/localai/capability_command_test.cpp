// check_capability over a made PC and loopback servers standing in for ComfyUI and the local
// language-model server.
#include <gtest/gtest.h>

#include <atomic>

#include "commands/localai/capability_commands.hpp"
#include "context/common/settings.hpp"
#include "context/localai/local_ai.hpp"
#include "json/engine.hpp"
#include "testing/loopback_server.hpp"
#include "testing/machine_tree.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using testing_support::LoopbackServer;

// Stands in for the stored "comfy_engine" setting with just the two members these tests need. A
// test sets the port and the mode stays "own".
struct ComfyPort {
  std::optional<std::uint16_t> port;
  std::string mode = "own";
};

}  // namespace
}  // namespace studio

template <>
struct pjson::Describe<studio::ComfyPort> {
  using R = studio::ComfyPort;
  // The strings here are the JSON keys the setting is stored under, so they have to match what the
  // code reading "comfy_engine" looks for, whatever the C++ members are called.
  static constexpr auto desc = pjson::record<R>("ComfyPort", pjson::Unknown::Skip, pjson::fld<&R::port>("port"),
                                                pjson::fld<&R::mode>("mode"));
};

namespace studio {
namespace {

// Every input of the check that would otherwise come from the host is pointed at the made tree, at
// a fixed function or at a loopback server. A test changes sources or the stored settings first
// and calls check() last, because the reply shows the state at the time of that call.
class CapabilityCommand : public ::testing::Test {
 protected:
  testing_support::MachineTree tree;
  std::shared_ptr<workspace::Workspace> ws;
  CapabilitySources sources;
  LoopbackServer comfy, llm;
  // Atomic because the server's handler raises it while the test body reads it from its own
  // thread.
  std::atomic<int> health_calls{0};

  void SetUp() override {
    auto opened = workspace::Workspace::open(tree.root() / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    tree.memory(std::uint64_t{32} << 20, std::uint64_t{16} << 20);
    tree.processors(8, "Made CPU");
    // One line in the mountinfo format: mount id, parent id, device number, root, mount point,
    // options, then the file system type and its device after the dash. The mount point is the
    // tree's root, so the workspace folder below it lies on this made ext4 disk.
    tree.mounts("28 1 259:2 / " + tree.root().string() + " rw - ext4 /dev/x rw\n");
    sources.roots.sysfs = tree.sysfs();
    sources.roots.proc = tree.proc();
    sources.roots.mountinfo = tree.mountinfo();
    sources.roots.pci_ids = {tree.pci_ids()};
    sources.roots.vulkan_icd_dirs = {tree.icd_dir()};
    // Plenty of room whatever the machine running the tests has left.
    sources.roots.free_mib = [](const std::filesystem::path&) -> std::optional<std::uint64_t> { return 100000; };
    // The engine is reported ready without being loaded. It turns up in the profile as "lumara"
    // and makes "render_psd" available.
    sources.photo_engine = [] { return EngineStatus(EngineReady{"0.8.2"}); };
    sources.web_view = "2.44.0";
  }
  void store_comfy_port(std::uint16_t port) {
    ASSERT_TRUE(workspace::set_setting(*ws, "comfy_engine", ComfyPort{port}).has_value());
  }
  // Loads the stored settings first and writes the whole record back, so the other application
  // settings keep their values.
  void store_llm_endpoint(const std::string& endpoint) {
    Settings settings = load_settings(*ws).value();
    settings.llm_endpoint = endpoint;
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
  }
  // Adds both routes before starting the server, so llm.origin() is to be used only after this
  // call. The health route answers 200 whatever the model list does, which lets a test tell the
  // two questions apart by health_calls.
  void serve_llm(int models_status, std::string models_body) {
    // Captures by copy: the handler runs when a request comes in, long after this function's
    // parameters are gone.
    llm.http().Get("/v1/models", [=](const httplib::Request&, httplib::Response& res) {
      res.status = models_status;
      res.set_content(models_body, "application/json");
    });
    llm.http().Get("/health", [this](const httplib::Request&, httplib::Response& res) {
      ++health_calls;
      res.status = 200;
      res.set_content("ok", "text/plain");
    });
    llm.start();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed check
  // is recorded and gives an empty reply, on which services.at() then throws.
  CapabilityReply check() {
    auto reply = check_capability_with(*ws, sources);
    EXPECT_TRUE(reply.has_value());
    return reply ? std::move(*reply) : CapabilityReply{};
  }
  // A feature without a verdict gives a default one, so the caller's comparison fails on its empty
  // members and nothing is dereferenced.
  static capability::Verdict verdict(const CapabilityReply& r, std::string_view feature) {
    for (const auto& v : r.verdicts)
      if (v.feature == feature) return v;
    return {};
  }
};

TEST_F(CapabilityCommand, NothingRunningOnTheDefaultPortAndNoEndpoint) {
  store_llm_endpoint("");
  const auto reply = check();
  const auto& comfy_status = reply.services.at("comfyui");
  // With no port stored the address falls back to 8188. That port belongs to the host, so whether
  // something answers there is not asserted.
  EXPECT_EQ(comfy_status.url, "http://127.0.0.1:8188");
  EXPECT_FALSE(comfy_status.model);
  // The members are, in order, reachable, url, version and model. An empty endpoint gives an empty
  // url, not a default address.
  EXPECT_EQ(reply.services.at("llm_local"), (ServiceStatus{false, "", "", std::nullopt}));
  EXPECT_TRUE(std::holds_alternative<capability::ProviderUnreachable>(reply.profile.providers.at("llm_local")));
  EXPECT_EQ(verdict(reply, "llm").reason, "provider.unreachable");
  EXPECT_EQ(reply.profile.cpu_cores, 8u);
  EXPECT_EQ(reply.profile.disk_free_mb, std::optional<std::uint64_t>(100000));
  EXPECT_EQ(reply.profile.webview2, "2.44.0");
  EXPECT_TRUE(std::holds_alternative<capability::EngineReady>(reply.profile.engines.at("lumara")));
  EXPECT_EQ(verdict(reply, "render_psd").status, capability::VerdictStatus::Available);
  // SetUp gives the made PC memory, processors and a disk but no graphics card.
  EXPECT_EQ(verdict(reply, "ai_image").reason, "gpu.insufficient");
  EXPECT_EQ(reply.verdicts.size(), 8u);
}

TEST_F(CapabilityCommand, StoredPortComfyVersionAndHealthFallback) {
  comfy.http().Get("/system_stats", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"system": {"comfyui_version": "0.3.40", "os": "posix"}, "devices": []})", "application/json");
  });
  comfy.start();
  store_comfy_port(static_cast<std::uint16_t>(comfy.port()));
  serve_llm(404, R"({"error": "no"})");
  // The two trailing slashes must be cut before paths are added and before the url is reported:
  // the reply is expected to hold the bare origin.
  store_llm_endpoint(llm.origin() + "//");
  sources.web_view.reset();
  const auto reply = check();
  EXPECT_EQ(reply.services.at("comfyui"), (ServiceStatus{true, comfy.origin(), "0.3.40", std::nullopt}));
  EXPECT_EQ(reply.services.at("llm_local"), (ServiceStatus{true, llm.origin(), "", std::nullopt}));
  // The 404 from the model list does not settle it. One question to /health follows, and its 200
  // makes the service reachable, with no model known.
  EXPECT_EQ(health_calls.load(), 1);
  EXPECT_TRUE(std::holds_alternative<capability::ProviderReachable>(reply.profile.providers.at("comfyui")));
  EXPECT_EQ(verdict(reply, "llm").status, capability::VerdictStatus::Available);
  EXPECT_EQ(verdict(reply, "app").reason, "webview2.missing");
  // A missing WebView2 is written as an explicit null, so the key stays in the JSON.
  EXPECT_EQ(pjson::to_value(reply)["profile"]["webview2"], nullptr);
}

TEST_F(CapabilityCommand, ModelListGivesTheModelWithoutAHealthCall) {
  serve_llm(200, R"({"object": "list", "data": [{"id": "qwen2.5-7b"}, {"id": "other"}]})");
  store_llm_endpoint(llm.origin());
  const auto reply = check();
  // With several models listed, the first id is the one reported: "qwen2.5-7b", not "other".
  EXPECT_EQ(reply.services.at("llm_local"), (ServiceStatus{true, llm.origin(), "", "qwen2.5-7b"}));
  EXPECT_EQ(health_calls.load(), 0);
}

TEST_F(CapabilityCommand, AnswersThatAreNotJsonOrCarryNoVersion) {
  comfy.http().Get("/system_stats", [](const httplib::Request&, httplib::Response& res) {
    // The version is a number here where a string is expected. The server still counts as
    // reachable and only the version stays empty.
    res.set_content(R"({"system": {"comfyui_version": 3}})", "application/json");
  });
  comfy.start();
  store_comfy_port(static_cast<std::uint16_t>(comfy.port()));
  serve_llm(200, "<html>not json</html>");
  store_llm_endpoint(llm.origin());
  const auto reply = check();
  EXPECT_EQ(reply.services.at("comfyui"), (ServiceStatus{true, comfy.origin(), "", std::nullopt}));
  // The list is no JSON, so the health answer decides.
  EXPECT_EQ(reply.services.at("llm_local"), (ServiceStatus{true, llm.origin(), "", std::nullopt}));
  EXPECT_EQ(health_calls.load(), 1);
}

// The capability page and the local-AI panel judge the two downloaded features by the same
// requirements: while a feature's files are not pinned for this build, both call it not built
// (which the capability page leaves out); once they are, both give the machine's verdict.
TEST_F(CapabilityCommand, DownloadedFeaturesGetTheLocalPanelsVerdict) {
  const localai::PinnedFile pinned{"f", "http://127.0.0.1:9/f", std::string(64, 'a'), "MIT", "f", {}, 10};
  LocalAiSetup pinned_setup;
  pinned_setup.components.cutout = {pinned};
  // The CPU and the Vulkan build are both pinned along with the models, so the pinned case does
  // not hang on which build would suit the made PC.
  pinned_setup.components.vision_cpu = pinned;
  pinned_setup.components.vision_vulkan = pinned;
  pinned_setup.components.vision_models = {pinned};
  const struct {
    const char* name;
    LocalAiSetup setup;
    bool built;
  } cases[] = {{"the program's own tables", LocalAiSetup{}, false}, {"pinned tables", pinned_setup, true}};
  // Each pair holds the local panel's name for a feature and the name the capability reply uses
  // for the same one.
  const std::pair<const char*, const char*> features[] = {{"cutout", "background_removal"}, {"vision", "local_vision"}};
  for (const auto& c : cases) {
    LocalAiSetup setup = c.setup;
    const auto roots = sources.roots;
    // The panel's verdict must come from the same made machine as the reply, or the comparison
    // below would depend on the host. The roots are captured by copy because the setup is handed
    // to process-wide state.
    setup.probe = [roots](const std::filesystem::path& folder) { return capability::probe_machine(folder, roots); };
    set_local_ai_setup(setup);
    const auto reply = check();
    for (const auto& [feature, capability_name] : features) {
      const auto shown = verdict(reply, capability_name);
      EXPECT_EQ(shown.feature, capability_name);
      // Comparing two booleans checks both directions: unpinned tables must give
      // "feature.not_ready", and pinned ones must give something else.
      EXPECT_EQ(shown.reason == "feature.not_ready", !c.built) << c.name << " " << feature;
      EXPECT_EQ(shown, local_feature_verdict(*ws, feature)) << c.name << " " << feature;
    }
  }
  // The setup is shared by the whole process, so the default is put back for the tests that run
  // after this one.
  set_local_ai_setup({});
}

TEST_F(CapabilityCommand, ReplyMembersInOrder) {
  const auto text = pjson::to_text(check());
  // Finding the text at position 0 means the reply begins with it, which fixes the order of the
  // first members. A missing os_build is written as null.
  EXPECT_EQ(text.find(R"({"profile":{"os_build":null,"cpu_name":"Made CPU",)"), 0u) << text;
  EXPECT_NE(text.find(R"("services":{"comfyui":{"reachable":)"), std::string::npos);
  EXPECT_NE(text.find(R"("verdicts":[{"feature":"app",)"), std::string::npos);
}

}  // namespace
}  // namespace studio
