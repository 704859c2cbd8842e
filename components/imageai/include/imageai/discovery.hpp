#pragma once
// Finding ComfyUI installations on this PC and reading them: the layouts (the studio's portable
// folder, the desktop application's environment, a source folder with its own virtual
// environment), the model folders ComfyUI uses (its models folder and extra_model_paths.yaml), the
// version, the model files present, whether PyTorch is missing, requirements.txt against the
// installed packages, and whether a running server was started from a folder. Read-only, blocking,
// without network.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "imageai/catalog.hpp"
#include "json/describe.hpp"

namespace imageai {

enum class ComfyLayout : std::uint8_t { Portable, Desktop, DesktopLegacy, Manual };

using ModelFolders = std::map<std::string, std::vector<std::filesystem::path>>;

struct ComfyInstall {
  std::filesystem::path comfy_dir;  // holds main.py
  std::optional<std::filesystem::path> python;
  ComfyLayout layout = ComfyLayout::Manual;
  ModelFolders folders;  // model folder kind → folders, without two equal paths under one kind
  std::optional<std::filesystem::path> extra_model_paths;
  std::optional<std::filesystem::path> user_dir;
  std::optional<std::string> version;
};

struct ComfyModelFile {
  std::string folder;
  std::string file;
  std::uint64_t bytes = 0;
  std::optional<std::string> catalog;
  friend bool operator==(const ComfyModelFile&, const ComfyModelFile&) = default;
};

// "checkpoints", "diffusion_models", "unet", "text_encoders", "clip", "vae", "model_patches",
// "loras", "controlnet", "background_removal", "upscale_models".
const std::vector<std::string>& model_folder_kinds();

bool is_comfy_dir(const std::filesystem::path& dir);
// The desktop application's program folder: "Comfy Desktop" or "ComfyUI" and a "resources" folder.
bool is_desktop_app_dir(const std::filesystem::path& dir);
std::optional<ComfyInstall> find_comfy_install(const std::filesystem::path& dir);
ComfyInstall new_comfy_install(ComfyLayout layout, const std::filesystem::path& comfy_dir,
                               std::optional<std::filesystem::path> python, const std::filesystem::path& models_dir);
// The model folders an extra_model_paths.yaml names, resolved against its sections' base_path or
// `base`.
ModelFolders read_extra_model_paths(std::string_view yaml, const std::filesystem::path& base);
// The installations under `root` (to `max_depth` levels) and those the desktop application knows
// (its configuration under $XDG_CONFIG_HOME, else ~/.config).
std::vector<ComfyInstall> detect_comfy_installs(const std::filesystem::path& root, int max_depth);
std::vector<ComfyInstall> walk_for_comfy_installs(const std::filesystem::path& root, int max_depth,
                                                  const std::optional<std::filesystem::path>& config_dir);
std::vector<ComfyInstall> desktop_app_installs(const std::filesystem::path& program_dir,
                                               const std::filesystem::path& config_dir);
// The file as JSON after any leading U+FEFF; none when it cannot be read or parsed.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);
// The first lib/python3.*/site-packages beside the Python's bin folder (or one level up).
std::optional<std::filesystem::path> comfy_site_packages(const ComfyInstall& install);
bool comfy_torch_missing(const ComfyInstall& install);
// The names of requirements.txt that are missing or fail their pin, in file order.
std::vector<std::string> check_comfy_requirements(const ComfyInstall& install);
std::vector<std::string> check_requirements_text(std::string_view requirements,
                                                 const std::map<std::string, std::string>& installed);
std::string normalize_package_name(std::string_view name);
std::optional<std::filesystem::path> find_torch_pin_file(const ComfyInstall& install);
std::vector<ComfyModelFile> scan_comfy_models(const ComfyInstall& install, const Catalog& catalog = image_engines_catalog());
// Whether the server's system.argv[0] is this folder's main.py (compared by path components).
bool comfy_dir_from_stats(const nlohmann::json& stats, const std::filesystem::path& comfy_dir);

}  // namespace imageai

template <>
struct pjson::DescribeEnum<imageai::ComfyLayout> {
  static constexpr auto desc =
      pjson::enumeration<imageai::ComfyLayout>("ComfyLayout", "portable", "desktop", "desktop_legacy", "manual");
};

template <>
struct pjson::Describe<imageai::ComfyModelFile> {
  using R = imageai::ComfyModelFile;
  static constexpr auto desc = pjson::record<R>(
      "ComfyModelFile", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"), pjson::fld<&R::file>("file"),
      pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::catalog>("catalog"));
};
