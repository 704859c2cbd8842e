// The link that stands for a class of roles: the first role of the class, in the role table's
// order, that has a link.
#include <gtest/gtest.h>

#include "models/connections.hpp"

namespace models {
namespace {

Link link(std::string model) {
  Link l;
  l.model = std::move(model);
  return l;
}

TEST(RoleLinks, FirstRoleOfTheClassInTableOrder) {
  const Links links = {{"analyst", link("a")}, {"reviewer", link("r")}, {"sales_responder", link("s")},
                       {"media_director", link("m")}};
  struct Row {
    int role_class;
    std::optional<std::string> model;
  };
  const Row rows[] = {
      {0, "s"},  // copywriter has none: sales_responder is next in the table
      {1, "a"},  // strategist and calendar_planner have none; analyst comes before reviewer
      {2, "m"},
      {3, std::nullopt},
      {-1, std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = model_link_for_role_class(r.role_class, links);
    EXPECT_EQ(got ? std::optional<std::string>(got->model) : std::nullopt, r.model) << r.role_class;
  }
  EXPECT_FALSE(model_link_for_role_class(0, {{"copywriter ", link("x")}})) << "roles match exactly";
}

}  // namespace
}  // namespace models
