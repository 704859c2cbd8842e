#pragma once
// The table of native commands. Each command area registers its commands once at start:
//
//   void register_batch_commands(CommandTable& t) {
//     t.task("cancel_batch", &cancel_batch, arg<std::string>("batchId"), state<BatchJobs>("jobs"));
//   }
//
// A call is routed by its whole name, byte for byte. The command's parameters are taken in their
// declared order: managed state by type, the application handle, the calling window, or a named
// member of the payload object read by the argument codec. The first parameter that cannot be had
// ends the call with the shell's text for it, and the body does not run. Otherwise the body's
// result becomes the reply, written straight to JSON text in its records' declaration order, and
// its error the rejection (the error's value tree, members by name). Task commands run on the
// runtime's blocking pool; synchronous ones on the calling thread, answered before `dispatch`
// returns. Every call that a command takes gets exactly one answer. The table and the application
// handle must outlive the tasks they start (the program keeps them to the end; tests drain the
// runtime first).
//
// A path from the page is an argument (or argument record member) of type AbsolutePath or
// RelativePath, registered with what a refused path answers:
//
//   t.sync("save_export_file", &save_export_file,
//          arg<AbsolutePath>("path", bad_path(ipc::IpcError::ExportWriteFailed)), arg<std::string>("text"));
//
// The rules and the three answers are described in codec.hpp ("Paths from the page").

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "lib/call.hpp"
#include "lib/codec.hpp"
#include "lib/managed_state.hpp"

namespace studio {

enum class Mode { sync, task };

inline constexpr std::size_t kMinNameBytes = 5;
inline constexpr std::size_t kMaxNameBytes = 28;

// The shell's texts, sent to the page as JSON strings.
std::string not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view key, std::string_view command);

// True for 5 to 28 bytes of 'a'-'z' and '_'.
bool valid_command_name(std::string_view name);

// Parameter declarations of a registration.
template <class T>
struct ArgParam {
  std::string_view key;
  BadPath on_bad_path;
};
template <class T>
struct StateParam {
  std::string_view key;
};
struct AppParam {
  std::string_view key;
};
struct WindowParam {
  std::string_view key;
};

// A named member of the payload object; `std::optional<U>` is none when the member is absent or null.
// `on_bad_path` says what a refused path inside the argument answers (codec.hpp): an argument that
// is or holds an AbsolutePath or a RelativePath names it.
template <class T>
constexpr ArgParam<T> arg(std::string_view key, BadPath on_bad_path = {}) { return {key, on_bad_path}; }
// The managed object of type T (the body receives T&).
template <class T>
constexpr StateParam<T> state(std::string_view key) { return {key}; }
// The application handle (the body receives AppHandle&).
constexpr AppParam app(std::string_view key = "app") { return {key}; }
// The calling window (the body receives std::shared_ptr<Window>, empty when the call has none).
constexpr WindowParam window(std::string_view key = "window") { return {key}; }

// What the page sends to a command and gets back, as the engine's type tables: the members of the
// payload object the command reads, in declared order, and the type of its reply.
struct ArgShape {
  std::string_view key;
  pjson::detail::TypeFn type = nullptr;  // the type read (U for an argument of std::optional<U>)
  bool optional = false;                 // absent or null is none
};
struct CommandShape {
  std::vector<ArgShape> args;
  pjson::detail::TypeFn reply = nullptr;  // nullptr: the reply is null
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};

// What an argument is read as: U for std::optional<U> (absent and null are none), else T.
template <class T>
struct read_type {
  using type = T;
};
template <class U>
struct read_type<std::optional<U>> {
  using type = U;
};

template <class T>
struct is_result : std::false_type {};
template <class V, class E>
struct is_result<core::Result<V, E>> : std::true_type {
  using success = V;
};

// What a parameter is taken from.
struct Source {
  std::string_view command;
  const Payload& payload;
  AppHandle& app;
  const std::shared_ptr<Window>& window;
};

enum class Lookup { found, absent, bytes };
// The member `key` of the payload object (absent when the payload is not an object).
Lookup find_member(const Payload& payload, std::string_view key, const nlohmann::json*& out);

// Why a parameter cannot be had: one of the shell's texts, or the command's own error (a refused
// path).
struct Refusal {
  std::string text;
  std::optional<CommandError> error;
};

