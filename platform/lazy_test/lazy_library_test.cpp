// The stand-ins of a library linked lazily (pelmora_lazy_library), over libvips: the library is
// not loaded before its first call, and the first call, which goes through the loader, reaches the
// function with its arguments intact. Each case is the first call of a process of its own:
//   lazy_library_test floats    float arguments in vector registers, pointers in integer ones
//   lazy_library_test variadic  nine variadic doubles: eight in vector registers, one on the stack
//   lazy_library_test weak      the templates a C++ library (spdlog) instantiates for its callers
//                               go through stand-ins; those of the standard library, which it
//                               exports too, do not: the program's own copy answers them
#include <dlfcn.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

// An out-of-line copy of the program's own, of a template that spdlog exports instantiated too.
template class std::unique_lock<std::mutex>;

namespace {

bool loaded(const char* soname = "libvips.so.42") {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

int fail(const char* what) {
  std::fprintf(stderr, "lazy_library_test: %s\n", what);
  return 1;
}

int floats() {
  float x = 0, y = 0, z = 0;
  vips_col_Lab2XYZ(50.0f, 10.0f, -20.0f, &x, &y, &z);  // the first call: loads the library
  if (!loaded()) return fail("the library is not loaded after the first call");
  float x2 = 0, y2 = 0, z2 = 0;
  vips_col_Lab2XYZ(50.0f, 10.0f, -20.0f, &x2, &y2, &z2);  // straight to the library
  if (x != x2 || y != y2 || z != z2 || !(y > 17.0f && y < 19.0f)) return fail("the first call got other arguments");
  return 0;
}

int variadic() {
  VipsImage* matrix = vips_image_new_matrixv(3, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);
  if (!loaded()) return fail("the library is not loaded after the first call");
  if (matrix == nullptr) return fail("no matrix");
  int wrong = 0;
  for (int i = 0; i < 9; ++i) wrong += *VIPS_MATRIX(matrix, i % 3, i / 3) != i + 1.0;
  g_object_unref(matrix);
  return wrong == 0 ? 0 : fail("the first call got other variadic arguments");
}

int weak(const char* folder) {
  constexpr const char* kSpdlog = "libspdlog.so.1.10";
  if (loaded(kSpdlog)) return fail("spdlog was loaded at start");
  std::mutex mutex;
  std::unique_lock<std::mutex> lock(mutex);
  // Through its address, so that the call is to the symbol and not inlined.
  void (std::unique_lock<std::mutex>::*const unlock)() = &std::unique_lock<std::mutex>::unlock;
  (lock.*unlock)();
  if (lock.owns_lock() || !mutex.try_lock()) return fail("the standard library's template did not unlock");
  mutex.unlock();
  if (loaded(kSpdlog)) return fail("a template of the standard library went through spdlog's stand-in");

  const std::string path = std::string(folder) + "/lazy_library_test.log";
  // The sink's constructor is one of the templates spdlog instantiates for its callers.
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
  if (!loaded(kSpdlog)) return fail("spdlog is not loaded after its first call");
  sink->set_pattern("%v");
  sink->log(spdlog::details::log_msg("lazy", spdlog::level::info, "through the stand-ins"));
  sink->flush();
  sink.reset();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str() == "through the stand-ins\n" ? 0 : fail("the log line is not what was written");
}

}  // namespace

int main(int argc, char** argv) {
  if (loaded()) return fail("the library was loaded at start");
  if (argc == 2 && std::strcmp(argv[1], "floats") == 0) return floats();
  if (argc == 2 && std::strcmp(argv[1], "variadic") == 0) return variadic();
  if (argc == 3 && std::strcmp(argv[1], "weak") == 0) return weak(argv[2]);
  return fail("usage: lazy_library_test floats|variadic|weak <folder>");
}
