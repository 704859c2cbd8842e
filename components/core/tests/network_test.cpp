/*
 * Checks where core::Network lets a connection go. is_public_ip() sorts single addresses, and
 * route() answers with a pinned local port, a public address from the resolver or a NetworkError.
 * The routing test takes its addresses from a table in memory and so needs no DNS; the last test
 * asks the system network about localhost.
 */
#include "core/network.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(PublicIp, AddressTable) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},          {"1.1.1.1", true},           {"0.1.2.3", false},
      {"10.20.30.40", false},     {"100.63.255.255", true},    {"100.64.0.1", false},
      {"100.127.255.255", false}, {"100.128.0.0", true},       {"127.0.0.1", false},
      {"169.254.1.1", false},     {"172.15.255.255", true},    {"172.16.0.1", false},
      {"172.31.255.255", false},  {"172.32.0.0", true},        {"192.0.0.8", false},
      {"192.0.2.1", false},       {"192.88.99.1", false},      {"192.168.1.1", false},
      {"198.17.255.255", true},   {"198.18.0.1", false},       {"198.19.255.255", false},
      {"198.20.0.0", true},       {"198.51.100.7", false},     {"203.0.113.9", false},
      {"223.255.255.255", true},  {"224.0.0.1", false},        {"255.255.255.255", false},
      {"2606:4700::1111", true},  {"[2606:4700::1111]", true}, {"::1", false},
      {"::", false},              {"fc00::1", false},          {"fe80::1", false},
      {"ff02::1", false},         {"2001::1", false},          {"2001:0:ffff::1", false},
      {"2001:1::1", true},        {"2001:db8::1", false},      {"2002::1", false},
      {"3fff::1", false},         {"3fff:1000::1", true},      {"3ffe::1", true},
      {"4000::1", false},         {"::ffff:8.8.8.8", true},    {"::ffff:127.0.0.1", false},
      {"::ffff:192.168.0.1", false}, {"example.com", false},   {"", false},
      {"1.2.3", false},           {"[::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::is_public_ip(c.address), c.is_public) << c.address;
}

// The closure keeps its own copy of the table, so the resolver can outlive the argument. A name
// not in the table is an error, while a listed name with no addresses is a success with an empty
// list; route() has to handle both. The lookup is case-sensitive and the port is ignored.
core::Resolver table_resolver(std::map<std::string, std::vector<std::string>> table) {
  return [table](const std::string& host, std::uint16_t) -> core::Result<std::vector<std::string>, core::NetworkError> {
    auto it = table.find(host);
    if (it == table.end()) return core::unexpected(core::NetworkError::Unresolved);
    return it->second;
  };
}

TEST(Network, RoutesByPinsThenResolverThenRule) {
  auto net = core::pinned_network({{"Brand.Test", 4431}}, "/tmp/ca.pem",
                                  table_resolver({{"public.test", {"93.184.216.34", "2606:2800::1"}},
                                                  {"mixed.test", {"93.184.216.34", "10.0.0.1"}},
                                                  {"loop.test", {"127.0.0.1"}},
                                                  {"none.test", {}}}));
  // Pinned as "Brand.Test" and asked for in lower case: pins match whatever the case. The pin
  // replaces the port too, so 443 turns into 4431 on the loopback address.
  auto pinned = net->route("brand.test", 443);
  ASSERT_TRUE(pinned);
  EXPECT_TRUE(pinned->pinned);
  EXPECT_EQ(pinned->address, "127.0.0.1");
  EXPECT_EQ(pinned->connect_port, 4431);

  // The table holds only "public.test", so this succeeds only if route() lower-cases the name
  // before it asks the resolver.
  auto pub = net->route("PUBLIC.test", 443);
  ASSERT_TRUE(pub);
  EXPECT_FALSE(pub->pinned);
  EXPECT_EQ(pub->host, "public.test");
  EXPECT_EQ(pub->address, "93.184.216.34");
  EXPECT_EQ(pub->connect_port, 443);

  // Every address counts, not only the first; a pinned name does not open loopback to others.
  EXPECT_EQ(net->route("mixed.test", 443).error(), core::NetworkError::Blocked);
  EXPECT_EQ(net->route("loop.test", 443).error(), core::NetworkError::Blocked);
  // An empty list of addresses ends as Unresolved, just like the unknown name on the next line.
  EXPECT_EQ(net->route("none.test", 443).error(), core::NetworkError::Unresolved);
  EXPECT_EQ(net->route("other.test", 443).error(), core::NetworkError::Unresolved);
  EXPECT_EQ(net->ca_file(), "/tmp/ca.pem");
  EXPECT_TRUE(net->is_pinned("BRAND.TEST"));
  // A pin holds for the whole name; a longer name that merely begins with it is not pinned.
  EXPECT_FALSE(net->is_pinned("brand.test.evil"));
}

TEST(Network, SystemNetworkRefusesLoopbackNames) {
  auto net = core::Network::system();
  EXPECT_EQ(net->route("localhost", 443).error(), core::NetworkError::Blocked);
  // The system network names no CA file of its own, unlike the pinned one above.
  EXPECT_TRUE(net->ca_file().empty());
}

}  // namespace
