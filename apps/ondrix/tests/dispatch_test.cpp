// One message in, at most one reply out: ids, notifications, malformed messages, the handshake and
// the method table.

#include "fixture.hpp"

namespace ondrix::test {
namespace {

// Replies are compared as whole strings, so a row checks member order and the lack of white space
// as well as ids and error codes. Method names are case-sensitive: "Ping" is not found although
// "ping" answers. For prompts/get, params of the wrong shape, a name in the wrong case and a name
// that is not a string all give the same "unknown prompt" error.
TEST(OndrixDispatch, AnswersEachLineByTheTable) {
  ServerFixture f;
  struct Case {
    const char* line;
    const char* reply;  // compact text; nullptr for no reply
  };
  // An explicit null id still marks a request and is answered, while a missing id marks a
  // notification, which stays silent even for an unknown method. A message whose method is missing
  // or not a string is invalid, so it is answered even without an id, using null. The id
  // 18446744073709551616 is one past the unsigned 64-bit range and returns as the double
  // 1.8446744073709552e+19. An array is refused as a whole, even when it holds a valid ping. The
  // long run of brackets is never closed, so it is a parse error.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":"x","method":"ping"})", R"({"id":"x","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})",
       R"({"id":1.8446744073709552e+19,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":[1,{"b":1,"a":2}],"method":"ping"})",
       R"({"id":[1,{"a":2,"b":1}],"jsonrpc":"2.0","result":{}})"},
      {R"({"method":"ping","id":2})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},  // no "jsonrpc": answered
      {R"({"jsonrpc":"1.0","id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"template_list"}})", nullptr},
      {R"({"jsonrpc":"2.0","method":"no/such"})", nullptr},
      {R"({"id":3})", R"({"error":{"code":-32600,"message":"invalid request"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"method":5})", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {R"([1,2])", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {"hello", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"method not found"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"Tools/List"})",
       R"({"error":{"code":-32601,"message":"method not found"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"resources/templates/list"})",
       R"({"id":5,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":["make_campaign"]})",
       R"({"error":{"code":-32602,"message":"unknown prompt"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":{"name":"Make_campaign"}})",
       R"({"error":{"code":-32602,"message":"unknown prompt"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":{"name":5}})",
       R"({"error":{"code":-32602,"message":"unknown prompt"},"id":6,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto reply = handle_message(*f.server, c.line);
    if (!c.reply) {
      EXPECT_FALSE(reply.has_value());
    } else {
      // Stops the test before an empty optional is dereferenced, so the rows after a missing reply
      // do not run.
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(*reply, c.reply);
    }
  }
}

TEST(OndrixDispatch, HandshakeAnswersAKnownVersionElseTheNewest) {
  ServerFixture f;
  struct Case {
    json params;
    std::string version;
  };
  // The version must match exactly: a leading space, a number in place of a string, or params that
  // are not an object all fall back to 2025-06-18, the newest of the three accepted versions.
  const std::vector<Case> cases = {
      {json{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
      {json{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
      {json{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
      {json{{"protocolVersion", "2099-01-01"}}, "2025-06-18"},
      {json{{"protocolVersion", " 2024-11-05"}}, "2025-06-18"},
      {json{{"protocolVersion", 20241105}}, "2025-06-18"},
      {nullptr, "2025-06-18"},
      {json::array({"2024-11-05"}), "2025-06-18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // The fixture leaves out "params" when it is null, so the null row tests a handshake without
    // that member.
    const json reply = f.request("initialize", c.params);
    const json& result = reply["result"];
    EXPECT_EQ(result["protocolVersion"], c.version);
    // The name and version are fixed here, so a change to either in the server has to be repeated
    // in this line.
    EXPECT_EQ(result["serverInfo"], (json{{"name", "pelmora-studio"}, {"version", "0.6.9"}}));
    EXPECT_EQ(result["capabilities"], json::parse(R"({"prompts":{"listChanged":false},
        "resources":{"listChanged":false,"subscribe":false},"tools":{"listChanged":false}})"));
    // Only the start and end of the instructions are fixed; the wording between them can change
    // without touching this test.
    EXPECT_TRUE(result["instructions"].get<std::string>().starts_with("Local tools of Pelmora Studio"));
    EXPECT_TRUE(result["instructions"].get<std::string>().ends_with("what stays with the user and what is never done."));
  }
}

}  // namespace
}  // namespace ondrix::test
