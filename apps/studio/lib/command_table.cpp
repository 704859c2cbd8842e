#include "lib/command_table.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/secret_store.hpp"

namespace studio {

namespace {
constexpr std::string_view kLogTarget = "studio_lib";
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  return pjson::shell_invalid_args(key, command, pjson::JsonError(std::string(message)));
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return pjson::shell_missing_key(command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
      command);
}

bool valid_command_name(std::string_view name) {
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

namespace detail {

Lookup find_member(const Payload& payload, std::string_view key, const nlohmann::json*& out) {
  const auto* value = std::get_if<nlohmann::json>(&payload);
  if (!value) return Lookup::bytes;
  if (!value->is_object()) return Lookup::absent;
  const auto& object = value->get_ref<const nlohmann::json::object_t&>();
  const auto it = object.find(key);
  if (it == object.end()) return Lookup::absent;
  out = &it->second;
  return Lookup::found;
}

Refusal argument_refusal(std::string_view key, std::string_view command, const pjson::JsonError& error,
                         const std::optional<PathRefusal>& refused_path, const BadPath& on_bad_path) {
  if (refused_path) {
    if (on_bad_path.answer == BadPath::Answer::CommandError) return {{}, on_bad_path.error};
    if (on_bad_path.answer == BadPath::Answer::PathCode) return {{}, path_refusal_code(*refused_path)};
  }
  return {pjson::shell_invalid_args(key, command, error), std::nullopt};
}

void answer_refusal(Responder& responder, Refusal&& refusal) {
  if (refusal.error)
    responder.reject_text(codec::write_error_text(*refusal.error));
  else
    responder.reject_message(refusal.text);
}

void answer_unexpected(std::string_view command, Responder& responder) {
  // A body that throws is a fault of the program; the call still gets its one answer. What was
  // thrown is not logged: it may carry argument values.
  core::log::error(kLogTarget, "command {} failed unexpectedly", command);
  responder.reject_text(codec::write_error_text(ipc::IpcError()));
}

void wipe_payload(Payload& payload) noexcept {
  auto* value = std::get_if<nlohmann::json>(&payload);
  if (value == nullptr) return;
  // Depth-first without recursion: a deeply nested payload cannot exhaust the stack. Out of memory
  // for the list of pending values, the wipe stops there; the call has been answered already.
  try {
    std::vector<nlohmann::json*> pending{value};
    while (!pending.empty()) {
      nlohmann::json* v = pending.back();
      pending.pop_back();
      if (v->is_string()) {
        platform::wipe_secret(v->get_ref<std::string&>());
      } else if (v->is_structured()) {
        for (auto& member : *v) pending.push_back(&member);
      }
    }
  } catch (...) {
  }
}

}  // namespace detail

CommandTable::CommandTable(AppHandle& app, core::Runtime& runtime) : app_(app), runtime_(runtime) {}
CommandTable::~CommandTable() = default;

void CommandTable::add(std::string_view name, Mode mode, std::unique_ptr<detail::Runner> runner) {
  if (!valid_command_name(name)) {
    refused_.push_back(fmt::format("command name `{}` is not 5 to 28 bytes of a-z and _", name));
    core::log::error(kLogTarget, "{}", refused_.back());
    return;
  }
  if (find(name)) {
    refused_.push_back(fmt::format("command `{}` is registered twice", name));
    core::log::error(kLogTarget, "{}", refused_.back());
    return;
  }
  auto entry = std::make_unique<Entry>(Entry{std::string(name), module_, mode, std::move(runner)});
  auto& bucket = by_length_[name.size()];
  const auto at = std::lower_bound(bucket.begin(), bucket.end(), name,
                                   [](const Entry* e, std::string_view n) { return e->name < n; });
  bucket.insert(at, entry.get());
  all_.push_back(std::move(entry));
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return nullptr;
  const auto& bucket = by_length_[name.size()];
  const auto at = std::lower_bound(bucket.begin(), bucket.end(), name,
                                   [](const Entry* e, std::string_view n) { return e->name < n; });
  return at != bucket.end() && (*at)->name == name ? *at : nullptr;
}

std::vector<const CommandTable::Entry*> CommandTable::entries() const {
  std::vector<const Entry*> out;
  out.reserve(all_.size());
  for (const auto& e : all_) out.push_back(e.get());
  return out;
}

bool CommandTable::dispatch(Call&& call) {
  const Entry* entry = find(call.command);
  if (!entry) {
    call.responder.reject_message(not_found_text(call.command));
    return false;
  }
  if (entry->mode == Mode::sync) {
    entry->runner->run(entry->name, call, app_);
    return true;
  }
  // The task owns the call; a command that reads no argument keeps only the responder.
  if (!entry->runner->reads_payload()) call.payload = nlohmann::json();
  auto owned = std::make_shared<Call>(std::move(call));
  // Command bodies are straight-line code that waits on SQL, files and the network, so they run on
  // the blocking pool; the task pool stays free for timers and background loops.
  runtime_.spawn_blocking([entry, owned, &app = app_] { entry->runner->run(entry->name, *owned, app); });
  return true;
}

}  // namespace studio
