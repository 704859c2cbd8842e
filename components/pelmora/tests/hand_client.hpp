#pragma once
// A cloud client put together by hand on a test server, without the session check: tenant "t1",
// brand "b1", the given token, and an HTTP client with the given profile.
#include <string>
#include <utility>

#include "core/runtime.hpp"
#include "pelmora/client.hpp"

namespace pelmora_test {

inline pelmora::CloudClient hand_client(core::Runtime& runtime, std::string origin, std::string token,
                                        pelmora::HttpProfile profile = pelmora::cloud_profile()) {
  pelmora::CloudClient c;
  c.origin = std::move(origin);
  c.tenant_id = "t1";
  c.business_id = "b1";
  c.token = std::move(token);
  c.http = pelmora::HttpClient::create(runtime, std::move(profile));
  return c;
}

}  // namespace pelmora_test
