#include "libraries.hpp"

#include <dlfcn.h>

#include <atomic>
#include <initializer_list>

namespace lumara_cli {

namespace {

// The names the program's stand-ins load each library by.
constexpr const char* kZlib = "libz.so.1";
constexpr const char* kDeflate = "libdeflate.so.0";
constexpr const char* kColour = "liblcms2.so.2";
constexpr const char* kPng = "libpng16.so.16";
constexpr const char* kJpeg = "libjpeg.so.62";

core::Result<void, std::string> load_all(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (::dlopen(name, RTLD_NOW | RTLD_GLOBAL)) continue;
    const char* why = ::dlerror();
    return core::unexpected("the picture libraries cannot be loaded: " + std::string(name) + " cannot be loaded: " +
                            (why ? why : "no reason given"));
  }
  return {};
}

}  // namespace

core::Result<void, std::string> load_libraries(Calls calls) {
  static std::atomic<bool> loaded[3] = {false, false, false};
  std::atomic<bool>& done = loaded[static_cast<int>(calls)];
  if (done.load(std::memory_order_acquire)) return {};
  core::Result<void, std::string> r;
  switch (calls) {
    case Calls::Reading: r = load_all({kZlib, kDeflate, kColour}); break;
    case Calls::Writing: r = load_all({kZlib, kDeflate}); break;
    case Calls::Placing: r = load_all({kZlib, kPng, kJpeg}); break;
  }
  if (r) done.store(true, std::memory_order_release);
  return r;
}

}  // namespace lumara_cli
