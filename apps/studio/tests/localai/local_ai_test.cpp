// The two AI features that run on this PC, over pinned test tables served by a loopback file
// server: the real ONNX Runtime library with a small test model for the cut-out, the fake llama.cpp
// server for vision.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "commands/localai/local_ai_commands.hpp"
#include "context/localai/local_ai.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "localai/archive.hpp"
#include "media/codec.hpp"
#include "tests/support/fake_app.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeFile;
using testing_support::FakeFileServer;
using testing_support::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A plain tar of files with their modes (what the store unpacks the llama.cpp build from).
std::string tar_of(const std::vector<std::tuple<std::string, std::string, unsigned>>& files) {
  std::string out;
  for (const auto& [name, data, mode] : files) {
    std::string h(512, '\0');
    const auto put = [&h](std::size_t at, const std::string& text) { std::memcpy(h.data() + at, text.data(), text.size()); };
    put(0, name);
    put(100, fmt::format("{:07o}", mode));
    put(108, "0000000");
    put(116, "0000000");
    put(124, fmt::format("{:011o}", data.size()));
    put(136, "00000000000");
    h[156] = '0';
    put(257, std::string("ustar\0" "00", 8));
    put(148, "        ");
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    put(148, fmt::format("{:06o}", sum));
    h[154] = '\0';
    out += h + data + std::string((512 - data.size() % 512) % 512, '\0');
  }
  return out + std::string(1024, '\0');
}

capability::MachineSnapshot machine(std::uint64_t vram_mb, std::uint64_t ram_mb = 16384) {
  capability::MachineSnapshot s;
  s.cpu_cores = ram_mb >= 8192 ? 8 : 1;
  s.ram_total_mb = ram_mb;
  s.ram_free_mb = ram_mb / 2;
  s.disk_free_mb = 100000;
  s.directml = true;
  s.gpus.push_back({"Test adapter", capability::GpuVendor::Amd, vram_mb, std::nullopt, std::nullopt, std::nullopt});
  return s;
}

std::string code_of(const core::Result<LocalAiView, CommandError>& r) {
  return r ? "ok" : std::string(ipc::ipc_error_code(r.error()));
}

class LocalAi : public ::testing::Test {
 protected:
  LocalAi() : ws(std::make_shared<workspace::Workspace>(workspace::Workspace::open(dir / "ws").value())) {
    app.state().manage(ws);
    replace_local_ai_app(&app);
    use_tables(1024);
  }
  ~LocalAi() override {
    for (const char* f : {"vision", "cutout"}) wait_installed(f);
    stop_local_vision_server();
    drop_background_remover();
    clear_local_install_jobs();
    reset_vision_pause();
    replace_local_ai_app(nullptr);
    set_local_ai_setup({});
  }

  localai::PinnedFile serve(const std::string& name, const std::string& file, const std::string& bytes,
                            std::vector<std::string> extract = {}, const std::string& licence = "test licence") {
    files.put(file, FakeFile{bytes});
    return {name, files.url(file), imageai::imageai_sha256_hex(bytes), licence, file, std::move(extract), bytes.size()};
  }

  // Pinned tables on the file server, the machine with one adapter of `vram_mb`.
  void use_tables(std::uint64_t vram_mb, std::uint64_t ram_mb = 16384, const nlohmann::json& script = nlohmann::json::object()) {
    LocalAiSetup setup;
    setup.components.cutout = {serve("ort", "libonnxruntime.so.1", read_file(STUDIO_ONNXRUNTIME_LIB), {}, "MIT (ONNX Runtime)"),
                               serve("mask", "mask.onnx", testing_support::onnx_mask_model(testing_support::OnnxMaskModel::ChannelMean),
                                     {}, "Apache-2.0 (ormbg)")};
    const std::string server = read_file(PELMORA_FAKE_LLAMA);
    setup.components.vision_cpu = serve("llama-cpu", "llama-cpu.tar",
                                        tar_of({{"build/bin/llama-server", server, 0755}, {"build/bin/libggml.so", "lib", 0644}}),
                                        {"llama-server", "lib*.so*"}, "MIT (llama.cpp)");
    setup.components.vision_vulkan =
        serve("llama-vulkan", "llama-vulkan.tar", tar_of({{"llama-server", server, 0755}, {"extra", "x", 0644}}),
              {"llama-server", "lib*.so*"}, "MIT (llama.cpp)");
    setup.components.vision_models = {serve("vl", "model.gguf", script.dump(), {}, "Apache-2.0 (Qwen3-VL)"),
                                      serve("vl", "mmproj.gguf", std::string(3000, 'p'), {}, "Apache-2.0 (Qwen3-VL)")};
    setup.probe = [vram_mb, ram_mb](const fs::path&) { return machine(vram_mb, ram_mb); };
    setup.vision_start_limit = 10s;
    set_local_ai_setup(std::move(setup));
  }

