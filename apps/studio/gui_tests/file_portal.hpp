/*
 * Answers OpenFile and SaveFile calls on the session bus from a queue of paths the road fills
 * beforehand. The constructor starts a thread with its own GLib context and waits until that
 * thread has claimed the portal's bus name or failed. Each call is recorded, takes at most one
 * path from the queue, and gets a request handle at once; the outcome follows later as a Response
 * signal on that handle. The queue and the record are shared between the road's thread and the bus
 * thread under one mutex.
 */
#pragma once
// The desktop's file-chooser portal a road serves on its session bus.
#include <gio/gio.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace road {

// The desktop's file-chooser portal on the road's session bus. The program runs with
// GTK_USE_PORTAL=1, so its file dialogs ask here; each is answered with the next path the road
// gave, or cancelled when there is none, as a person choosing in a desktop's dialog would.
// Started once the program runs, so that nothing else of the program takes the bus name for a
// whole desktop portal.
class FilePortal {
 public:
  // One dialog as the program asked for it; current_name is empty when the call brought no such
  // option.
  struct Asked {
    std::string method, title, current_name;
  };

  FilePortal() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<std::string> ready;
    thread_ = std::thread([this, &ready] {
      // GDBus delivers calls to the context that is the thread's default when the object is
      // registered, so this must come before serve().
      g_main_context_push_thread_default(context_);
      ready.set_value(serve());
      // Runs even when serve() failed, so the destructor can stop the thread the same way in both
      // cases.
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    error_ = ready.get_future().get();
  }
  ~FilePortal() {
    // The thread owns the context, so the quit is queued and runs inside the loop. Calling
    // g_main_loop_quit directly from here could come before g_main_loop_run and be lost.
    g_main_context_invoke(context_, +[](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
    // Joined before anything is released, since the callbacks on that thread use the connection
    // and this object.
    thread_.join();
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FilePortal(const FilePortal&) = delete;
  FilePortal& operator=(const FilePortal&) = delete;

  // Empty once the portal serves; else what went wrong.
  const std::string& error() const { return error_; }
  // The next dialog is answered with `path`.
  void answer(const std::filesystem::path& path) {
    // Paths are used first in, first out: after answer(a) and answer(b), the first dialog gets a,
    // the second b, and a third is cancelled.
    std::lock_guard lock(mutex_);
    answers_.push_back(path.string());
  }
  std::vector<Asked> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // GDBus checks incoming arguments against this description. Both methods take the same types,
  // which lets on_call unpack either with one format string.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.FileChooser'>"
      "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<property name='version' type='u' access='read'/>"
      "</interface></node>";

  struct Reply {
    FilePortal* portal;
    std::string sender, handle;
    std::optional<std::string> path;
  };

  std::string serve() {
    GError* error = nullptr;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) return "no session bus";
    // A private connection, not the process's shared one, so the destructor may close it.
    bus_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) return take(error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &error);
    if (node == nullptr) return take(error);
    static const GDBusInterfaceVTable vtable = {&FilePortal::on_call, &FilePortal::on_property, nullptr, {}};
    // Registered before the name is requested, so whoever sees the name owned also finds the
    // object.
    const guint id = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this,
                                                       nullptr, &error);
    g_dbus_node_info_unref(node);
    if (id == 0) return take(error);
    // Flag 4 asks the bus not to queue the request: if the name is taken the code is not 1, and
    // serve() reports that.
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (owned == nullptr) return take(error);
    guint32 code = 0;
    g_variant_get(owned, "(u)", &code);
    g_variant_unref(owned);
    return code == 1 ? "" : "the portal's name has another owner";
  }

  // Frees the error after copying its message.
  static std::string take(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
    return g_variant_new_uint32(3);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<FilePortal*>(self);
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    // parent and title are borrowed from parameters, while options is a new reference that must be
    // released. token and name point into options, so they are copied before its unref.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    const gchar* token = nullptr;
    const gchar* name = nullptr;
    g_variant_lookup(options, "handle_token", "&s", &token);
    g_variant_lookup(options, "current_name", "&s", &name);
    std::string who = sender + 1;  // ":1.5" -> "1_5"
    for (char& c : who)
      if (c == '.') c = '_';
    // The handle follows the portal convention, so the caller can work it out beforehand: sender
    // ":1.5" with token "t7" gives ".../request/1_5/t7".
    auto* reply = new Reply{portal, sender, "/org/freedesktop/portal/desktop/request/" + who + "/" + (token ? token : "t"), {}};
    {
      std::lock_guard lock(portal->mutex_);
      portal->asked_.push_back({method, title, name ? name : ""});
      if (!portal->answers_.empty()) {
        reply->path = portal->answers_.front();
        portal->answers_.erase(portal->answers_.begin());
      }
    }
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", reply->handle.c_str()));
    // The answer comes once the program listens on its request.
    GSource* later = g_timeout_source_new(200);
    g_source_set_callback(later, &FilePortal::respond, reply, nullptr);
    // Attached to the portal's own context, since its loop is the one this thread runs. The
    // context keeps its own reference, so ours can be dropped.
    g_source_attach(later, portal->context_);
    g_source_unref(later);
  }

  static gboolean respond(gpointer data) {
    // Takes over the Reply that on_call allocated; the source is removed after one run, so it is
    // freed once.
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (reply->path) {
      gchar* uri = g_filename_to_uri(reply->path->c_str(), nullptr, nullptr);
      const gchar* uris[] = {uri, nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
      g_free(uri);
    }
    // Code 0 goes with the chosen uris, code 1 with empty results for a cancelled dialog. The
    // signal goes to the asking sender alone.
    g_dbus_connection_emit_signal(reply->portal->bus_, reply->sender.c_str(), reply->handle.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(ua{sv})", reply->path ? 0u : 1u, &results), nullptr);
    return G_SOURCE_REMOVE;
  }

  // Declared before loop_, whose initialiser uses it.
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::string error_;
  mutable std::mutex mutex_;
  std::vector<std::string> answers_;
  std::vector<Asked> asked_;
};

}  // namespace road
