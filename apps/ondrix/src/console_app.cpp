/*
 * Runs a studio command in this process and turns its reply, delivered through a callback, into a
 * return value. The constructor registers the managed state before it builds the command table on
 * the runtime; call() dispatches through that table and blocks its thread until the responder has
 * fired.
 */
#include "console_app.hpp"

#include <future>

#include "ipc/ipc_error_json.hpp"
#include "json/value.hpp"
#include "wiring/all_commands.hpp"
#include "wiring/command_state.hpp"
#include "lib/version.hpp"

namespace ondrix {

ConsoleApp::ConsoleApp(std::shared_ptr<workspace::Workspace> ws, std::shared_ptr<studio::Secrets> secrets)
    : runtime_({.task_threads = 1, .blocking_threads = 2}) {
  studio::register_command_state(state_, std::move(ws), std::move(secrets));
  table_ = std::make_unique<studio::CommandTable>(*this, runtime_);
  studio::register_all_commands(*table_);
}

ConsoleApp::~ConsoleApp() {
  // The table was built on the runtime, so it goes before the runtime is shut down.
  table_.reset();
  runtime_.shutdown();
}

std::string_view ConsoleApp::version() const { return studio::kAppVersion; }

core::Result<nlohmann::json, studio::CommandError> ConsoleApp::call(std::string_view name, nlohmann::json payload) {
  if (!table_->find(name)) return core::unexpected(studio::CommandError());
  auto answer = std::make_shared<std::promise<studio::Reply>>();
  std::future<studio::Reply> reply = answer->get_future();
  studio::Call call{std::string(name), studio::Payload(std::move(payload)), nullptr,
                    studio::Responder([answer](studio::Reply&& r) { answer->set_value(std::move(r)); })};
  table_->dispatch(std::move(call));
  const studio::Reply got = reply.get();
  // Success and failure both arrive as JSON text; text that does not parse becomes the default
  // error in either case.
  auto value = pjson::parse_value(got.text);
  if (!value) return core::unexpected(studio::CommandError());
  if (got.ok) return std::move(*value);
  auto error = ipc::ipc_error_from_value(*value);
  if (!error) return core::unexpected(studio::CommandError());
  return core::unexpected(*error);
}

}  // namespace ondrix
