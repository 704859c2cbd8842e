/*
 * Fills the shell's options from the compiled-in constants and builds the page's policy text,
 * choosing the development or release form at compile time. The texts and icon images are copied
 * into the context, but the packed files are only pointed to.
 */
#include "shell/app_context.hpp"

#include "core/log.hpp"

namespace studio {

std::string content_security_policy(bool development) {
  std::string policy =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' pelmora-asset: data: blob: https:; font-src 'self' data:; connect-src 'self'";
  // The text so far ends inside connect-src with no semicolon, so these sources extend that
  // directive. The leading space keeps them apart from 'self'.
  if (development) policy += " http://localhost:* http://127.0.0.1:* https://*";
  policy += "; frame-src 'self' ";
  policy += kCloudOrigin;
  return policy;
}

AppContext app_context(const platform::PackedFileTable& files, std::span<const platform::IconImage> icon) {
  AppContext ctx;
  auto& s = ctx.shell;
  s.app_id = std::string(kIdentifier);
  s.name = std::string(kProductName);
  s.version = std::string(kVersion);
  s.window.label = "main";
  s.window.title = std::string(kWindowTitle);
  s.window.width = 1280;
  s.window.height = 800;
  s.window.min_width = 1024;
  s.window.min_height = 600;
  s.window.file_drop = true;
  s.window.start_path = "/index.html";
  // Only the address is kept, so the table must outlive the context and the shell built from it.
  s.files = &files;
#ifdef PELMORA_DEVELOPMENT_BUILD
  s.content_security_policy = content_security_policy(true);
#else
  s.content_security_policy = content_security_policy(false);
#endif
  s.link_scheme = std::string(kLinkScheme);
  s.icon.assign(icon.begin(), icon.end());
  if (s.icon.empty())
    core::log::warn("studio_lib", "failed to load the default window icon from the application icon resource: {}",
                    "the program carries no icon");
  return ctx;
}

}  // namespace studio
