// The desktop program's side of the routing: the host over the session, the usage tally of local
// model calls and the brand label of model prompts.
#include <gtest/gtest.h>

#include <regex>

#include "context/brand/brand_label.hpp"
#include "context/models/routing_host.hpp"
#include "context/common/usage_tally.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using test::SignInFixture;

class RoutingHostTest : public SignInFixture {};

TEST_F(RoutingHostTest, ContextTokenAndLocalCalls) {
  StudioRoutingHost host;
  EXPECT_EQ(host.cloud_context(*ws).error(), CommandError(ipc::IpcError::BrandUnavailable));
  host.count_local_llm_call(*ws);  // no brand: nothing counted, nothing fails
  sign_in_and_select();
  auto ctx = host.cloud_context(*ws);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->origin, cloud.origin());
  EXPECT_EQ(ctx->brand_id, "b1");
  EXPECT_TRUE(host.session_token(*app.state().try_get<Secrets>(), ctx->origin).has_value());
  EXPECT_EQ(host.session_token(*app.state().try_get<Secrets>(), "https://elsewhere.example").error(),
            CommandError(ipc::IpcError::AuthRequired));

  const std::string session = ctx->origin + "/t1/b1";
  host.count_local_llm_call(*ws);
  const auto first = usage_tally(session);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->llm_calls, 1u);
  EXPECT_TRUE(std::regex_match(first->llm_run, std::regex("llm-[0-9]+-[0-9a-f]{32}"))) << first->llm_run;
  host.count_local_llm_call(*ws);
  EXPECT_EQ(usage_tally(session)->llm_calls, 2u);
  EXPECT_EQ(usage_tally(session)->llm_run, first->llm_run) << "one batch keeps its run id";
}

TEST_F(RoutingHostTest, BrandLabel) {
  EXPECT_EQ(brand_label(*ws, "b1"), "");
  sign_in_and_select();
  EXPECT_EQ(brand_label(*ws, "b1"), "Brand One ") << "without a policy the label ends with the space";
  EXPECT_EQ(brand_label(*ws, "nope"), "");
}

}  // namespace
}  // namespace studio
