/*
 * Decides which address a host may be reached at and ties a curl handle to that decision.
 * Network::route gives a pinned host its loopback port, or resolves the name and refuses it unless
 * every address is public. Network::apply then writes the route into the handle, so that the
 * connection goes to the address that was checked and not to a second lookup's answer. Call route
 * first, then apply, and keep the CurlRoute until the transfer is over.
 */
#include "core/network.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "core/ascii.hpp"

namespace core {
namespace {

struct V4Range {
  std::uint32_t base;
  int bits;
};

constexpr std::uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

constexpr V4Range kNotPublicV4[] = {
    {ip4(0, 0, 0, 0), 8},      {ip4(10, 0, 0, 0), 8},    {ip4(100, 64, 0, 0), 10},  {ip4(127, 0, 0, 0), 8},
    {ip4(169, 254, 0, 0), 16}, {ip4(172, 16, 0, 0), 12}, {ip4(192, 0, 0, 0), 24},   {ip4(192, 0, 2, 0), 24},
    {ip4(192, 88, 99, 0), 24}, {ip4(192, 168, 0, 0), 16}, {ip4(198, 18, 0, 0), 15}, {ip4(198, 51, 100, 0), 24},
    {ip4(203, 0, 113, 0), 24}, {ip4(224, 0, 0, 0), 3},
};

// Compares the first `bits` bits, byte by byte; the prefix must list enough bytes to cover them.
// For 20 bits the three bytes are masked with FF, FF and F0, so only the upper half of the third
// counts.
bool in_v6(const std::array<std::uint8_t, 16>& a, std::initializer_list<std::uint8_t> prefix, int bits) {
  int i = 0;
  for (std::uint8_t byte : prefix) {
    const int take = bits - i * 8;
    if (take <= 0) break;
    const std::uint8_t mask = take >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - take));
    if ((a[static_cast<std::size_t>(i)] & mask) != (byte & mask)) return false;
    ++i;
  }
  return true;
}

}  // namespace

bool is_public_ipv4(std::uint32_t address) noexcept {
  for (const auto& r : kNotPublicV4) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    if ((address & mask) == r.base) return false;
  }
  return true;
}

bool is_public_ipv6(const std::array<std::uint8_t, 16>& a) noexcept {
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a.data(), kMapped, sizeof kMapped) == 0)
    return is_public_ipv4(ip4(a[12], a[13], a[14], a[15]));
  // Only 2000::/3 can pass, which already refuses ::1, fc00::/7 and fe80::/10. The lines below
  // take single blocks out of that range.
  if (!in_v6(a, {0x20}, 3)) return false;
  if (in_v6(a, {0x20, 0x01, 0x00, 0x00}, 32)) return false;
  if (in_v6(a, {0x20, 0x01, 0x0d, 0xb8}, 32)) return false;
  if (in_v6(a, {0x20, 0x02}, 16)) return false;
  if (in_v6(a, {0x3f, 0xff, 0x00}, 20)) return false;
  return true;
}

// Takes address text, with or without square brackets. Whatever does not parse counts as not
// public, so a host name given here is refused.
bool is_public_ip(std::string_view address) noexcept {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  // The limit leaves room for the closing NUL in the 65-byte buffer; inet_pton needs a terminated
  // string and a string_view may have none.
  if (address.empty() || address.size() > 64) return false;
  char text[65];
  std::memcpy(text, address.data(), address.size());
  text[address.size()] = '\0';
  in_addr v4{};
  // The table is in host byte order, inet_pton writes network order.
  if (inet_pton(AF_INET, text, &v4) == 1) return is_public_ipv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, text, &v6) == 1) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6, 16);
    return is_public_ipv6(bytes);
  }
  return false;
}

Result<std::vector<std::string>, NetworkError> system_resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
    return unexpected(NetworkError::Unresolved);
  std::vector<std::string> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* src = nullptr;
    if (ai->ai_family == AF_INET) src = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    if (ai->ai_family == AF_INET6) src = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    if (src != nullptr && inet_ntop(ai->ai_family, src, buf, sizeof buf) != nullptr) out.emplace_back(buf);
  }
  freeaddrinfo(list);
  if (out.empty()) return unexpected(NetworkError::Unresolved);
  return out;
}