  void wait_installed(std::string_view feature) {
    if (!testing_support::wait_until([&] {
          const auto job = local_install_job(feature);
          return !job || !job->installing;
        }))
      ADD_FAILURE() << feature << " still installing";
  }

  LocalFeatureView view(std::string_view feature) { return local_feature_view(*ws, feature); }

  // Switches the feature on and waits for its install to end, and for the event that closes it
  // (sent just after the job ends) when a job ran.
  LocalFeatureView install(std::string_view feature) {
    const std::size_t before = local_ai_events().size();
    const auto set = local_ai_set(app, *ws, std::string(feature), true);
    EXPECT_TRUE(set) << code_of(set);
    wait_installed(feature);
    const bool ran = (set && state_in(pjson::to_value(*set), feature) == "installing") || local_ai_events().size() > before;
    if (ran && !testing_support::wait_until([&] {
          const auto events = local_ai_events();
          return events.size() > before && state_in(events.back(), feature) != "installing";
        }))
      ADD_FAILURE() << feature << ": no closing event";
    return view(feature);
  }
  static std::string state_in(const nlohmann::json& status, std::string_view feature) {
    for (const auto& f : status.at("features"))
      if (f.at("feature") == feature) return f.at("state").get<std::string>();
    return {};
  }

  std::vector<nlohmann::json> local_ai_events() {
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : app.events_snapshot())
      if (name == "local-ai") out.push_back(payload);
    return out;
  }

  TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  test::FakeApp app;
  FakeFileServer files;
};

TEST_F(LocalAi, FreshWorkspaceViewsAndTheStoredSwitches) {
  const LocalAiView fresh = local_ai_status(*ws).value();
  ASSERT_EQ(fresh.features.size(), 2u);
  EXPECT_EQ(fresh.features[0].feature, "vision");
  EXPECT_EQ(fresh.features[1].feature, "cutout");
  for (const auto& v : fresh.features) {
    EXPECT_FALSE(v.on);
    EXPECT_EQ(v.state, "off");
    EXPECT_EQ(v.missing_bytes, v.download_bytes);
    EXPECT_FALSE(v.gpu);
    EXPECT_FALSE(v.paused);
    EXPECT_EQ(v.verdict.status, capability::VerdictStatus::Available);
  }
  // Vision's three records name two licences.
  EXPECT_EQ(fresh.features[0].licences, (std::vector<std::string>{"MIT (llama.cpp)", "Apache-2.0 (Qwen3-VL)"}));
  EXPECT_EQ(fresh.features[0].model, "Qwen3-VL 2B (llama.cpp)");
  EXPECT_EQ(fresh.features[1].model, "ormbg (ONNX Runtime)");
  EXPECT_EQ(pjson::to_text(fresh.features[1]).substr(0, 23), R"({"feature":"cutout","on)");
  EXPECT_NE(pjson::to_text(fresh).find(R"("progress":null,"error":null,"test_ms":null,"paused":false})"), std::string::npos);
  EXPECT_EQ(pjson::to_text(LocalAiView{}), R"({"features":[]})");

  struct Row {
    const char* text;
    bool vision, cutout;
  } rows[] = {
      {R"({"vision": true})", true, false},
      {R"({"vision": true, "vision": false})", false, false},
      {R"({"cutout": true, "other": 1})", false, true},
      {R"({"vision": "yes"})", false, false},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, "local_ai", r.text));
    EXPECT_EQ(load_local_ai_settings(*ws), (LocalAiSettings{r.vision, r.cutout})) << r.text;
  }
  // An unreadable row is overwritten from both off.
  ASSERT_TRUE(workspace::set_setting_text(*ws, "local_ai", R"({"vision": true, "vision": true})"));
  ASSERT_TRUE(set_local_ai_flag(*ws, "cutout", true));
  EXPECT_EQ(workspace::get_setting_text(*ws, "local_ai").value(), R"({"vision":false,"cutout":true})");
}

