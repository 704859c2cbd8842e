#pragma once
// Opening outward addresses in the person's default handler (browser, mail program, dialler)
// through GIO: the handler is started with an argument vector, never through a shell. Only the
// schemes "http:", "https:", "mailto:" and "tel:" are opened; every other address is refused.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace platform {

// True when `url` may be handed to the default handler: an allowed scheme (ASCII case ignored),
// "//" and a host after "http:" and "https:", and no white space or control characters.
bool outward_url_allowed(std::string_view url) noexcept;

// Opens `url` in its default handler and waits until the handler has been started. Any thread
// (not the window's: finding the handler may wait on the session bus).
core::Result<void, std::string> open_url(std::string_view url);

// The same without waiting, for the window thread: a failure is logged.
void open_url_in_background(std::string_view url);

}  // namespace platform