// curl keeps a pointer to the list and does not copy it, so this object must outlive the handle's
// use of it. Moving hands the list over and leaves the source null, which keeps it from being
// freed twice.
CurlRoute::~CurlRoute() { curl_slist_free_all(static_cast<curl_slist*>(list_)); }
CurlRoute::CurlRoute(CurlRoute&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
CurlRoute& CurlRoute::operator=(CurlRoute&& other) noexcept {
  if (this != &other) {
    curl_slist_free_all(static_cast<curl_slist*>(list_));
    list_ = other.list_;
    other.list_ = nullptr;
  }
  return *this;
}

Network::Network(Resolver resolver, std::map<std::string, std::uint16_t> pins, std::string ca_file)
    : resolver_(resolver ? std::move(resolver) : Resolver(&system_resolve)), ca_file_(std::move(ca_file)) {
  // Names are lowercased here and at each lookup, so pins match in any case. If two pins differ
  // only in case, the first in map order stays.
  for (auto& [host, port] : pins) pins_.emplace(core::ascii_lower(host), port);
}

std::shared_ptr<const Network> Network::system() {
  static const auto instance = std::make_shared<const Network>(Resolver(&system_resolve),
                                                               std::map<std::string, std::uint16_t>{}, "");
  return instance;
}

bool Network::is_pinned(std::string_view host) const { return pins_.find(core::ascii_lower(host)) != pins_.end(); }

Result<Route, NetworkError> Network::route(std::string_view host, std::uint16_t port) const {
  Route r;
  r.host = core::ascii_lower(host);
  r.port = port;
  // A pin is looked up before any resolving, and its loopback address skips the public check that
  // would refuse it.
  if (auto pin = pins_.find(r.host); pin != pins_.end()) {
    r.address = "127.0.0.1";
    r.connect_port = pin->second;
    r.pinned = true;
    return r;
  }
  auto addresses = resolver_(r.host, port);
  if (!addresses) return unexpected(addresses.error());
  if (addresses->empty()) return unexpected(NetworkError::Unresolved);
  // One address that is not public blocks the whole host, even when the one used, the first, would
  // pass.
  for (const auto& a : *addresses)
    if (!is_public_ip(a)) return unexpected(NetworkError::Blocked);
  r.address = addresses->front();
  r.connect_port = port;
  return r;
}

bool Network::apply(void* easy, const Route& route, CurlRoute& keep) const {
  const bool v6 = route.address.find(':') != std::string::npos;
  const std::string address = v6 ? "[" + route.address + "]" : route.address;
  // A pinned host connects elsewhere under its own name (TLS still checks that name); any other
  // host's name is bound to the address that passed the rule, so libcurl resolves nothing itself.
  const std::string entry =
      route.pinned ? route.host + ":" + std::to_string(route.port) + ":" + address + ":" +
                         std::to_string(route.connect_port)
                   : route.host + ":" + std::to_string(route.port) + ":" + address;
  curl_slist* list = curl_slist_append(nullptr, entry.c_str());
  if (list == nullptr) return false;
  keep = CurlRoute{};
  keep.list_ = list;
  CURL* e = static_cast<CURL*>(easy);
  // The empty proxy string makes curl ignore proxy variables in the environment; through a proxy,
  // the checked address would not be the one connected to. The first option that fails ends the
  // chain, and false tells the caller that the handle is only partly set.
  bool ok = curl_easy_setopt(e, route.pinned ? CURLOPT_CONNECT_TO : CURLOPT_RESOLVE, list) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (ok && !ca_file_.empty()) ok = curl_easy_setopt(e, CURLOPT_CAINFO, ca_file_.c_str()) == CURLE_OK;
  return ok;
}

std::shared_ptr<const Network> pinned_network(std::map<std::string, std::uint16_t> pins, std::string ca_file,
                                              Resolver resolver) {
  return std::make_shared<const Network>(std::move(resolver), std::move(pins), std::move(ca_file));
}

}  // namespace core
