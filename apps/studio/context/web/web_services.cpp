/*
 * Connects the web reading and search library to the program: it builds the services on one shared
 * network, adds the scope key and stored search key they need, and turns their errors into
 * CommandError. web_scope makes the key that the reading functions take, so it is called before
 * them. At start, network_for_run picks the system network or the one described by a test file,
 * and that network can be handed to WebServices.
 */
#include "context/web/web_services.hpp"

#include <fstream>
#include <sstream>

#include "context/common/cloud_context.hpp"
#include "core/log.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"

namespace studio {

// Both services are built from network_, so it must be declared before them in the class: members
// are initialised in the order of their declaration. A null network means the system one.
WebServices::WebServices(std::shared_ptr<const core::Network> network, webread::WebReading::Clock clock)
    : network_(network ? std::move(network) : core::Network::system()),
      reading_(webread::FetchOptions{std::chrono::milliseconds(20'000), 1'500'000, network_}, clock),
      search_(network_, clock) {}

webread::FetchOptions WebServices::fetch_options() const { return reading_.options(); }

CommandError web_error(webread::WebError e) noexcept {
  // The offset works only while WebError and the IpcErrorVariant values from WebUrlInvalid on keep
  // the same order without gaps: WebError 0 is WebUrlInvalid, 1 the variant after it. A value
  // added to one must be added at the same place in the other.
  return CommandError(static_cast<ipc::IpcErrorVariant>(static_cast<int>(ipc::IpcErrorVariant::WebUrlInvalid) +
                                                         static_cast<int>(e)));
}

CommandError read_failure_error(const webread::ReadFailure& f) noexcept {
  // `web` is read only when the failure is not a rate limit, which has an error of its own.
  return f.kind == webread::ReadFailure::Kind::RateLimited ? CommandError(CommandError::WebRateLimited) : web_error(f.web);
}

CommandError search_error(webread::SearchError e) noexcept {
  switch (e) {
    case webread::SearchError::QueryInvalid: return CommandError(CommandError::WebSearchQueryInvalid);
    case webread::SearchError::NoKey: return CommandError(CommandError::WebSearchNoKey);
    case webread::SearchError::KeyInvalid: return CommandError(CommandError::WebSearchKeyInvalid);
    case webread::SearchError::Limited: return CommandError(CommandError::WebSearchLimited);
    case webread::SearchError::Store: return CommandError(CommandError::SecretStore);
    // Leaves the switch for the shared return below, which also covers a value that has no case.
    case webread::SearchError::Failed: break;
  }
  return CommandError(CommandError::WebSearchFailed);
}

core::Result<std::vector<webread::SearchResult>, CommandError> run_web_search(WebServices& web, const Secrets& secrets,
                                                                            const std::string& scope_key,
                                                                            std::string_view query, std::uint32_t count) {
  const std::string name = secret_store::search_secret_key(webread::search_providers().front().id);
  // The key is fetched through a callback, so the search decides when to read it. A store that
  // cannot be read becomes SearchError::Store, while a key that is merely absent passes through as
  // an empty optional.
  auto lookup = [&]() -> core::Result<std::optional<std::string>, webread::SearchError> {
    auto v = secrets.get(name);
    if (!v) return core::unexpected(webread::SearchError::Store);
    return *v;
  };
  auto results = web.search().run(lookup, scope_key, query, count);
  if (!results) return core::unexpected(search_error(results.error()));
  return std::move(*results);
}

core::Result<std::string, CommandError> web_scope(const workspace::Workspace& ws) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  // Origin, tenant and brand all go into the key, which keeps the cached pages and page budget of
  // different brands apart.
  auto scope = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return core::unexpected(CommandError(CommandError::BrandUnavailable));
  return *scope;
}

core::Result<webread::PageRead, CommandError> read_page_cached(WebServices& web, const std::string& scope_key,
                                                               std::string_view url) {
  auto page = web.reading().read_page_cached(scope_key, url);
  if (!page) return core::unexpected(read_failure_error(page.error()));
  return std::move(*page);
}

core::Result<webread::PublicRead, CommandError> read_public_for_brand(WebServices& web, const std::string& scope_key,
                                                                      std::string_view network, std::string_view who) {
  // The order matters: a target that fails the check costs nothing, and the budget is taken before
  // the read, so a read that then fails has still used one page.
  if (auto target = webread::check_public_target(network, who); !target) return core::unexpected(web_error(target.error()));
  if (!web.reading().take_page_budget(scope_key, 1)) return core::unexpected(CommandError(CommandError::WebRateLimited));
  auto read = webread::read_public_page(network, who, web.fetch_options());
  if (!read) return core::unexpected(web_error(read.error()));
  return std::move(*read);
}

namespace {

// Shared by load_test_network and test_network_trust_root, so both accept the same files. One that
// opens and parses is still refused when ca_file is empty.
core::Result<TestNetworkFile, std::string> read_test_network_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return core::unexpected("cannot open " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = pjson::from_text<TestNetworkFile>(text.str());
  if (!parsed) return core::unexpected(parsed.error().message());
  if (parsed->ca_file.empty()) return core::unexpected(std::string("ca_file is empty"));
  return std::move(*parsed);
}

}  // namespace

core::Result<std::shared_ptr<const core::Network>, std::string> load_test_network(const std::filesystem::path& file) {
  auto parsed = PELMORA_TRY(read_test_network_file(file));
  return core::pinned_network(parsed.hosts, parsed.ca_file);
}

// An empty path means there is no trust root to use, whether because the gate gave no file or
// because the file could not be read; the reason is not reported here.
std::filesystem::path test_network_trust_root(bool automation) {
  const char* file = test_network_file_name(automation);
  if (file == nullptr) return {};
  auto parsed = read_test_network_file(file);
  return parsed ? std::filesystem::path(parsed->ca_file) : std::filesystem::path();
}

// A network always comes back: a test file that is absent or cannot be used leads to the system
// network, and the second case is logged as a warning.
std::shared_ptr<const core::Network> network_for_run(bool automation) {
  if (automation && !test_network_built())
    core::log::info("studio_lib", "this build reads no test network file: the program's own network is used");
  const char* file = test_network_file_name(automation);
  if (file == nullptr) return core::Network::system();
  auto network = load_test_network(file);
  if (!network) {
    core::log::warn("studio_lib", "the test network file was not used: {}", core::log::outside(network.error()));
    return core::Network::system();
  }
  core::log::info("studio_lib", "web reads use the test network file");
  return *network;
}

}  // namespace studio
