#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "batch_columns.hpp"

namespace {

using workspace::detail::read_string_list;
using workspace::detail::read_string_map;
using workspace::detail::write_string_list;
using workspace::detail::write_string_map;

TEST(BatchColumns, WrittenCompactlyWithSortedKeysAndEscapes) {
  EXPECT_EQ(write_string_list({}), "[]");
  EXPECT_EQ(write_string_list({"name", "price", "\u0646\u0627\u0645"}), "[\"name\",\"price\",\"\u0646\u0627\u0645\"]");
  EXPECT_EQ(write_string_list({"a\"b\\c\n\t\x01"}), "[\"a\\\"b\\\\c\\n\\t\\u0001\"]");
  EXPECT_EQ(write_string_map({}), "{}");
  // Ascending byte order: upper case before lower case, ASCII before Persian.
  EXPECT_EQ(write_string_map({{"b", "2"}, {"a", "1"}, {"B", "0"}, {"\u0627", "x"}}),
            "{\"B\":\"0\",\"a\":\"1\",\"b\":\"2\",\"\u0627\":\"x\"}");
}

TEST(BatchColumns, RoundTrip) {
  const std::vector<std::string> list = {"", "x", "q\"uote", "\u200C", "line\nbreak"};
  EXPECT_EQ(read_string_list(write_string_list(list)), list);
  const std::map<std::string, std::string> map = {{"", ""}, {"k", "v\\"}, {"\u0646\u0627\u0645", "\u06A9\u062A\u0627\u0628"}};
  EXPECT_EQ(read_string_map(write_string_map(map)), map);
}

TEST(BatchColumns, MalformedStoredValuesReadAsEmpty) {
  const char* lists[] = {"", "not json", "[1]", "[\"a\",1]", "[[\"a\"]]", "{\"a\":\"b\"}", "[\"a\"] x", "[\"a\"",
                         "null", "\"a\"", "[\"\xFF\"]"};
  for (const char* s : lists) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(read_string_list(s).empty());
  }
  const char* maps[] = {"", "{", "{\"a\":1}", "{\"a\":{\"b\":\"c\"}}", "[\"a\"]", "{\"a\":\"b\"},", "{\"a\":null}"};
  for (const char* s : maps) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(read_string_map(s).empty());
  }
  // White space around the value is fine, and a repeated key keeps the later value.
  EXPECT_EQ(read_string_list(" [ \"a\" ]\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(read_string_map("{\"k\":\"1\",\"k\":\"2\"}"), (std::map<std::string, std::string>{{"k", "2"}}));
}

}  // namespace
