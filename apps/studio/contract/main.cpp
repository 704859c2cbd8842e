// Writes the page's declarations of the native command set (ts_contract.hpp):
//
//   studio_contract_gen <out.ts>            writes the module
//   studio_contract_gen --check <file.ts>   fails when the file differs from what would be written

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "contract/commands.hpp"
#include "contract/events.hpp"
#include "contract/ts_contract.hpp"

namespace {

std::string module_text() {
  auto events = studio::contract::native_events();
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return studio::contract::write_module(studio::contract::registered_commands(), events);
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: studio_contract_gen [--check] <file.ts>\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  const std::string text = module_text();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (current == text) return 0;
    std::fprintf(stderr, "%s is stale: regenerate it with `ninja -C build studio_contract`\n", path.c_str());
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
