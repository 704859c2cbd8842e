// The photo engine as the studio uses it, on ag-psd's 1080 x 1350 template of 40 layers (30 pixel
// layers, 10 Persian text layers):
//  - a whole preview through the driver: the engine started, the file opened, the fitting requests
//    of a template render (each text layer's box read, its text set and measured), the preview
//    rendered and the session closed, against the same work in one process with no engine and no
//    protocol (read, scene, the texts set, the preview drawn); each step's share of the driver's
//    time is printed as counters;
//  - `info --compact` through the driver (a whole process) against the format component reading
//    the same file in-process;
//  - `info --compact` of a PSB of about a gigabyte (ten raw 10000 x 2500 layers) as a whole process
//    against ag-psd describing it as its users do (the file read, the structure parsed without
//    pixels) in a whole Node process, and against `info` of a 10 MB PSB of the same ten layers
//    shrunk (the time should not follow the pixels' size); each side's peak resident memory is
//    the counter peak_MiB;
//  - a session's whole process opening a PSB and rendering its preview (`doc.open`, `doc.render`)
//    on the 1 GB file against the same on the 10 MB one: time and peak resident memory should not
//    follow the pixels' size (the ratios are printed);
//  - a photo swap in the 1 GB PSB of raw layers, in one of RLE layers and in the photo montage below
//    (`run` converting its layer 105 and putting a photo into it, the new file and its composite
//    written beside it) as a whole process, against `cp && sync` of the same file in a whole
//    shell; the run's counters:
//    peak_MiB, peak_vs_file (its peak resident memory over the file's size) and whole_vs_cp_sync
//    (its whole time over the copy's); the composite is also drawn apart, in this process, for its
//    share;
//  - files small on disk and costly to draw (groups with effects nested deep, a 12000 x 12000 layer
//    with seven large effects) saved by a session's whole process against the same files without
//    effects: time and peak resident memory, the ratios printed (see HeavyFiles below);
//  - the PNG of a saved picture (the template drawn at full size; an opaque poster of it with a
//    photo over its middle; a photo made by libvips, as it is and after JPEG; a smooth photo with
//    fine grain made by ImageMagick; ag-psd's poster over each of the last two, drawn by the
//    engine; and the template's preview, at most 1024 pixels), in processor time: the drawn
//    pictures' setting on one thread and on the machine's, and each of its levels on one, against
//    ImageMagick writing the same pixels again with its defaults on one thread (`convert in.png
//    out.png`, its whole process, handed an opaque picture as RGB) and against the writer saves
//    used a round before (bench::earlier_png), the counters cpu_vs_* and size_vs_* putting each
//    beside them, and against ImageMagick at its cheapest setting, of all it takes, that writes a
//    file no larger than ours (cpu_vs_convert_cheapest, the setting in the label); and ag-psd's
//    disc at 12000 x 12000 written piece by piece against that earlier writer;
//  - 12000 x 12000 pictures of four kinds (photo_layers.js: a montage of six photos through JPEG,
//    the same of smooth gradients with fine grain and of a noisy photo, and a flat template with
//    text; see LargeFile), each as the engine draws it written by ours and by that earlier writer
//    in turns on one thread, and each saved by a session's whole process, today's engine against
//    the engine of the landing before (LUMARA_EARLIER_COMMIT, built from the tree's history by the
//    target lumara_cli_earlier), in turns: processor time on one core and wall time on the machine's,
//    file sizes and peaks;
//  - the engine's whole session on one core (open, draw, write; a full save and a preview, of the
//    template and of the two photo posters) in processor time against ImageMagick writing the same
//    picture again on one thread: cpu_vs_convert and size_vs_convert, and in turns with ImageMagick
//    at its default and at its cheapest setting no larger than the session's file; back to back,
//    and each of the two after a pause of three seconds, as a person's session meets the machine.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.hpp"
#include "earlier_engine.hpp"
#include "document.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "lumara/engine.hpp"
#include "lumara/session.hpp"
#include "media/codec.hpp"
#include "bench_photo.hpp"
#include "bench_vips_photo.hpp"
#include "earlier_png.hpp"
#include "in_turns.hpp"
#include "psd/reader.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* kTitle = "تخفیف ویژهٔ پاییزه برای همه";

struct Files {
  testing_support::TempDir dir{"lumara-cli-bench"};
  std::string bytes;
  lumara::EngineSettings settings;
  Files() {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() + "' write-bench '" + dir.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
    std::ifstream in(dir / "big.psd", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    settings.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), "0.8.2"};
  }
  static Files& get() {
    static Files f;
    return f;
  }
};

bool is_text(std::uint64_t id) { return id >= 100 && id < 140 && (id - 100) % 4 == 3; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void preview_driver(benchmark::State& state) {
  auto& f = Files::get();
  double start = 0, open = 0, fit = 0, render = 0, close = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto s = lumara::start_session(f.settings, f.dir.path());
    if (!s) state.SkipWithError("start failed");
    auto t1 = Clock::now();
    auto opened = lumara::session_open_document(*s, "big.psd");
    if (!opened) state.SkipWithError("open failed");
    auto info = lumara::session_inspect_document(*s);
    if (!info || info->layers.size() != 40) state.SkipWithError("inspect failed");
    auto t2 = Clock::now();
    for (const auto& l : info->layers) {
      if (!is_text(l.id)) continue;
      if (!lumara::session_text_has_box(*s, l.id)) state.SkipWithError("type.info failed");
      auto edited = lumara::session_edit_text(*s, l.id, kTitle);
      if (!edited) state.SkipWithError(("type.edit failed: " + edited.error().message()).c_str());
      if (!lumara::session_text_info(*s, l.id, kTitle)) state.SkipWithError("type.info failed");
    }
    auto t3 = Clock::now();
    if (!lumara::session_render_png(*s, "preview.png")) state.SkipWithError("render failed");
    auto t4 = Clock::now();
    if (!lumara::session_close_document(*s)) state.SkipWithError("close failed");
    { auto ended = std::move(*s); }
    auto t5 = Clock::now();
    start += ms(t1 - t0), open += ms(t2 - t1), fit += ms(t3 - t2), render += ms(t4 - t3), close += ms(t5 - t4);
  }
  const double total = start + open + fit + render + close;
  const double n = static_cast<double>(state.iterations());
  state.counters["start_ms"] = start / n;
  state.counters["open_ms"] = open / n;
  state.counters["fit_ms"] = fit / n;
  state.counters["render_ms"] = render / n;
  state.counters["close_ms"] = close / n;
  state.counters["start_share"] = start / total;
  state.counters["open_share"] = open / total;
  state.counters["fit_share"] = fit / total;
  state.counters["render_share"] = render / total;
  state.counters["close_share"] = close / total;
}

// The same work in this process: the file read, its scene built, the texts set and the preview
// drawn and written, with no engine process and no JSON lines.
void preview_in_process(benchmark::State& state) {
  auto& f = Files::get();
  auto fonts = typeset::FontLibrary::open({.system_fonts = true,
                                           .folders = {testing_support::tree_path(LUMARA_CLI).parent_path() / "resources/tools/fonts"}});
  if (!fonts) {
    state.SkipWithError("no fonts");
    return;
  }
  for (auto _ : state) {
    auto doc = lumara_cli::OpenDocument::from_file(psd::Source::of_string(f.bytes));
    if (!doc) state.SkipWithError("open failed");
    for (std::uint64_t id = 100; id < 140; ++id) {
      if (!is_text(id)) continue;
      if (!doc->edit_text(*fonts, id, kTitle)) state.SkipWithError("edit failed");
    }
    auto img = doc->draw(*fonts, 1024);
    if (!img) state.SkipWithError("draw failed");
    auto png = media::encode_png(**img);
    benchmark::DoNotOptimize(png);
  }
}

void info_driver(benchmark::State& state) {
  auto& f = Files::get();
  for (auto _ : state) {
    auto info = lumara::inspect_psd(f.settings, f.dir.path(), "big.psd");
    if (!info || info->layers.size() != 40) state.SkipWithError("info failed");
  }
}

