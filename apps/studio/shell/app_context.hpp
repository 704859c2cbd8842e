#pragma once
// The application context: the compiled-in configuration the shell is built from (identity, the
// window "main", the page's content-security policy, the deep-link scheme) and the packed front end.

#include <span>
#include <string>
#include <string_view>

#include "lib/version.hpp"
#include "platform/packed_files.hpp"
#include "platform/shell.hpp"

namespace studio {

inline constexpr std::string_view kProductName = "Pelmora Studio";
inline constexpr std::string_view kVersion = kAppVersion;
inline constexpr std::string_view kIdentifier = "com.pelmora.studio";
inline constexpr std::string_view kWindowTitle = "استودیوی پلمورا";
inline constexpr std::string_view kLinkScheme = "pelmora";
// The origin of the cloud service's default server, which the page may frame (a build setting).
#ifndef PELMORA_CLOUD_ORIGIN
#define PELMORA_CLOUD_ORIGIN "https://pelmora.app"
#endif
inline constexpr std::string_view kCloudOrigin = PELMORA_CLOUD_ORIGIN;

// The page's content-security policy. A development build (Debug) lets the page reach loopback
// services and any HTTPS host; a release build keeps "connect-src" to the app's own origin.
std::string content_security_policy(bool development);

struct AppContext {
  platform::ShellOptions shell;
};

// The program's icon, compiled in from icons/com.pelmora.studio.svg: its window sizes, smallest
// first.
std::span<const platform::IconImage> window_icon();

// The context over the packed front end and the window icon. Without an icon the context carries
// none and one warning is logged; start-up goes on.
AppContext app_context(const platform::PackedFileTable& files, std::span<const platform::IconImage> icon = window_icon());

}  // namespace studio
