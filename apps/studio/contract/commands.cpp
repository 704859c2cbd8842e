/*
 * Registers the whole command table against an inert application and a small runtime, copies out
 * each command's name and shape without running a command, and sorts them by name, so the order of
 * registration does not show in the result.
 */
#include "contract/commands.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "core/runtime.hpp"
#include "wiring/all_commands.hpp"
#include "lib/app_handle.hpp"
#include "lib/managed_state.hpp"

namespace studio::contract {
namespace {

// The registrations need an application to hold; nothing is ever called on it.
class NoApp final : public AppHandle {
 public:
  std::string_view version() const override { return "0.0.0"; }
  void emit(std::string_view, const nlohmann::json&) override {}
  std::shared_ptr<Window> get_window(std::string_view) override { return nullptr; }
  ManagedState& state() override { return state_; }

 private:
  ManagedState state_;
};

}  // namespace

std::vector<CommandContract> registered_commands() {
  NoApp app;
  core::Runtime runtime({.task_threads = 1, .blocking_threads = 1});
  // Built last, so it is destroyed before the application and the runtime it was given.
  CommandTable table(app, runtime);
  register_all_commands(table);
  std::vector<CommandContract> commands;
  for (const auto* e : table.entries()) commands.push_back({e->name, e->runner->shape()});
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return commands;
}

}  // namespace studio::contract