void info_psd_read(benchmark::State& state) {
  auto& f = Files::get();
  for (auto _ : state) {
    std::ifstream in(f.dir / "big.psd", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = psd::read_document(std::move(bytes));
    if (!doc || doc->layers.size() != 40) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc);
  }
}

// A PSB of ten layers of `w` x `h` RGBA, raw or as RLE rows (which find no runs in them: the file
// is about as large either way), on a `w` x 4h canvas with an RLE composite of one colour; written
// by hand here, since a file of a gigabyte is no fixture.
void write_psb(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, bool rle = false) {
  std::string head;
  const auto be = [](std::string& o, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const std::uint32_t canvas_h = 4 * h;
  head += "8BPS";
  be(head, 2, 2);
  head.append(6, '\0');
  be(head, 3, 2), be(head, canvas_h, 4), be(head, w, 4), be(head, 8, 2), be(head, 3, 2);
  be(head, 0, 4);  // colour mode data
  be(head, 0, 4);  // resources
  std::string row(w, '\0');
  for (std::uint32_t x = 0; x < w; ++x) row[x] = static_cast<char>(x * 7 + 13);
  std::string packed;
  psd::pack_bits(row, packed);
  const std::uint64_t channel = rle ? 2 + std::uint64_t{h} * (4 + packed.size()) : 2 + std::uint64_t{w} * h;
  std::string records;
  for (int i = 0; i < 10; ++i) {
    const std::uint32_t top = (i % 4) * h;
    be(records, top, 4), be(records, 0, 4), be(records, top + h, 4), be(records, w, 4);
    be(records, 4, 2);
    for (int id : {-1, 0, 1, 2}) be(records, static_cast<std::uint16_t>(id), 2), be(records, channel, 8);
    records += "8BIMnorm";
    records += std::string("\xFF\0\x08\0", 4);
    std::string extra;
    be(extra, 0, 4), be(extra, 0, 4);
    const std::string name = "layer " + std::to_string(i);
    extra.push_back(static_cast<char>(name.size()));
    extra += name;
    while ((extra.size() - 8) % 4) extra.push_back('\0');
    extra += "8BIMlyid";
    be(extra, 4, 4), be(extra, 100 + i, 4);
    be(records, extra.size(), 4);
    records += extra;
  }
  std::uint64_t info = 2 + records.size() + 40 * channel;
  const std::uint64_t pad = info % 2;
  be(head, 8 + info + pad + 4, 8);
  be(head, info + pad, 8);
  be(head, 10, 2);
  head += records;
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string counts;
  for (std::uint32_t y = 0; rle && y < h; ++y) be(counts, packed.size(), 4);
  for (int c = 0; c < 40; ++c) {
    out.write(rle ? "\0\1" : "\0\0", 2);
    out << counts;
    for (std::uint32_t y = 0; y < h; ++y) out << (rle ? packed : row);
  }
  if (pad) out.put('\0');
  out.write("\0\0\0\0", 4);  // global mask
  std::string composite;
  for (std::uint32_t left = w; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, 128);
    composite.push_back(static_cast<char>(n > 1 ? 257 - n : 0));
    composite.push_back(static_cast<char>(200));
    left -= n;
  }
  out.write("\0\1", 2);
  std::string composite_counts;
  for (std::uint32_t r = 0; r < 3 * canvas_h; ++r) be(composite_counts, composite.size(), 4);
  out << composite_counts;
  for (std::uint32_t r = 0; r < 3 * canvas_h; ++r) out << composite;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct BigFiles {
  testing_support::TempDir dir{"lumara-cli-bench-psb"};
  BigFiles() {
    // 1.0 GB and 10 MB (over small inputs, 4 MB and 40 kB).
    write_psb(dir / "big.psb", bench::sized(10000U, 640U), bench::sized(2500U, 160U));
    write_psb(dir / "small.psb", bench::sized(1000U, 64U), bench::sized(250U, 16U));
  }
  static BigFiles& get() {
    static BigFiles f;
    return f;
  }
  // The same ten layers as RLE rows (1.0 GB), written beside the others when first asked for.
  static const char* rle() {
    static const bool written =
        (write_psb(get().dir / "big-rle.psb", bench::sized(10000U, 640U), bench::sized(2500U, 160U), true), true);
    return written ? "big-rle.psb" : nullptr;
  }
};

// One whole process in `folder`, its output thrown away: its wall time and peak resident memory.
// The peak is the one GNU time reports of its child: the figure a spawn from this (larger) process
// would give starts at this process's own size.
struct ChildRun {
  double seconds = 0, peak_mib = 0;
  double cpu_seconds = 0;  // user and system time of the process and all it waited for
  bool ok = false;
};
// `input`, when given, is its standard input and `output` takes its standard output.
ChildRun run_child(const std::vector<std::string>& args, const std::filesystem::path& folder,
                   const std::filesystem::path& input = {}, const std::filesystem::path& output = "/dev/null") {
  const std::filesystem::path peak_file = folder / "peak.txt";
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
  all.insert(all.end(), args.begin(), args.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildRun r;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  rusage used{};
  if (::wait4(pid, &status, 0, &used) != pid) return r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu_seconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                  static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  std::ifstream peak(peak_file);
  double kib = 0;
  peak >> kib;
  r.peak_mib = kib / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && kib > 0;
  return r;
}

void timed_child(benchmark::State& state, const std::vector<std::string>& args) {
  double peak = 0;
  for (auto _ : state) {
    const ChildRun r = run_child(args, BigFiles::get().dir.path());
    if (!r.ok) state.SkipWithError("the process failed");
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peak_mib);
  }
  state.counters["peak_MiB"] = peak;
}

// A session's whole process as the studio drives one for a preview: the file opened (`doc.open`)
// and its preview rendered (`doc.render`, at most 1024 pixels), the requests on its standard input.
// The figures of the session on the 10 MB PSB of the same ten layers are the baseline: a preview
// whose cost follows its own pixels costs about the same on the 1 GB file (ratios near 1).
struct SessionFigures {
  double seconds = 0, peak_mib = 0;
};
std::optional<SessionFigures> small_session;

// A session's whole process in `dir` taking `requests`, timed: fails the benchmark unless its
// answers pass `answered`; its mean time and peak memory, the peak in the counters, and both
// against `baseline` when one is given.
template <class Check>
SessionFigures timed_session(benchmark::State& state, const std::filesystem::path& dir, const std::string& name,
                             const std::string& requests, Check answered, const SessionFigures* baseline) {
  const auto in_file = dir / (name + "-requests.txt"), answers = dir / (name + "-answers.txt");
  std::ofstream(in_file) << requests;
  const std::vector<std::string> args = {testing_support::tree_path(LUMARA_CLI).string(), "serve",
                                         "--automation-read-root", dir.string(), "--automation-write-root", dir.string()};
  SessionFigures f;
  for (auto _ : state) {
    const ChildRun r = run_child(args, dir, in_file, answers);
    std::ifstream in(answers);
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!r.ok || !answered(said)) state.SkipWithError(("the session did not answer as it should: " + said).c_str());
    state.SetIterationTime(r.seconds);
    f.seconds += r.seconds;
    f.peak_mib = std::max(f.peak_mib, r.peak_mib);
  }
  f.seconds /= std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["peak_MiB"] = f.peak_mib;
  if (baseline) {
    state.counters["time_vs_baseline"] = f.seconds / baseline->seconds;
    state.counters["peak_vs_baseline"] = f.peak_mib / baseline->peak_mib;
  }
  return f;
}

void preview_psb_session(benchmark::State& state, const char* file, bool baseline) {
  const std::string requests = R"({"id":1,"method":"doc.open","params":{"path":")" + std::string(file) + "\"}}\n" +
                               R"({"id":2,"method":"doc.render","params":{"path":"preview.png"}})" + "\n";
  const auto both_ok = [](const std::string& said) {
    std::size_t ok = 0;
    for (std::size_t at = said.find("\"ok\":true"); at != std::string::npos; at = said.find("\"ok\":true", at + 1)) ++ok;
    return ok == 2;
  };
  const SessionFigures f = timed_session(state, BigFiles::get().dir.path(), "preview", requests, both_ok,
                                         baseline || !small_session ? nullptr : &*small_session);
  if (baseline) small_session = f;
}

