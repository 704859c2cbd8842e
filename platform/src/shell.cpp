#include "platform/shell.hpp"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include "automation_gate.hpp"
#include "core/ascii.hpp"
#include "bridge_script.hpp"
#include "desktop_windows.hpp"
#include "outward_links.hpp"
#include "core/log.hpp"
#include "platform/app_scheme.hpp"
#include "platform/startup_trace.hpp"

namespace platform {
namespace {

constexpr std::string_view kTarget = "platform::shell";
constexpr const char* kHandlerName = "pelmora";

template <class F>
GCallback as_callback(F fn) {
  return reinterpret_cast<GCallback>(fn);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void invoke_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string random_token() {
  std::random_device rd;
  std::array<std::uint32_t, 4> words{rd(), rd(), rd(), rd()};
  std::string out;
  for (auto w : words) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", w);
    out += buf;
  }
  return out;
}

// A JSON string literal of `text`.
std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

bool on_app_origin(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view u(uri);
  return u == kAppOrigin || (starts_with(u, kAppOrigin) && u.size() > kAppOrigin.size() && u[kAppOrigin.size()] == '/');
}

// What a studio that is ending answers a start handed to it: come up on your own (once this one has
// let go of its name). The program's own command-line handler answers nothing else but 0.
constexpr int kStartOnYourOwn = 75;
constexpr std::string_view kStartRefused = "a second start came while this studio was ending: it starts on its own";

// The page's web process that ends again this soon after the page was loaded again is not loaded a
// third time.
constexpr auto kPageEndsAgainWithin = std::chrono::seconds(10);

ShellClock& shell_clock() {
  static ShellClock clock;
  return clock;
}

std::chrono::steady_clock::time_point shell_now() {
  const ShellClock& clock = shell_clock();
  return clock ? clock() : std::chrono::steady_clock::now();
}

bool outward_scheme(std::string_view uri) {
  return starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:") || starts_with(uri, "tel:");
}

// How long a test's hold in the program's end lasts at most, its file or not.
constexpr auto kEndHoldLimit = std::chrono::minutes(2);

// In a build made for tests, started with --automation and PELMORA_TEST_HOLD_AT_END naming a file
// (PELMORA_TEST_HOLD_STEP naming `step`): the program waits at that step of its end, `what` told in
// the log, until that file exists.
void hold_in_the_end(bool automation, EndStep step, std::string_view what) {
  const char* file = end_hold_file(automation, step);
  if (file == nullptr) return;
  core::log::info(kTarget, "held {} until {} exists", what, core::log::outside(file));
  const auto deadline = std::chrono::steady_clock::now() + kEndHoldLimit;
  while (!g_file_test(file, G_FILE_TEST_EXISTS) && std::chrono::steady_clock::now() < deadline) g_usleep(10 * 1000);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Replies

struct Reply::State {
  WebKitScriptMessageReply* reply = nullptr;
  // The JavaScript context of the message being answered: the reply value is made in it. A context
  // of our own would be a second JavaScript machine on the window thread, and values moving between
  // two machines corrupt their string tables. Referenced and released on the window thread only.
  JSCContext* context = nullptr;
  std::atomic<bool> answered{false};

  ~State() {
    if (reply == nullptr && context == nullptr) return;
    WebKitScriptMessageReply* r = reply;
    JSCContext* ctx = context;
    reply = nullptr;
    context = nullptr;
    auto finish = [r, ctx] {
      if (r != nullptr) {
        webkit_script_message_reply_return_error_message(r, "no reply");
        webkit_script_message_reply_unref(r);
      }
      if (ctx != nullptr) g_object_unref(ctx);
    };
    if (on_main_thread()) finish();
    else invoke_on_main(finish);
  }

  // Main thread.
  void finish(const std::string& json_text) {
    if (reply == nullptr) return;
    WebKitScriptMessageReply* r = reply;
    JSCContext* ctx = context;
    reply = nullptr;
    context = nullptr;
    // The answer goes to the page as its JSON text, which the bridge script parses: a value handed
    // over as an object would reach the page with its members in another order, and the page gets
    // them in the order they were written.
    // (JSON text never holds a raw NUL: the writers escape it.)
    JSCValue* value = jsc_value_new_string(ctx, json_text.c_str());
    webkit_script_message_reply_return_value(r, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(r);
    g_object_unref(ctx);
  }
};

namespace {
void answer(const std::shared_ptr<Reply::State>& state, std::string text) {
  if (!state || state->answered.exchange(true)) return;
  if (on_main_thread()) {
    state->finish(text);
    return;
  }
  invoke_on_main([state, text = std::move(text)] { state->finish(text); });
}
}  // namespace

namespace {
// The message {"<key>":<value>}, framed in the value's own buffer.
std::string framed(std::string_view key, std::string json_value) {
  std::string head = "{\"";
  head.append(key).append("\":");
  json_value.insert(0, head);
  json_value.push_back('}');
  return json_value;
}
}  // namespace

void Reply::ok(std::string json_value) { answer(state_, framed("ok", std::move(json_value))); }
void Reply::err(std::string json_value) { answer(state_, framed("err", std::move(json_value))); }
bool Reply::answered() const { return !state_ || state_->answered.load(); }

// ---------------------------------------------------------------------------------------------
// Pure helpers

bool shell_operation_allowed(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 6> kAllowed{
      "plugin:dialog|open", "plugin:dialog|save",    "plugin:dialog|message",
      "plugin:dialog|ask",  "plugin:dialog|confirm", "plugin:window|set_title",
  };
  return std::find(kAllowed.begin(), kAllowed.end(), name) != kAllowed.end();
}

std::optional<std::string> link_from_args(const std::vector<std::string>& args, std::string_view scheme) {
  std::vector<std::string_view> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--automation") rest.push_back(args[i]);
  }
  if (rest.size() != 1) return std::nullopt;
  const std::string_view text = rest.front();
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !core::ascii_iequals(text.substr(0, colon), scheme)) return std::nullopt;
  const std::string owned(text);
  if (!g_uri_is_valid(owned.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
  return owned;
}

// ---------------------------------------------------------------------------------------------
// The signals that end the program

namespace {

// The signals that end the program as closing its window does: SIGTERM (a logout, `kill`), SIGHUP
// (the terminal it was started from closed, or the session it runs in ended: logind sends it right
// after SIGTERM) and SIGINT (Ctrl+C in that terminal). SIGQUIT keeps its default action: it is how a
// terminal asks for a core file (Ctrl+\), and no desktop sends it to end a program.
struct EndingSignal {
  int number;
  const char* name;
  bool taken = false;  // the loop has acted on it once
};
std::array<EndingSignal, 3> ending_signals{{{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}};
bool signals_watched = false;
// Set where an ending signal is caught, before the loop reads it: from then on the program is
// ending, whether or not its loop has acted on the signal yet, and takes no other start.
std::atomic<bool> ending_signal_caught{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// What the catching tells the loop: each signal's number, a byte each.
int signal_pipe[2] = {-1, -1};
// The shell whose loop takes an ending signal; an ending signal that came when none ran.
std::atomic<Shell::Impl*> running_shell{nullptr};
const char* signal_without_shell = nullptr;

void take_ending_signal(const char* name);

extern "C" void catch_ending_signal(int number) {
  const int saved = errno;
  ending_signal_caught.store(true);
  const auto byte = static_cast<unsigned char>(number);
  // A pipe that is full holds bytes the loop has yet to read: the signal's is among them or not
  // needed (the loop takes each signal once).
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// Main thread: the loop acts on what was caught. A signal acted on ends the program by its default
// action when it comes again.
gboolean on_ending_signals(gint fd, GIOCondition, gpointer) {
  unsigned char numbers[16];
  ssize_t n = 0;
  while ((n = ::read(fd, numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < n; ++i)
      for (EndingSignal& signal : ending_signals) {
        if (signal.number != numbers[i] || signal.taken) continue;
        signal.taken = true;
        ::signal(signal.number, SIG_DFL);
        take_ending_signal(signal.name);
      }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_ending_signals() {
  if (signals_watched) return;
  signals_watched = true;
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    core::log::error(kTarget, "no pipe for the ending signals: they end the program by their default action");
    return;
  }
  for (EndingSignal& signal : ending_signals) {
    // A signal the program was started with ignored (by `nohup`, or as a shell's background job)
    // stays ignored.
    struct sigaction current {};
    if (sigaction(signal.number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction caught {};
    caught.sa_handler = &catch_ending_signal;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    sigaction(signal.number, &caught, nullptr);
  }
  g_unix_fd_add(signal_pipe[0], G_IO_IN, &on_ending_signals, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The shell

struct Shell::Impl {
  ShellOptions options;
  InvokeHandler invoke;
  SetupHook setup;
  StartGate gate;
  LinksHandler links;
  Shell* owner = nullptr;
  std::map<std::string, ShellOperation, std::less<>> operations;
  core::AssetScope assets;
  std::string token = random_token();
  bool automation = false;
  bool started = false;
  std::atomic<bool> window_alive{false};
  int exit_status = 0;
  std::vector<std::string> startup_links;
  // The program is ending: a signal came, or the window "main" closed, or the start was refused. A
  // start handed to it now is told to start on its own.
  bool ending = false;
  // The starts handed to this one whose window has been brought forward: each is answered once the
  // window shows it (its link then delivered), or told to come up on its own when this one ends
  // first. `confirm_starts` is the idle that answers them.
  struct HandedStart {
    GApplicationCommandLine* line;
    std::optional<std::string> link;
  };
  std::vector<HandedStart> handed_starts;
  guint confirm_starts = 0;
  // The idle that closes the window after an ending signal came.
  guint close_after_signal = 0;
  std::function<void()> end_hook;
  // The page's web process: when the page was last loaded again after it ended, and the bar that
  // says so above the page.
  std::optional<std::chrono::steady_clock::time_point> page_reloaded_at;
  GtkWidget* page_notice = nullptr;

  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;

  void create_main_window();
  void set_default_icon() const;
  GtkApplication* new_application(GApplicationFlags flags);
  int on_command_line(GApplicationCommandLine* line, const std::vector<std::string>& args);
  bool takes_starts() const;
  void answer_handed_starts();
  void end_on_signal(const char* name);
  void act_on_signal(const char* name);
  void on_page_ended(WebKitWebProcessTerminationReason reason);
  void say_above_page(const char* text, const char* button, bool closes);
  void on_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void serve_app(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
};

Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options);
  impl_->owner = this;
}
Shell::~Shell() {
  if (running_shell.load() == impl_.get()) running_shell.store(nullptr);
  if (impl_->close_after_signal != 0) g_source_remove(impl_->close_after_signal);
  impl_->close_after_signal = 0;
  impl_->ending = true;
  impl_->answer_handed_starts();
  if (impl_->app != nullptr) g_object_unref(impl_->app);
}

void Shell::set_invoke_handler(InvokeHandler handler) { impl_->invoke = std::move(handler); }
void Shell::set_setup_hook(SetupHook hook) { impl_->setup = std::move(hook); }
void Shell::set_start_gate(StartGate gate) { impl_->gate = std::move(gate); }
void Shell::set_links_handler(LinksHandler handler) { impl_->links = std::move(handler); }
void Shell::set_end_hook(std::function<void()> hook) { impl_->end_hook = std::move(hook); }
bool Shell::register_operation(std::string name, ShellOperation op) {
  if (!shell_operation_allowed(name)) return false;
  impl_->operations[std::move(name)] = std::move(op);
  return true;
}
core::AssetScope& Shell::assets() noexcept { return impl_->assets; }
const std::vector<std::string>& Shell::startup_links() const noexcept { return impl_->startup_links; }
bool Shell::has_main_window() const noexcept { return impl_->window_alive.load(); }
bool Shell::automation() const noexcept { return impl_->automation; }
const ShellOptions& Shell::options() const noexcept { return impl_->options; }

void Shell::run_on_main(std::function<void()> fn) { invoke_on_main(std::move(fn)); }

void Shell::present_main_window() {
  if (impl_->window == nullptr) return;
  GtkWindow* w = GTK_WINDOW(impl_->window);
  gtk_widget_show(impl_->window);
  gtk_window_deiconify(w);
  gtk_window_present(w);
}

void Shell::emit(std::string_view event, std::string payload_json) {
  invoke_on_main([impl = impl_.get(), event = std::string(event), payload = std::move(payload_json)] {
    if (impl->view == nullptr || !on_app_origin(webkit_web_view_get_uri(impl->view))) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "e", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&b, "{sv}", "p", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(
        impl->view, "if (window.__pelmora) window.__pelmora.__emit(e, p);", -1, g_variant_builder_end(&b), nullptr,
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (v != nullptr) g_object_unref(v);
          if (error != nullptr) {
            core::log::debug(kTarget, "event not delivered: {}", core::log::outside(error->message));
            g_error_free(error);
          }
        },
        nullptr);
  });
}

void Shell::Impl::on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto state = std::make_shared<Reply::State>();
  state->reply = webkit_script_message_reply_ref(reply);
  state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  Reply r(state);
  auto refuse = [&](std::string_view text) { r.err(json_quote(text)); };

  if (view == nullptr || !on_app_origin(webkit_web_view_get_uri(view)) || !jsc_value_is_object(message)) {
    refuse("bridge refused");
    return;
  }
  auto prop_text = [&](JSCValue* obj, const char* name) -> std::optional<std::string> {
    JSCValue* v = jsc_value_object_get_property(obj, name);
    std::optional<std::string> out;
    if (v != nullptr && jsc_value_is_string(v)) {
      char* s = jsc_value_to_string(v);
      out = s;
      g_free(s);
    }
    if (v != nullptr) g_object_unref(v);
    return out;
  };
  const auto tok = prop_text(message, "t");
  if (!tok || *tok != token) {
    refuse("bridge refused");
    return;
  }
  auto command = prop_text(message, "command");
  if (!command) {
    refuse("bridge refused");
    return;
  }
  std::string args_json = "{}";
  if (JSCValue* args = jsc_value_object_get_property(message, "args"); args != nullptr) {
    if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
      char* text = jsc_value_to_json(args, 0);
      if (text == nullptr) {
        g_object_unref(args);
        refuse("the arguments of " + *command + " are not JSON");
        return;
      }
      args_json = text;
      g_free(text);
    }
    if (*command == "plugin:window|set_title") {
      const auto title = jsc_value_is_object(args) ? prop_text(args, "title") : std::nullopt;
      g_object_unref(args);
      if (!title) {
        refuse("invalid args for plugin:window|set_title");
        return;
      }
      if (window != nullptr) gtk_window_set_title(GTK_WINDOW(window), title->c_str());
      r.ok("null");
      return;
    }
    g_object_unref(args);
  }

  if (starts_with(*command, "plugin:")) {
    const auto it = operations.find(*command);
    if (!shell_operation_allowed(*command) || it == operations.end()) {
      refuse(*command + " not allowed");
      return;
    }
    it->second(std::move(args_json), std::move(r));
    return;
  }
  if (!invoke) {
    refuse("no command handler");
    return;
  }
  invoke(Invocation{std::move(*command), std::move(args_json)}, std::move(r));
}

void Shell::Impl::serve_app(WebKitURISchemeRequest* request) {
  static bool first = true;
  if (first) startup_trace::mark("first_request");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!on_app_origin(uri) || options.files == nullptr) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AppResponse res = serve_packed(*options.files, options.content_security_policy, path != nullptr ? path : "/");
  if (res.status != 200) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  auto* body = new std::string(std::move(res.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", res.content_type.c_str());
  if (res.content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", res.content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  if (first) startup_trace::mark("first_answer");
  first = false;
}

void Shell::Impl::serve_asset(WebKitURISchemeRequest* request) {
  auto fail = [&](GIOErrorEnum code, std::string_view what) {
    GError* e = g_error_new(G_IO_ERROR, code, "%.*s", static_cast<int>(what.size()), what.data());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
  };
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!starts_with(uri, "pelmora-asset://localhost/")) return fail(G_IO_ERROR_NOT_FOUND, "not found");
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = assets.open(path != nullptr ? path : "");
  if (!file) {
    core::log::debug(kTarget, "asset refused ({}): {}", core::asset_error_text(file.error()), core::log::outside(path != nullptr ? path : ""));
    return fail(file.error() == core::AssetError::OutsideScope ? G_IO_ERROR_PERMISSION_DENIED : G_IO_ERROR_NOT_FOUND,
                core::asset_error_text(file.error()));
  }
  const auto size = static_cast<gint64>(file->size());
  const std::string type(core::asset_content_type(file->path()));
  GInputStream* stream = g_unix_input_stream_new(file->release(), TRUE);
  webkit_uri_scheme_request_finish(request, stream, size, type.c_str());
  g_object_unref(stream);
}

gboolean Shell::Impl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  const std::string_view u = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (on_app_origin(uri) || u == "about:blank" || u == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else loads in the main view, nor in a new window: an outward link belongs to the
  // system's browser, a dropped file or any other address is refused.
  if (detail::open_outward_link_click(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  core::log::debug(kTarget, "{} refused: {}", outward_scheme(u) ? "outward link" : "navigation", core::log::outside(u));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void Shell::Impl::set_default_icon() const {
  GList* list = nullptr;
  for (const auto& image : options.icon) {
    if (image.size < 1 || image.rgba.size() != static_cast<std::size_t>(image.size) * image.size * 4) continue;
    // The pixels are the program's own, alive as long as it runs: GDK reads them in place.
    list = g_list_append(list, gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.size,
                                                        image.size, image.size * 4, nullptr, nullptr));
  }
  if (list == nullptr) return;
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

void Shell::Impl::create_main_window() {
  const auto data = options.data_dir.empty() ? std::filesystem::path(g_get_user_data_dir()) / options.app_id : options.data_dir;
  const auto cache = options.cache_dir.empty() ? std::filesystem::path(g_get_user_cache_dir()) / options.app_id : options.cache_dir;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(
      context, std::string(kAppScheme).c_str(),
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_app(r); }, this, nullptr);
  webkit_web_context_register_uri_scheme(
      context, std::string(kAssetScheme).c_str(),
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_asset(r); }, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAssetScheme).c_str());
  startup_trace::mark("web_context");

  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, impl->options.name.c_str());
                       unsigned major = 0, minor = 0, micro = 0;
                       std::sscanf(impl->options.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
                       webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                                           static_cast<guint64>(micro));
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        as_callback(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                          return static_cast<Impl*>(s)->view;
                                        }),
                                        impl);
                     }),
                     this);
  }

  content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   as_callback(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_message(message, reply);
                     return TRUE;
                   }),
                   this);
  std::string script = detail::kBridgeScript;
  script.replace(script.find("@TOKEN@"), 7, token);
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  startup_trace::watch_first_script(content);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view, "decide-policy",
                   as_callback(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
                     return static_cast<Impl*>(self)->decide_policy(d, t);
                   }),
                   this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(detail::on_script_dialog), nullptr);
  g_signal_connect(view, "notify::title", as_callback(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     const char* title = webkit_web_view_get_title(v);
                     if (impl->window != nullptr && title != nullptr && *title != '\0')
                       gtk_window_set_title(GTK_WINDOW(impl->window), title);
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   as_callback(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Impl*>(self)->on_page_ended(reason);
                   }),
                   this);
  // window.close() of the page, or an automation session that ends, closes the window.
  g_signal_connect(view, "close", as_callback(+[](WebKitWebView*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (impl->window != nullptr) gtk_widget_destroy(impl->window);
                   }),
                   this);
  if (!options.window.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));

  set_default_icon();
  window = gtk_application_window_new(app);
  gtk_window_set_role(GTK_WINDOW(window), detail::kMainWindowRole);
  gtk_window_set_title(GTK_WINDOW(window), options.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.window.width, options.window.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(view), options.window.min_width, options.window.min_height);
  // The page, with room above it for what the window says of the page itself.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  g_signal_connect(window, "destroy", as_callback(+[](GtkWidget* closed, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->window = nullptr;
                     impl->view = nullptr;
                     impl->page_notice = nullptr;
                     impl->window_alive = false;
                     impl->ending = true;
                     impl->answer_handed_starts();
                     // The program's other windows (the cloud panel) close with it, so that the
                     // loop ends as it does when the last window closes.
                     GList* others = g_list_copy(gtk_application_get_windows(impl->app));
                     for (GList* w = others; w != nullptr; w = w->next)
                       if (GTK_WIDGET(w->data) != closed) gtk_widget_destroy(GTK_WIDGET(w->data));
                     g_list_free(others);
                   }),
                   this);
  // The page's load starts the web process, which comes up while the window is being shown.
  webkit_web_view_load_uri(view, (std::string(kAppOrigin) + options.window.start_path).c_str());
  gtk_widget_show_all(window);
  window_alive = true;
  startup_trace::mark("window");
}

