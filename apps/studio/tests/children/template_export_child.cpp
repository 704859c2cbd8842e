// One export of a template project in a process of its own, for the test that kills the studio
// part-way through it:
//   template_export_child WORKSPACE PROJECT_ID COUNTER
// The workspace holds the signed-in brand, the project and the photo engine (its own copy, whose
// scenario decides where the export stops). Prints the output's path and exits 0 when the export
// ran to its end, 1 when it was refused, 2 when it could not start.
#include <cstdio>
#include <string>

#include "context/common/cloud_context.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_projects.hpp"

namespace {

int fail(const char* what, int code = 2) {
  std::fprintf(stderr, "template_export_child: %s\n", what);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace studio;
  if (argc != 4) return fail("usage: WORKSPACE PROJECT_ID COUNTER");
  auto ws = workspace::Workspace::open(argv[1]);
  if (!ws) return fail("workspace");
  const auto ctx = current_cloud_context(*ws);
  if (!ctx) return fail("cloud context");
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return fail("brand scope");
  auto engine = locate_photo_engine(*ws);
  if (!engine) return fail("photo engine");
  auto exported =
      export_template_project({*ws, *scope}, *engine, argv[2], std::stoull(argv[3]), "instagram", "post");
  if (!exported) return fail("export refused", 1);
  std::printf("%s\n", exported->output.path.c_str());
  return 0;
}
