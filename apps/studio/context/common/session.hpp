#pragma once
// The stored session shared by the areas: the session token kept in `Secrets` by the server's
// origin, the signed-in account and brand list kept in the workspace settings, and the desktop's
// seams that sign-in and a brand switch use (the URL opener and the work after a brand switch).

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Opens an address in the person's browser; the program registers the desktop's opener.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool open(const std::string& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

// Work started after a brand switch (the account and access refreshes); registered by the program.
class BrandSwitchTasks {
 public:
  virtual ~BrandSwitchTasks() = default;
  virtual void start(AppHandle& app) = 0;
};

// The stored session token of `origin`: "secret.store" when the store fails, none when absent.
core::Result<std::optional<std::string>, CommandError> stored_token(const Secrets& secrets, std::string_view origin);
// The same, with "auth.required" when there is none.
core::Result<std::string, CommandError> read_session_token(const Secrets& secrets, std::string_view origin);

// The brand of `brand_id` in the stored list: "auth.brand_unavailable" when missing.
core::Result<Brand, CommandError> find_saved_brand(const workspace::Workspace& ws, std::string_view brand_id);
// The stored account; the empty one when missing or unreadable.
SignedInAccount read_account_setting(const workspace::Workspace& ws);

}  // namespace studio