void Shell::Impl::on_page_ended(WebKitWebProcessTerminationReason reason) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it went past its memory limit"
                                                                         : "the program ended it";
  core::log::error(kTarget, "the page's web process ended ({})", why);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || ending || view == nullptr) return;
  const auto now = shell_now();
  if (page_reloaded_at && now - *page_reloaded_at < kPageEndsAgainWithin) {
    core::log::error(kTarget, "the page's web process ended again within {} s of the page's new start; the page is not loaded again",
                     std::chrono::duration_cast<std::chrono::seconds>(kPageEndsAgainWithin).count());
    say_above_page(
        "صفحهٔ استودیو دوباره از کار افتاد، کمتر از ده ثانیه پس از آن که از نو باز شد؛ برای همین این بار از نو باز نمی‌شود. "
        "آنچه استودیو ذخیره کرده بود سر جایش است. استودیو را ببندید و دوباره باز کنید.",
        "بستن استودیو", true);
    return;
  }
  // The page comes back where it was: the address it was on (its route), else the start page.
  const char* at = webkit_web_view_get_uri(view);
  const std::string uri = on_app_origin(at) ? std::string(at) : std::string(kAppOrigin) + options.window.start_path;
  page_reloaded_at = now;
  core::log::info(kTarget, "the page is loaded again on {}", core::log::outside(uri.substr(kAppOrigin.size())));
  webkit_web_view_load_uri(view, uri.c_str());
  say_above_page(
      "صفحهٔ استودیو از کار افتاد و از نو باز شد. آنچه استودیو ذخیره کرده بود (پروژه‌ها، کاتالوگ، صف ارسال، کار‌هایی که در "
      "پس‌زمینه انجام می‌شوند و تنظیمات) سر جایش است. آنچه فقط در صفحه بود از دست رفته است: متنی که نوشته و هنوز ذخیره یا "
      "اعمال نکرده بودید، انتخاب‌ها و پنجره‌ای که در صفحه باز بود؛ اگر چنین چیزی بود، آن را دوباره انجام دهید.",
      "باشه", false);
}

