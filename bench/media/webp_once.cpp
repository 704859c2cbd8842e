// One still WebP decoded to the size a frame needs, in a process of its own, for the benchmark of
// webp_frame_bench.cpp: by the engine's decoder (decode_picture_shrunk by the factor) or by
// libvips' thumbnailer at the same size (the picture made, its pixels written to memory). It prints
// the processor time the decode took (every thread's) and what it held at its peak beyond what the
// process held before it.
//   webp_decode_once ours|thumbnailer <file.webp> <factor>
#include <malloc.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "media/codec.hpp"

namespace {

// A line of /proc/self/status, in bytes ("VmRSS:", "VmHWM:").
long long status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::string(key).size()) * 1024;
  return -1;
}

double processor_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto factor = static_cast<std::uint32_t>(std::atoi(argv[3]));
  const auto header = media::read_picture_header(bytes);
  if (!header || !media::load_decoder(header->format)) return 1;
  const media::PixelRect size = media::shrunk_size(*header, factor);
  if (mode == "thumbnailer" && VIPS_INIT(argv[0]) != 0) return 1;
  malloc_trim(0);
  const long long before = status_bytes("VmRSS:");
  // The peak from here on: the resident set's high-water mark set to what it is now.
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) std::fputs("5", clear), std::fclose(clear);
  const double start = processor_seconds();
  std::uint32_t w = 0, h = 0;
  if (mode == "ours") {
    const auto decoded = media::decode_picture_shrunk(bytes, factor);
    if (!decoded) return 1;
    w = decoded->image.width(), h = decoded->image.height();
  } else {
    VipsImage* out = nullptr;
    if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, static_cast<int>(size.width), "height",
                              static_cast<int>(size.height), nullptr) != 0)
      return 1;
    std::size_t length = 0;
    void* pixels = vips_image_write_to_memory(out, &length);
    w = static_cast<std::uint32_t>(out->Xsize), h = static_cast<std::uint32_t>(out->Ysize);
    g_free(pixels);
    g_object_unref(out);
    if (!pixels) return 1;
  }
  const double seconds = processor_seconds() - start;
  std::printf("%.6f %lld %u %u\n", seconds, status_bytes("VmHWM:") - before, w, h);
  return 0;
}
