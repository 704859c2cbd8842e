#include "imageai/profiles.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/unicode.hpp"

namespace imageai {
namespace {

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// Read once; a failure stops the program before anything is kept, so no half-read document exists.
const ImageModels& loaded() {
  static std::once_flag once;
  static std::optional<ImageModels> document;
  std::call_once(once, [] {
    auto parsed = parse_image_models(image_models_text());
    if (!parsed) stop("image-models.json is valid: " + parsed.error().text());
    if (parsed->schema != kImageModelsSchema)
      stop("image-models.json schema: left `" + parsed->schema + "`, right `" + std::string(kImageModelsSchema) + "`");
    bool has_default = false;
    for (const ModelProfile& p : parsed->profiles) has_default = has_default || p.id == parsed->default_id;
    if (!has_default) stop("the default profile exists");
    document = std::move(*parsed);
  });
  return *document;
}

}  // namespace

core::Result<ImageModels, pjson::JsonError> parse_image_models(std::string_view text) {
  return pjson::from_text<ImageModels>(text, pjson::Mode::Bytes);
}

const ImageModels& image_models() { return loaded(); }

const std::vector<ModelProfile>& all_profiles() { return loaded().profiles; }

const ModelProfile& default_profile() {
  const ImageModels& doc = loaded();
  for (const ModelProfile& p : doc.profiles)
    if (p.id == doc.default_id) return p;
  stop("the default profile exists");
}

const ModelProfile& profile_for_model(std::string_view model) {
  const std::string lower = core::lower_full(model);
  for (const ModelProfile& p : all_profiles())
    for (const std::string& word : p.match)
      if (lower.find(word) != std::string::npos) return p;
  return default_profile();
}

const ModelProfile& profile_for_workflow(std::string_view workflow) {
  for (const ModelProfile& p : all_profiles())
    for (const std::string& id : p.workflows)
      if (id == workflow) return p;
  return default_profile();
}

const ModelProfile& profile_by_id(std::string_view id) {
  for (const ModelProfile& p : all_profiles())
    if (p.id == id) return p;
  return default_profile();
}

const ModelProfile& profile_for_target(TargetPlace place, std::string_view model) {
  if (place == TargetPlace::ThisPc && !model.empty()) {
    const ModelProfile& by_workflow = profile_for_workflow(model);
    if (by_workflow.id != default_profile().id) return by_workflow;
  }
  return profile_for_model(model);
}

ImageTarget make_image_target(TargetPlace place, std::string provider, std::string model) {
  const ModelProfile& profile = profile_for_target(place, model);
  return ImageTarget{place, std::move(provider), std::move(model), profile.id, profile.title, profile.edit,
                     profile.max_chars};
}

}  // namespace imageai