// A bar above the page, right to left, with one button: it closes the bar, or with `closes` the
// window "main" (and so the program), and then has the focus. A bar already shown gives way to the
// new one.
void Shell::Impl::say_above_page(const char* text, const char* button, bool closes) {
  if (window == nullptr || view == nullptr) return;
  if (page_notice != nullptr) gtk_widget_destroy(page_notice);
  GtkWidget* bar = gtk_info_bar_new();
  page_notice = bar;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), closes ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING);
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 1.0F);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  GtkWidget* press = gtk_info_bar_add_button(GTK_INFO_BAR(bar), button, closes ? GTK_RESPONSE_CLOSE : GTK_RESPONSE_OK);
  g_signal_connect(bar, "response", as_callback(+[](GtkInfoBar* shown, gint response, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (response == GTK_RESPONSE_CLOSE && impl->window != nullptr) {
                       core::log::info(kTarget, "the window is closed from the bar above the page");
                       gtk_widget_destroy(impl->window);
                       return;
                     }
                     if (impl->page_notice == GTK_WIDGET(shown)) impl->page_notice = nullptr;
                     gtk_widget_destroy(GTK_WIDGET(shown));
                   }),
                   this);
  g_signal_connect(bar, "destroy", as_callback(+[](GtkWidget* gone, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (impl->page_notice == gone) impl->page_notice = nullptr;
                   }),
                   this);
  GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(view));
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  detail::set_rtl(bar);
  gtk_widget_show_all(bar);
  // With the page gone for good the bar's button is what is left to press; a page that came back
  // keeps the focus.
  if (closes) gtk_widget_grab_focus(press);
}

