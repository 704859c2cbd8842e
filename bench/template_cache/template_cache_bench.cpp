// The template cache's verification of an installed package with a 150 MiB source against
// OpenSSL's SHA-256 over the same file read in 64 KiB blocks (the floor: the check is one streamed
// digest), and the composite reader on an 8000 × 6000 PackBits RGB PSD against ImageMagick, limited
// to one thread like ours, three ways: convert writing the composite to a raw RGB file (144 MB
// written beside the decode), convert decoding it into its null: sink (the same decode, no file,
// but still a process start), and MagickWand in this process reading the composite and exporting it
// as 8-bit RGB into memory, which is the work ours does (its pixels are checked against ours before
// timing).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "template/cache.hpp"
#include "template/composite.hpp"
#include "template/files.hpp"
#include "testing/psd_writer.hpp"
#include "workspace/workspace.hpp"

namespace fs = std::filesystem;

namespace {

// The manifest's digests are computed from the strings in memory, not from the files, so the bytes
// must reach the disk unchanged: binary mode rules out newline translation and trunc drops any
// older content.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A photo-like plane: smooth bands with runs, so PackBits has realistic work on both packet kinds.
std::string plane(std::uint32_t w, std::uint32_t h, unsigned c) {
  std::string p(static_cast<std::size_t>(w) * h, '\0');
  // The seed depends only on the channel, so each run produces the same picture while the three
  // planes differ from one another. Unsigned arithmetic lets the generator wrap without undefined
  // behaviour.
  std::uint32_t seed = 7 + c;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245U + 12345U;
      // Every third 64 × 48 tile along a row or column is constant and compresses as runs. For
      // channel 0 the tile at x 0–63, y 0–47 sums to 0 and is flat, the next two to its right sum
      // to 1 and 2 and are not, and x 192–255 is flat again.
      const bool flat = ((x / 64) + (y / 48) + c) % 3 == 0;
      // The wave stays within 30 to 210, and the noise added below is 0 to 7, so a sample is at
      // most 217 and fits in one byte.
      const double v = 120 + 90 * std::sin(0.002 * x * (c + 1) + 0.003 * y);
      p[static_cast<std::size_t>(y) * w + x] = static_cast<char>(flat ? 200 : static_cast<int>(v) + static_cast<int>((seed >> 16) & 7));
    }
  }
  return p;
}

// The cache is opened on the workspace, so ws is declared and filled before cache and released
// after it.
struct Fixture {
  fs::path dir;
  std::optional<workspace::Workspace> ws;
  std::optional<tmpl::TemplateCache> cache;
  fs::path package;
  std::string key;
  fs::path psd;

