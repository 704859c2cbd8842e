// Loaded into a program with LD_PRELOAD, for the tests of a process that cannot load a library it
// loads itself (none left of it, or no room left to map it): every dlopen of a file whose name
// holds LUMARA_CLI_NO_LIBRARY ("libfontconfig", "libpng16.so.16", ...) fails as a missing one
// does, with the loader's own error; every other library loads as usual, the libraries a loaded
// one needs among them.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" void* dlopen(const char* file, int flags) {
  static const auto real = reinterpret_cast<void* (*)(const char*, int)>(::dlsym(RTLD_NEXT, "dlopen"));
  static const char* const refused = std::getenv("LUMARA_CLI_NO_LIBRARY");
  if (file && refused && *refused && std::strstr(file, refused)) {
    const char* base = std::strrchr(file, '/');
    return real(("/nonexistent/" + std::string(base ? base + 1 : file)).c_str(), flags);
  }
  return real(file, flags);
}