void set_shell_clock(ShellClock clock) { shell_clock() = std::move(clock); }

std::string web_view_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::optional<std::string> open_display(std::string_view app_id) {
  g_set_prgname(std::string(app_id).c_str());
  // The session bus's shared connection, which Shell::run takes, is set up on GIO's worker thread
  // while GTK opens the display: its handshake no longer waits for GTK's start, nor GTK's for it.
  // A bus that cannot be reached is found and logged there as before.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer) {
              GDBusConnection* bus = g_bus_get_finish(result, nullptr);
              if (bus != nullptr) g_object_unref(bus);
            },
            nullptr);
  if (gtk_init_check(nullptr, nullptr)) return std::nullopt;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 != nullptr && *x11 != '\0';
  const bool has_wayland = wayland != nullptr && *wayland != '\0';
  if (!has_x11 && !has_wayland) return std::string("cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  std::string reason = "cannot open display:";
  if (has_wayland) reason += " WAYLAND_DISPLAY=" + core::log::sanitize(wayland, 200);
  if (has_x11) reason += " DISPLAY=" + core::log::sanitize(x11, 200);
  return reason;
}

namespace {
// Registers the application on the bus before its loop runs. A studio that is ending (its window
// just closed, a logout) still owns the name for a moment: one started then finds the name taken,
// asks that studio for its actions, and the studio goes without answering. Such a start tries
// again, a bounded number of times, until the name is free or another studio answers; any other
// failure is left to the loop's own registration, which says it and ends the start.
void register_beside_an_ending_studio(GApplication* app) {
  constexpr int kTries = 50;
  for (int tried = 1;; ++tried) {
    GError* error = nullptr;
    if (g_application_register(app, nullptr, &error)) return;
    const bool went = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
    if (!went || tried == kTries) {
      g_error_free(error);
      return;
    }
    if (tried == 1) core::log::info(kTarget, "another studio was ending as this one started; registering again");
    g_error_free(error);
    g_usleep(100 * 1000);
  }
}
}  // namespace