void info_psb_ours(benchmark::State& state, const char* file) {
  timed_child(state, {testing_support::tree_path(LUMARA_CLI).string(), "info", file, "--compact"});
}

// What ag-psd's users write to describe a file: the whole file read, then the structure without
// pixels (ag-psd has no reading by offset).
void info_psb_agpsd(benchmark::State& state) {
  const auto modules = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "node_modules" / "ag-psd";
  const std::string script =
      "const fs = require('fs'); const { readPsd } = require(" + ("'" + modules.string() + "'") + ");"
      "const psd = readPsd(fs.readFileSync(process.argv[1]), { skipLayerImageData: true, skipCompositeImageData: true, skipThumbnail: true });"
      "process.stdout.write(JSON.stringify({ width: psd.width, height: psd.height, layers: psd.children.map((l) => ({ name: l.name, id: l.id, top: l.top, left: l.left, bottom: l.bottom, right: l.right })) }));";
  timed_child(state, {PSD_NODE, "-e", script, "big.psb"});
}

// The middle of a few rounds: the disk's writeback makes single rounds of either side vary by a
// factor of two on a shared machine.
double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The photo swap, in the PSB of raw layers and in the one of RLE layers: the run as a whole process
// (the composite it draws again and stores included) against `cp && sync` of the same file in a
// whole shell, and its peak resident memory over the file's size as peak_vs_file. The copy is timed
// alone first, and again before each round of the run, taken in turns with it: the disk's speed
// swings by a factor of two from minute to minute, and whole_vs_cp_sync is the ratio of the medians
// of the rounds taken in turns. Each side starts with nothing of the machine's waiting to be written
// (the files made at setup, the last round's output removed), so that neither pays for writing
// what it did not write. The composite of the raw file's output is also drawn
// apart, in this process, for the share of the run it takes.
using SwapFile = std::filesystem::path (*)();
std::filesystem::path raw_psb() { return BigFiles::get().dir / "big.psb"; }
std::filesystem::path rle_psb() { return BigFiles::get().dir / BigFiles::rle(); }

// One round of `cp && sync` of the file in `dir`; none when it failed.
std::optional<double> copy_round(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::remove(dir / "copy.psb");
  ::sync();
  const ChildRun r = run_child({"/bin/sh", "-c", "cp '" + name + "' copy.psb && sync"}, dir);
  std::filesystem::remove(dir / "copy.psb");
  if (!r.ok) return std::nullopt;
  return r.seconds;
}

void swap_copy(benchmark::State& state, SwapFile file) {
  const std::filesystem::path path = file();
  const std::filesystem::path dir = path.parent_path();
  const std::string name = path.filename().string();
  std::vector<double> rounds;
  for (auto _ : state) {
    const std::optional<double> seconds = copy_round(dir, name);
    if (!seconds) state.SkipWithError("the copy failed");
    state.SetIterationTime(seconds.value_or(0));
    rounds.push_back(seconds.value_or(0));
  }
  state.counters["median_s"] = median_of(rounds);
}

std::string swapped(const std::string& file) { return "swapped-" + file; }

// The run in `dir` putting photo.jpg (written there first) into layer 105 of `file`.
std::vector<std::string> swap_args(const std::filesystem::path& dir, const std::string& file) {
  if (!std::filesystem::exists(dir / "photo.jpg"))
    std::ofstream(dir / "photo.jpg", std::ios::binary) << *media::encode_jpeg(bench::photo(800, 600), 90);
  return {testing_support::tree_path(LUMARA_CLI).string(), "run", file,
          "--cmd", "layer.smartObjects.convertToSmartObject", "--params", R"({"layer":105})",
          "--cmd", "layer.smartObjects.replaceContents", "--params", R"({"path":"photo.jpg"})",
          "--out", swapped(file)};
}

// The composite of the raw file's swapped output drawn as the run draws the one it stores: its
// layers composed, over white, in the document's colours and packed as RLE rows.
void swap_composite(benchmark::State& state) {
  const auto& dir = BigFiles::get().dir.path();
  const std::string in = raw_psb().filename().string(), out = swapped(in);
  if (!std::filesystem::exists(dir / out) && !run_child(swap_args(dir, in), dir).ok) {
    state.SkipWithError("the swap failed");
    return;
  }
  auto doc = psd::read_document_file((dir / out).string());
  if (!doc) {
    state.SkipWithError("the swapped file cannot be read");
    return;
  }
  const auto shared = std::make_shared<const psd::Document>(std::move(*doc));
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto scene = layers::scene_from_psd(shared);
    if (!scene) {
      state.SkipWithError("the swapped file has no scene");
      break;
    }
    auto img = layers::compose(scene->scene);
    if (!img) {
      state.SkipWithError("the composite cannot be drawn");
      break;
    }
    auto planes = layers::document_colours(*shared, media::rgb_over_white(media::convert(std::move(*img), 4)));
    if (!planes) {
      state.SkipWithError("the composite has no colours");
      break;
    }
    std::string rows;
    for (const auto& p : *planes)
      for (std::uint32_t y = 0; y < shared->height; ++y)
        psd::pack_bits(std::string_view(reinterpret_cast<const char*>(p.data()) + std::size_t{y} * shared->width, shared->width), rows);
    benchmark::DoNotOptimize(rows);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}

void swap_ours(benchmark::State& state, SwapFile file) {
  const std::filesystem::path path = file();
  const std::filesystem::path dir = path.parent_path();
  const std::string name = path.filename().string();
  double peak = 0;
  std::vector<double> rounds, copies;
  // The copy before the run in one round and after it in the next, so that neither always follows
  // the other's writing.
  const auto copy = [&] {
    const std::optional<double> seconds = copy_round(dir, name);
    if (!seconds) state.SkipWithError("the copy failed");
    copies.push_back(seconds.value_or(0));
  };
  for (auto _ : state) {
    const bool copy_first = rounds.size() % 2 == 0;
    if (copy_first) copy();
    std::filesystem::remove(dir / swapped(name));
    ::sync();
    const ChildRun r = run_child(swap_args(dir, name), dir);
    if (!r.ok) state.SkipWithError("the swap failed");
    state.SetIterationTime(r.seconds);
    rounds.push_back(r.seconds);
    peak = std::max(peak, r.peak_mib);
    std::filesystem::remove(dir / swapped(name));
    if (!copy_first) copy();
  }
  const double seconds = median_of(rounds);
  state.counters["median_s"] = seconds;
  state.counters["peak_MiB"] = peak;
  state.counters["peak_vs_file"] = peak * 1024 * 1024 / static_cast<double>(std::filesystem::file_size(dir / name));
  const double copied = median_of(copies);
  state.counters["cp_sync_in_turns_s"] = copied;
  if (copied > 0) state.counters["whole_vs_cp_sync"] = seconds / copied;
}
// Files small on disk and costly to draw, written by ag-psd (testing/psd_fixtures/heavy.js), each
// against the same file without its effects: a session's whole process opening one and saving its
// picture at full size (`doc.open`, `doc.save`), its time and peak resident memory (peak_MiB, and
// peak_vs_baseline, which should stay within 2). Groups nested 40 deep on 4000 x 4000 and 99 deep
// on 8000 x 8000 and on a 1080 x 1350 template, a stroke on each, around one 10 x 10 layer; 50
// groups side by side on 4000 x 4000; groups nested 12 deep on 4000 x 5000 around a 3000 x 3000
// photo, a drop shadow of 40 px and a stroke on each; groups nested 99 deep on 4000 x 4000, a drop
// shadow and an outer glow of 250 px and a stroke on each, around one 10 x 10 layer (the studio's
// request limit is a minute); and a 12000 x 12000 layer with seven effects of 250 px, which the
// engine's budget refuses at `doc.open` (the refusal is what is timed) where the file without them
// is drawn. Over small inputs, each a tenth of its side (the large layer's effects then fit).
struct HeavyCase {
  const char* group;
  const char* args;        // heavy.js's, after the file
  const char* small_args;  // the same over small inputs
  bool refused_in_full;
  const char* heavy_args() const { return bench::sized(args, small_args); }
  bool refused() const { return refused_in_full && !bench::smoke(); }
};
const HeavyCase kHeavy[] = {
    {"groups_nested_40_deep_4000x4000", "nested {} 4000 4000 40", "nested {} 400 400 40", false},
    {"groups_nested_99_deep_8000x8000", "nested {} 8000 8000 99", "nested {} 800 800 99", false},
    {"groups_nested_99_deep_1080x1350", "nested {} 1080 1350 99", "nested {} 108 135 99", false},
    {"groups_side_by_side_50_4000x4000", "siblings {} 4000 4000 50", "siblings {} 400 400 50", false},
    {"groups_nested_12_deep_shadow_stroke_4000x5000", "nested-fx {} 4000 5000 12 40 inner=3000", "nested-fx {} 400 500 12 4 inner=300",
     false},
    {"groups_nested_99_deep_shadow_glow_stroke_4000x4000", "nested-fx {} 4000 4000 99 250 glow", "nested-fx {} 400 400 99 25 glow", false},
    {"layer_12000x12000_seven_effects_of_250px", "big-effects {} 12000", "big-effects {} 1200 25", true},
};

