// The child program of the cache's two-process test: one install of a package, its outcome on
// standard output ("ok" or the error code).
//   install_child <workspace> <server> <tenant> <brand> <manifest file> <source.psd> <reference.png>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "template/cache.hpp"
#include "workspace/workspace.hpp"

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  auto ws = workspace::Workspace::open(argv[1]);
  if (!ws) return 2;
  auto scope = tmpl::build_cache_scope(argv[2], argv[3], argv[4]);
  if (!scope) return 2;
  auto cache = tmpl::open_template_cache(std::move(*scope), *ws);
  if (!cache) return 2;
  std::ifstream in(argv[5], std::ios::binary);
  const std::string manifest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto r = tmpl::install_template_files(*cache, manifest, argv[6], argv[7], std::nullopt);
  std::printf("%s\n", r ? "ok" : std::string(r.error().code()).c_str());
  return 0;
}
