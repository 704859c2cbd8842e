/*
 * Checks that the built-in updater settings parse and that the updater accepts them with an HTTPS
 * endpoint.
 */
#include "shell/update_config.hpp"

#include <gtest/gtest.h>

#include "platform/minisign.hpp"

TEST(UpdateConfig, TheCompiledInKeyIsAMinisignKeyAndTheVersionSemantic) {
  EXPECT_EQ(studio::update_public_key().size(), 152u);
  EXPECT_TRUE(platform::parse_minisign_key(studio::update_public_key()));
  const auto config = studio::updater_config();
  EXPECT_TRUE(platform::parse_semver(config.current_version));
  // The updater accepts it; only an HTTPS endpoint is taken.
  EXPECT_TRUE(platform::Updater::build(config, {"https://pelmora.app/downloads/studio/latest.json"}));
  // The same config is passed as in the accepted call, so the refusal comes from the endpoint,
  // loopback host or not.
  EXPECT_FALSE(platform::Updater::build(config, {"http://127.0.0.1:8080/downloads/studio/latest.json"}));
}