  Fixture() {
    // The process id keeps two benchmark runs at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("pelmora-bench-template-cache-" + std::to_string(::getpid()));
    fs::create_directories(dir / "in");
    // A 150 MiB source (over small inputs, 1 MiB): a valid 16 × 20 header, then filler.
    std::string source = testing_support::psd_bytes([] {
      testing_support::PsdFile f;
      f.width = 16;
      f.height = 20;
      // Each plane holds one byte per pixel: 16 × 20 = 320.
      f.planes = {std::string(320, 'r'), std::string(320, 'g'), std::string(320, 'b')};
      return f;
    }());
    // Resizing keeps the real header at the front and pads behind it. It has to come before the
    // file is written and before the digest and byte count are taken, since all three must
    // describe the same bytes.
    source.resize(bench::sized<std::size_t>(tmpl::kMaxSourceBytes, std::size_t{1} << 20), 'x');
    write(dir / "in" / "source.psd", source);
    media::Image ref(16, 20, 3);
    const std::string reference = media::encode_png(ref).value();
    write(dir / "in" / "reference.png", reference);
    nlohmann::json checks = nlohmann::json::array();
    for (const char* id : {"license", "watermark_removed", "fonts_resolved", "slots_tested", "formats_declared", "reference_render"})
      checks.push_back({{"id", id}, {"passed", true}});
    // The source digest goes into the manifest twice, as the source's own and as the one the
    // reference render was made from; manifest_revision likewise repeats revision.
    const std::string s = core::sha256_hex(source), r = core::sha256_hex(reference);
    const nlohmann::json manifest = {
        {"schema", "pelmora.template-manifest/1"}, {"template_id", "bench"}, {"revision", 1},
        {"source", {{"sha256", s}, {"bytes", source.size()}, {"format", "psd"}, {"color_mode", "rgb"}, {"depth", 8}, {"width", 16}, {"height", 20}}},
        {"formats", {"post_4x5"}}, {"license", {{"status", "cleared"}, {"evidence", "bench"}}}, {"fonts", nlohmann::json::array()},
        {"slots", nlohmann::json::array()}, {"remove_layers", nlohmann::json::array()}, {"recolor", nlohmann::json::array()},
        {"reference_render", {{"sha256", r}, {"engine", "lumara"}, {"engine_version", "0.8.2"}, {"diff_vs_composite", 0.0},
                              {"source_sha256", s}, {"manifest_revision", 1}}},
        {"readiness", {{"status", "ready"}, {"checks", checks}, {"reviewed_by", "bench"}, {"reviewed_at", "2026-01-01T00:00:00Z"}}},
    };
    ws.emplace(workspace::Workspace::open(dir / "ws").value());
    cache.emplace(tmpl::open_template_cache(tmpl::build_cache_scope("https://127.0.0.1", "t", "b").value(), *ws).value());
    const auto installed =
        tmpl::install_template_files(*cache, manifest.dump(), dir / "in" / "source.psd", dir / "in" / "reference.png", std::nullopt);
    if (!installed) bench::cannot_run("the package was not installed");
    // verify_ours passes this key with the package folder, while verify_openssl finds source.psd
    // in that same folder, so both sides hash the same installed copy.
    key = installed->version_key;
    package = installed->source_path.parent_path();

    testing_support::PsdFile f;
    f.width = bench::sized(8000U, 800U);
    f.height = bench::sized(6000U, 600U);
    // Compression 1 in a PSD is PackBits run-length coding.
    f.compression = 1;
    // Planes are appended in the order red, green, blue. Because their contents differ, swapped
    // channels would show up when composite_magickwand compares the pixels.
    for (unsigned c = 0; c < 3; ++c) f.planes.push_back(plane(f.width, f.height, c));
    psd = dir / "8000x6000.psd";
    testing_support::write_psd(psd, f);
  }
  ~Fixture() {
    // The cache goes first because it was opened on the workspace, and the folder is removed only
    // once both are closed.
    cache.reset();
    ws.reset();
    fs::remove_all(dir);
  }
};

// Built on the first call and shared by the benchmarks. Each of them reaches it before its timed
// loop, so installing the package and writing the PSD are not counted.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void verify_ours(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // The id must match the manifest's template_id, which is also "bench".
    auto v = tmpl::verify_package_files(*f.cache, f.package, "bench", f.key);
    if (!v) state.SkipWithError("verify_package_files failed");
    benchmark::DoNotOptimize(v);
  }
}

void verify_openssl(benchmark::State& state) {
  auto& f = fixture();
  const fs::path source = f.package / "source.psd";
  // Allocated once outside the loop, so the passes time reading and hashing but not this buffer.
  std::string buf(65536, '\0');
  for (auto _ : state) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // A read of 0 marks the end of the file and ends the loop; 150 MiB takes 2400 full blocks of
    // 64 KiB.
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    benchmark::DoNotOptimize(md);
  }
}

void composite_ours(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto img = tmpl::read_psd_composite(f.psd);
    if (!img) state.SkipWithError("read_psd_composite failed");
    benchmark::DoNotOptimize(img);
  }
}

