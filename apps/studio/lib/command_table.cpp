#include "lib/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "secrets/secret_store.hpp"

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

// The reader's text quotes the offending value whole (`string "…"`, "unknown variant `…`"); the
// answer quotes a short prefix of it, so that a huge argument does not come back in its error.
// Whatever else the text holds is kept, up to a bound of its own.
std::string cut_quoted_values(std::string_view text) {
  constexpr std::size_t kQuotedScalars = 64;
  constexpr std::size_t kTextBytes = 2048;
  const auto append_cut = [](std::string& out, std::string_view value) {
    const std::string_view kept = core::truncate_scalars(value, kQuotedScalars);
    out.append(kept);
    if (kept.size() < value.size()) out.append("…");
  };
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t string_at = text.find("string \"", at);
    const std::size_t name_at = std::min(text.find("unknown variant `", at), text.find("unknown field `", at));
    const std::size_t open = std::min(string_at, name_at);
    if (open == std::string_view::npos) break;
    const std::size_t from = text.find(open == string_at ? '"' : '`', open) + 1;
    std::size_t close = std::string_view::npos;
    if (open == string_at) {
      // Quotes and backslashes inside are escaped with a backslash.
      for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '"') {
          close = i;
          break;
        }
      }
    } else {
      close = text.find("`, ", from);
    }
    if (close == std::string_view::npos) close = text.size();
    out.append(text, at, from - at);
    append_cut(out, text.substr(from, close - from));
    at = close;
  }
  out.append(text, at);
  if (out.size() > kTextBytes) {
    std::size_t end = kTextBytes;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;  // not inside a scalar
    out.resize(end);
    out.append("…");
  }
  return out;
}

Refusal argument_refusal(std::string_view key, std::string_view command, const pjson::JsonError& error,
                         const std::optional<PathRefusal>& refused_path, const BadPath& on_bad_path) {
  if (refused_path) {
    if (on_bad_path.answer == BadPath::Answer::CommandError) return {{}, on_bad_path.error};
    if (on_bad_path.answer == BadPath::Answer::PathCode) return {{}, path_refusal_code(*refused_path)};
  }
  return {cut_quoted_values(pjson::shell_invalid_args(key, command, error)), std::nullopt};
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
  // Depth-first without recursion: a deeply nested payload cannot exhaust the stack. The values
  // still to visit sit in a small fixed stack, so that the usual flat payload costs no allocation;
  // a larger tree spills into a list. Out of memory for that list, the wipe stops there; the call
  // has been answered already.
  constexpr std::size_t kInline = 32;
  std::array<nlohmann::json*, kInline> inline_stack;
  std::size_t inline_size = 0;
  std::vector<nlohmann::json*> spilled;
  try {
    const auto push = [&](nlohmann::json* v) {
      if (inline_size < kInline)
        inline_stack[inline_size++] = v;
      else
        spilled.push_back(v);
    };
    push(value);
    while (inline_size > 0 || !spilled.empty()) {
      nlohmann::json* v;
      if (!spilled.empty()) {
        v = spilled.back();
        spilled.pop_back();
      } else {
        v = inline_stack[--inline_size];
      }
      if (v->is_string()) {
        secret_store::wipe_secret(v->get_ref<std::string&>());
      } else if (v->is_object()) {
        for (auto& [key, member] : v->get_ref<nlohmann::json::object_t&>()) push(&member);
      } else if (v->is_array()) {
        for (auto& member : v->get_ref<nlohmann::json::array_t&>()) push(&member);
      }
    }
  } catch (...) {
  }
}

}  // namespace detail

CommandTable::CommandTable(AppHandle& app, core::Runtime& runtime) : app_(app), runtime_(runtime) {}
CommandTable::~CommandTable() = default;

std::uint64_t CommandTable::name_hash(std::string_view name) noexcept {
  // Names have 5 to 28 bytes (checked before): mixed eight bytes at a time, the last (or, below
  // eight bytes, two overlapping four-byte) loads reaching the end.
  constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
  const auto load = [&](std::size_t at, std::size_t bytes) {
    std::uint64_t v = 0;
    std::memcpy(&v, name.data() + at, bytes);
    return v;
  };
  const std::size_t n = name.size();
  std::uint64_t h = (n + 1) * kMul;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) h = (h ^ load(i, 8)) * kMul;
    h = (h ^ load(n - 8, 8)) * kMul;
  } else {
    h = (h ^ (load(0, 4) | (load(n - 4, 4) << 32))) * kMul;
  }
  return h ^ (h >> 31);
}

void CommandTable::place(const Entry* entry) {
  const std::uint64_t hash = name_hash(entry->name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i].entry == nullptr) {
      slots_[i] = Bucket{hash, entry};
      return;
    }
  }
}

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
  all_.push_back(std::make_unique<Entry>(Entry{std::string(name), module_, mode, std::move(runner)}));
  if (slots_.size() < 2 * all_.size()) {
    // Grow to keep at least half of the slots free, and place every entry again.
    std::size_t size = 64;
    while (size < 4 * all_.size()) size *= 2;
    slots_.assign(size, Bucket{});
    for (const auto& e : all_) place(e.get());
  } else {
    place(all_.back().get());
  }
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes || slots_.empty()) return nullptr;
  const std::uint64_t hash = name_hash(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Bucket& slot = slots_[i];
    if (slot.entry == nullptr) return nullptr;
    if (slot.hash == hash && slot.entry->name == name) return slot.entry;
  }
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

core::Result<nlohmann::json, CommandError> CommandTable::call_here(std::string_view name, nlohmann::json payload) {
  const Entry* entry = find(name);
  if (!entry) return core::unexpected(CommandError());
  std::optional<Reply> reply;
  Call call{entry->name, Payload(std::move(payload)), nullptr, Responder([&reply](Reply&& r) { reply = std::move(r); })};
  entry->runner->run(entry->name, call, app_);
  if (!reply) return core::unexpected(CommandError());
  auto value = pjson::parse_value(reply->text);
  if (!value) return core::unexpected(CommandError());
  if (reply->ok) return std::move(*value);
  auto error = pjson::from_value<CommandError>(*value);
  if (!error) return core::unexpected(CommandError());
  return core::unexpected(*error);
}

}  // namespace studio
