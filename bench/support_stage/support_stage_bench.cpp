// Reading a support attachment: `read_support_attachment` of a 15 MiB PDF and of an 8 MiB PNG (the
// largest of their kinds, page cache warm) against the floor of the same work, an open, fstat and
// read loop of the whole file into a fresh string (the caller owns the bytes it gets). The checks
// must cost next to nothing beside the one read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "context/money/support_attachment.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPdfBytes = 15u << 20;
constexpr std::size_t kPngBytes = 8u << 20;

struct Files {
  testing_support::TempDir dir;
  fs::path pdf = dir.path() / "report.pdf";
  fs::path png = dir.path() / "screen.png";
  Files() {
    std::string bytes = "%PDF-1.7\n";
    bytes.resize(kPdfBytes, 'p');
    std::ofstream(pdf, std::ios::binary) << bytes;
    bytes.assign("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(kPngBytes, 'i');
    std::ofstream(png, std::ios::binary) << bytes;
  }
};

Files& files() {
  static Files f;
  return f;
}

void baseline(benchmark::State& st, const fs::path& path) {
  for (auto _ : st) {
    std::string buf;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sb {};
    ::fstat(fd, &sb);
    buf.resize(static_cast<std::size_t>(sb.st_size));
    std::size_t got = 0;
    for (ssize_t n; got < buf.size() && (n = ::read(fd, buf.data() + got, buf.size() - got)) > 0;)
      got += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

void ours(benchmark::State& st, const fs::path& path) {
  for (auto _ : st) {
    auto file = studio::read_support_attachment(path.string());
    if (!file) {
      st.SkipWithError("the file was refused");
      return;
    }
    benchmark::DoNotOptimize(file->bytes.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

void pdf_baseline(benchmark::State& st) { baseline(st, files().pdf); }
void pdf_ours(benchmark::State& st) { ours(st, files().pdf); }
void png_baseline(benchmark::State& st) { baseline(st, files().png); }
void png_ours(benchmark::State& st) { ours(st, files().png); }

}  // namespace

BENCHMARK(pdf_baseline)->Name("read_support_attachment_pdf_15mib/baseline_open_fstat_read")->Unit(benchmark::kMillisecond);
BENCHMARK(pdf_ours)->Name("read_support_attachment_pdf_15mib/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(png_baseline)->Name("read_support_attachment_png_8mib/baseline_open_fstat_read")->Unit(benchmark::kMillisecond);
BENCHMARK(png_ours)->Name("read_support_attachment_png_8mib/ours")->Unit(benchmark::kMillisecond);
