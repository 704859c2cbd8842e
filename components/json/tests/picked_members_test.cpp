// Picking a few members of an object must read exactly what the whole parse reads: the members
// passed over are checked with the same rules, so a text refused by one is refused by the other
// with the same message at the same place.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "json/value.hpp"

namespace {

std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(PickedMembers, AgreeWithTheWholeParse) {
  const std::string cases[] = {
      R"({"jsonrpc":"2.0","id":7,"method":"ping"})",
      R"({"method":"x","params":{"a":[1,2,{"b":null}]},"id":"s-1"})",
      R"( { "id" : 1 , "id" : "later" } )",        // a repeated key keeps the later value
      R"({"\u0069d":3,"other":[true,false,null]})",  // an escaped key still names "id"
      R"({})",
      R"([{"id":1}])",                               // not an object: nothing picked
      R"("text")",
      R"(12)",
      R"({"skip":1e400,"id":1})",                    // out of range where it is passed over
      R"({"skip":"\ud800","id":1})",                 // lone surrogate where it is passed over
      R"({"skip":"\u00zz"})",
      R"({"id":1,})",
      R"({"id":1} x)",
      R"({"id":01})",
      R"({"a":[1,]})",
      R"({"a" 1})",
      R"({"id":1)",
      "{\"a\":\"\x01\"}",
      "",
      "{\"a\":" + nested(126, "1") + ",\"id\":1}",  // 127 open containers: the limit
      "{\"a\":" + nested(127, "1") + ",\"id\":1}",  // one more is refused, even passed over
      "{\"id\":" + nested(127, "1") + "}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::array<pjson::PickedMember, 3> picks{pjson::PickedMember("id"), pjson::PickedMember("method"), pjson::PickedMember("params")};
    const auto whole = pjson::parse_value(text);
    const auto picked = pjson::parse_members(text, picks);
    ASSERT_EQ(picked.has_value(), whole.has_value());
    if (!whole) {
      EXPECT_EQ(picked.error().text(), whole.error().text());
      continue;
    }
    EXPECT_EQ(*picked, whole->is_object());
    for (const auto& pick : picks) {
      const bool present = whole->is_object() && whole->contains(pick.name);
      EXPECT_EQ(pick.present, present) << pick.name;
      EXPECT_EQ(pick.value, present ? (*whole)[std::string(pick.name)] : nlohmann::json()) << pick.name;
    }
  }
}

}  // namespace
