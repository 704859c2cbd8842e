#pragma once
// A fake web site and the pinned network that reaches it; "loop.test" resolves to 127.0.0.1 and
// "mixed.test" to a public and a private address, so the public-address rule can be seen at work.
#include <memory>

#include "core/network.hpp"
#include "testing/fake_web_site.hpp"
#include "testing/temp_dir.hpp"
#include "webread/fetch.hpp"

namespace webread_test {

struct WebFixture {
  testing_support::TempDir dir;
  testing_support::FakeWebSite site{dir.path()};
  std::shared_ptr<const core::Network> network = core::pinned_network(
      site.pins(), site.ca_file().string(),
      [](const std::string& host, std::uint16_t) -> core::Result<std::vector<std::string>, core::NetworkError> {
        if (host == "loop.test") return std::vector<std::string>{"127.0.0.1"};
        if (host == "mixed.test") return std::vector<std::string>{"93.184.216.34", "192.168.1.4"};
        return core::unexpected(core::NetworkError::Unresolved);
      });

  webread::FetchOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(20'000)) const {
    webread::FetchOptions o;
    o.timeout = timeout;
    o.network = network;
    return o;
  }
};

}  // namespace webread_test
