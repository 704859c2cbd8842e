// One run of drive_outbox in a process of its own, for the test that kills a send at every step:
//   outbox_drive_child WORKSPACE ORIGIN TOKEN POST_ID ACTION PAYLOAD_FILE MAIN_PICTURE [SLIDE...]
// Tenant "t1", brand "b1". Exits 0 when the run returned a row, 64 + the outbox error value when it
// failed, and 2 when it could not start (arguments, files, workspace or session).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "pelmora/outbox.hpp"
#include "workspace/workspace.hpp"

namespace {

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int fail(const char* what) {
  std::fprintf(stderr, "outbox_drive_child: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) return fail("usage: WORKSPACE ORIGIN TOKEN POST_ID ACTION PAYLOAD_FILE MAIN_PICTURE [SLIDE...]");
  auto action = pjson::from_text<pelmora::SendAction>("\"" + std::string(argv[5]) + "\"");
  auto payload_text = read_file(argv[6]);
  if (!action || !payload_text) return fail("bad action or payload file");
  auto payload = pjson::from_text<pelmora::Payload>(*payload_text);
  auto main_picture = read_file(argv[7]);
  if (!payload || !main_picture) return fail("bad payload or picture");
  std::vector<std::string> slides;
  for (int i = 8; i < argc; ++i) {
    auto slide = read_file(argv[i]);
    if (!slide) return fail("bad slide");
    slides.push_back(std::move(*slide));
  }
  auto ws = workspace::Workspace::open(argv[1]);
  if (!ws) return fail("workspace");
  core::Runtime runtime{core::RuntimeOptions{1, 2}};
  auto client = pelmora::open_cloud_session(runtime, argv[3], argv[2], "t1", "b1");
  if (!client) return fail("session");
  auto row = pelmora::drive_outbox(*ws, argv[4], *client, *payload, *main_picture, slides, *action);
  if (!row) return 64 + pelmora::outbox_error_number(row.error());
  return 0;
}
