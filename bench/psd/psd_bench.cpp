// The layered-file reader and writer on a 1080 x 1350 template of 40 layers (pixel and text layers,
// written by ag-psd), against ag-psd's own readPsd in Node (the time of its reads inside one Node
// process, without Node's start-up), against ImageMagick reading the file with its layers
// (`/usr/bin/convert x.psd null:`, a whole process), and, for writing after one changed
// layer, against copying the file. Two hostile files (10,000 nested groups, a 19,000 x 19,000 RLE
// layer whose rows promise one byte each) show how soon they are refused.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "bench_run.hpp"
#include "handmade.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

struct Files {
  testing_support::TempDir dir{"psd-bench"};
  std::filesystem::path big = dir / "big.psd";
  std::shared_ptr<const std::string> bytes;
  Files() {
    run(std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() + "' write-bench '" + dir.path().string() + "'");
    std::ifstream in(big, std::ios::binary);
    bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static Files& get() {
    static Files f;
    return f;
  }
};

void tree_ours(benchmark::State& state) {
  const auto& f = Files::get();
  for (auto _ : state) {
    auto doc = psd::read_document(f.bytes);
    if (!doc || doc->layers.size() != 40) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc);
  }
}

void channels_ours(benchmark::State& state) {
  const auto& f = Files::get();
  for (auto _ : state) {
    auto doc = psd::read_document(f.bytes);
    if (!doc) state.SkipWithError("read failed");
    std::size_t samples = 0;
    for (const auto& l : doc->layers) {
      auto planes = psd::decode_layer(*doc, l);
      if (!planes) state.SkipWithError("decode failed");
      for (const auto& p : planes->channels) samples += p.samples.size();
    }
    benchmark::DoNotOptimize(samples);
  }
}

// ag-psd times 10 reads inside Node; one iteration is one read.
void agpsd(benchmark::State& state, const char* what) {
  const auto& f = Files::get();
  const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() + "' bench '" + f.big.string() + "' 10 " + what;
  for (auto _ : state) state.SetIterationTime(std::stod(run(cmd)) / 1000.0);
}
void tree_agpsd(benchmark::State& state) { agpsd(state, "tree"); }
void channels_agpsd(benchmark::State& state) { agpsd(state, "channels"); }

// ImageMagick reads a layered PSD as its stored composite and then each layer; the whole file, as
// its users read it (`'x.psd[1-]'` looks like the layers alone but reads one layer and the stored composite).
void channels_convert(benchmark::State& state) {
  const auto& f = Files::get();
  const std::string cmd = "/usr/bin/convert '" + f.big.string() + "' null:";
  for (auto _ : state) run(cmd);
}

void write_ours(benchmark::State& state) {
  const auto& f = Files::get();
  auto doc = psd::read_document(f.bytes).value();
  const auto out = f.dir / "written.psd";
  int n = 0;
  for (auto _ : state) {
    doc.layers[5].name = "changed " + std::to_string(n++);
    doc.layers[5].modified = true;
    if (!psd::write_document_file(doc, out.string())) state.SkipWithError("write failed");
  }
}

void write_copy(benchmark::State& state) {
  const auto& f = Files::get();
  const auto out = f.dir / "copied.psd";
  for (auto _ : state) {
    std::filesystem::copy_file(f.big, out, std::filesystem::copy_options::overwrite_existing);
  }
}

std::string deep_groups() {
  auto f = psd_test::canvas(4, 4);
  std::vector<psd_test::Record> rs(20000);
  for (int i = 0; i < 20000; ++i) rs[i].blocks = psd_test::lsct(i < 10000 ? 3 : 1);
  f.layer_info = psd_test::layer_section(rs);
  return testing_support::psd_bytes(f);
}

std::string huge_rle_layer() {
  auto f = psd_test::canvas(4, 4, true);
  psd_test::Record r;
  r.psb = true;
  r.bottom = 19000, r.right = 19000;
  std::string ch;
  psd_test::be(ch, 1, 2);
  for (int y = 0; y < 19000; ++y) psd_test::be(ch, 1, 4);
  r.channels = {{0, ch + std::string(19000, '\0')}};
  f.layer_info = psd_test::layer_section({r}, true);
  return testing_support::psd_bytes(f);
}

void reject_deep_groups(benchmark::State& state) {
  const auto bytes = std::make_shared<const std::string>(deep_groups());
  for (auto _ : state) {
    auto doc = psd::read_document(bytes);
    if (doc) state.SkipWithError("read a hostile file");
  }
}

void reject_huge_rle(benchmark::State& state) {
  const auto doc = psd::read_document(huge_rle_layer()).value();
  for (auto _ : state) {
    auto p = psd::decode_channel(doc, doc.layers[0], doc.layers[0].channels[0]);
    if (p) state.SkipWithError("decoded a hostile layer");
  }
}

}  // namespace

BENCHMARK(reject_deep_groups)->Name("reject_10000_nested_groups")->Unit(benchmark::kMillisecond);
BENCHMARK(reject_huge_rle)->Name("reject_19000x19000_rle_layer_of_one_byte_rows")->Unit(benchmark::kMillisecond);
BENCHMARK(tree_ours)->Name("tree_and_text_1080x1350_40_layers_vs_agpsd/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(tree_agpsd)->Name("tree_and_text_1080x1350_40_layers_vs_agpsd/baseline_agpsd_readPsd")->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
BENCHMARK(channels_ours)->Name("all_channels_1080x1350_40_layers_vs_agpsd/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(channels_agpsd)->Name("all_channels_1080x1350_40_layers_vs_agpsd/baseline_agpsd_readPsd")->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
BENCHMARK(channels_ours)->Name("all_channels_1080x1350_40_layers_vs_convert/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(channels_convert)->Name("all_channels_1080x1350_40_layers_vs_convert/baseline_convert")->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK(write_ours)->Name("write_after_one_changed_layer_vs_copy/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(write_copy)->Name("write_after_one_changed_layer_vs_copy/baseline_file_copy")->Unit(benchmark::kMillisecond);
