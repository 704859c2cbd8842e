#pragma once
// Replies the native side produced, kept in the page's tree for the page's tests to answer with
// (ui/src/testing/golden/<command>.ts, each checked there against the command's reply type).

#include <string_view>

#include <nlohmann/json.hpp>

namespace studio::test {

// Fails when the checked-in reply of `command` differs from `reply`; with PELMORA_WRITE_GOLDEN=1
// in the environment it rewrites the file instead. Members that change from run to run (ids,
// times, temporary paths) are to be set to fixed values by the caller first.
void expect_golden_reply(std::string_view command, const nlohmann::json& reply);

}  // namespace studio::test
