#pragma once
// The fake cloud's brand timeline: GET "/api/t/{tenant}/workspace/v1/timeline" answered with the
// given items (each {"at", "network", "content_format"}) as of `generated_at` (RFC 3339).
//
// Header-only; include it from tests that plan posts over the brand's calendar.
#include <string>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

inline void serve_timeline(FakeCloud& cloud, const std::string& tenant, const std::string& generated_at,
                           nlohmann::json items = nlohmann::json::array()) {
  cloud.answer("GET", "/api/t/" + tenant + "/workspace/v1/timeline", 200,
               nlohmann::json{{"generated_at", generated_at}, {"items", std::move(items)}}.dump());
}

}  // namespace testing_support