struct HeavyFiles {
  testing_support::TempDir dir{"lumara-cli-bench-heavy"};
  HeavyFiles() {
    const auto script = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "heavy.js";
    for (const HeavyCase& c : kHeavy)
      for (const bool plain : {false, true}) {
        std::string args = c.heavy_args();
        args.replace(args.find("{}"), 2, "'" + (dir / file(c, plain)).string() + "'");
        const std::string cmd = std::string("'") + PSD_NODE + "' '" + script.string() + "' " + args + (plain ? " plain" : "");
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
      }
  }
  static std::string file(const HeavyCase& c, bool plain) { return std::string(c.group) + (plain ? "-plain.psd" : ".psd"); }
  static HeavyFiles& get() {
    static HeavyFiles f;
    return f;
  }
};

std::map<std::string, SessionFigures> heavy_baselines;

void heavy_session(benchmark::State& state, const HeavyCase* c, bool plain) {
  const std::string file = HeavyFiles::file(*c, plain);
  std::string requests = R"({"id":1,"method":"doc.open","params":{"path":")" + file + "\"}}\n";
  if (plain || !c->refused()) requests += R"({"id":2,"method":"doc.save","params":{"path":")" + file + ".png\"}}\n";
  const bool refusal = !plain && c->refused();
  const auto answered = [refusal](const std::string& said) {
    if (refusal) return said.find("over the engine's limit") != std::string::npos;
    return said.find("\"ok\":false") == std::string::npos && said.find("\"id\":2") != std::string::npos;
  };
  const auto base = heavy_baselines.find(c->group);
  const SessionFigures f = timed_session(state, HeavyFiles::get().dir.path(), file, requests, answered,
                                         plain || base == heavy_baselines.end() ? nullptr : &base->second);
  if (plain) heavy_baselines[c->group] = f;
}

void register_heavy() {
  for (const HeavyCase& c : kHeavy) {
    const std::string group = c.group;
    benchmark::RegisterBenchmark((group + "/baseline_without_effects").c_str(), heavy_session, &c, true)
        ->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((group + (c.refused() ? "/ours_refused_at_open" : "/ours_with_effects")).c_str(), heavy_session, &c, false)
        ->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
  }
}
const bool heavy_registered = (register_heavy(), true);

// The pictures a save writes: the template drawn at full size (transparent around its layers);
// a poster made of it: over white, opaque, with a photo of 1080 x 600 over its middle; and the
// photo-like ones: a full-bleed photo made by libvips, as it is and after a trip through JPEG
// (quality 85, as a photo a person places usually arrives), and a photo template, ag-psd's poster
// of texts on a translucent panel and a band over that photo, drawn by the engine; and the
// template's preview (at most 1024 pixels), as a render writes it.
struct Saved {
  struct Picture {
    const char* name;
    media::Image image;
  };
  std::vector<Picture> pictures;
  // ImageMagick keeps the layout of the file it reads (an alpha channel, even an opaque one), so it
  // is handed the pixels in the layout ours writes (an opaque picture as RGB), as <name>-in.png.
  static void write_input(const media::Image& img, const std::filesystem::path& dir, const char* name) {
    std::ofstream(dir / (std::string(name) + "-in.png"), std::ios::binary) << *media::encode_png(img, media::kDrawnPicturePng);
  }
  Saved() {
    if (VIPS_INIT("bench_lumara_cli") != 0) throw std::runtime_error("cannot start libvips");
    auto& f = Files::get();
    auto fonts = typeset::FontLibrary::open({.system_fonts = true,
                                             .folders = {testing_support::tree_path(LUMARA_CLI).parent_path() / "resources/tools/fonts"}});
    auto doc = lumara_cli::OpenDocument::from_file(psd::Source::of_string(f.bytes));
    if (!fonts || !doc) throw std::runtime_error("cannot open the template");
    media::Image flat = *doc->draw(*fonts, std::nullopt).value();
    media::Image preview = *doc->draw(*fonts, 1024).value();
    // The poster: the template over white, opaque, with the photo.
    media::Image poster = flat;
    for (std::uint32_t y = 0; y < poster.height(); ++y)
      for (std::uint32_t x = 0; x < poster.width(); ++x) {
        std::uint8_t* px = poster.at(x, y);
        for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * px[3] + 255 * (255 - px[3]) + 127) / 255);
        px[3] = 255;
      }
    // bench::photo's texture, but with noise that does not repeat (a camera's does not; a short
    // generator's does, and matching would find it).
    const media::Image p = bench::photo(1080, 600);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::uint32_t y = 0; y < 600; ++y)
      for (std::uint32_t x = 0; x < 1080; ++x)
        for (int c = 0; c < 3; ++c) {
          state += 0x9E3779B97F4A7C15ULL;
          std::uint64_t z = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ULL;
          z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
          const int noise = static_cast<int>((z >> 60) & 7) - 4;
          poster.at(x, 375 + y)[c] = static_cast<std::uint8_t>(std::clamp(p.at(x, y)[c] + noise, 0, 255));
        }
    // A photo as a person places it: made by libvips, and the same after a trip through JPEG.
    media::Image photo = bench::vips_photo(1080, 1350, 7);
    media::Image jpeg_photo = media::decode_picture_bytes(media::encode_jpeg(photo, 85).value()).value().image;
    // A smooth photo with fine grain, made by ImageMagick: a plasma fractal smoothed and enlarged,
    // as the large montage of that kind is.
    media::Image smooth_photo(1080, 1350, 3);
    {
      const auto file = f.dir / "smooth-photo.rgb";
      const std::string make = "convert -seed 7 -size 270x338 plasma:fractal -blur 0x2 -resize '1080x1350!' "
                               "-attenuate 0.01 +noise Gaussian -depth 8 'rgb:" + file.string() + "'";
      if (std::system(make.c_str()) != 0) throw std::runtime_error("cannot run " + make);
      std::ifstream rgb(file, std::ios::binary);
      rgb.read(reinterpret_cast<char*>(smooth_photo.data()), static_cast<std::streamsize>(smooth_photo.size_bytes()));
      if (!rgb) throw std::runtime_error("cannot read " + file.string());
    }
    // The photo templates: ag-psd's poster over each photo, drawn by the engine; the smooth one in a
    // folder of its own.
    const auto photo_poster = [&](const media::Image& under, const std::filesystem::path& folder) {
      std::filesystem::create_directories(folder);
      const media::Image rgba = media::convert(under, 4);
      std::ofstream(folder / "photo.rgba", std::ios::binary)
          .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size_bytes()));
      const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                              "' write-photo-poster '" + folder.string() + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
      std::ifstream in(folder / "photo-poster.psd", std::ios::binary);
      auto poster_doc = lumara_cli::OpenDocument::from_file(
          psd::Source::of_string(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
      if (!poster_doc) throw std::runtime_error("cannot open the photo poster");
      return *poster_doc->draw(*fonts, std::nullopt).value();
    };
    media::Image photo_template = photo_poster(jpeg_photo, f.dir.path());
    media::Image smooth_photo_template = photo_poster(smooth_photo, f.dir / "smooth");
    pictures.push_back({"template", std::move(flat)});
    pictures.push_back({"with_photo", std::move(poster)});
    pictures.push_back({"photo", std::move(photo)});
    pictures.push_back({"jpeg_photo", std::move(jpeg_photo)});
    pictures.push_back({"photo_template", std::move(photo_template)});
    pictures.push_back({"smooth_photo", std::move(smooth_photo)});
    pictures.push_back({"smooth_photo_template", std::move(smooth_photo_template)});
    pictures.push_back({"template_preview", std::move(preview)});
    for (auto& pic : pictures) write_input(pic.image, f.dir.path(), pic.name);
    if (const char* dump = std::getenv("PNG_BENCH_DUMP"))
      for (auto& pic : pictures)
        std::ofstream(std::filesystem::path(dump) / (std::string(pic.name) + ".png"), std::ios::binary)
            << *media::encode_png(pic.image, media::kDrawnPicturePng);
  }
  static Saved& get() {
    static Saved s;
    return s;
  }
};

