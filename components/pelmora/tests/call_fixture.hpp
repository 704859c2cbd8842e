#pragma once
// What the tests of the per-area calls share: a client on the fake cloud (tenant "t1", brand
// "b1") and the last request the fake received.
#include <gtest/gtest.h>

#include <string>

#include "core/runtime.hpp"
#include "hand_client.hpp"
#include "pelmora/client.hpp"
#include "testing/fake_cloud.hpp"

namespace pelmora_test {

class CallTest : public ::testing::Test {
 protected:
  CallTest() {
    cloud.add_token("tok-1", "u1");
    client = hand_client(runtime, cloud.origin(), "tok-1");
    client.user_id = "u1";
  }

  // The last request the fake received (fails the test when there is none).
  testing_support::CloudRequest last() {
    const auto j = cloud.journal();
    if (j.empty()) {
      ADD_FAILURE() << "no request was sent";
      return {};
    }
    return j.back();
  }

  core::Runtime runtime{core::RuntimeOptions{2, 4}};
  testing_support::FakeCloud cloud;
  pelmora::CloudClient client;
};

}  // namespace pelmora_test
