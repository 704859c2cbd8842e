// A notification of the running application reaches the desktop's notification service: a mock
// daemon (python3-dbusmock) on a private bus records the calls it gets.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/notifications.hpp"

namespace {

struct Notified {
  std::string summary;
  std::string body;
};

// The Notify calls the mock daemon has recorded.
std::vector<Notified> notify_calls(GDBusConnection* bus) {
  std::vector<Notified> out;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.freedesktop.DBus.Mock", "GetCalls", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << (error ? error->message : "no reply");
    if (error) g_error_free(error);
    return out;
  }
  GVariant* calls = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
    guint64 when = 0;
    const char* method = nullptr;
    GVariant* args = nullptr;
    g_variant_get_child(calls, i, "(t&s@av)", &when, &method, &args);
    if (std::string(method) == "Notify" && g_variant_n_children(args) >= 5) {
      auto text = [&](gsize n) {
        GVariant* boxed = g_variant_get_child_value(args, n);
        GVariant* v = g_variant_get_variant(boxed);
        std::string s = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
        g_variant_unref(boxed);
        return s;
      };
      out.push_back({text(3), text(4)});
    }
    g_variant_unref(args);
  }
  g_variant_unref(calls);
  g_variant_unref(reply);
  return out;
}

TEST(Notifications, AToastReachesTheDesktopsNotificationService) {
  const char* mode = std::getenv("PELMORA_TEST_SESSION");
  if (mode == nullptr || std::string(mode) != "notify") GTEST_SKIP() << "runs only under run-in-session notify";

  // Before any application runs, sending fails and nothing waits.
  EXPECT_FALSE(platform::send_notification("x", "y"));
  EXPECT_FALSE(platform::main_window_has_focus());

  GApplication* app = g_application_new("com.pelmora.studio.test", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(app, nullptr, nullptr));
  g_application_set_default(app);
  // The application's event loop on a thread of its own, as the window thread.
  GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
  std::thread window_thread([loop] { g_main_loop_run(loop); });

  EXPECT_FALSE(platform::main_window_has_focus()) << "no window: not focused";
  auto sent = platform::send_notification(platform::kToastTitle, "پیام تازه\nدومی");
  EXPECT_TRUE(sent) << sent.error();

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::vector<Notified> calls;
  // The notification goes out asynchronously; a loaded machine may take a while to pass it on.
  for (int i = 0; i < 300 && calls.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    calls = notify_calls(bus);
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "پلمورا");
  EXPECT_EQ(calls[0].body, "پیام تازه\nدومی");

  g_main_loop_quit(loop);
  window_thread.join();
  g_main_loop_unref(loop);
  g_object_unref(bus);
  g_application_set_default(nullptr);
  g_object_unref(app);
}

}  // namespace
