#pragma once
// How the program reaches hosts on the public web: which addresses count as public, how a host
// name becomes the address a connection goes to, and which certificates are trusted.
//
// The program's own network resolves through the system resolver, accepts a host only when every
// address it resolves to is public, and trusts the system store. Tests build a pinned network:
// the few names of their fakes connect to a port on 127.0.0.1 and are verified against the test
// trust root; every other name still goes through the resolver and the public-address rule, so a
// name that resolves to a loopback or private address stays refused.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace core {

// An IPv4 address (a.b.c.d as the number a<<24 | b<<16 | c<<8 | d) outside the ranges that are
// not public: 0/8, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12, 192.0.0/24, 192.0.2/24,
// 192.88.99/24, 192.168/16, 198.18/15, 198.51.100/24, 203.0.113/24 and 224.0.0.0 upwards.
bool is_public_ipv4(std::uint32_t address) noexcept;

// An IPv6 address: an IPv4-mapped one (::ffff:a.b.c.d) is judged as its IPv4 address; any other
// is public only inside 2000::/3 and outside 2001::/32, 2001:db8::/32, 2002::/16 and 3fff::/20.
bool is_public_ipv6(const std::array<std::uint8_t, 16>& address) noexcept;

// An address written as text: dotted IPv4, or IPv6 with or without brackets. Anything that is not
// an address is not public.
bool is_public_ip(std::string_view address) noexcept;

enum class NetworkError : std::uint8_t {
  Unresolved,  // the resolver failed or found no address
  Blocked,     // an address the host resolves to is not public
};

// Where one connection to host:port goes.
struct Route {
  std::string host;
  std::uint16_t port = 0;
  std::string address;            // the address connected to, as text (IPv6 without brackets)
  std::uint16_t connect_port = 0;  // the port connected to: `port`, or a pinned test port
  bool pinned = false;            // a test host sent to 127.0.0.1
};

// Resolves host:port into addresses as text. Runs where blocking is allowed.
using Resolver = std::function<Result<std::vector<std::string>, NetworkError>(const std::string& host,
                                                                            std::uint16_t port)>;

// The system resolver (getaddrinfo), every address it gives.
Result<std::vector<std::string>, NetworkError> system_resolve(const std::string& host, std::uint16_t port);

// The options a route sets on a libcurl handle; frees its lists when it goes.
class CurlRoute {
 public:
  CurlRoute() = default;
  ~CurlRoute();
  CurlRoute(CurlRoute&& other) noexcept;
  CurlRoute& operator=(CurlRoute&& other) noexcept;
  CurlRoute(const CurlRoute&) = delete;
  CurlRoute& operator=(const CurlRoute&) = delete;

 private:
  friend class Network;
  void* list_ = nullptr;  // curl_slist*
};

class Network {
 public:
  // `pins`: exact host names (lower case) sent to that port on 127.0.0.1; `ca_file`: the trust
  // root in PEM, empty for the system store.
  Network(Resolver resolver, std::map<std::string, std::uint16_t> pins, std::string ca_file);

  // The program's own: system resolver, the public-address rule, the system trust store.
  static std::shared_ptr<const Network> system();

  // The route of one connection to host:port. A pinned host goes to 127.0.0.1 at its test port;
  // any other host is resolved, and every address must be public (the first one is used).
  // Blocks on the resolver.
  Result<Route, NetworkError> route(std::string_view host, std::uint16_t port) const;

  // Sets on the libcurl handle `easy` (a CURL*): the connection to the route's address only,
  // the trust root, and no proxy (a proxy connects anywhere, past the route). False when libcurl
  // refuses an option; the handle must not be used then.
  bool apply(void* easy, const Route& route, CurlRoute& keep) const;

  bool is_pinned(std::string_view host) const;
  const std::string& ca_file() const { return ca_file_; }

 private:
  Resolver resolver_;
  std::map<std::string, std::uint16_t, std::less<>> pins_;
  std::string ca_file_;
};

// A network for tests: `pins` (host name to port on 127.0.0.1) and the test trust root; other
// names go through `resolver` (the system resolver when empty) and the public-address rule.
std::shared_ptr<const Network> pinned_network(std::map<std::string, std::uint16_t> pins, std::string ca_file,
                                              Resolver resolver = {});

}  // namespace core