// The processor time of this process so far, over all its threads.
double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The last core this process may run on: a whole process measured "on one core" is pinned there
// (a machine's first cores take most of its other work).
std::string one_core() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int last = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) last = c;
  return std::to_string(last);
}

std::vector<std::string> on_one_core(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/taskset", "-c", one_core()});
  return args;
}

// ImageMagick writing `in` again with its defaults, as its users would, on one thread: the whole
// process's processor time and the file's size.
struct ConvertFigures {
  double cpu_seconds = 0;
  std::size_t bytes = 0;
};
// `setting`, when given, is what goes before the output (its -define's).
std::optional<ConvertFigures> convert_png(const std::filesystem::path& in, const std::filesystem::path& out,
                                          const std::vector<std::string>& setting = {}) {
  std::vector<std::string> args = {"/usr/bin/convert", "-limit", "thread", "1", in.string()};
  args.insert(args.end(), setting.begin(), setting.end());
  args.push_back(out.string());
  const ChildRun r = run_child(on_one_core(std::move(args)), in.parent_path());
  if (!r.ok) return std::nullopt;
  return ConvertFigures{r.cpu_seconds, static_cast<std::size_t>(std::filesystem::file_size(out))};
}

// ImageMagick's cheapest setting for a picture that writes a file no larger than ours: its default
// spends several times its cheaper settings' time on photos for files no smaller. The settings
// tried are every one its PNG writer takes (-define png:compression-level, -filter and -strategy):
// zlib's levels 1 to 9, each with each of its filter settings 0 to 5 and with zlib's default
// strategy, its strategy for filtered data and its fixed codes; and each filter setting with
// Huffman codes alone and with runs (zlib takes no level for those two: they are tried once). The
// ImageMagick here writes every row unfiltered at filter settings 1 to 4 and takes the adaptive
// filter at 0 and 5 (its rows' filter bytes read back say so), so those are the two filterings met.
// Each setting is run once for its size; of those no larger than `bytes`, the five quickest in that
// run are run three times more, and the one of the least median is the setting (its name in the
// benchmark's label). None when every one is larger.
struct ConvertSetting {
  std::string name;
  std::vector<std::string> args;
};
std::map<std::string, ConvertSetting> convert_cheapest;  // by group

std::vector<ConvertSetting> convert_settings() {
  std::vector<ConvertSetting> all;
  const auto add = [&](int level, int filter, int strategy) {
    all.push_back({"level " + std::to_string(level) + " filter " + std::to_string(filter) + " strategy " + std::to_string(strategy),
                   {"-define", "png:compression-level=" + std::to_string(level), "-define",
                    "png:compression-filter=" + std::to_string(filter), "-define",
                    "png:compression-strategy=" + std::to_string(strategy)}});
  };
  // Over small inputs, the quickest: the search's code, not its answer.
  if (bench::smoke()) {
    add(1, 5, 0);
    return all;
  }
  for (int filter = 0; filter <= 5; ++filter) {
    for (int level = 1; level <= 9; ++level)
      for (const int strategy : {0, 1, 4}) add(level, filter, strategy);
    for (const int strategy : {2, 3}) add(9, filter, strategy);
  }
  return all;
}

std::optional<ConvertSetting> cheapest_convert(const std::filesystem::path& in, const std::filesystem::path& out,
                                               std::size_t bytes) {
  std::vector<std::pair<double, ConvertSetting>> fit;
  for (ConvertSetting& s : convert_settings())
    if (const auto r = convert_png(in, out, s.args); r && r->bytes <= bytes) fit.emplace_back(r->cpu_seconds, std::move(s));
  std::sort(fit.begin(), fit.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  fit.resize(std::min<std::size_t>(fit.size(), 5));
  std::optional<ConvertSetting> best;
  double best_cpu = 0;
  for (auto& [first, s] : fit) {
    const std::size_t times = bench::sized(3U, 1U);
    std::vector<double> runs;
    for (std::size_t k = 0; k < times; ++k)
      if (const auto r = convert_png(in, out, s.args)) runs.push_back(r->cpu_seconds);
    if (runs.size() != times || (best && median_of(runs) >= best_cpu)) continue;
    best_cpu = median_of(runs);
    best = std::move(s);
  }
  return best;
}

// A writer's figures on one picture, in this process: the baseline variants run first and the
// others are put beside them (cpu_vs_* and size_vs_*).
struct WriterFigures {
  double cpu_seconds = 0;
  std::size_t bytes = 0;
};
std::map<std::string, WriterFigures> writer_baselines;

void put_beside_baselines(benchmark::State& state, const std::string& group, const WriterFigures& f) {
  state.counters["bytes"] = static_cast<double>(f.bytes);
  state.counters["cpu_ms"] = f.cpu_seconds * 1e3;
  for (const auto& [name, base] : writer_baselines) {
    if (name.rfind(group + "/", 0) != 0 || base.cpu_seconds <= 0 || base.bytes == 0) continue;
    const std::string who = name.substr(group.size() + 1);
    state.counters["cpu_vs_" + who] = f.cpu_seconds / base.cpu_seconds;
    state.counters["size_vs_" + who] = static_cast<double>(f.bytes) / static_cast<double>(base.bytes);
  }
}

// Times `write` (which gives the file's size, 0 when it fails) in processor time, as the
// iteration's time.
template <class Write>
WriterFigures timed_writer(benchmark::State& state, Write write) {
  WriterFigures f;
  for (auto _ : state) {
    const double t0 = process_cpu_seconds();
    const std::size_t bytes = write();
    const double cpu = process_cpu_seconds() - t0;
    if (bytes == 0) state.SkipWithError("the picture could not be written");
    state.SetIterationTime(cpu);
    f.cpu_seconds += cpu;
    f.bytes = bytes;
  }
  f.cpu_seconds /= std::max<double>(1, static_cast<double>(state.iterations()));
  return f;
}

std::size_t ours_png(const media::Image& img, const media::PngOptions& options) {
  auto png = media::encode_png(img, options);
  return png ? png->size() : 0;
}

std::size_t earlier_png_size(const media::Image& img) {
  const media::Image rgba = img.channels() == 4 ? img : media::convert(img, 4);
  auto png = bench::earlier_png(rgba);
  return png ? png->size() : 0;
}

void png_save(benchmark::State& state, std::string group, std::size_t picture, media::PngOptions options) {
  const auto& pic = Saved::get().pictures[picture];
  put_beside_baselines(state, group, timed_writer(state, [&] { return ours_png(pic.image, options); }));
}

void png_save_earlier(benchmark::State& state, std::string group, std::size_t picture) {
  const auto& pic = Saved::get().pictures[picture];
  writer_baselines[group + "/earlier"] = timed_writer(state, [&] { return earlier_png_size(pic.image); });
}

void png_save_convert(benchmark::State& state, std::string group, std::size_t picture) {
  const auto& pic = Saved::get().pictures[picture];
  const auto dir = Files::get().dir.path();
  WriterFigures f;
  for (auto _ : state) {
    const auto r = convert_png(dir / (std::string(pic.name) + "-in.png"), dir / (std::string(pic.name) + "-im.png"));
    if (!r) state.SkipWithError("convert failed");
    else state.SetIterationTime(r->cpu_seconds), f.cpu_seconds += r->cpu_seconds, f.bytes = r->bytes;
  }
  f.cpu_seconds /= std::max<double>(1, static_cast<double>(state.iterations()));
  writer_baselines[group + "/convert"] = f;
}

// ImageMagick at its cheapest setting no larger than our drawn pictures' file, timed as its default
// is: writer_baselines[group + "/convert_cheapest"].
void png_save_convert_cheapest(benchmark::State& state, std::string group, std::size_t picture) {
  const auto& pic = Saved::get().pictures[picture];
  const auto dir = Files::get().dir.path();
  const auto in = dir / (std::string(pic.name) + "-in.png"), out = dir / (std::string(pic.name) + "-im.png");
  const auto setting = cheapest_convert(in, out, ours_png(pic.image, media::kDrawnPicturePng));
  if (!setting) {
    // Not an error: no baseline of this kind is put beside ours.
    state.SetLabel("every setting tried writes a larger file than ours");
    for (auto _ : state) state.SetIterationTime(0);
    return;
  }
  state.SetLabel(setting->name);
  WriterFigures f;
  for (auto _ : state) {
    const auto r = convert_png(in, out, setting->args);
    if (!r) state.SkipWithError("convert failed");
    else state.SetIterationTime(r->cpu_seconds), f.cpu_seconds += r->cpu_seconds, f.bytes = r->bytes;
  }
  f.cpu_seconds /= std::max<double>(1, static_cast<double>(state.iterations()));
  writer_baselines[group + "/convert_cheapest"] = f;
}

// A 12000 x 12000 save (over small inputs, 600 x 600): ag-psd's disc of heavy.js (its pattern, on
// transparent corners), written piece by piece, against the earlier writer on one thread.
const media::Image& disc_12000() {
  static const media::Image img = [] {
    const std::uint32_t side = bench::sized(12000U, 600U);
    media::Image d(side, side, 4);
    const double r = side / 2.0 - 1, c = side / 2.0;
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < side; ++x) {
        std::uint8_t* p = d.at(x, y);
        const double e = std::hypot(x + 0.5 - c, y + 0.5 - c) - r;
        p[0] = static_cast<std::uint8_t>(x * 7 + y);
        p[1] = static_cast<std::uint8_t>(y * 3);
        p[2] = static_cast<std::uint8_t>((x ^ y) >> 1);
        p[3] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(0.5 - e, 0.0, 1.0)));
      }
    return d;
  }();
  return img;
}

