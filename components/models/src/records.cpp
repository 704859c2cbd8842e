/*
 * Gives tasks their text names and builds the key under which a model's measurements are kept.
 * Both directions of the task naming rest on one switch, because the reverse lookup compares
 * against its results.
 */
#include "models/records.hpp"

#include "core/text.hpp"
#include "models/host.hpp"

namespace models {

// The registry's choices are keyed by these names, so renaming one loses the choices stored under
// it.
std::string_view task_name(Task task) noexcept {
  switch (task) {
    case Task::write: return "write";
    case Task::plan: return "plan";
    case Task::vision: return "vision";
    case Task::image_generate: return "image_generate";
    case Task::image_edit: return "image_edit";
  }
  return "write";
}

std::optional<Task> task_from_name(std::string_view name) noexcept {
  for (Task t : kTasks)
    if (task_name(t) == name) return t;
  return std::nullopt;
}

// Provider "a" and model "b" give "a|b".
std::string measure_key(std::string_view provider, std::string_view model) {
  std::string key;
  key.reserve(provider.size() + 1 + model.size());
  key.append(provider).push_back('|');
  key.append(model);
  return key;
}

std::string measure_key(const ModelRef& ref) { return measure_key(ref.provider, ref.model); }

std::string default_model_preference() { return "cloud"; }

std::int64_t RoutingHost::unix_now() { return core::unix_now(); }

}  // namespace models
