// ondrix with the environment an MCP client gives it (only the session bus), against the desktop
// keyring the studio keeps its cloud session in: the stored session reaches the cloud for the
// person's access. Runs only under run-in-session keyring (ctest ondrix_session_keyring), so that
// no test touches a person's own keyring.

#include <algorithm>
#include <cstdlib>

#include "fixture.hpp"
#include "secrets/keyring_secret_store.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

namespace ondrix::test {
namespace {

TEST(OndrixSession, TheStudiosStoredSessionReachesTheCloud) {
  const char* mode = std::getenv("PELMORA_TEST_SESSION");
  if (!mode || std::string(mode) != "keyring") GTEST_SKIP() << "runs only under run-in-session keyring";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);

  testing_support::FakeCloud cloud;
  const std::string token = "tok-mina-1-abcdefghijklmnop";
  cloud.add_token(token, "u-mina-1");
  const json access = {{"roles", {"member"}}, {"permissions", {"assistant.use", "content.read"}}, {"level", 1},
                       {"org_wide", false}, {"human_only", json::array()}};
  cloud.answer("GET", "/api/me/access", 200, pjson::value_to_text(json{{"organisation", access}, {"brands", json::object()}}));

  testing_support::TempDir dir;
  testing_support::OndrixFixture fixture;
  fixture.server = cloud.origin();
  fixture.permissions.reset();  // nothing cached: the access comes from the cloud
  testing_support::make_ondrix_fixture(dir / "ws", fixture);
  secret_store::KeyringSecretStore keyring;
  ASSERT_TRUE(keyring.set(secret_store::session_secret_key(cloud.origin()), token));

  const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n";
  const auto r = testing_support::run_program(testing_support::tree_path(PELMORA_ONDRIX), {"ondrix", "--workspace", (dir / "ws").string()},
                                              {std::string("DBUS_SESSION_BUS_ADDRESS=") + bus}, dir.path(), input);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json reply = json::parse(r.out);
  std::vector<std::string> names;
  for (const json& t : reply["result"]["tools"]) names.push_back(t["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "template_list"), names.end()) << r.out;
  EXPECT_EQ(std::find(names.begin(), names.end(), "template_project_create"), names.end());
  bool asked = false;
  for (const auto& request : cloud.journal()) asked |= request.path == "/api/me/access";
  EXPECT_TRUE(asked);
  (void)keyring.remove(secret_store::session_secret_key(cloud.origin()));
}

}  // namespace
}  // namespace ondrix::test