TEST_F(LocalAi, TheVisionBuildFollowsTheAdaptersMemory) {
  for (const auto& [vram, gpu, server] : {std::tuple{2047u, false, "llama-cpu"}, std::tuple{2048u, true, "llama-vulkan"}}) {
    use_tables(vram);
    const LocalFeatureView v = view("vision");
    EXPECT_EQ(v.gpu, gpu) << vram;
    EXPECT_EQ(local_component("vision").files.at(0).name, server);
    std::uint64_t sum = 0;
    for (const auto& f : local_component("vision").files) sum += f.bytes;
    EXPECT_EQ(v.download_bytes, sum);
    EXPECT_FALSE(view("cutout").gpu);
  }
  EXPECT_EQ(vision_thread_count(0), 1u);
  EXPECT_EQ(vision_thread_count(1), 1u);
  EXPECT_EQ(vision_thread_count(8), 7u);
}

// The built-in table: a size is given only for a file it can belong to (a pinned download, or a
// model file that is the same on every system); the unpinned Linux builds carry none.
TEST(LocalAiTables, SizesBelongToTheNamedFiles) {
  const LocalAiComponents c = builtin_local_ai_components();
  struct Row {
    const localai::PinnedFile& file;
    bool pinned;
    std::uint64_t bytes;
  };
  const Row rows[] = {
      {c.cutout.at(0), true, 113507888},
      {c.cutout.at(1), false, 88117930},
      {c.vision_cpu, false, 0},
      {c.vision_vulkan, false, 0},
      {c.vision_models.at(0), false, 1107409952},
      {c.vision_models.at(1), false, 445053216},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(!r.file.url.empty() && localai::is_pinned(r.file.sha256), r.pinned) << r.file.file;
    EXPECT_EQ(r.file.bytes, r.bytes) << r.file.file;
  }
}

TEST_F(LocalAi, RefusalsOfTheCommands) {
  EXPECT_EQ(code_of(local_ai_set(app, *ws, "Vision", true)), "localai.invalid");
  EXPECT_EQ(code_of(local_ai_cancel(*ws, "cutout ")), "localai.invalid");
  EXPECT_EQ(code_of(local_ai_remove(*ws, "")), "localai.invalid");
  // Never installed: cancel and remove answer the view.
  EXPECT_EQ(code_of(local_ai_cancel(*ws, "vision")), "ok");
  EXPECT_EQ(code_of(local_ai_remove(*ws, "vision")), "ok");
  EXPECT_FALSE(local_install_job("vision"));

  // A machine that cannot run it: the switch stays off.
  use_tables(0, 1024);
  for (const char* f : {"vision", "cutout"}) {
    EXPECT_EQ(view(f).verdict.status, capability::VerdictStatus::Unavailable) << f;
    EXPECT_EQ(code_of(local_ai_set(app, *ws, f, true)), "localai.unavailable") << f;
  }
  EXPECT_EQ(load_local_ai_settings(*ws), (LocalAiSettings{false, false}));

  // The program's own tables pin no model file for this system: unavailable, not ready.
  set_local_ai_setup({});
  for (const char* f : {"vision", "cutout"}) {
    EXPECT_EQ(local_feature_verdict(*ws, f), (capability::Verdict{f == std::string("vision") ? "local_vision" : "background_removal",
                                                                   capability::VerdictStatus::Unavailable, "feature.not_ready", {}}));
    EXPECT_EQ(code_of(local_ai_set(app, *ws, f, true)), "localai.unavailable");
  }
  EXPECT_FALSE(local_install_job("vision"));
  EXPECT_FALSE(local_install_job("cutout"));
  EXPECT_TRUE(component_pinned({"ort", {builtin_local_ai_components().cutout.at(0)}}));
  EXPECT_EQ(builtin_local_ai_components().cutout.at(0).bytes, 113507888u);
}

