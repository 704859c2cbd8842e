#pragma once
// The desktop program's step host: the image engines, the page's events, the command bodies of
// the studio's own command table and its job registries, all reached through the application handle.

#include "context/assistant/executor.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_table.hpp"

namespace studio {

class DesktopHost final : public StepHost {
 public:
  DesktopHost(AppHandle& app, CommandTable& table, const workspace::Workspace& ws, const Secrets& secrets)
      : app_(app), table_(table), ws_(ws), secrets_(secrets) {}

  std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask> tasks) override;
  const ImageEngines* image_engines() override;
  WebServices* web_services() override;
  models::RoutingHost* routing() override;
  void brand_book_changed() override;
  void image_engine_changed() override;
  core::Result<void, CommandError> run_batch(const CloudContext& cloud, const std::string& batch_id) override;
  std::optional<nlohmann::json> make_job_status() override;
  core::Result<std::string, CommandError> stage_library(StageRequest request) override;
  core::Result<std::string, CommandError> start_catalog_make(const CloudContext& cloud, MakeRequest request) override;
  core::Result<std::string, CommandError> resume_production(const CloudContext& cloud,
                                                            const std::string& job_id) override;

 private:
  AppHandle& app_;
  CommandTable& table_;
  const workspace::Workspace& ws_;
  const Secrets& secrets_;
};

}  // namespace studio
