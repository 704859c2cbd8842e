#pragma once
// A workspace with ComfyUI folders made on disk: each installation's Python is the fake ComfyUI
// program, so that starting it serves "/system_stats" the way ComfyUI does. The probed ports are
// free ports nothing listens on unless a test puts a fake server there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_setting.hpp"
#include "localai/server.hpp"
#include "tests/support/fake_app.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/temp_dir.hpp"

namespace studio::test {

namespace fs = std::filesystem;

using ComfyTree = testing_support::FakeComfyFolder;

class ComfyFixture : public ::testing::Test {
 protected:
  testing_support::TempDir dir{"pelmora-comfy"};
  std::unique_ptr<workspace::Workspace> ws;
  FakeApp app;

  void SetUp() override {
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_unique<workspace::Workspace>(std::move(*opened));
    set_comfy_probe_ports({unused_port(), unused_port()});
  }
  void TearDown() override {
    stop_comfy_process();
    set_comfy_probe_ports({kDefaultComfyPort, 8000});
  }

  static std::uint16_t unused_port() { return localai::free_local_port().value(); }

  // A source folder with its own virtual environment at `rel`; its ComfyUI folder.
  fs::path make_comfy(const fs::path& rel, const ComfyTree& tree = {}) const {
    testing_support::make_fake_comfy_folder(dir / rel, tree);
    return dir / rel;
  }
  void model_file(const fs::path& comfy_dir, const std::string& kind, const std::string& file, std::uint64_t bytes) const {
    testing_support::make_model_file(comfy_dir, kind, file, bytes);
  }
  void choose(const std::string& mode, const fs::path& comfy_dir) {
    ComfySetting s = load_comfy_setting(*ws);
    s.mode = mode;
    s.comfy_dir = comfy_dir.string();
    ASSERT_TRUE(save_comfy_setting(*ws, s).has_value());
  }
  // The studio's own ComfyUI in use, under the test folder's "studio".
  ComfySetting installed(const fs::path& comfy_dir, const fs::path& previous = {}) const {
    ComfySetting s;
    s.mode = "installed";
    s.comfy_dir = comfy_dir.string();
    s.previous_dir = previous.string();
    s.studio_root = (dir / "studio").string();
    return s;
  }
  void store(const ComfySetting& s) { ASSERT_TRUE(save_comfy_setting(*ws, s).has_value()); }
  // A server the person started for `comfy_dir`, answering on one of the probed ports.
  std::unique_ptr<testing_support::FakeComfyUI> external_for(const fs::path& comfy_dir) {
    auto fake = std::make_unique<testing_support::FakeComfyUI>();
    fake->set_argv({(comfy_dir / "main.py").string(), "--listen"});
    set_comfy_probe_ports({static_cast<std::uint16_t>(fake->port()), unused_port()});
    return fake;
  }
  std::size_t image_engine_events() {
    std::size_t n = 0;
    for (const auto& [name, payload] : app.events_snapshot())
      if (name == "image-engine" && payload.is_null()) ++n;
    return n;
  }
};

}  // namespace studio::test
