#pragma once
// The candidate models of a task: which models fit a task, how they are ordered, and the list the
// route list tries (the pin, the web panel's choice, then the best ranked models), with the
// models of preferred connections first.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// The model can do the task at all (mode, abilities and, for text tasks, the price range; a price
// that is not a number fits no range).
bool task_fits(Task task, const ModelInfo& model) noexcept;
inline bool model_fits_task(Task task, const ModelInfo& model) noexcept { return task_fits(task, model); }
// Not deprecated, not failed a probe, not in the failed list.
bool candidate_usable(const ModelInfo& model, std::span<const ModelRef> failed) noexcept;

bool is_preview_model(std::string_view id) noexcept;
int image_model_family(std::string_view id) noexcept;
double model_version_number(std::string_view id) noexcept;
// True when `a` comes before `b` for the task (a total order).
bool compare_models_for_task(Task task, const ModelInfo& a, const ModelInfo& b) noexcept;
// What was measured of the candidate (its connection and model); the empty Measure when nothing.
Measure candidate_measurement(const Measurements& measurements, const ModelInfo& candidate);
// The rank score of a candidate: for planning its quality times its success rate; otherwise its
// quality (0.33 when unknown) weighted with its speed and its price (per picture for an image
// model, per million input tokens for the others), times its success rate.
double candidate_score(Task task, const ModelInfo& candidate, const Measure& measure) noexcept;
double candidate_score(const Measurements& measurements, Task task, const ModelInfo& candidate);

// The usable models that fit the task, in the task's order.
std::vector<const ModelInfo*> eligible_models(const std::vector<ModelInfo>& models, Task task,
                                              std::span<const ModelRef> failed);
// At most five: well-measured (best score first for text tasks), then unmeasured, then weak.
std::vector<ModelRef> rank_models_for_task(const std::vector<ModelInfo>& models, const Measurements& measurements,
                                           Task task, std::span<const ModelRef> failed);

// Splits the entries into those that `first` accepts and the rest, each in its order, and writes
// them back one group after the other.
template <class T, class Pred>
void move_first(std::vector<T>& entries, std::size_t from, Pred first) {
  std::vector<T> front, back;
  for (std::size_t i = from; i < entries.size(); ++i) (first(entries[i]) ? front : back).push_back(std::move(entries[i]));
  entries.resize(from);
  for (auto& e : front) entries.push_back(std::move(e));
  for (auto& e : back) entries.push_back(std::move(e));
}
// The entries from `from` on whose connection is enabled and preferred come first.
void preferred_first(std::vector<ModelRef>& entries, const std::vector<Provider>& providers, std::size_t from = 0);

// The pin, the web choice and the ranked models of the task, at most seven. Never fails.
std::vector<ModelRef> cloud_candidates_for_task(const Workspace& ws, Task task);

// The first five of the usable models that fit the task, as (provider, model), for discovery.
std::vector<ModelRef> discovery_candidates(const std::vector<ModelInfo>& models, Task task,
                                           std::span<const ModelRef> excluded);

// Whether the task has any ranked candidate of the stored models.
bool task_has_cloud_model(const Workspace& ws, Task task);
struct CloudRoute {
  Task task;
  std::string endpoint;
  std::string model;
};
// The first candidate of the task with its connection's endpoint; none when the first candidate's
// connection is not in `providers`.
std::optional<CloudRoute> first_cloud_route(const Workspace& ws, Task task, const std::vector<Provider>& providers);
// The task with the model of its first candidate.
std::optional<std::pair<Task, std::string>> first_cloud_model(const Workspace& ws, Task task);

}  // namespace models