namespace {

// What a start's hand-over to the studio already running came to: that studio's answer, or the
// error GLib met asking it (GLib prints it; here it is kept until it is known to matter).
std::string* handed_over_error = nullptr;

struct HandOver {
  int status = 0;
  std::string error;
};

HandOver hand_over(GApplication* app, int argc, char** argv) {
  std::string error;
  handed_over_error = &error;
  const GPrintFunc before = g_set_printerr_handler(+[](const gchar* text) {
    if (handed_over_error != nullptr) handed_over_error->append(text);
  });
  const int status = g_application_run(app, argc, argv);
  g_set_printerr_handler(before);
  handed_over_error = nullptr;
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return {status, std::move(error)};
}

// Waits, a bounded while, until nobody owns `name` on the bus; false when someone still does.
bool wait_until_name_is_free(GDBusConnection* bus, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean has_owner = TRUE;
    if (owned != nullptr) {
      g_variant_get(owned, "(b)", &has_owner);
      g_variant_unref(owned);
    }
    if (has_owner == FALSE) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_usleep(10 * 1000);
  }
}

// The application lets go of its name on the bus as its loop ends (GLib does so once the loop's
// "shutdown" has run); one that still holds it is made to.
void let_go_of_name(GApplication* app, GDBusConnection* bus, const std::string& name) {
  if (g_application_get_is_registered(app)) {
    GError* release_error = nullptr;
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &release_error);
    if (released != nullptr) g_variant_unref(released);
    if (release_error != nullptr) {
      core::log::warn(kTarget, "the application's name on the bus was not let go: {}", core::log::outside(release_error->message));
      g_error_free(release_error);
      return;
    }
  }
  core::log::info(kTarget, "the application's name on the bus was let go");
}

}  // namespace

