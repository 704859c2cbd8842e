#pragma once
// The application handle of a program without a window: the studio's managed state registered as
// the desktop registers it, every area's commands, and no window. Events go nowhere. The
// assistant's steps call the command bodies through it, in this process.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace ondrix {

class ConsoleApp final : public studio::AppHandle {
 public:
  ConsoleApp(std::shared_ptr<workspace::Workspace> ws, std::shared_ptr<studio::Secrets> secrets);
  ~ConsoleApp() override;

  std::string_view version() const override;
  void emit(std::string_view, const nlohmann::json&) override {}
  std::shared_ptr<studio::Window> get_window(std::string_view) override { return nullptr; }
  studio::ManagedState& state() override { return state_; }

  // Runs a command as the page would call it and waits for its answer: the reply's value, or its
  // error ("app.unknown" for a name no area registers, or an answer that is a shell text).
  core::Result<nlohmann::json, studio::CommandError> call(std::string_view name, nlohmann::json payload);

  const studio::CommandTable& commands() const { return *table_; }

 private:
  studio::ManagedState state_;
  core::Runtime runtime_;
  std::unique_ptr<studio::CommandTable> table_;
};

// The application handle of the tool calls: made at the first call that needs it, kept for the
// life of the process.
class ConsoleSlot {
 public:
  ConsoleSlot(std::shared_ptr<workspace::Workspace> ws, std::shared_ptr<studio::Secrets> secrets)
      : ws_(std::move(ws)), secrets_(std::move(secrets)) {}
  ConsoleApp& get() {
    if (!app_) app_ = std::make_unique<ConsoleApp>(ws_, secrets_);
    return *app_;
  }

 private:
  std::shared_ptr<workspace::Workspace> ws_;
  std::shared_ptr<studio::Secrets> secrets_;
  std::unique_ptr<ConsoleApp> app_;
};

}  // namespace ondrix