// The output is pasted into the shell command as it stands, so a caller with a path must quote it.
void run_convert(benchmark::State& state, const std::string& output) {
  auto& f = fixture();
  // [0] selects the first image of the PSD, which ImageMagick takes from the merged composite, not
  // from a layer. The quotes also stop the shell from reading the brackets as a pattern.
  const std::string cmd = "/usr/bin/convert -limit thread 1 '" + f.psd.string() + "[0]' -depth 8 " + output;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError(cmd.c_str());
  }
}

void composite_convert(benchmark::State& state) {
  // The rgb: prefix asks for headerless samples, three bytes a pixel at depth 8: 8000 × 6000 × 3 =
  // 144,000,000 bytes.
  run_convert(state, "'rgb:" + (fixture().dir / "composite.rgb").string() + "'");
}

void composite_convert_null(benchmark::State& state) { run_convert(state, "null:"); }

// The composite read by MagickWand and exported as 8-bit RGB; empty when either step fails.
std::vector<unsigned char> magickwand_composite(const fs::path& psd) {
  // A new wand for each call means that no decoded image carries over between passes; the single
  // exit below destroys it whether or not the read succeeded.
  MagickWand* wand = NewMagickWand();
  std::vector<unsigned char> pixels;
  if (MagickReadImage(wand, (psd.string() + "[0]").c_str()) == MagickTrue) {
    const std::size_t w = MagickGetImageWidth(wand), h = MagickGetImageHeight(wand);
    pixels.resize(w * h * 3);
    // A failed export empties the buffer, so callers need to test only for an empty result.
    if (MagickExportImagePixels(wand, 0, 0, w, h, "RGB", CharPixel, pixels.data()) != MagickTrue) pixels.clear();
  }
  DestroyMagickWand(wand);
  return pixels;
}

void composite_magickwand(benchmark::State& state) {
  auto& f = fixture();
  // The static initializer runs once per process, however often the benchmark is entered.
  // MagickWandGenesis has to precede the first wand, and the thread limit then holds for the later
  // reads.
  static const bool started = [] {
    MagickWandGenesis();
    return SetMagickResourceLimit(ThreadResource, 1) == MagickTrue;
  }();
  if (!started) {
    state.SkipWithError("MagickWand's thread limit not set");
    return;
  }
  const auto ours = tmpl::read_psd_composite(f.psd);
  const auto theirs = magickwand_composite(f.psd);
  // The order matters: ours is dereferenced only after it is known to exist, and std::equal reads
  // theirs.size() bytes from our buffer, so the sizes must already match.
  if (!ours || ours->channels() != 3 || theirs.size() != ours->size_bytes() ||
      !std::equal(theirs.begin(), theirs.end(), ours->data())) {
    state.SkipWithError("MagickWand's composite differs from ours");
    return;
  }
  for (auto _ : state) {
    auto pixels = magickwand_composite(f.psd);
    if (pixels.empty()) state.SkipWithError("MagickWand did not read the composite");
    benchmark::DoNotOptimize(pixels);
  }
}

}  // namespace

// The names are fixed text, so a run over small inputs still reports 150mib and 8000x6000.
BENCHMARK(verify_ours)->Name("verify_150mib_package/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(verify_openssl)->Name("verify_150mib_package/baseline_openssl_sha256_64k")->Unit(benchmark::kMillisecond);
BENCHMARK(composite_ours)->Name("psd_composite_8000x6000_packbits/ours")->Unit(benchmark::kMillisecond);
// Iterations sets the pass count for the ImageMagick baselines; for the benchmarks above the
// library chooses it.
BENCHMARK(composite_convert)->Name("psd_composite_8000x6000_packbits/baseline_convert")->Unit(benchmark::kMillisecond)->Iterations(bench::times(3));
BENCHMARK(composite_convert_null)->Name("psd_composite_8000x6000_packbits/baseline_convert_null")->Unit(benchmark::kMillisecond)->Iterations(bench::times(3));
BENCHMARK(composite_magickwand)->Name("psd_composite_8000x6000_packbits/baseline_magickwand_in_memory")->Unit(benchmark::kMillisecond)->Iterations(bench::times(3));
