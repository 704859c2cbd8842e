/*
 * Lets a test dispatch money and support commands and then look at their effects. The constructor
 * fills the inherited command table but signs nobody in, so a test does that itself. The helpers
 * read three records: the app's events, the cloud's request journal and the opener's addresses.
 */
#pragma once
// The sign-in fixture with the money and support areas registered and the fake cloud's wallet and
// care sides installed.

#include <string>
#include <vector>

#include "commands/money/finance_commands.hpp"
#include "commands/money/orders_commands.hpp"
#include "commands/money/receipts_commands.hpp"
#include "commands/money/support_commands.hpp"
#include "commands/money/usage_commands.hpp"
#include "commands/money/wallet_commands.hpp"
#include "testing/fake_care.hpp"
#include "testing/fake_wallet.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio::test {

class MoneyFixture : public SignInFixture {
 protected:
  MoneyFixture() {
    table.begin_module("finance");
    register_finance_commands(table);
    table.begin_module("wallet");
    register_wallet_commands(table);
    table.begin_module("orders");
    register_orders_commands(table);
    table.begin_module("usage");
    register_usage_commands(table);
    table.begin_module("receipts");
    register_receipts_commands(table);
    table.begin_module("support");
    register_support_commands(table);
  }

  std::size_t event_count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.events_snapshot()) n += event == name;
    return n;
  }
  // The requests after the last clear, "/api/session" checks left out.
  std::vector<testing_support::CloudRequest> sent() {
    std::vector<testing_support::CloudRequest> out;
    for (auto& r : cloud.journal())
      if (r.path != "/api/session") out.push_back(std::move(r));
    return out;
  }
  std::vector<std::string> opened() {
    // The opener appends under this mutex, possibly on a runtime thread, so the list is copied
    // while the lock is held.
    std::lock_guard lock(opener->mutex);
    return opener->opened;
  }

  // Both fakes attach to the inherited cloud, which exists by now because base class members are
  // built first.
  testing_support::FakeWallet wallet{cloud};
  testing_support::FakeCare care{cloud};
};

}  // namespace studio::test
