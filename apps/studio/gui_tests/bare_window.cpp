// The baseline of the start-up measurement: the least a WebKitGTK program does to show a packed
// front end (GTK, a web context over the same data folders, the app scheme answering from the
// packed table, one window of the studio's size). It marks the same start-up phases as the studio
// (platform/startup_trace.hpp) and runs until it is ended. It shows the fixture page, or with
// "--studio-page" the studio's own front end when the build packs one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/app_scheme.hpp"
#include "platform/shell.hpp"
#include "platform/startup_trace.hpp"

namespace studio_gui {
const platform::PackedFileTable& fixture_front_end();
}
#ifdef STUDIO_GUI_STUDIO_PAGE
namespace studio {
const platform::PackedFileTable& packed_front_end();
}
#endif

namespace {
namespace trace = platform::startup_trace;

void serve(WebKitURISchemeRequest* request, gpointer table) {
  static bool first = true;
  if (first) trace::mark("first_request");
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto bytes = static_cast<const platform::PackedFileTable*>(table)->get(path);
  if (!bytes) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const std::string type(platform::content_type_for(path, *bytes));
  auto* body = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(data)), type.c_str());
  g_bytes_unref(data);
  g_object_unref(stream);
  if (first) trace::mark("first_answer");
  first = false;
}

}  // namespace

int main(int argc, char** argv) {
  trace::mark("main");
  const platform::PackedFileTable* table = &studio_gui::fixture_front_end();
  if (argc > 1 && std::strcmp(argv[1], "--studio-page") == 0) {
#ifdef STUDIO_GUI_STUDIO_PAGE
    table = &studio::packed_front_end();
#else
    g_printerr("this build packs no studio front end\n");
    return 2;
#endif
  }
  gtk_init(&argc, &argv);
  trace::mark("gtk");

  const auto data = std::filesystem::path(g_get_user_data_dir()) / "pelmora-bare-window";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / "pelmora-bare-window";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  const std::string scheme(platform::kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<platform::PackedFileTable*>(table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  trace::mark("web_context");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  trace::watch_first_script(content);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(platform::kAppOrigin) + "/index.html").c_str());
  trace::mark("window");
  gtk_main();
  return 0;
}
