#pragma once
// The ComfyUI the studio uses, as its page and the assistant change it: its view, starting and
// stopping the studio's own ComfyUI, choosing the person's own ComfyUI, finding installations in a
// folder, forgetting the choice, and going back to or deleting the build kept after an update.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/localai/comfy_engine.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// One installation `comfy_detect` found.
struct ComfyCandidate {
  std::string layout;
  std::string comfy_dir;
  std::optional<std::string> version;
  bool python = false;
  bool mapped_folders = false;
  std::uint64_t models = 0;
  std::vector<std::string> catalog;
  bool running = false;
  friend bool operator==(const ComfyCandidate&, const ComfyCandidate&) = default;
};

// The installations under `folder` (four levels deep), each marked running when a server on the
// probed ports runs it.
std::vector<ComfyCandidate> detect_comfy_candidates(const std::filesystem::path& folder);
// Chooses the person's ComfyUI in `comfy_dir` (trimmed); its view.
core::Result<ComfyView, CommandError> adopt_comfy(const workspace::Workspace& ws, const std::string& comfy_dir);
// `comfy_start`'s work: starts the chosen ComfyUI unless a server already answers for it.
core::Result<ComfyView, CommandError> start_comfy_and_view(const workspace::Workspace& ws);
// The assistant's step: adopts `comfy_dir` when given, else the one installation in `folder`;
// several found are answered as they are for the person to choose.
struct AdoptOrFound {
  std::optional<ComfyView> adopted;   // set when one installation was adopted
  std::vector<ComfyCandidate> found;  // else the several found
};
core::Result<AdoptOrFound, CommandError> adopt_or_find_comfy(const workspace::Workspace& ws, const std::string& comfy_dir,
                                                             const std::string& folder);

ComfyView comfy_status(const workspace::Workspace& ws);
core::Result<ComfyView, CommandError> comfy_start(AppHandle& app, const workspace::Workspace& ws);
core::Result<ComfyView, CommandError> comfy_stop(AppHandle& app, const workspace::Workspace& ws);
core::Result<ComfyView, CommandError> comfy_adopt(AppHandle& app, const workspace::Workspace& ws, const std::string& comfy_dir);
core::Result<std::vector<ComfyCandidate>, CommandError> comfy_detect(const std::string& folder);
core::Result<ComfyView, CommandError> comfy_forget(AppHandle& app, const workspace::Workspace& ws);
core::Result<ComfyView, CommandError> comfy_previous_remove(AppHandle& app, const workspace::Workspace& ws);
core::Result<ComfyView, CommandError> comfy_previous_restore(AppHandle& app, const workspace::Workspace& ws);

}  // namespace studio

template <>
struct pjson::Describe<studio::ComfyCandidate> {
  using R = studio::ComfyCandidate;
  static constexpr auto desc = pjson::record<R>(
      "ComfyCandidate", pjson::Unknown::Skip, pjson::fld<&R::layout>("layout"), pjson::fld<&R::comfy_dir>("comfy_dir"),
      pjson::fld<&R::version>("version"), pjson::fld<&R::python>("python"),
      pjson::fld<&R::mapped_folders>("mapped_folders"), pjson::fld<&R::models>("models"),
      pjson::fld<&R::catalog>("catalog"), pjson::fld<&R::running>("running"));
};
