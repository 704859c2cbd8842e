#pragma once
// What web reading and web search share across the command areas and the assistant: the network
// every read goes through, the hourly page budget with the site cache, and the search cache with
// its window. One object per program, managed state.
//
// The program's own network resolves through the system, accepts only public addresses and trusts
// the system store. A test network file (named by PELMORA_TEST_NETWORK, read only when the program
// runs under GUI automation) pins the fixture hosts of a test to 127.0.0.1 and names their trust
// root; normal runs never read it.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/network.hpp"
#include "context/web/test_network_gate.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "webread/public.hpp"
#include "webread/search.hpp"
#include "workspace/workspace.hpp"
#include "webread/site.hpp"

namespace studio {

class WebServices {
 public:
  explicit WebServices(std::shared_ptr<const core::Network> network = {},
                       webread::WebReading::Clock clock = {});

  const std::shared_ptr<const core::Network>& network() const { return network_; }
  // The read options every caller uses: 20 seconds, 1,500,000 bytes, this network.
  webread::FetchOptions fetch_options() const;
  webread::WebReading& reading() { return reading_; }
  webread::WebSearch& search() { return search_; }

 private:
  std::shared_ptr<const core::Network> network_;
  webread::WebReading reading_;
  webread::WebSearch search_;
};

// The command errors of web reading: kind k is 302 + k; a spent budget is "web.rate_limited".
CommandError web_error(webread::WebError e) noexcept;
CommandError read_failure_error(const webread::ReadFailure& f) noexcept;
CommandError search_error(webread::SearchError e) noexcept;

// One search for the brand of `scope_key` with the person's stored key: the command `web_search`
// and the assistant's "web.search" step.
core::Result<std::vector<webread::SearchResult>, CommandError> run_web_search(WebServices& web, const Secrets& secrets,
                                                                            const std::string& scope_key,
                                                                            std::string_view query, std::uint32_t count);

// The selected brand's scope key, as web reading keys its budget and caches.
core::Result<std::string, CommandError> web_scope(const workspace::Workspace& ws);

// One page's facts for the brand (the cached page read of the research page and the assistant's
// page tools).
core::Result<webread::PageRead, CommandError> read_page_cached(WebServices& web, const std::string& scope_key,
                                                               std::string_view url);

// A public channel read for the brand: the target is checked before one page of the budget is taken.
core::Result<webread::PublicRead, CommandError> read_public_for_brand(WebServices& web, const std::string& scope_key,
                                                                      std::string_view network, std::string_view who);

// The test network file: {"hosts": {name: port}, "ca_file": path}.
struct TestNetworkFile {
  std::map<std::string, std::uint16_t> hosts;
  std::string ca_file;
};

core::Result<std::shared_ptr<const core::Network>, std::string> load_test_network(const std::filesystem::path& file);

// The network of this run: the test network file when the build reads it (test_network_gate.hpp),
// `automation` is on and PELMORA_TEST_NETWORK names one, else the program's own. A file that cannot be read is logged and the own network used.
std::shared_ptr<const core::Network> network_for_run(bool automation);

// The trust root the test network file names (the updater trusts it too), under the same
// conditions; empty otherwise or when the file cannot be read.
std::filesystem::path test_network_trust_root(bool automation);

}  // namespace studio

template <>
struct pjson::Describe<studio::TestNetworkFile> {
  using T = studio::TestNetworkFile;
  static constexpr auto desc = pjson::record<T>("TestNetworkFile", pjson::Unknown::Deny, pjson::fld<&T::hosts>("hosts"),
                                                pjson::fld<&T::ca_file>("ca_file"));
};
