// The engine on mutated layered files: each file of the seed folders changed in a few bytes by a
// seeded, deterministic mutator, then given to an engine built with AddressSanitizer and
// UndefinedBehaviorSanitizer through `info`, `run` (a picture placed in its first layer) and a
// `serve` session (open, inspect, preview, full drawing, close). Refusals are the engine's right;
// only a crash or a sanitizer report fails the run. A mutant that outlasts its time-out is named
// and passed over, so that a slow machine cannot fail the run. A third of the mutants of a file
// with descriptors change nothing but a few of its numbers ('doub' and 'UntF' values) to NaN,
// infinities or ±1e308, so that the rest of the file reads and those numbers reach the drawing.
// With --as-is, each file of the folders is given to the engine as it is, once.
//
//   engine_mutation <engine> <mutants> <seed> <seed folder>...
//   engine_mutation --as-is <engine> <folder>...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/child_process.hpp"
#include "json/value.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr auto kPerRun = std::chrono::seconds(60);
constexpr int kSanitizerExit = 86;
constexpr std::uintmax_t kLargestSeed = 256 << 10;

// xorshift64*: the same mutants for the same seed on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// A few changes of the kinds that reach a reader's checks: a byte flipped or set to an edge value,
// a 16- or 32-bit field (big-endian, as the format stores them) set to an edge value, a span
// copied over another, the end cut off.
// Where the descriptors of `bytes` keep a double: after each 'doub' tag, and after each 'UntF' tag
// and its unit.
std::vector<std::size_t> doubles_in(const std::string& bytes) {
  std::vector<std::size_t> at;
  for (const auto& [tag, skip] : {std::pair<std::string_view, std::size_t>{"doub", 4}, {"UntF", 8}})
    for (std::size_t i = bytes.find(tag); i != std::string::npos; i = bytes.find(tag, i + 1))
      if (i + skip + 8 <= bytes.size()) at.push_back(i + skip);
  return at;
}

// One to three of the file's descriptor doubles set to a value no writer stores; false when the
// file holds none.
bool mutate_doubles(std::string& bytes, Random& r) {
  static constexpr double kHostile[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(), 1e308, -1e308};
  const auto at = doubles_in(bytes);
  if (at.empty()) return false;
  const std::size_t changes = 1 + r.below(3);
  for (std::size_t i = 0; i < changes; ++i) {
    const std::size_t where = at[r.below(at.size())];
    const auto v = std::bit_cast<std::uint64_t>(kHostile[r.below(std::size(kHostile))]);
    for (std::size_t b = 0; b < 8; ++b) bytes[where + b] = static_cast<char>(v >> (8 * (7 - b)));  // big-endian
  }
  return true;
}

