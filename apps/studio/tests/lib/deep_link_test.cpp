/*
 * Pins how a link text becomes a page route and how a batch of links is delivered. The table
 * covers the mapping alone: text in, optional route out. The other tests hand links to the handler
 * together with a pending slot and a Recorder, whose ports count the present calls and keep the
 * emitted events, so the stored route can be compared with what the ports saw. Links without a
 * route must leave both untouched.
 */
#include "lib/deep_link.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DeepLinkRoute, Table) {
  // The id length limit lies between these two: 100 characters still give a route, 101 give none.
  const std::string id100(100, 'a'), id101(101, 'a');
  struct Case {
    std::string url;
    std::optional<std::string> route;
  };
  // Empty path segments drop out, so "///tasks//" equals "tasks". Slashes inside a query are not
  // segments: "orders?x=1/2/3" stays plain orders, while "orders/A-17/x" has one segment too many.
  // Scheme and name are matched with case, and a percent escape in an id is refused rather than
  // decoded.
  const Case cases[] = {
      {"pelmora://tasks", "/tasks"},
      {"pelmora://tasks/", "/tasks"},
      {"pelmora:///tasks//", "/tasks"},
      {"pelmora://tasks/extra", std::nullopt},
      {"pelmora://task/ab-12", "/tasks?tab=all&open=ab-12"},
      {"pelmora://task/a.b:c_d-9", "/tasks?tab=all&open=a.b:c_d-9"},
      {"pelmora://task", std::nullopt},
      {"pelmora://task/", std::nullopt},
      {"pelmora://task/ab 12", std::nullopt},
      {"pelmora://task/ab%2012", std::nullopt},
      {"pelmora://task/" + id100, "/tasks?tab=all&open=" + id100},
      {"pelmora://task/" + id101, std::nullopt},
      {"pelmora://orders", "/wallet"},
      {"pelmora://orders/A-17", "/wallet?order=A-17"},
      {"pelmora://orders/7?x=1", "/wallet?order=7"},
      {"pelmora://orders/7#frag", "/wallet?order=7"},
      {"pelmora://orders?x=1/2/3", "/wallet"},
      {"pelmora://orders/A-17/x", std::nullopt},
      {"pelmora://usage", "/usage"},
      {"pelmora://queue", "/queue"},
      {"pelmora://features", "/features"},
      {"pelmora://approvals", "/tasks?tab=approvals"},
      {"pelmora://workflows", "/tasks?tab=flows"},
      {"pelmora://notifications", "/tasks?tab=notices"},
      {"pelmora://usage/1", std::nullopt},
      {"pelmora://TASKS", std::nullopt},
      {"PELMORA://tasks", std::nullopt},
      {"pelmora://", std::nullopt},
      {"pelmora://?x", std::nullopt},
      {"pelmora:tasks", std::nullopt},
      {"https://tasks", std::nullopt},
      {"pelmora://unknown", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(studio::deep_link_route(c.url), c.route) << c.url;
  }
}

struct Recorder {
  int presented = 0;
  std::vector<std::pair<std::string, std::string>> events;
  // The closures hold this, so the Recorder must stay alive and in place while its ports are in
  // use.
  studio::DeepLinkPorts ports() {
    return {[this] { ++presented; }, [this](std::string_view e, std::string p) { events.emplace_back(e, std::move(p)); }};
  }
};

TEST(HandleDeepLink, FirstMappedLinkWins) {
  studio::PendingDeepLink pending;
  Recorder rec;
  // The first link has no route, the second has, and the third would also map: a handler that went
  // on would send a second event and store "/tasks".
  const std::vector<std::string> links{"pelmora://nowhere", "pelmora://orders/A-17", "pelmora://tasks"};
  studio::handle_deep_link(links, pending, rec.ports());
  EXPECT_EQ(rec.presented, 1);
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, "deep-link");
  // The event payload is JSON text, hence the inner quotes; the pending slot holds the bare route.
  EXPECT_EQ(rec.events[0].second, "\"/wallet?order=A-17\"");
  EXPECT_EQ(pending.peek(), "/wallet?order=A-17");
}

TEST(HandleDeepLink, UnmappedLinksChangeNothing) {
  studio::PendingDeepLink pending;
  // A route stored beforehand makes a wrong clear visible as well as a wrong overwrite.
  pending.store("/usage");
  Recorder rec;
  for (const std::vector<std::string>& links :
       {std::vector<std::string>{}, {"pelmora://a/b/c"}, {"pelmora://task/bad id"}, {"https://example.org"}}) {
    studio::handle_deep_link(links, pending, rec.ports());
  }
  EXPECT_EQ(rec.presented, 0);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(pending.peek(), "/usage");
}

TEST(HandleDeepLink, NewerLinkReplacesTheStoredRoute) {
  studio::PendingDeepLink pending;
  Recorder rec;
  studio::handle_deep_link(std::vector<std::string>{"pelmora://tasks"}, pending, rec.ports());
  studio::handle_deep_link(std::vector<std::string>{"pelmora://queue"}, pending, rec.ports());
  // take empties the slot, so the second take finds nothing, although both links sent their event.
  EXPECT_EQ(pending.take(), "/queue");
  EXPECT_EQ(pending.take(), std::nullopt);
  EXPECT_EQ(rec.events.size(), 2u);
}

}  // namespace
