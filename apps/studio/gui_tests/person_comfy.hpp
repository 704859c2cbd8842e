#pragma once
// The person's own ComfyUI for the roads that make pictures with it: a made source folder whose
// Python is the fake ComfyUI, with the catalogue's model files (sparse, at the catalogue's sizes)
// and, beside main.py, what the fake answers: the nodes of the graphs those models run, a card with
// room, and the one picture every prompt gives back.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "testing/fake_comfy.hpp"

namespace road {

// With `edits`, the models and nodes of the backdrop edits (Z-Image Turbo's inpaint and whole
// redraw) join the background removal.
inline std::filesystem::path make_person_comfy(const std::filesystem::path& root, const std::string& picture_png,
                                               bool edits = false) {
  using nlohmann::json;
  const std::filesystem::path comfy = root / "ComfyUI";
  testing_support::make_fake_comfy_folder(comfy, {.version = "0.3.60"});
  testing_support::make_model_file(comfy, "background_removal", "birefnet.safetensors", 444473596);
  std::vector<std::string> nodes = {"InvertMask", "JoinImageWithAlpha", "LoadBackgroundRemovalModel", "LoadImage",
                                    "RemoveBackground", "SaveImage"};
  if (edits) {
    testing_support::make_model_file(comfy, "diffusion_models", "z_image_turbo_bf16.safetensors", 12309866400ULL);
    testing_support::make_model_file(comfy, "text_encoders", "qwen_3_4b.safetensors", 8044982048ULL);
    testing_support::make_model_file(comfy, "vae", "ae.safetensors", 335304388);
    for (const char* node : {"CLIPLoader", "CLIPTextEncode", "ConditioningZeroOut", "ImageCompositeMasked", "ImageToMask", "KSampler",
                             "ModelSamplingAuraFlow", "SetLatentNoiseMask", "UNETLoader", "VAEDecode", "VAEEncode", "VAELoader"})
      nodes.push_back(node);
  }
  std::ofstream(comfy / "picture.png", std::ios::binary) << picture_png;
  json info = json::object();
  for (const std::string& node : nodes) info[node] = {{"input", {{"required", json::object()}}}};
  const auto offer = [&](const char* node, const char* input, const char* file) {
    info[node]["input"]["required"][input] = json::array({json::array({file}), json::object()});
  };
  offer("LoadBackgroundRemovalModel", "bg_removal_name", "birefnet.safetensors");
  offer("LoadImage", "image", "example.png");
  if (edits) {
    offer("UNETLoader", "unet_name", "z_image_turbo_bf16.safetensors");
    offer("CLIPLoader", "clip_name", "qwen_3_4b.safetensors");
    offer("VAELoader", "vae_name", "ae.safetensors");
  }
  const json scenario = {{"object_info", info},
                         {"devices", json::array({{{"name", "cuda:0 fake"}, {"vram_free", 17179869184LL}, {"torch_vram_total", 0}}})},
                         {"picture_file", (comfy / "picture.png").string()}};
  std::ofstream(comfy / "fake_comfy.json") << pjson::value_to_text(scenario);
  return comfy;
}

}  // namespace road
