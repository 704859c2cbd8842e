/*
 * Opens web pages in GTK windows of their own and lets callers query, navigate, focus, close,
 * maximize and resize windows by label. The public functions pack their arguments into a closure
 * and hand it to detail::on_window_thread, so the GTK calls are made inside that closure. A window
 * is looked up afresh on each call and no pointer to it is kept between calls. A page window holds
 * one WebKit view, whose navigations go through page_window_policy for as long as it lives.
 */
#include "platform/windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/log.hpp"
#include "desktop_windows.hpp"
#include "platform/open_url.hpp"

namespace platform {
namespace {

constexpr std::string_view kTarget = "platform::windows";

// Takes a function pointer, so a lambda must capture nothing and be written with a leading + to
// turn it into one.
template <class F>
GCallback as_callback(F fn) {
  return reinterpret_cast<GCallback>(fn);
}

// Looks only at the window's direct child: a web view nested inside a box gives null, as do a null
// window and an empty one.
WebKitWebView* view_of(GtkWindow* window) {
  GtkWidget* child = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

bool http_address(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri == "about:blank";
}

// Returning TRUE tells WebKit the decision has been made here; FALSE leaves it to WebKit's default
// handling, which is what response decisions get.
gboolean page_window_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes an empty string, which http_address rejects, so such a navigation is
  // refused.
  const std::string uri = raw != nullptr ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && http_address(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A request for a new window never gets one here: it is ignored, and its address goes to
  // open_url_in_background if allowed. An ordinary navigation to another scheme, such as mailto:,
  // is refused without being passed on.
  webkit_policy_decision_ignore(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && outward_url_allowed(uri)) {
    open_url_in_background(uri);
  } else {
    // The address is not logged: a panel address may carry a one-time ticket.
    core::log::debug(kTarget, "page window: a navigation was refused");
  }
  return TRUE;
}

// A given path wins unchanged. Otherwise base "/home/u/.local/share" and label "shop", with no
// program name set, give "/home/u/.local/share/pelmora/shop", so windows with different labels
// keep their data apart.
std::filesystem::path below(const std::filesystem::path& given, const char* base, std::string_view label) {
  if (!given.empty()) return given;
  const char* program = g_get_prgname();
  return std::filesystem::path(base) / (program != nullptr ? program : "pelmora") / std::string(label);
}

// Has to run on the window thread, which open_page_window sees to. It returns false before
// creating anything if there is no default GTK application or the label is already taken.
bool build_page_window(const PageWindowSpec& spec) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app) || detail::window_by_label(spec.label) != nullptr) return false;
  const auto data = below(spec.data_dir, g_get_user_data_dir(), spec.label);
  const auto cache = below(spec.cache_dir, g_get_user_cache_dir(), spec.label);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The context takes its own reference to the manager, so the local one is dropped right after.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The web context can only be set while the view is being constructed, so the data directories
  // must be settled before this point.
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);  // the view holds it
  // Connected before the first load, so that the opening address passes through the policy as
  // well.
  g_signal_connect(view, "decide-policy", G_CALLBACK(page_window_policy), nullptr);
  // The page's window.close() closes the window.
  g_signal_connect(view, "close", as_callback(+[](WebKitWebView* v, gpointer) {
                     // GTK returns the widget itself when it has no toplevel, hence the type check
                     // before destroying anything.
                     if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v)); GTK_IS_WINDOW(top))
                       gtk_widget_destroy(top);
                   }),
                   nullptr);

  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
  // The role carries the label, which ties the window to the name callers use for it.
  gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  // The minimum is requested on the view, and the window cannot shrink below what its child
  // requests.
  gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_width, spec.min_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, spec.url.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return true;
}

// The label is copied into the closure because the caller's string_view need not outlive this
// call. A false result means either that no window has the label or that fn itself returned false.
bool on_window(std::string_view label, std::function<bool(GtkWindow*)> fn) {
  return detail::on_window_thread<bool>(
      [label = std::string(label), fn = std::move(fn)] {
        GtkWindow* window = detail::window_by_label(label);
        return window != nullptr && fn(window);
      },
      false);
}

}  // namespace

bool window_exists(std::string_view label) {
  return on_window(label, [](GtkWindow*) { return true; });
}

std::optional<WindowFacts> window_facts(std::string_view label) {
  return detail::on_window_thread<std::optional<WindowFacts>>(
      [label = std::string(label)]() -> std::optional<WindowFacts> {
        GtkWindow* window = detail::window_by_label(label);
        if (window == nullptr) return std::nullopt;
        WindowFacts facts;
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
        facts.scale = scale > 0 ? scale : 1;
        // GTK reports logical pixels while the facts carry device pixels: 800 by 600 at scale 2
        // becomes 1600 by 1200.
        facts.width = static_cast<int>(std::lround(w * facts.scale));
        facts.height = static_cast<int>(std::lround(h * facts.scale));
        // The GdkWindow exists only once the widget is realized; before that the window counts as
        // not minimized.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        facts.minimized = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        facts.maximized = gtk_window_is_maximized(window) != FALSE;
        facts.focused = gtk_window_is_active(window) || gtk_window_has_toplevel_focus(window);
        return facts;
      },
      std::nullopt);
}

bool open_page_window(const PageWindowSpec& spec) {
  return detail::on_window_thread<bool>([spec] { return build_page_window(spec); }, false);
}

bool navigate_window(std::string_view label, std::string_view url) {
  return on_window(label, [url = std::string(url)](GtkWindow* window) {
    WebKitWebView* view = view_of(window);
    if (view == nullptr) return false;
    // This only starts the load, so true does not mean that the page arrived.
    webkit_web_view_load_uri(view, url.c_str());
    return true;
  });
}

bool focus_window(std::string_view label) {
  return on_window(label, [](GtkWindow* window) {
    gtk_window_present(window);
    return true;
  });
}

bool close_window(std::string_view label) {
  return on_window(label, [](GtkWindow* window) {
    // Works like the title bar's close button: a delete-event handler can still keep the window
    // open, so true means the close was requested.
    gtk_window_close(window);
    return true;
  });
}

bool set_window_maximized(std::string_view label, bool maximized) {
  return on_window(label, [maximized](GtkWindow* window) {
    if (maximized) gtk_window_maximize(window);
    else gtk_window_unmaximize(window);
    return true;
  });
}

// Takes device pixels, the unit window_facts reports, and divides them back to logical ones. At
// scale 2 a width of 1601 becomes 800, and a width of 1 would become 0, which GTK does not accept,
// so 1 is the floor.
bool resize_window(std::string_view label, int width, int height) {
  return on_window(label, [width, height](GtkWindow* window) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    gtk_window_resize(window, std::max(1, width / scale), std::max(1, height / scale));
    return true;
  });
}

}  // namespace platform