GtkApplication* Shell::Impl::new_application(GApplicationFlags flags) {
  GtkApplication* made = gtk_application_new(options.app_id.c_str(), flags);
  // The program has no resources of its own (menus, icons, help overlay): without a base path the
  // application's start does not look them up, nor set up the icon theme and style to do so.
  g_application_set_resource_base_path(G_APPLICATION(made), nullptr);
  g_signal_connect(made, "command-line",
                   as_callback(+[](GApplication*, GApplicationCommandLine* cmd, gpointer self) -> int {
                     int n = 0;
                     gchar** raw = g_application_command_line_get_arguments(cmd, &n);
                     std::vector<std::string> a(raw, raw + n);
                     g_strfreev(raw);
                     return static_cast<Impl*>(self)->on_command_line(cmd, a);
                   }),
                   this);
  // What the next start needs of this one is let go in the order it needs it: what the end hook
  // lets go (the workspace) as the loop ends, before the application lets go of its name. A start
  // handed to this one and not answered yet comes up on its own.
  g_signal_connect(made, "shutdown", as_callback(+[](GApplication*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->ending = true;
                     impl->answer_handed_starts();
                     hold_in_the_end(impl->automation, EndStep::NameHeld, "with the name and the workspace");
                     if (auto hook = std::exchange(impl->end_hook, nullptr)) hook();
                     hold_in_the_end(impl->automation, EndStep::WorkspaceReleased, "with the name, the workspace let go");
                   }),
                   this);
  // The program's windows find the application as the default one.
  g_application_set_default(G_APPLICATION(made));
  return made;
}

