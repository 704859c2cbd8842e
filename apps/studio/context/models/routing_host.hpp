#pragma once
// The language-model routing's host in the desktop program: the cloud context, sign-in token and
// role of the selected brand, the settings' own model address, the usage tally and the work check
// of metered work. The local model services answer none until the program runs them.

#include "models/host.hpp"

namespace studio {

class StudioRoutingHost : public models::RoutingHost {
 public:
  models::Result<models::CloudContext> cloud_context(const models::Workspace& ws) override;
  models::Result<std::string> session_token(const models::Secrets& secrets, std::string_view origin) override;
  std::string brand_role(const models::Workspace& ws) override;
  models::Result<std::string> llm_endpoint(const models::Workspace& ws) override;
  void count_local_llm_call(const models::Workspace& ws) override;
  models::Result<void> work_check(const models::Secrets& secrets, std::string_view kind, std::uint32_t units,
                                  const models::Workspace& ws) override;
  std::optional<std::string> freed_text_model() override;
  bool image_work_recent() override;
};

}  // namespace studio