// The refusal of an argument that did not read: the command's answer for a refused path inside
// it when the registration names one, else the shell's invalid-arguments text.
Refusal argument_refusal(std::string_view key, std::string_view command, const pjson::JsonError& error,
                         const std::optional<PathRefusal>& refused_path, const BadPath& on_bad_path);

template <class P>
struct Slot;

template <class T>
struct Slot<ArgParam<T>> {
  std::optional<T> value;
  bool fetch(const ArgParam<T>& p, const Source& src, Refusal& refusal) {
    const nlohmann::json* member = nullptr;
    const Lookup found = find_member(src.payload, p.key, member);
    if (found == Lookup::bytes) {
      refusal.text = invalid_args_text(p.key, src.command, bytes_payload_text(src.command, p.key));
      return false;
    }
    using Inner = typename read_type<T>::type;
    if constexpr (is_optional<T>::value) {
      if (found == Lookup::absent || member->is_null()) {
        value.emplace(std::nullopt);
        return true;
      }
    } else if (found == Lookup::absent) {
      refusal.text = invalid_args_text(p.key, src.command, missing_key_text(src.command, p.key));
      return false;
    }
    PathRefusalScope paths;
    auto read = codec::read<Inner>(*member);
    if (!read) {
      refusal = argument_refusal(p.key, src.command, read.error(), paths.refusal(), p.on_bad_path);
      return false;
    }
    value.emplace(std::move(*read));
    return true;
  }
  T take() { return std::move(*value); }
};

template <class T>
struct Slot<StateParam<T>> {
  T* object = nullptr;
  bool fetch(const StateParam<T>& p, const Source& src, Refusal& refusal) {
    object = src.app.state().template try_get<T>();
    if (object) return true;
    refusal.text = state_not_managed_text(p.key, src.command);
    return false;
  }
  T& take() { return *object; }
};

template <>
struct Slot<AppParam> {
  AppHandle* handle = nullptr;
  bool fetch(const AppParam&, const Source& src, Refusal&) {
    handle = &src.app;
    return true;
  }
  AppHandle& take() { return *handle; }
};

template <>
struct Slot<WindowParam> {
  std::shared_ptr<Window> handle;
  bool fetch(const WindowParam&, const Source& src, Refusal&) {
    handle = src.window;
    return true;
  }
  std::shared_ptr<Window> take() { return std::move(handle); }
};

template <class P>
struct reads_payload : std::false_type {};
template <class T>
struct reads_payload<ArgParam<T>> : std::true_type {};

// The type-erased body of one command: takes the parameters, runs, answers.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual void run(std::string_view command, Call& call, AppHandle& app) = 0;
  virtual bool reads_payload() const = 0;
  virtual CommandShape shape() const = 0;
};

template <class P>
void add_arg_shape(CommandShape&, const P&) {}
template <class T>
void add_arg_shape(CommandShape& shape, const ArgParam<T>& p) {
  shape.args.push_back(ArgShape{p.key, &pjson::detail::type_of<typename read_type<T>::type>, is_optional<T>::value});
}

// The type table of what a body returning R answers with; nullptr when it answers null.
template <class R>
constexpr pjson::detail::TypeFn reply_type() {
  if constexpr (std::is_void_v<R>) {
    return nullptr;
  } else if constexpr (is_result<R>::value) {
    return reply_type<typename is_result<R>::success>();
  } else {
    return &pjson::detail::type_of<R>;
  }
}

void answer_unexpected(std::string_view command, Responder& responder);

// Overwrites every text of a payload once its command has taken its arguments: several commands
// take passwords, codes, keys and tokens, and the payload would otherwise free them unwiped.
void wipe_payload(Payload& payload) noexcept;

// Answers with the reply text of `value`, or rejects with the writer's message when it has none.
template <class T>
void answer_value(Responder& responder, const T& value) {
  auto written = codec::write(value);
  if (written)
    responder.resolve_text(std::move(*written));
  else
    responder.reject_message(written.error().text());
}

// Rejects with the refusal: the command's error object or the shell's text.
void answer_refusal(Responder& responder, Refusal&& refusal);

template <class F, class... P>
class TypedRunner final : public Runner {
 public:
  TypedRunner(F fn, P... params) : fn_(std::move(fn)), params_(std::move(params)...) {}