TEST_F(LocalAi, CutoutInstallsTestsAndServesTheEngine) {
  const LocalFeatureView ready = install("cutout");
  EXPECT_EQ(ready.state, "ready") << ready.error.value_or("");
  EXPECT_TRUE(ready.on);
  EXPECT_EQ(ready.missing_bytes, 0u);
  ASSERT_TRUE(ready.test_ms.has_value());
  EXPECT_FALSE(ready.progress);
  EXPECT_FALSE(ready.error);

  // Progress: at most one event per whole percent (plus the half-second ones), the last one ready.
  const auto events = local_ai_events();
  ASSERT_FALSE(events.empty());
  EXPECT_LE(events.size(), 110u);
  EXPECT_EQ(events.back()["features"][1]["state"], "ready");
  std::uint64_t last = 0;
  for (const auto& e : events) {
    const auto& p = e["features"][1]["progress"];
    if (p.is_null()) continue;
    EXPECT_EQ(p["total"], ready.download_bytes);
    EXPECT_GE(p["done"].get<std::uint64_t>(), last);
    last = p["done"].get<std::uint64_t>();
  }

  EXPECT_TRUE(local_cutout_ready(*ws));
  const auto engine = local_background_remover(*ws);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->name(), "this-pc-cutout");
  EXPECT_TRUE(engine->cut_out(make_test_image(), std::nullopt).has_value());
  // The second self-test reuses the loaded remover.
  EXPECT_TRUE(cutout_self_test(*ws).has_value());

  // On again after a restart with the files in place: no download, no new test.
  clear_local_install_jobs();
  const std::size_t requests = files.requests().size();
  const std::size_t sent = local_ai_events().size();
  EXPECT_EQ(local_ai_set(app, *ws, "cutout", true).value().features[1].state, "ready");
  EXPECT_EQ(files.requests().size(), requests);
  EXPECT_EQ(local_ai_events().size(), sent);

  // Switched off, the engine is no longer offered.
  EXPECT_EQ(local_ai_set(app, *ws, "cutout", false).value().features[1].state, "off");
  EXPECT_FALSE(local_cutout_ready(*ws));
  EXPECT_FALSE(local_background_remover(*ws));

  // On again with the files in place: nothing downloaded, the whole size at once, a new test.
  const std::size_t before = local_ai_events().size();
  store_local_test_ms(*ws, "cutout", std::nullopt);
  EXPECT_EQ(install("cutout").state, "ready");
  EXPECT_EQ(files.requests().size(), requests);
  EXPECT_TRUE(view("cutout").test_ms);
  const auto again = local_ai_events();
  ASSERT_GT(again.size(), before);
  EXPECT_LE(again.size() - before, 3u);  // at most two progress events and the end
  EXPECT_EQ(again[again.size() - 2]["features"][1]["progress"]["done"], ready.download_bytes);
  EXPECT_TRUE(again.back()["features"][1]["progress"].is_null());
  ASSERT_TRUE(local_ai_set(app, *ws, "cutout", false));

  const LocalFeatureView removed = local_ai_remove(*ws, "cutout").value().features[1];
  EXPECT_EQ(removed.state, "off");
  EXPECT_FALSE(removed.test_ms);
  EXPECT_EQ(removed.missing_bytes, removed.download_bytes);
  EXPECT_EQ(workspace::get_setting_text(*ws, "local_ai_test:cutout").value(), "null");
  EXPECT_FALSE(local_install_job("cutout"));
}

// An exception inside the install (here the delivery of its closing status event breaks) ends it
// "failed" with "app.unknown": the feature is no longer installing, and a later install runs.
TEST_F(LocalAi, AnExceptionInTheInstallEndsItFailed) {
  std::atomic<bool> broke{false};
  app.set_emit_hook([&](std::string_view event, const nlohmann::json& payload) {
    if (event != "local-ai" || payload["features"][1]["state"] != "ready" || broke.exchange(true)) return;
    throw std::runtime_error("delivery broke");
  });
  const LocalFeatureView ended = install("cutout");
  // The files were ready before the event broke: the job leaves its slot, then the escaped exception
  // marks it failed, so a look in between still reads "ready". Wait for the mark itself.
  const bool marked = testing_support::wait_until([&] {
    const auto job = local_install_job("cutout");
    return broke.load() && job && !job->installing && job->error;
  });
  app.set_emit_hook({});
  EXPECT_TRUE(broke.load());
  EXPECT_TRUE(marked) << "ended " << ended.state;
  const LocalFeatureView failed = view("cutout");
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.error, "app.unknown");
  ASSERT_TRUE(local_install_job("cutout"));
  EXPECT_FALSE(local_install_job("cutout")->installing);
  EXPECT_EQ(install("cutout").state, "ready");
}

