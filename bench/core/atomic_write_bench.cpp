// Saving a file over an older one in a folder of many others: Folder::write_file_atomic against
// the plain way (a named temporary written, flushed and renamed over the file, the folder
// flushed), both in the same folder on the same disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/safe_path.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBytes = 256 << 10;

// A folder holding `others` small files beside the one saved, made once per count.
fs::path folder(int others) {
  const fs::path dir = fs::temp_directory_path() / ("pelmora-bench-atomic-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(others));
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    for (int i = 0; i < others; ++i) std::ofstream(dir / ("file-" + std::to_string(i) + ".json")) << "{}";
    std::ofstream(dir / "doc.bin") << "old";
  }
  return dir;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    for (const int n : {0, 1000})
      fs::remove_all(fs::temp_directory_path() / ("pelmora-bench-atomic-" + std::to_string(::getpid()) + "-" + std::to_string(n)), ec);
  }
} cleanup;

void replace_ours(benchmark::State& st) {
  const fs::path dir = folder(static_cast<int>(st.range(0)));
  const std::string bytes(kBytes, 'n');
  auto f = core::Folder::open_root(dir);
  if (!f) return st.SkipWithError("folder");
  for (auto _ : st)
    if (!f->write_file_atomic("doc.bin", bytes)) return st.SkipWithError("write");
}

void replace_baseline_rename(benchmark::State& st) {
  const fs::path dir = folder(static_cast<int>(st.range(0)));
  const std::string bytes(kBytes, 'n');
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : st) {
    const int fd = ::openat(dfd, "doc.bin.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    ::fsync(fd) == 0 && ::close(fd) == 0 && ::renameat(dfd, "doc.bin.tmp", dfd, "doc.bin") == 0 &&
                    ::fsync(dfd) == 0;
    if (!ok) return st.SkipWithError("write");
  }
  ::close(dfd);
}

}  // namespace

BENCHMARK(replace_ours)->Name("atomic_replace/ours")->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(replace_baseline_rename)->Name("atomic_replace/baseline_tmp_fsync_rename")->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);