  bool reads_payload() const override { return (detail::reads_payload<P>::value || ...); }

  CommandShape shape() const override {
    CommandShape s;
    std::apply([&s](const P&... p) { (add_arg_shape(s, p), ...); }, params_);
    s.reply = reply_type<std::invoke_result_t<F&, decltype(std::declval<Slot<P>&>().take())...>>();
    return s;
  }

  void run(std::string_view command, Call& call, AppHandle& app) override {
    try {
      run_indexed(command, call, app, std::index_sequence_for<P...>{});
    } catch (...) {
      answer_unexpected(command, call.responder);
    }
    if (reads_payload()) wipe_payload(call.payload);
  }

 private:
  template <std::size_t... I>
  void run_indexed(std::string_view command, Call& call, AppHandle& app, std::index_sequence<I...>) {
    [[maybe_unused]] const Source src{command, call.payload, app, call.window};
    std::tuple<Slot<P>...> slots;
    Refusal refusal;
    if (!(std::get<I>(slots).fetch(std::get<I>(params_), src, refusal) && ...)) {
      answer_refusal(call.responder, std::move(refusal));
      return;
    }
    using R = std::invoke_result_t<F&, decltype(std::get<I>(slots).take())...>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(fn_, std::get<I>(slots).take()...);
      call.responder.resolve_text("null");
    } else {
      R result = std::invoke(fn_, std::get<I>(slots).take()...);
      if constexpr (is_result<R>::value) {
        if (!result.has_value()) {
          call.responder.reject_text(codec::write_error_text(result.error()));
        } else if constexpr (std::is_void_v<typename is_result<R>::success>) {
          call.responder.resolve_text("null");
        } else {
          answer_value(call.responder, *result);
        }
      } else {
        answer_value(call.responder, result);
      }
    }
  }

  F fn_;
  std::tuple<P...> params_;
};

}  // namespace detail

class CommandTable {
 public:
  struct Entry {
    std::string name;
    std::string module;
    Mode mode = Mode::task;
    std::unique_ptr<detail::Runner> runner;
  };

  CommandTable(AppHandle& app, core::Runtime& runtime);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;
  ~CommandTable();

  // The module (`commands::<area>`) that the following registrations belong to.
  void begin_module(std::string_view module) { module_ = module; }

  template <class F, class... P>
  void task(std::string_view name, F fn, P... params) {
    add(name, Mode::task, std::make_unique<detail::TypedRunner<F, P...>>(std::move(fn), std::move(params)...));
  }
  template <class F, class... P>
  void sync(std::string_view name, F fn, P... params) {
    add(name, Mode::sync, std::make_unique<detail::TypedRunner<F, P...>>(std::move(fn), std::move(params)...));
  }

  // Routes a call. Returns true when a command has its name: that command answers the call, before
  // this returns (synchronous) or from the blocking pool (task). Returns false, and rejects the call
  // with "Command {} not found", when no command has the name.
  bool dispatch(Call&& call);

  // Runs the command's body on this thread, as a call of the page with `payload`: the reply's
  // value, or its error ("app.unknown" for an unknown name or an answer with a shell text).
  core::Result<nlohmann::json, CommandError> call_here(std::string_view name, nlohmann::json payload);

  // The entry of exactly this name, or null. Compares whole names byte for byte; allocates nothing.
  const Entry* find(std::string_view name) const;

  // Registered entries, in registration order.
  std::vector<const Entry*> entries() const;
  // Registrations refused (bad or repeated name), one text each; empty in a sound program.
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  void add(std::string_view name, Mode mode, std::unique_ptr<detail::Runner> runner);

  // Open addressing over a power-of-two number of buckets, at most half of them used: a name
  // is looked for from the bucket of its hash on, and only an entry with the same hash has its
  // bytes compared.
  struct Bucket {
    std::uint64_t hash = 0;
    const Entry* entry = nullptr;
  };
  static std::uint64_t name_hash(std::string_view name) noexcept;
  void place(const Entry* entry);

  AppHandle& app_;
  core::Runtime& runtime_;
  std::string module_;
  std::vector<std::unique_ptr<Entry>> all_;
  std::vector<Bucket> slots_;
  std::vector<std::string> refused_;
};

}  // namespace studio
