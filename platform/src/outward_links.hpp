#pragma once
// Link clicks of the page that leave the program: used by the web view's navigation policy.

#include <webkit2/webkit2.h>

namespace platform::detail {

// A click on a link that asks for a new window (target "_blank", or Ctrl or Shift held) to an
// "http:", "https:", "mailto:" or "tel:" address is opened in the default handler. True when the
// navigation was such a click (the caller then ignores it); other navigations are left alone.
bool open_outward_link_click(WebKitNavigationAction* action, bool new_window);

}  // namespace platform::detail
