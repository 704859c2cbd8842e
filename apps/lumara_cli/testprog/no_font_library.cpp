// Loaded into a program with LD_PRELOAD, for the tests of a process that has no room left to load
// the font library: every dlopen of fontconfig fails as a load fails, with the loader's own error;
// every other library loads as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int flags) {
  static const auto real = reinterpret_cast<void* (*)(const char*, int)>(::dlsym(RTLD_NEXT, "dlopen"));
  if (file && std::strstr(file, "libfontconfig")) return real("/nonexistent/libfontconfig.so.1", flags);
  return real(file, flags);
}