void register_png() {
  const char* const names[] = {"template",       "with_photo",   "photo",
                               "jpeg_photo",     "photo_template", "smooth_photo",
                               "smooth_photo_template", "template_preview"};
  for (std::size_t picture = 0; picture < std::size(names); ++picture) {
    const std::string group = picture + 1 < std::size(names) ? std::string("png_save_1080x1350_") + names[picture]
                                                              : std::string("png_save_") + names[picture];
    // Processor time over all the writer's threads (ImageMagick's whole process), as the time.
    const auto timed = [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Unit(benchmark::kMillisecond); };
    timed(benchmark::RegisterBenchmark((group + "/baseline_convert_one_thread").c_str(), png_save_convert, group, picture));
    timed(benchmark::RegisterBenchmark((group + "/baseline_convert_cheapest_no_larger_one_thread").c_str(),
                                       png_save_convert_cheapest, group, picture)->Iterations(bench::times(5)));
    timed(benchmark::RegisterBenchmark((group + "/baseline_earlier_writer_one_thread").c_str(), png_save_earlier, group, picture));
    media::PngOptions one = media::kDrawnPicturePng;
    one.threads = 1;
    timed(benchmark::RegisterBenchmark((group + "/ours_one_thread").c_str(), png_save, group, picture, one));
    timed(benchmark::RegisterBenchmark((group + "/ours_drawn_picture_setting").c_str(), png_save, group, picture, media::kDrawnPicturePng));
    // The table the level was chosen from.
    for (int level = 1; level <= 9; ++level)
      timed(benchmark::RegisterBenchmark((group + "/level_" + std::to_string(level)).c_str(), png_save, group, picture,
                                         media::PngOptions{level, true, true, 1}));
  }
  const std::string big = "png_save_12000x12000_disc";
  benchmark::RegisterBenchmark((big + "/baseline_earlier_writer_one_thread").c_str(), [big](benchmark::State& state) {
    writer_baselines[big + "/earlier"] = timed_writer(state, [] { return earlier_png_size(disc_12000()); });
  })->UseManualTime()->Iterations(bench::times(1))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((big + "/ours_one_thread").c_str(), [big](benchmark::State& state) {
    media::PngOptions one = media::kDrawnPicturePng;
    one.threads = 1;
    put_beside_baselines(state, big, timed_writer(state, [&] { return ours_png(disc_12000(), one); }));
  })->UseManualTime()->Iterations(bench::times(1))->Unit(benchmark::kMillisecond);
}
const bool png_registered = (register_png(), true);

// The engine's whole session on one core (started, the file opened and its picture drawn and
// written: `doc.open`, then `doc.save` at full size or `doc.render`'s preview), its processor time
// and file against ImageMagick writing the same picture again on one thread (cpu_vs_convert and
// size_vs_convert, and cpu_vs_convert_median of the two taken in turns; the goals are at most 0.5
// and 1).
struct OneCoreSession {
  const char* group;
  const char* file;
  const char* method;
};
const OneCoreSession kOneCore[] = {
    {"png_session_template_full_one_core", "big.psd", "doc.save"},
    {"png_session_template_preview_one_core", "big.psd", "doc.render"},
    {"png_session_photo_poster_full_one_core", "photo-poster.psd", "doc.save"},
    {"png_session_photo_poster_preview_one_core", "photo-poster.psd", "doc.render"},
    {"png_session_smooth_photo_poster_full_one_core", "smooth/photo-poster.psd", "doc.save"},
    {"png_session_smooth_photo_poster_preview_one_core", "smooth/photo-poster.psd", "doc.render"},
};

// One session's whole process; its picture is <group>.png.
ChildRun one_core_session(const OneCoreSession& c) {
  if (std::string_view(c.file).ends_with("photo-poster.psd")) Saved::get();  // which writes them
  const auto& dir = Files::get().dir.path();
  const std::string name = c.group;
  const auto in_file = dir / (name + "-requests.txt"), answers = dir / (name + "-answers.txt");
  std::ofstream(in_file) << R"({"id":1,"method":"doc.open","params":{"path":")" << c.file << "\"}}\n"
                         << R"({"id":2,"method":")" << c.method << R"(","params":{"path":")" << name << ".png\"}}\n";
  ChildRun r = run_child(on_one_core({testing_support::tree_path(LUMARA_CLI).string(), "serve", "--automation-read-root",
                                      dir.string(), "--automation-write-root", dir.string()}),
                         dir, in_file, answers);
  std::ifstream in(answers);
  const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t ok = 0;
  for (std::size_t at = said.find("\"ok\":true"); at != std::string::npos; at = said.find("\"ok\":true", at + 1)) ++ok;
  r.ok = r.ok && ok == 2;
  return r;
}

