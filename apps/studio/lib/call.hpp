#pragma once
// One call of the page to a native command: the command's name, its payload, the calling window and
// the channel that carries the one answer back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
// error object or one of the shell's texts (a JSON string).
struct Reply {
  bool ok = false;
  nlohmann::json value;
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

  void resolve(nlohmann::json value) { send(Reply{true, std::move(value)}); }
  void reject(nlohmann::json value) { send(Reply{false, std::move(value)}); }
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
