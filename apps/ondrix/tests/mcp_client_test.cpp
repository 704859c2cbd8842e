// The protocol's own client (node, @modelcontextprotocol/sdk) against ondrix on a fixture
// workspace: tests/mcp/client.test.mjs under `node --test`.

#include <cstdlib>

#include "fixture.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

namespace ondrix::test {
namespace {

TEST(OndrixMcpClient, SdkClientOverStdio) {
  const fs::path here = testing_support::tree_path(PELMORA_ONDRIX_MCP_TESTS);
  ASSERT_TRUE(fs::exists(here / "node_modules" / "@modelcontextprotocol" / "sdk"))
      << "run scripts/deps (npm ci in apps/ondrix/tests/mcp)";
  testing_support::TempDir dir;
  testing_support::make_ondrix_fixture(dir / "ws");
  auto env = testing_support::environment_without({"ONDRIX", "ONDRIX_WORKSPACE", "NODE_OPTIONS"});
  env.push_back(std::string("ONDRIX=") + testing_support::tree_path(PELMORA_ONDRIX).string());
  env.push_back("ONDRIX_WORKSPACE=" + (dir / "ws").string());
  const auto r = testing_support::run_program("/usr/bin/env", {"env", "node", "--test", "client.test.mjs"}, env, here);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n# fail 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n# pass 0\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ondrix::test