TEST_F(LocalAi, CancelResumeAndDigest) {
  // A cancel before the first chunk: the install ends "localai.canceled".
  ASSERT_TRUE(set_local_ai_flag(*ws, "cutout", true));
  auto flag = begin_local_install("cutout").value();
  EXPECT_EQ(code_of(local_ai_set(app, *ws, "cutout", true)), "localai.busy");
  EXPECT_EQ(code_of(local_ai_remove(*ws, "cutout")), "localai.busy");
  EXPECT_EQ(local_ai_cancel(*ws, "cutout").value().features[1].state, "installing");
  local_component_install(app, "cutout", flag);
  LocalFeatureView v = view("cutout");
  EXPECT_EQ(v.state, "failed");
  EXPECT_EQ(v.error, "localai.canceled");

  // A transfer cut short keeps its part; the next install resumes it from there.
  LocalAiSetup setup = local_ai_setup();
  localai::PinnedFile& model = setup.components.cutout.at(1);
  FakeFile cut{testing_support::onnx_mask_model(testing_support::OnnxMaskModel::ChannelMean)};
  const std::size_t kept = cut.bytes.size() / 2;
  cut.cut = cut.bytes.size() - kept;
  files.put(model.file, cut);
  v = install("cutout");
  EXPECT_EQ(v.state, "failed");
  EXPECT_EQ(v.error, "localai.network");
  ASSERT_TRUE(v.progress);
  EXPECT_EQ(v.progress->total, v.download_bytes);
  files.put(model.file, FakeFile{testing_support::onnx_mask_model(testing_support::OnnxMaskModel::ChannelMean)});
  v = install("cutout");
  EXPECT_EQ(v.state, "ready") << v.error.value_or("");
  EXPECT_FALSE(v.error);
  const auto requests = files.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().range, fmt::format("bytes={}-", kept));

  // A file that is not the pinned one: "localai.digest", and the next try starts from nothing.
  ASSERT_TRUE(local_ai_remove(*ws, "cutout"));
  std::string wrong = testing_support::onnx_mask_model(testing_support::OnnxMaskModel::ChannelMean);
  wrong.back() = static_cast<char>(wrong.back() ^ 1);
  files.put(model.file, FakeFile{wrong});
  v = install("cutout");
  EXPECT_EQ(v.error, "localai.digest");
  files.put(model.file, FakeFile{testing_support::onnx_mask_model(testing_support::OnnxMaskModel::ChannelMean)});
  EXPECT_EQ(install("cutout").state, "ready");
  EXPECT_EQ(files.requests().back().range, std::nullopt);

  // After a restart a failed feature shows "off" or "ready" by its files, without the error.
  clear_local_install_jobs();
  EXPECT_EQ(view("cutout").state, "ready");
  EXPECT_FALSE(view("cutout").error);
}

TEST_F(LocalAi, ProgressIsThrottledPerPercentAndHalfSecond) {
  auto now = std::chrono::steady_clock::time_point{};
  InstallProgressReporter reporter(app, "cutout", 1000, [&now] { return now; });
  ASSERT_TRUE(begin_local_install("cutout"));
  const auto sent = [this] { return local_ai_events().size(); };
  reporter.report(5);  // still 0 %
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(local_install_job("cutout")->progress, (LocalInstallProgress{5, 1000}));
  reporter.report(10);  // 1 %
  EXPECT_EQ(sent(), 1u);
  reporter.report(19);
  EXPECT_EQ(sent(), 1u);
  now += 501ms;  // stalled, half a second later
  reporter.report(19);
  EXPECT_EQ(sent(), 2u);
  reporter.set_done_before(500);
  reporter.report(0);
  EXPECT_EQ(sent(), 3u);
  EXPECT_EQ(local_install_job("cutout")->progress, (LocalInstallProgress{500, 1000}));
  // A total of 0 never divides by zero.
  InstallProgressReporter empty(app, "cutout", 0, [&now] { return now; });
  empty.report(0);
  empty.report(3);
  EXPECT_EQ(sent(), 4u);
  clear_local_install_jobs();
}

