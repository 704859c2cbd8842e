// The export of the person's data against the fake cloud: the answer comes back as indented text
// with every object's members in key order, and the cloud call's failures keep their own codes.
#include <gtest/gtest.h>

#include "commands/signin/my_data_commands.hpp"
#include "testing/fake_panel.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

class MyDataTest : public test::SignInFixture {
 protected:
  MyDataTest() {
    table.begin_module("my_data");
    register_my_data_commands(table);
  }
  testing_support::FakePanel fake{cloud};
};

TEST_F(MyDataTest, ExportIsIndentedWithMembersInKeyOrder) {
  sign_in_and_select();
  // Members as the service sends them, "b" before "a", at every level.
  fake.set_export(R"({"user":{"username":"mina","id":"u1"},"b":[1,{"z":null,"y":"کافه"}],"a":{},"roles":[],"n":-2.5})");
  const test::Answer r = call("export_my_data");
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_TRUE(r.value.is_string()) << r.value;
  EXPECT_EQ(r.value.get<std::string>(), R"({
  "a": {},
  "b": [
    1,
    {
      "y": "کافه",
      "z": null
    }
  ],
  "n": -2.5,
  "roles": [],
  "user": {
    "id": "u1",
    "username": "mina"
  }
})");
  EXPECT_EQ(fake.exports(), 1);

  // A value that is not an object is written the same way.
  fake.set_export(R"(["x",2])");
  EXPECT_EQ(call("export_my_data").value, "[\n  \"x\",\n  2\n]");
}

TEST_F(MyDataTest, FailuresKeepTheCloudCallsCodes) {
  // No one signed in: the cloud call refuses before any request.
  EXPECT_EQ(code(call("export_my_data")), "auth.brand_unavailable");
  EXPECT_EQ(fake.exports(), 0);

  sign_in_and_select();
  struct Case {
    const char* name;
    std::string answer;  // raw text of a 200 answer, when no fault
    std::optional<testing_support::CloudFault> fault;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"not JSON", "export follows", std::nullopt, "server.invalid_response"},
      {"two values", "{} {}", std::nullopt, "server.invalid_response"},
      {"1 MiB and a byte", "\"" + std::string((1 << 20) - 1, 'a') + "\"", std::nullopt, "server.invalid_response"},
      {"server error", "{}", status_fault(500), "server.error"},
      {"forbidden", "{}", status_fault(403), "server.forbidden"},
      {"connection closed", "{}", close_fault(), "server.unreachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.set_export(c.answer);
    if (c.fault) cloud.add_fault("/api/me/export", *c.fault, 1);
    EXPECT_EQ(code(call("export_my_data")), c.code);
  }
  // An answer of exactly 1 MiB is still read.
  const std::string full = "\"" + std::string((1 << 20) - 2, 'a') + "\"";
  fake.set_export(full);
  const test::Answer r = call("export_my_data");
  ASSERT_TRUE(r.ok) << code(r);
  EXPECT_TRUE(r.value == full) << "the string written back as it came";
}

}  // namespace
}  // namespace studio
