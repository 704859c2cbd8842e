// The ComfyUI page's view with no server answering, over an adopted installation of 5,000 model
// files (spread over the model folder kinds, some in subfolders), against
// std::filesystem::recursive_directory_iterator listing the same model folders. The view lists
// each folder once, reads each file's size and matches it with the catalogue, reads the
// installation's files and probes the ports (refused at once here).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_setting.hpp"
#include "localai/server.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 5000;

struct Setup {
  fs::path dir;
  fs::path comfy;
  std::unique_ptr<workspace::Workspace> ws;
  std::vector<fs::path> folders;
  Setup() {
    dir = fs::temp_directory_path() / ("pelmora-bench-comfy-" + std::to_string(::getpid()));
    comfy = dir / "ComfyUI";
    fs::create_directories(comfy / "comfy");
    std::ofstream(comfy / "main.py") << "#\n";
    std::ofstream(comfy / "folder_paths.py") << "#\n";
    std::ofstream(comfy / "comfyui_version.py") << "__version__ = \"0.3.60\"\n";
    fs::create_directories(comfy / "venv" / "bin");
    std::ofstream(comfy / "venv" / "bin" / "python") << "";
    fs::create_directories(comfy / "venv" / "lib" / "python3.11" / "site-packages" / "torch");
    const auto& kinds = imageai::model_folder_kinds();
    for (int i = 0; i < kFiles; ++i) {
      const std::string& kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
      fs::path folder = comfy / "models" / kind;
      if (i % 3 == 0) folder /= "set-" + std::to_string(i % 7);
      fs::create_directories(folder);
      std::ofstream(folder / ("model-" + std::to_string(i) + ".safetensors")) << "x";
    }
    for (const auto& kind : kinds) folders.push_back(comfy / "models" / kind);
    ws = std::make_unique<workspace::Workspace>(workspace::Workspace::open(dir / "ws").value());
    studio::ComfySetting setting;
    setting.mode = "adopted";
    setting.comfy_dir = comfy.string();
    (void)studio::save_comfy_setting(*ws, setting);
    studio::set_comfy_probe_ports({localai::free_local_port().value(), localai::free_local_port().value()});
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void ours(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto view = studio::comfy_view(*s.ws);
    if (view.models.size() != static_cast<std::size_t>(kFiles)) state.SkipWithError("the view missed model files");
    benchmark::DoNotOptimize(view);
  }
}

void baseline_recursive_listing(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    std::size_t files = 0;
    for (const auto& folder : s.folders) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) ++files;
    }
    if (files != static_cast<std::size_t>(kFiles)) state.SkipWithError("the listing missed files");
    benchmark::DoNotOptimize(files);
  }
}

// What the view cannot do without: the same listing and each model file's size.
void floor_listing_with_sizes(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    std::uintmax_t bytes = 0;
    for (const auto& folder : s.folders) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) bytes += it->file_size(ec);
    }
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace

BENCHMARK(ours)->Name("comfy_view_5000_models_no_server/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(baseline_recursive_listing)
    ->Name("comfy_view_5000_models_no_server/baseline_recursive_directory_iterator")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(floor_listing_with_sizes)
    ->Name("comfy_view_5000_models_no_server/floor_listing_with_sizes")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