void one_core_convert(benchmark::State& state, const OneCoreSession* c) {
  const auto& dir = Files::get().dir.path();
  const std::string name = c->group;
  if (!one_core_session(*c).ok) {
    state.SkipWithError("the session failed");
    return;
  }
  WriterFigures f;
  for (auto _ : state) {
    const auto r = convert_png(dir / (name + ".png"), dir / (name + "-im.png"));
    if (!r) state.SkipWithError("convert failed");
    else state.SetIterationTime(r->cpu_seconds), f.cpu_seconds += r->cpu_seconds, f.bytes = r->bytes;
  }
  f.cpu_seconds /= std::max<double>(1, static_cast<double>(state.iterations()));
  writer_baselines[name + "/convert"] = f;
  // And the setting the sessions are also put beside, in turns.
  std::error_code ec;
  const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(dir / (name + ".png"), ec));
  if (auto setting = cheapest_convert(dir / (name + ".png"), dir / (name + "-im.png"), bytes)) {
    state.SetLabel("cheapest no larger: " + setting->name);
    convert_cheapest[name] = std::move(*setting);
  }
}

// Each iteration runs ImageMagick on the session's last picture and then the session, one after the
// other, so that both meet the same moment of the machine: cpu_vs_convert_median is the median of
// the sessions' processor times over the median of ImageMagick's, taken in these turns. ImageMagick
// runs twice in each: at its default and at its cheapest setting that writes a file no larger than
// the session's (cpu_vs_convert_cheapest_median and size_vs_convert_cheapest; the setting is the
// label).
//
// Run back to back, a program finds the memory the one before it has just freed; a person's
// session comes seconds or minutes after the last, and a virtual machine's host may have taken the
// free memory back by then (a balloon's free page reporting does so two seconds after it is
// freed), to be faulted in again at a cost. `pause` waits that long before each of the two.
void one_core_ours(benchmark::State& state, const OneCoreSession* c, std::chrono::milliseconds pause) {
  WriterFigures f;
  std::vector<double> ours, theirs, cheapest;
  std::size_t cheapest_bytes = 0;
  const auto& dir = Files::get().dir.path();
  const std::string name = c->group;
  const auto setting = convert_cheapest.find(name);
  if (setting != convert_cheapest.end()) state.SetLabel("cheapest no larger: " + setting->second.name);
  for (auto _ : state) {
    std::this_thread::sleep_for(pause);
    if (const auto im = convert_png(dir / (name + ".png"), dir / (name + "-im.png"))) theirs.push_back(im->cpu_seconds);
    if (setting != convert_cheapest.end()) {
      std::this_thread::sleep_for(pause);
      if (const auto im = convert_png(dir / (name + ".png"), dir / (name + "-im.png"), setting->second.args))
        cheapest.push_back(im->cpu_seconds), cheapest_bytes = im->bytes;
    }
    std::this_thread::sleep_for(pause);
    const ChildRun r = one_core_session(*c);
    if (!r.ok) state.SkipWithError("the session failed");
    state.SetIterationTime(r.cpu_seconds);
    f.cpu_seconds += r.cpu_seconds;
    ours.push_back(r.cpu_seconds);
  }
  f.cpu_seconds /= std::max<double>(1, static_cast<double>(state.iterations()));
  std::error_code ec;
  f.bytes = static_cast<std::size_t>(std::filesystem::file_size(dir / (name + ".png"), ec));
  put_beside_baselines(state, c->group, f);
  if (const double m = median_of(theirs); m > 0 && theirs.size() == ours.size()) {
    state.counters["cpu_ms_median"] = median_of(ours) * 1e3;
    state.counters["convert_cpu_ms_median"] = m * 1e3;
    state.counters["cpu_vs_convert_median"] = median_of(ours) / m;
  }
  if (const double m = median_of(cheapest); m > 0 && cheapest.size() == ours.size() && cheapest_bytes > 0) {
    state.counters["convert_cheapest_cpu_ms_median"] = m * 1e3;
    state.counters["cpu_vs_convert_cheapest_median"] = median_of(ours) / m;
    state.counters["size_vs_convert_cheapest"] = static_cast<double>(f.bytes) / static_cast<double>(cheapest_bytes);
  }
}

void register_one_core() {
  for (const OneCoreSession& c : kOneCore) {
    const std::string group = c.group;
    benchmark::RegisterBenchmark((group + "/baseline_convert_one_thread").c_str(), one_core_convert, &c)
        ->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((group + "/ours_session_one_core").c_str(), one_core_ours, &c,
                                 std::chrono::milliseconds(0))
        ->UseManualTime()->Iterations(bench::times(11))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((group + "/ours_session_one_core_after_a_pause").c_str(), one_core_ours, &c,
                                 std::chrono::milliseconds(bench::sized(3000, 10)))
        ->UseManualTime()->Iterations(bench::times(7))->Unit(benchmark::kMillisecond);
  }
}
const bool one_core_registered = (register_one_core(), true);

// The large pictures, 12000 x 12000, one of each kind a person saves that large, each a PSB of RLE
// rows with its composite in it written by photo_layers.js (ImageMagick's pixels, ag-psd's file)
// when first asked for: a montage of six photos through JPEG (about 0.94 GB; its layer 105 is the
// photo the swap replaces), the same of smooth gradients with fine grain and of a noisy photo
// (about 1 GB each), and a flat template with text. Each is removed once its benches are done, and
// the picture a save draws of it is drawn once in this process, and let go after its writer's bench.
// Over small inputs, 600 x 600.
struct LargeKind {
  const char* name;  // of its groups: png_save_12000x12000_<name>, save_12000x12000_<name>
  const char* kind;  // photo_layers.js's, after the file and the side
};
const LargeKind kLarge[] = {
    {"photo_layers", "85"},
    {"smooth_gradients_fine_grain", "grain"},
    {"noisy_photo", "noisy"},
    {"flat_template_with_text", "template"},
};

class LargeFile {
 public:
  explicit LargeFile(const LargeKind& k) : dir_(std::string("lumara-cli-bench-") + k.name), file_(dir_ / (std::string(k.name) + ".psb")) {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PHOTO_LAYERS_SCRIPT).string() +
                            "' '" + file_.string() + "' " + std::to_string(bench::sized(12000, 600)) + " " + k.kind;
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::filesystem::path& file() const { return file_; }
  // The picture as a save draws it.
  const media::Image& picture() {
    if (!picture_) {
      auto fonts = typeset::FontLibrary::open({.system_fonts = true, .folders = {}});
      auto source = psd::Source::of_path(file_.string());
      if (!fonts || !source) throw std::runtime_error("cannot open " + file_.string());
      auto doc = lumara_cli::OpenDocument::from_file(std::move(*source));
      if (!doc) throw std::runtime_error("cannot read " + file_.string());
      picture_ = std::move(*doc->draw(*fonts, std::nullopt).value());
    }
    return *picture_;
  }
  void let_go_of_picture() { picture_.reset(); }

  static LargeFile& of(const LargeKind& k) {
    auto& f = files()[k.name];
    if (!f) f = std::make_unique<LargeFile>(k);
    return *f;
  }
  static void remove(const LargeKind& k) { files().erase(k.name); }

 private:
  static std::map<std::string, std::unique_ptr<LargeFile>>& files() {
    static std::map<std::string, std::unique_ptr<LargeFile>> all;
    return all;
  }
  testing_support::TempDir dir_;
  std::filesystem::path file_;
  std::optional<media::Image> picture_;
};
std::filesystem::path photo_layers_psb() { return LargeFile::of(kLarge[0]).file(); }