int Shell::run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const bool automation_asked =
      std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--automation") != args.end();
  impl_->automation = automation_asked && automation_switch_built();
  if (automation_asked && !impl_->automation)
    core::log::warn(kTarget, "this build takes no automation switch: --automation is ignored, no WebDriver session can start");

  // SIGTERM, SIGHUP and SIGINT end the program as closing its window does, from the program's start
  // (the watches are set before anything else) until it ends. Each is taken once: a second one of
  // the same signal, should the first not end the program, ends it by the signal's default action.
  // The watches stay until the process ends: a signal that comes as the program ends (a logout's
  // SIGTERM just after the window closed) is taken by a watch that no loop runs any more, not by
  // the signal's default action, and the program ends with the loop's status.
  watch_ending_signals();
  running_shell.store(impl_.get());
  if (signal_without_shell != nullptr) take_ending_signal(std::exchange(signal_without_shell, nullptr));

  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  GError* bus_error = nullptr;
  // The connection is the bus's shared one, which the application registers on: it is kept open
  // until the loop ends rather than closed and opened again.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (bus == nullptr) {
    core::log::warn(kTarget, "no session bus ({}); running without the single-instance check",
                    core::log::outside(bus_error != nullptr ? bus_error->message : "unknown"));
    if (bus_error != nullptr) g_error_free(bus_error);
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  }
  g_set_prgname(impl_->options.app_id.c_str());  // the window class, matched by the desktop entry
  g_set_application_name(impl_->options.name.c_str());
  int status = 0;
  // A start that finds a studio running hands its start to it, which brings its window forward
  // and answers once the window shows it. One that is ending, or ends before its window has shown
  // the start, answers that this start is to come up on its own (or goes without answering): this
  // start then waits until that studio has let go of its name and registers again, as the primary
  // one once the name is free. Only a start that was shown ends here with status 0.
  constexpr int kHandOvers = 20;
  bool primary = false;
  for (int round = 1;; ++round) {
    impl_->app = impl_->new_application(flags);
    GApplication* app = G_APPLICATION(impl_->app);
    if (bus != nullptr) register_beside_an_ending_studio(app);
    if (bus == nullptr || !g_application_get_is_registered(app) || !g_application_get_is_remote(app)) {
      primary = bus != nullptr && g_application_get_is_registered(app);
      status = g_application_run(app, argc, argv);
      break;
    }
    core::log::info(kTarget, "this start is handed to the studio running on this session");
    HandOver handed = hand_over(app, argc, argv);
    const bool again = handed.status == kStartOnYourOwn || !handed.error.empty();
    if (again && round < kHandOvers) {
      if (handed.error.empty())
        core::log::info(kTarget, "the studio this start was handed to is ending; starting once it has let go of its name");
      else
        core::log::info(kTarget, "the studio this start was handed to went without answering ({}); starting once its name is free",
                        core::log::outside(handed.error));
    }
    if (!again || round == kHandOvers || !wait_until_name_is_free(bus, impl_->options.app_id)) {
      if (again) {
        core::log::error(kTarget, "the studio running beside this start neither took it nor let go of its name");
        std::fprintf(stderr, "%s\n", handed.error.empty() ? "another studio is ending and still holds its name on the session bus"
                                                          : handed.error.c_str());
      }
      status = handed.status == kStartOnYourOwn ? 1 : handed.status;
      break;
    }
    g_object_unref(impl_->app);
    impl_->app = nullptr;
  }
  // The application lives on until the process ends (work still running may reach it), but not its
  // name: let go now, a studio started while this one is still ending becomes the primary one
  // rather than asking this one, which answers no more, and finds the workspace free.
  if (primary) {
    let_go_of_name(G_APPLICATION(impl_->app), bus, impl_->options.app_id);
    hold_in_the_end(impl_->automation, EndStep::NameLetGo, "before the end");
  }
  if (bus != nullptr) g_object_unref(bus);
  const int exit_status = impl_->exit_status != 0 ? impl_->exit_status : status;
  core::log::info(kTarget, "the event loop ended (exit status {})", exit_status);
  return exit_status;
}

