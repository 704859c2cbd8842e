/*
 * Lists the functions of one shared library that a static archive calls, by asking nm for the
 * archive's undefined names and the loader where each one lives.
 */
#include "testing/called_functions.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <memory>

namespace testing_support {

std::set<std::string> functions_called_of(const std::filesystem::path& archive, const std::string& soname) {
  void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    ADD_FAILURE() << soname << " cannot be loaded: " << ::dlerror();
    return {};
  }
  // Unloads the library on each way out; map and the symbol addresses hold only while it is
  // loaded.
  const std::unique_ptr<void, int (*)(void*)> held(library, ::dlclose);
  link_map* map = nullptr;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    ADD_FAILURE() << soname << ": no link map";
    return {};
  }
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::canonical(map->l_name, ec);
  // nm's POSIX lines: "<name> U" for each name left undefined, a line per member it is in.
  const std::string command = std::string("'") + PELMORA_NM + "' -u --format=posix '" + archive.string() + "' 2>/dev/null";
  const std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen(command.c_str(), "r"), ::pclose);
  if (!nm) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::set<std::string> called;
  char line[4096];
  while (std::fgets(line, sizeof line, nm.get())) {
    std::string_view l(line);
    if (const auto space = l.find(' '); space != std::string_view::npos && l.substr(space + 1, 1) == "U") {
      const std::string name(l.substr(0, space));
      void* f = ::dlsym(library, name.c_str());
      Dl_info info{};
      // dlsym also searches the library's own dependencies, so a name from libc can resolve too;
      // comparing the file dladdr reports with own drops it. Both paths are canonical, so a
      // symlinked library name still compares equal.
      if (f && ::dladdr(f, &info) != 0 && info.dli_fname && std::filesystem::canonical(info.dli_fname, ec) == own) called.insert(name);
    }
  }
  return called;
}

}  // namespace testing_support
