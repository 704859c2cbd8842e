/*
 * Opens web, mail and telephone addresses in the system's default program. Both ways of opening
 * pass the same check first; one waits and returns the error, the other returns at once and can
 * only log it.
 */
#include "platform/open_url.hpp"

#include <gio/gio.h>

#include <array>

#include "core/log.hpp"
#include "core/ascii.hpp"

namespace platform {
namespace {

constexpr std::string_view kTarget = "platform::open_url";

}  // namespace

bool outward_url_allowed(std::string_view url) noexcept {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Compared as unsigned, since UTF-8 bytes from 0x80 up could be negative as `char` and be
    // refused as control characters. Refusing NUL also means the C strings made later hold the
    // whole address.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  const std::string_view rest = url.substr(colon + 1);
  if (core::ascii_iequals(scheme, "http") || core::ascii_iequals(scheme, "https")) {
    return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
  }
  return (core::ascii_iequals(scheme, "mailto") || core::ascii_iequals(scheme, "tel")) && !rest.empty();
}

core::Result<void, std::string> open_url(std::string_view url) {
  if (!outward_url_allowed(url)) return core::unexpected(std::string("this address is not opened outside the program"));
  const std::string text(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "no program opens this address";
    if (error != nullptr) g_error_free(error);
    return core::unexpected(std::move(message));
  }
  return {};
}

void open_url_in_background(std::string_view url) {
  if (!outward_url_allowed(url)) {
    core::log::debug(kTarget, "address not opened: {}", core::log::outside(url));
    return;
  }
  // The caller's view may be gone when the launch finishes. The copy is also the callback's data,
  // and the callback frees it whether or not the launch succeeded.
  auto* text = g_strndup(url.data(), url.size());
  g_app_info_launch_default_for_uri_async(
      text, nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          core::log::warn(kTarget, "the address could not be opened: {}",
                          core::log::outside(error != nullptr ? error->message : "unknown"));
          if (error != nullptr) g_error_free(error);
        }
        g_free(data);
      },
      text);
}

}  // namespace platform