TEST_F(LocalAi, VisionInstallsStartsAndAnswers) {
  const fs::path chat_log = dir / "chat.log";
  use_tables(1024, 16384, {{"chat_log", chat_log.string()}});
  const LocalFeatureView ready = install("vision");
  EXPECT_EQ(ready.state, "ready") << ready.error.value_or("");
  ASSERT_TRUE(ready.test_ms);
  EXPECT_TRUE(local_vision_running());
  const auto endpoint = local_vision_endpoint(*ws);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->endpoint.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(endpoint->api_key.size(), 64u);

  // The self-test asked about the test picture.
  const auto asked = pjson::parse_value(read_file(chat_log)).value();
  EXPECT_EQ(asked["model"], "local");
  EXPECT_EQ(asked["max_tokens"], 16);
  const auto& content = asked["messages"][0]["content"];
  EXPECT_EQ(content[0]["text"].get<std::string>().size(), 63u);
  EXPECT_EQ(content[1]["image_url"]["url"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

  // The archive gave the server and its library; both builds stay when the store is tidied.
  const auto store = local_store(*ws);
  EXPECT_TRUE(fs::exists(store.root / "llama-cpu" / "libggml.so"));
  fs::create_directories(store.root / "llama-old");
  fs::create_directories(store.root / "llama-vulkan");
  localai::prune_store(store, local_store_keep_names());
  EXPECT_FALSE(fs::exists(store.root / "llama-old"));
  EXPECT_TRUE(fs::exists(store.root / "llama-vulkan"));

  // A second start while it runs changes nothing.
  EXPECT_TRUE(start_local_vision_server(*ws));
  EXPECT_EQ(local_vision_endpoint(*ws)->api_key, endpoint->api_key);
  // Switched off in the settings: no endpoint, though the server has not stopped yet.
  ASSERT_TRUE(set_local_ai_flag(*ws, "vision", false));
  EXPECT_FALSE(local_vision_endpoint(*ws));
  ASSERT_TRUE(set_local_ai_flag(*ws, "vision", true));

  // Switching off stops the server in the background.
  ASSERT_TRUE(local_ai_set(app, *ws, "vision", false));
  testing_support::wait_until([] { return !local_vision_running(); });
  EXPECT_FALSE(local_vision_running());
  const LocalFeatureView removed = local_ai_remove(*ws, "vision").value().features[0];
  EXPECT_FALSE(removed.test_ms);
  EXPECT_EQ(removed.missing_bytes, removed.download_bytes);
}

TEST_F(LocalAi, VisionStartAndTestFailures) {
  struct Case {
    const char* name;
    nlohmann::json script;
    const char* error;
    bool running_after;
  } cases[] = {
      {"the server refuses the test", {{"chat_status", 401}}, "localai.test_failed", true},
      {"the server fails the test", {{"chat_status", 500}}, "localai.test_failed", true},
      {"the server never becomes healthy", {{"health", "never"}}, "localai.start_timeout", false},
      {"the server ends at once", {{"exit", 3}}, "localai.start_failed", false},
  };
  for (const Case& c : cases) {
    use_tables(1024, 16384, c.script);
    LocalAiSetup setup = local_ai_setup();
    setup.vision_start_limit = 1500ms;
    set_local_ai_setup(setup);
    const LocalFeatureView v = install("vision");
    EXPECT_EQ(v.state, "failed") << c.name;
    EXPECT_EQ(v.error, c.error) << c.name;
    EXPECT_EQ(local_vision_running(), c.running_after) << c.name;
    stop_local_vision_server();
    ASSERT_TRUE(local_ai_remove(*ws, "vision")) << c.name;
  }
}

TEST_F(LocalAi, TwoStartsAtOnceStartOneServer) {
  // The server stays unready until the test lets it answer, so the second start surely comes while
  // the first still waits.
  const fs::path go = dir / "server-may-answer";
  use_tables(1024, 16384, {{"ready_when", go.string()}});
  ASSERT_TRUE(set_local_ai_flag(*ws, "vision", true));
  ASSERT_TRUE(localai::install_component_files(local_store(*ws), local_component("vision"), {}, std::atomic<bool>(false)));
  std::thread first([this] { EXPECT_TRUE(start_local_vision_server(*ws)); });
  EXPECT_TRUE(testing_support::wait_until([] { return local_vision_starting(); }));
  EXPECT_TRUE(start_local_vision_server(*ws));
  EXPECT_TRUE(local_vision_starting());
  EXPECT_FALSE(local_vision_endpoint(*ws));
  std::ofstream(go) << "go";
  first.join();
  EXPECT_TRUE(local_vision_endpoint(*ws));
}

TEST_F(LocalAi, ImageWorkPausesAndTheWatcherResumes) {
  const LocalFeatureView ready = install("vision");
  ASSERT_EQ(ready.state, "ready");
  const auto endpoint = local_vision_endpoint(*ws).value();

  VisionGpuHolder holder(endpoint);
  EXPECT_EQ(holder.idle_holder(), "vision");
  EXPECT_TRUE(holder.release_for_images("vision"));
  EXPECT_FALSE(local_vision_running());
  EXPECT_TRUE(vision_paused_for_images());
  EXPECT_TRUE(view("vision").paused);
  EXPECT_FALSE(holder.idle_holder());  // nobody answers now

  const auto t0 = std::chrono::steady_clock::now();
  note_image_work(t0);
  EXPECT_FALSE(vision_resume_cycle(t0 + 179s));
  EXPECT_TRUE(vision_paused_for_images());
  const std::size_t sent = local_ai_events().size();
  EXPECT_TRUE(vision_resume_cycle(t0 + 180s));
  EXPECT_FALSE(vision_paused_for_images());
  EXPECT_TRUE(local_vision_running());
  EXPECT_EQ(local_ai_events().size(), sent + 1);
  EXPECT_FALSE(vision_resume_cycle(t0 + 400s));  // nothing paused

  // Switched off while paused: the watcher starts nothing but still tells the page.
  pause_local_vision_for_image_work();
  ASSERT_TRUE(set_local_ai_flag(*ws, "vision", false));
  EXPECT_TRUE(vision_resume_cycle(t0 + 400s));
  EXPECT_FALSE(local_vision_running());
  EXPECT_EQ(local_ai_events().size(), sent + 2);
}

TEST_F(LocalAi, TheIdleHolderReadsTheSlots) {
  struct Case {
    nlohmann::json slots;
    bool idle;
  } cases[] = {
      {nlohmann::json::array(), true},
      {nlohmann::json::parse(R"([{"is_processing": false}, {"is_processing": false}])"), true},
      {nlohmann::json::parse(R"([{"is_processing": false}, {"is_processing": true}])"), false},
      {nlohmann::json::parse(R"([{"id": 0}])"), false},
      {nlohmann::json::parse(R"([{"is_processing": 0}])"), false},
      {nlohmann::json::parse(R"({"is_processing": false})"), false},
  };
  for (const Case& c : cases) {
    use_tables(1024, 16384, {{"slots", c.slots}});
    ASSERT_TRUE(set_local_ai_flag(*ws, "vision", true));
    ASSERT_TRUE(localai::install_component_files(local_store(*ws), local_component("vision"), {}, std::atomic<bool>(false)));
    ASSERT_TRUE(start_local_vision_server(*ws));
    EXPECT_EQ(VisionGpuHolder(local_vision_endpoint(*ws).value()).idle_holder().has_value(), c.idle) << c.slots.dump();
    stop_local_vision_server();
    localai::remove_component(local_store(*ws), local_component("vision"));
  }
}

TEST_F(LocalAi, TheTestPicture) {
  const auto decoded = media::decode_picture_bytes(make_test_image()).value();
  const media::Image& img = decoded.image;
  ASSERT_EQ(img.width(), 256u);
  ASSERT_EQ(img.channels(), 3u);
  const auto dark = [&img](std::uint32_t x, std::uint32_t y) { return img.at(x, y)[0] == 60; };
  EXPECT_TRUE(dark(64, 48));
  EXPECT_TRUE(dark(191, 223));
  for (const auto& [x, y] : {std::pair{63u, 48u}, {64u, 47u}, {192u, 100u}, {100u, 224u}}) EXPECT_FALSE(dark(x, y)) << x << "," << y;
}

TEST_F(LocalAi, StartUpStartsAnInstalledVision) {
  ASSERT_EQ(install("vision").state, "ready");
  stop_local_vision_server();
  local_ai_at_start(app);
  testing_support::wait_until([] { return local_vision_running(); });
  EXPECT_TRUE(local_vision_running());
  EXPECT_EQ(local_ai_app(), &app);
}

}  // namespace
}  // namespace studio