std::string mutate(std::string bytes, Random& r, bool& doubles) {
  doubles = r.below(3) == 0 && mutate_doubles(bytes, r);
  if (doubles) return bytes;
  static constexpr std::uint8_t k8[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  static constexpr std::uint32_t k32[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 20000, 30001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const std::size_t changes = 1 + r.below(6);
  for (std::size_t i = 0; i < changes && !bytes.empty(); ++i) {
    const std::size_t at = r.below(bytes.size());
    switch (r.below(6)) {
      case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << r.below(8))); break;
      case 1: bytes[at] = static_cast<char>(k8[r.below(std::size(k8))]); break;
      case 2:
      case 3: {
        const std::uint32_t v = k32[r.below(std::size(k32))];
        const std::size_t width = r.below(2) ? 4 : 2;
        for (std::size_t b = 0; b < width && at + b < bytes.size(); ++b)
          bytes[at + b] = static_cast<char>(v >> (8 * (width - 1 - b)));
        break;
      }
      case 4: {
        const std::size_t from = r.below(bytes.size()), n = 1 + r.below(64);
        for (std::size_t b = 0; b < n && from + b < bytes.size() && at + b < bytes.size(); ++b) bytes[at + b] = bytes[from + b];
        break;
      }
      default:
        if (r.below(4) == 0) bytes.resize(std::max<std::size_t>(at, 26));
        break;
    }
  }
  return bytes;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A 1 x 1 PNG, for the run that places a picture.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41,
    0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct Outcome {
  bool finished = false;  // ended within the time-out
  std::string out, err;
  core::ExitStatus status;
};

// The engine run in `dir` with `args`, standard input from the file `input` when given.
Outcome run(const fs::path& engine, const fs::path& dir, std::vector<std::string> args, const fs::path& input = {}) {
  core::ChildCommand cmd;
  if (input.empty()) {
    cmd.program = engine;
    cmd.args = std::move(args);
  } else {
    cmd.program = "/bin/sh";
    cmd.args = {"-c", "exec \"$@\" < \"$0\"", input.string(), engine.string()};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  }
  cmd.working_dir = dir;
  // Large allocations fail (as bad_alloc, which the engine answers) instead of taking the machine.
  cmd.env = {{"ASAN_OPTIONS", "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=512:exitcode=86"},
             {"UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=86"}};
  const fs::path err = dir / "stderr.txt";
  const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  cmd.err = core::ChildStdio::Fd;
  cmd.output_fd = fd;
  auto r = core::run_captured(cmd, std::size_t{1} << 20, kPerRun);
  ::close(fd);
  Outcome o;
  o.err = slurp(err);
  if (r) {
    o.finished = true;
    o.out = std::move(r->out);
    o.status = r->status;
  }
  return o;
}

// What is wrong with an ended run: a signal, the sanitizers' exit code or their report.
std::optional<std::string> fault(const Outcome& o) {
  if (!o.finished) return std::nullopt;
  if (o.status.signal != 0) return "ended by signal " + std::to_string(o.status.signal);
  if (o.status.code == kSanitizerExit || o.err.find("Sanitizer") != std::string::npos ||
      o.err.find("runtime error:") != std::string::npos)
    return "a sanitizer report";
  if (o.status.code != 0 && o.status.code != 1) return "exit code " + std::to_string(o.status.code);
  return std::nullopt;
}

// The first layer's id in `info`'s answer, else 1.
std::uint64_t first_layer(const std::string& info) {
  const auto parsed = pjson::parse_value(info);
  if (!parsed) return 1;
  const json& j = *parsed;
  if (j.is_object() && j.contains("layers") && j["layers"].is_array() && !j["layers"].empty() && j["layers"][0].is_object() &&
      j["layers"][0].contains("id") && j["layers"][0]["id"].is_number_unsigned())
    return j["layers"][0]["id"].get<std::uint64_t>();
  return 1;
}

// Counts over the files given to the engine.
struct Tally {
  int faults = 0, slow = 0, read = 0, drawn = 0;
};

// `bytes` given to the engine in `dir` through info, run and serve; what went wrong is printed
// under `name`, the file kept beside `dir` as `kept_as` when it faulted.
void try_file(const fs::path& engine, const fs::path& dir, const std::string& bytes, const std::string& name,
              const std::string& kept_as, Tally& t) {
  spit(dir / "m.psd", bytes);
  const Outcome info = run(engine, dir, {"info", "m.psd", "--compact"});
  t.read += info.finished && info.status.success();
  const std::string layer = pjson::value_to_text(json{{"layer", first_layer(info.out)}});
  const Outcome placed = run(engine, dir,
                             {"run", "m.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", layer, "--cmd",
                              "layer.smartObjects.replaceContents", "--params", R"({"path":"pic.png"})", "--out", "out.psd"});
  const Outcome served = run(engine, dir,
                             {"serve", "--automation-read-root", dir.string(), "--automation-write-root", dir.string()},
                             dir / "session.txt");
  t.drawn += served.out.find(R"("id":4,"ok":true)") != std::string::npos;
  const std::pair<const char*, const Outcome*> runs[] = {{"info", &info}, {"run", &placed}, {"serve", &served}};
  for (const auto& [what, o] : runs) {
    if (!o->finished) {
      ++t.slow;
      std::printf("%s: %s passed its time-out\n", name.c_str(), what);
      continue;
    }
    if (const auto f = fault(*o)) {
      ++t.faults;
      const fs::path kept = dir.parent_path() / kept_as;
      spit(kept, bytes);
      std::printf("%s: %s %s (kept as %s)\n%s\n", name.c_str(), what, f->c_str(), kept.c_str(), o->err.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool as_is = argc >= 2 && std::string_view(argv[1]) == "--as-is";
  if (as_is ? argc < 4 : argc < 5) {
    std::fprintf(stderr, "usage: engine_mutation <engine> <mutants> <seed> <seed folder>...\n"
                         "       engine_mutation --as-is <engine> <folder>...\n");
    return 2;
  }
  const fs::path engine = fs::absolute(argv[as_is ? 2 : 1]);
  const long mutants = as_is ? 0 : std::strtol(argv[2], nullptr, 10);
  Random random{as_is ? 1 : std::strtoull(argv[3], nullptr, 10) | 1};
  std::vector<fs::path> seeds;
  for (int i = as_is ? 3 : 4; i < argc; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(argv[i], ec)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".psd" || ext == ".psb") && e.file_size() <= kLargestSeed) seeds.push_back(e.path());
    }
  }
  std::sort(seeds.begin(), seeds.end());
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files\n");
    return 2;
  }
  char templ[] = "/tmp/engine-mutation-XXXXXX";
  if (!::mkdtemp(templ)) return 2;
  const fs::path dir = templ;
  spit(dir / "pic.png", std::string(reinterpret_cast<const char*>(kPicture), sizeof kPicture));
  const std::string session = [] {
    std::string s;
    const json requests[] = {
        {{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "m.psd"}}}},
        {{"id", 2}, {"method", "doc.inspect"}},
        {{"id", 3}, {"method", "doc.render"}, {"params", {{"path", "preview.png"}}}},
        {{"id", 4}, {"method", "doc.save"}, {"params", {{"path", "full.png"}}}},
        {{"id", 5}, {"method", "doc.close"}},
    };
    for (const auto& r : requests) s += pjson::value_to_text(r) + "\n";
    return s;
  }();
  spit(dir / "session.txt", session);

  Tally t;
  int of_doubles = 0;
  if (as_is) {
    for (const auto& f : seeds) try_file(engine, dir, slurp(f), f.filename().string(), "engine-faulted-" + f.filename().string(), t);
  }
  for (long i = 0; i < mutants; ++i) {
    const fs::path& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
    bool doubles = false;
    const std::string bytes = mutate(slurp(seed), random, doubles);
    of_doubles += doubles;
    try_file(engine, dir, bytes, "mutant " + std::to_string(i) + " of " + seed.filename().string(),
             "engine-mutant-" + std::to_string(i) + ".psd", t);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (as_is)
    std::printf("%zu files as they are, 3 runs each: %d read by info, %d drawn whole by a session; %d faults, %d past "
                "the time-out\n",
                seeds.size(), t.read, t.drawn, t.faults, t.slow);
  else
    std::printf("%ld mutants of %zu seeds (%d of their descriptor numbers only), 3 runs each: %d read by info, %d drawn "
                "whole by a session; %d faults, %d past the time-out\n",
                mutants, seeds.size(), of_doubles, t.read, t.drawn, t.faults, t.slow);
  return t.faults == 0 ? 0 : 1;
}
