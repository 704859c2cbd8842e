#pragma once
// What the assistant's steps reach of this program when an outside assistant runs a tool. There is
// no window and no job of the studio's here: the jobs only the desktop program can carry out (a
// batch run, a catalogue make, library staging, resuming a production job) are refused with
// "assistant.tool_unavailable"; the change signals do nothing; the picture engine is the ComfyUI
// on this PC. One host is built for each tool call.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "console_app.hpp"
#include "context/assistant/executor.hpp"
#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace ondrix {

// The commands whose work only the desktop program can carry out.
inline constexpr std::array<std::string_view, 4> kDesktopOnlyCommands = {
    "execute_batch", "catalog_make_start", "library_stage_start", "production_resume"};

class McpHost final : public studio::StepHost {
 public:
  McpHost(ConsoleApp& app, const workspace::Workspace& ws, const studio::Secrets& secrets);

  // ComfyUI at the address worked out when the host was built; none when no client takes it.
  std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask> tasks) override;
  // The program's model routing (the studio's settings and connections, read from the workspace).
  models::RoutingHost* routing() override;
  void brand_book_changed() override {}
  void image_engine_changed() override {}
  // A command's body run here; the desktop-only jobs are "assistant.tool_unavailable".
  core::Result<nlohmann::json, studio::CommandError> call_command(std::string_view name, nlohmann::json payload);

  // "http://127.0.0.1:" and the port of the ComfyUI setting (8188 without one).
  const std::string& comfy_address() const noexcept { return comfy_address_; }

 private:
  ConsoleApp& app_;
  const workspace::Workspace& ws_;
  const studio::Secrets& secrets_;
  std::string comfy_address_;
};

}  // namespace ondrix
