#pragma once
// One call of the page to a native command: the command's name, its payload, the calling window and
// the channel that carries the one answer back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace studio {

class Window;

// A raw byte body, sent by the page instead of a JSON object of named arguments.
using BytesPayload = std::vector<std::uint8_t>;

// Either a JSON value (for every command, one object whose members are the named arguments) or a
// raw byte body.
using Payload = std::variant<nlohmann::json, BytesPayload>;

// The settlement of one call: `ok` with the command's result, or not `ok` with either the command's
// error object or one of the shell's texts (a JSON string). `text` is the answer as compact JSON
// text, ready for the page's bridge: a result is written in its record's declaration order, a
// rejection from its value tree (members by name).
struct Reply {
  bool ok = false;
  std::string text;
};

// The channel back to the page for one call. It delivers exactly one answer: the first `resolve` or
// `reject` consumes it and any later one is dropped. Move-only.
class Responder {
 public:
  using Sink = std::function<void(Reply&&)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) sink_ = std::exchange(other.sink_, nullptr);
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // The answer as JSON text (see Reply).
  void resolve_text(std::string json_text) { send(Reply{true, std::move(json_text)}); }
  void reject_text(std::string json_text) { send(Reply{false, std::move(json_text)}); }
  // A rejection built as a value tree, written with its members ordered by name.
  void reject(const nlohmann::json& value);
  // A rejection with one of the shell's texts, sent as a JSON string.
  void reject_message(std::string_view message);
  void send(Reply&& reply) {
    if (!sink_) return;
    auto sink = std::exchange(sink_, nullptr);
    sink(std::move(reply));
  }
  // True while no answer has gone through this responder.
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

struct Call {
  std::string command;
  Payload payload;
  std::shared_ptr<Window> window;  // the calling window; empty when the call has none (tests)
  Responder responder;
};

}  // namespace studio
