#pragma once
// The value tree of a JSON text, for the tests' cases.

#include <gtest/gtest.h>

#include <string_view>

#include <nlohmann/json.hpp>

#include "json/value.hpp"

namespace agent::testing {

inline nlohmann::json value(std::string_view text) {
  auto v = pjson::parse_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : nlohmann::json();
}

}  // namespace agent::testing