void Shell::Impl::end_on_signal(const char* name) {
  if (const char* file = end_hold_file(automation, EndStep::SignalCaught);
      file != nullptr && !g_file_test(file, G_FILE_TEST_EXISTS)) {
    // The loop runs on meanwhile, as it does between the signal and the loop's turn to act on it.
    core::log::info(kTarget, "{}: held before it is acted on until {} exists", name, core::log::outside(file));
    struct Held {
      Impl* impl;
      const char* name;
      std::chrono::steady_clock::time_point until;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        +[](gpointer data) -> gboolean {
          auto* held = static_cast<Held*>(data);
          const char* file = end_hold_file(held->impl->automation, EndStep::SignalCaught);
          if (!g_file_test(file, G_FILE_TEST_EXISTS) && std::chrono::steady_clock::now() < held->until) return G_SOURCE_CONTINUE;
          held->impl->act_on_signal(held->name);
          return G_SOURCE_REMOVE;
        },
        new Held{this, name, std::chrono::steady_clock::now() + kEndHoldLimit},
        +[](gpointer data) { delete static_cast<Held*>(data); });
    return;
  }
  act_on_signal(name);
}

void Shell::Impl::act_on_signal(const char* name) {
  core::log::info(kTarget, "{}: closing the windows", name);
  ending = true;
  answer_handed_starts();
  // Open dialogs first, as if the person closed each: one that runs a loop of its own (the page's
  // alert, a blocking message box) returns to its caller, the file dialogs answer "cancelled".
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) g_object_ref(w->data);  // a response may destroy one
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free_full(windows, g_object_unref);
  // Then the window "main", once the dialogs' own loops have returned (this may run inside one,
  // below a handler of the web view): the loop ends as it does when the last window closes.
  if (close_after_signal != 0) return;
  close_after_signal = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->close_after_signal = 0;
        if (impl->window != nullptr) gtk_widget_destroy(impl->window);
        if (impl->app != nullptr) g_application_quit(G_APPLICATION(impl->app));
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {
void take_ending_signal(const char* name) {
  if (Shell::Impl* shell = running_shell.load(); shell != nullptr) shell->end_on_signal(name);
  else signal_without_shell = name;
}
}  // namespace

// Whether a start handed to this studio now is this one's to show: not once it is ending, from the
// moment an ending signal was caught (before the loop acts on it) or its window went.
bool Shell::Impl::takes_starts() const { return !ending && !ending_signal_caught.load() && window != nullptr; }

// Answers the starts handed to this studio: shown (their links delivered) while it takes starts,
// else told to come up on their own.
void Shell::Impl::answer_handed_starts() {
  if (confirm_starts != 0) g_source_remove(confirm_starts);
  confirm_starts = 0;
  const bool shown = takes_starts() && gtk_widget_get_visible(window);
  for (HandedStart& start : std::exchange(handed_starts, {})) {
    if (shown && start.link && links) links({*start.link});
    if (!shown) core::log::info(kTarget, "{}", kStartRefused);
    g_application_command_line_set_exit_status(start.line, shown ? 0 : kStartOnYourOwn);
    // The start's answer goes as its last reference does.
    g_object_unref(start.line);
  }
}

int Shell::Impl::on_command_line(GApplicationCommandLine* line, const std::vector<std::string>& args) {
  const auto link = link_from_args(args, options.link_scheme);
  if (started) {
    // A start that comes while this program ends is not taken: that start comes up on its own once
    // this one has let go of its name.
    if (!takes_starts()) {
      core::log::info(kTarget, "{}", kStartRefused);
      return kStartOnYourOwn;
    }
    // A second start: the window "main" is brought forward, and the start answered once the window
    // shows it, after what the display sent before (a close the person asked for) has been read;
    // its link (if any) is delivered then. This studio may end in between: the start then comes
    // up on its own.
    handed_starts.push_back({G_APPLICATION_COMMAND_LINE(g_object_ref(line)), link});
    gtk_window_present(GTK_WINDOW(window));
    if (confirm_starts == 0) {
      gdk_display_sync(gtk_widget_get_display(window));
      confirm_starts = g_idle_add(
          +[](gpointer self) -> gboolean {
            auto* impl = static_cast<Impl*>(self);
            impl->confirm_starts = 0;
            impl->answer_handed_starts();
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return kStartOnYourOwn;  // until it is answered
  }
  started = true;
  startup_trace::mark("gtk");
  if (gate) {
    if (const auto status = gate()) {
      exit_status = *status;
      ending = true;
      g_application_quit(G_APPLICATION(app));
      return 0;
    }
  }
  if (link) startup_links.push_back(*link);
  create_main_window();
  if (setup) {
    auto result = setup(*owner);
    startup_trace::mark("setup");
    if (!result) {
      const std::string message = "Failed to setup app: " + result.error();
      core::log::error("studio_lib", "{}", message);
      std::fprintf(stderr, "%s\n", message.c_str());
      exit_status = kSetupFailedStatus;
      ending = true;
      if (window != nullptr) gtk_widget_destroy(window);
      g_application_quit(G_APPLICATION(app));
    }
  }
  return 0;
}

}  // namespace platform