// A large picture written by ours and by the earlier writer, on one thread, in turns (the earlier
// first in one round, ours in the next): processor time and size, the medians beside the earlier
// writer's as cpu_vs_earlier_median and size_vs_earlier (the goals: at most 1.5 and 1).
void png_large(benchmark::State& state, const LargeKind* kind) {
  LargeFile& large = LargeFile::of(*kind);
  const media::Image& img = large.picture();
  media::PngOptions one = media::kDrawnPicturePng;
  one.threads = 1;
  std::vector<double> ours, earlier;
  std::size_t ours_bytes = 0, earlier_bytes = 0;
  for (auto _ : state) {
    const auto time = [](auto write, std::vector<double>& into, std::size_t& bytes) {
      const double t0 = process_cpu_seconds();
      bytes = write();
      into.push_back(process_cpu_seconds() - t0);
    };
    const auto theirs = [&] { time([&] { return earlier_png_size(img); }, earlier, earlier_bytes); };
    if (ours.size() % 2 == 0) theirs();
    time([&] { return ours_png(img, one); }, ours, ours_bytes);
    if (ours.size() % 2 == 0) theirs();
    if (ours_bytes == 0 || earlier_bytes == 0) state.SkipWithError("the picture could not be written");
    state.SetIterationTime(ours.back());
  }
  large.let_go_of_picture();
  state.counters["bytes"] = static_cast<double>(ours_bytes);
  state.counters["earlier_bytes"] = static_cast<double>(earlier_bytes);
  state.counters["cpu_ms_median"] = median_of(ours) * 1e3;
  state.counters["earlier_cpu_ms_median"] = median_of(earlier) * 1e3;
  if (earlier_bytes > 0 && median_of(earlier) > 0) {
    state.counters["cpu_vs_earlier_median"] = median_of(ours) / median_of(earlier);
    state.counters["size_vs_earlier"] = static_cast<double>(ours_bytes) / static_cast<double>(earlier_bytes);
  }
}

// A large picture saved by a session's whole process (`doc.open`, `doc.save` at full size),
// today's engine and the engine of LUMARA_EARLIER_COMMIT (built from the tree's history by the
// target lumara_cli_earlier) in turns, the earlier first in one round and today's in the next: on
// one core their processor time, on the machine's cores their wall time; the medians beside the
// earlier engine's (*_vs_earlier_median, the goal on one core: at most 1.5), their files' sizes
// (size_vs_earlier, at most 1) and peaks. The last of a kind's benches removes its file.
void large_save(benchmark::State& state, const LargeKind* kind, bool one_core) {
  const auto earlier_cli = bench::earlier_engine(testing_support::tree_path(LUMARA_EARLIER_CLI), testing_support::tree_path(LUMARA_CLI));
  if (!std::filesystem::exists(earlier_cli)) {
    state.SkipWithError("no engine of " LUMARA_EARLIER_COMMIT ": build the target lumara_cli_earlier (make bench does)");
    if (!one_core) LargeFile::remove(*kind);
    return;
  }
  LargeFile& large = LargeFile::of(*kind);
  const auto& dir = large.dir();
  const auto file = large.file().filename().string();
  struct Side {
    std::filesystem::path cli;
    std::string name;
    std::vector<double> times;
    double peak = 0;
  } sides[2] = {{testing_support::tree_path(LUMARA_CLI), "today", {}, 0}, {earlier_cli, "earlier", {}, 0}};
  for (auto& side : sides)
    std::ofstream(dir / (side.name + "-requests.txt")) << R"({"id":1,"method":"doc.open","params":{"path":")" << file
                                                          << "\"}}\n" << R"({"id":2,"method":"doc.save","params":{"path":")"
                                                          << side.name << ".png\"}}\n";
  const auto run = [&](Side& side) {
    std::vector<std::string> args = {side.cli.string(), "serve", "--automation-read-root", dir.string(),
                                     "--automation-write-root", dir.string()};
    const ChildRun r = run_child(one_core ? on_one_core(args) : args, dir, dir / (side.name + "-requests.txt"),
                                 dir / (side.name + "-answers.txt"));
    std::ifstream in(dir / (side.name + "-answers.txt"));
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t ok = 0;
    for (std::size_t at = said.find("\"ok\":true"); at != std::string::npos; at = said.find("\"ok\":true", at + 1)) ++ok;
    if (!r.ok || ok != 2) state.SkipWithError(("the " + side.name + " engine's save failed: " + said).c_str());
    side.times.push_back(one_core ? r.cpu_seconds : r.seconds);
    side.peak = std::max(side.peak, r.peak_mib);
  };
  in_turns(state, [&] { run(sides[0]); }, [&] { run(sides[1]); }, [&] { return sides[0].times.back(); });
  const char* what = one_core ? "cpu_s" : "wall_s";
  const double ours = median_of(sides[0].times), theirs = median_of(sides[1].times);
  state.counters[std::string(what) + "_median"] = ours;
  state.counters[std::string("earlier_") + what + "_median"] = theirs;
  if (theirs > 0) state.counters[std::string(one_core ? "cpu" : "wall") + "_vs_earlier_median"] = ours / theirs;
  state.counters["peak_MiB"] = sides[0].peak;
  state.counters["earlier_peak_MiB"] = sides[1].peak;
  std::error_code ec;
  const auto ours_bytes = std::filesystem::file_size(dir / "today.png", ec), theirs_bytes = std::filesystem::file_size(dir / "earlier.png", ec);
  if (!ec && theirs_bytes > 0) {
    state.counters["bytes"] = static_cast<double>(ours_bytes);
    state.counters["size_vs_earlier"] = static_cast<double>(ours_bytes) / static_cast<double>(theirs_bytes);
  }
  if (!one_core) LargeFile::remove(*kind);
}

}  // namespace

BENCHMARK(preview_driver)->Name("preview_1080x1350_40_layers/ours_driver_and_lumara_cli")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_in_process)->Name("preview_1080x1350_40_layers/baseline_in_process")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(info_driver)->Name("info_compact_40_layers/ours_lumara_cli_info")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(info_psd_read)->Name("info_compact_40_layers/baseline_psd_read_in_process")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(info_psb_ours, big, "big.psb")->Name("info_1gb_psb_10_layers/ours_lumara_cli_info")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK(info_psb_agpsd)->Name("info_1gb_psb_10_layers/baseline_agpsd_node")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(info_psb_ours, big, "big.psb")->Name("info_psb_flat_in_pixels/ours_1gb")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(info_psb_ours, small, "small.psb")->Name("info_psb_flat_in_pixels/baseline_same_layers_10mb")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(preview_psb_session, small, "small.psb", true)->Name("preview_psb_session_flat_in_pixels/baseline_same_layers_10mb")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(swap_copy, raw, raw_psb)->Name("swap_1gb_psb/baseline_cp_and_sync")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(swap_ours, raw, raw_psb)->Name("swap_1gb_psb/ours_lumara_cli_run")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK(swap_composite)->Name("swap_1gb_psb/composite_drawn_apart")->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(swap_copy, rle, rle_psb)->Name("swap_1gb_psb_rle_layers/baseline_cp_and_sync")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(swap_ours, rle, rle_psb)->Name("swap_1gb_psb_rle_layers/ours_lumara_cli_run")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(swap_copy, photo_layers, photo_layers_psb)->Name("swap_12000x12000_psb_photo_layers/baseline_cp_and_sync")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(swap_ours, photo_layers, photo_layers_psb)->Name("swap_12000x12000_psb_photo_layers/ours_lumara_cli_run")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(preview_psb_session, big, "big.psb", false)->Name("preview_psb_session_flat_in_pixels/ours_1gb_10000x10000")->UseManualTime()->Iterations(bench::times(5))->Unit(benchmark::kMillisecond);

namespace {

// The large pictures last, a kind at a time (each file removed before the next is written): the
// writer in this process, then the whole save on one core and on all of them.
void register_large() {
  for (const LargeKind& k : kLarge) {
    const std::string name = k.name;
    benchmark::RegisterBenchmark(("png_save_12000x12000_" + name + "/ours_and_earlier_writer_in_turns_one_thread").c_str(),
                                 png_large, &k)->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
    for (const bool one_core : {true, false})
      benchmark::RegisterBenchmark(("save_12000x12000_" + name + "/ours_and_engine_" LUMARA_EARLIER_COMMIT "_in_turns_" +
                                    (one_core ? "one_core" : "all_cores")).c_str(),
                                   large_save, &k, one_core)->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
  }
}
const bool large_registered = (register_large(), true);

}  // namespace
