/*
 * Picks out the page's link clicks that are meant for another program, testing the kind of
 * navigation, then the modifiers, then the address.
 */
#include "outward_links.hpp"

#include <gtk/gtk.h>

#include "platform/open_url.hpp"

namespace platform::detail {

bool open_outward_link_click(WebKitNavigationAction* action, bool new_window) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  if (!new_window && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) == 0) return false;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  // Checked here as well because the call below reports nothing back, and a refused address must
  // return false.
  if (uri == nullptr || !outward_url_allowed(uri)) return false;
  open_url_in_background(uri);
  return true;
}

}  // namespace platform::detail
