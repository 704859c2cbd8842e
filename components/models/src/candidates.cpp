/*
 * Chooses which models may serve a task and in what order, working from the model list, failure
 * list, measurements and pins in the workspace settings. eligible_models drops unusable or
 * unfitting models and sorts the rest by a fixed order; rank_models_for_task regroups them by
 * measured quality and keeps five. cloud_candidates_for_task puts the pinned and web-chosen models
 * ahead of that ranking, and the two first_cloud functions take its front entry. The sorted
 * pointers refer into the caller's model vector, which must stay alive and unchanged while they
 * are used.
 */
#include "models/candidates.hpp"

#include <algorithm>
#include <charconv>
#include <compare>
#include <cstdlib>
#include <limits>

#include "models/measure.hpp"
#include "models/settings.hpp"
#include "models/state.hpp"

namespace models {
namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII capitals in s only, so word must already be lower case; an empty word matches.
bool contains_ci(std::string_view s, std::string_view word) noexcept {
  if (word.size() > s.size()) return false;
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(s[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// strong_order also ranks NaN and tells -0.0 from 0.0, which keeps the sort comparators
// consistent; a plain < would make NaN look equal to every number.
bool before(double a, double b) noexcept { return std::strong_order(a, b) < 0; }

// The parts of the task order that depend on one model only, worked out once per model.
struct SortKey {
  const ModelInfo* model;
  bool preview;
  bool verified;
  int family;
  double price;  // per picture (picture tasks) or per input token (text tasks), absent filled in
  double version;
};

SortKey sort_key(Task task, const ModelInfo& m) noexcept {
  SortKey k{&m, is_preview_model(m.id), m.verified.value_or(false), 0, 0, model_version_number(m.id)};
  if (is_picture_task(task)) {
    k.family = image_model_family(m.id);
    k.price = m.per_image.value_or(0.03);
  } else {
    k.family = static_cast<int>(model_vendor_family(m.id));
    k.price = m.price_in.value_or(std::numeric_limits<double>::max());
  }
  return k;
}

// The first field that differs decides. Of two picture models equal up to family, one at 0.02 with
// version 1 goes before one at 0.04 with version 2; for a text task the version is looked at
// first, so the second would win.
bool key_before(Task task, const SortKey& a, const SortKey& b) noexcept {
  if (a.preview != b.preview) return !a.preview;
  if (a.verified != b.verified) return a.verified;
  if (a.family != b.family) return a.family < b.family;
  if (is_picture_task(task)) {
    if (std::strong_order(a.price, b.price) != 0) return before(a.price, b.price);
    if (std::strong_order(a.version, b.version) != 0) return before(b.version, a.version);
  } else {
    if (std::strong_order(a.version, b.version) != 0) return before(b.version, a.version);
    if (std::strong_order(a.price, b.price) != 0)
      return task == Task::plan ? before(b.price, a.price) : before(a.price, b.price);
  }
  // The provider is not compared: the same id from two providers ties, and the stable sort in
  // eligible_models leaves them in list order.
  return a.model->id < b.model->id;
}

bool in(std::span<const ModelRef> list, std::string_view provider, std::string_view model) noexcept {
  for (const ModelRef& r : list)
    if (r.provider == provider && r.model == model) return true;
  return false;
}

bool contains_ref(const std::vector<ModelRef>& list, const ModelRef& ref) noexcept {
  return std::find(list.begin(), list.end(), ref) != list.end();
}

}  // namespace

bool task_fits(Task task, const ModelInfo& m) noexcept {
  // Both bounds are inclusive, and a model without a price passes.
  const auto price_within = [&](double lo, double hi) { return !m.price_in || (*m.price_in >= lo && *m.price_in <= hi); };
  switch (task) {
    case Task::write: return m.mode == "chat" && m.json && price_within(0.1, 4);
    case Task::plan: return m.mode == "chat" && m.json && price_within(0.5, 8);
    case Task::vision: return m.mode == "chat" && m.vision && (!m.price_in || *m.price_in <= 3);
    case Task::image_generate: return m.generate;
    case Task::image_edit: return m.edit && m.transparent;
  }
  return false;
}

bool candidate_usable(const ModelInfo& m, std::span<const ModelRef> failed) noexcept {
  // verified has three states: only an explicit false rejects, while an empty value passes here
  // and merely sorts later.
  if (m.deprecated || m.verified == false) return false;
  return !in(failed, m.provider, m.id);
}

bool is_preview_model(std::string_view id) noexcept {
  if (contains_ci(id, "preview") || contains_ci(id, "exp") || contains_ci(id, "beta")) return true;
  // The loop below reads id up to index 9, so shorter ids must leave here.
  if (id.size() < 10) return false;
  std::size_t chars = 0;
  for (unsigned char c : id) chars += (c & 0xC0) != 0x80;
  if (chars < 10) return false;
  constexpr std::string_view prefix = "anthropic.";
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(id[i]) != prefix[i]) return false;
  return true;
}

int image_model_family(std::string_view id) noexcept {
  if (contains_ci(id, "gpt-image")) return 0;
  if (contains_ci(id, "gemini")) return 1;
  if (contains_ci(id, "flux")) return 2;
  if (contains_ci(id, "seedream")) return 3;
  if (contains_ci(id, "qwen-image") || contains_ci(id, "z-image") || contains_ci(id, "wan")) return 4;
  return 5;
}

// Joins the first two digit runs of one or two digits as whole and fraction. In gpt-4o-2024-08-06
// the 4 is taken, 2024 is skipped for its length and 08 is taken, giving 4.08. An id without such
// a run gives 0.
double model_version_number(std::string_view id) noexcept {
  std::string_view pieces[2];
  int found = 0;
  for (std::size_t i = 0; i < id.size() && found < 2;) {
    if (id[i] < '0' || id[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < id.size() && id[j] >= '0' && id[j] <= '9') ++j;
    if (j - i <= 2) pieces[found++] = id.substr(i, j - i);
    i = j;
  }
  if (found == 0) return 0;
  std::string text(pieces[0]);
  if (found == 2) text.append(".").append(pieces[1]);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() ? v : 0;
}

bool compare_models_for_task(Task task, const ModelInfo& a, const ModelInfo& b) noexcept {
  return key_before(task, sort_key(task, a), sort_key(task, b));
}

Measure candidate_measurement(const Measurements& measurements, const ModelInfo& candidate) {
  return measurement_for(measurements, ModelRef{candidate.provider, candidate.id});
}

// Example for a write task on a chat model: quality 0.8, latency 4000 ms, input price 2 and
// success 0.9 give speed 0.25 * 0.8 = 0.2, cheap 0.8 and base 0.48 + 0.2 = 0.68, so the score is
// (0.68 + 0.12) * 0.9 = 0.72.
double candidate_score(Task task, const ModelInfo& candidate, const Measure& m) noexcept {
  const double success = m.success.value_or(1);
  // Plan ignores speed and price; without a measured quality the score is 0.
  if (task == Task::plan) return m.quality.value_or(0) * success;
  // Falls from 0.25 at 0 ms to 0 at 20000 ms and beyond; an unknown latency gets the middle value.
  const double speed = m.latency_ms ? 0.25 * std::clamp(1 - *m.latency_ms / 20000, 0.0, 1.0) : 0.125;
  const bool per_picture = candidate.mode == "image_generation";
  const std::optional<double>& price = per_picture ? candidate.per_image : candidate.price_in;
  const double cheap = price ? std::clamp(1 - *price / (per_picture ? 0.1 : 10.0), 0.0, 1.0) : 0.5;
  const double base = m.quality ? *m.quality * 0.6 + speed : 0.33 + speed;
  return (base + cheap * 0.15) * success;
}

double candidate_score(const Measurements& measurements, Task task, const ModelInfo& candidate) {
  return candidate_score(task, candidate, candidate_measurement(measurements, candidate));
}

std::vector<const ModelInfo*> eligible_models(const std::vector<ModelInfo>& models, Task task,
                                              std::span<const ModelRef> failed) {
  // Keys are computed once per model because the comparator runs many times and each key scans the
  // id.
  std::vector<SortKey> keys;
  for (const ModelInfo& m : models)
    if (candidate_usable(m, failed) && task_fits(task, m)) keys.push_back(sort_key(task, m));
  std::stable_sort(keys.begin(), keys.end(), [task](const SortKey& a, const SortKey& b) { return key_before(task, a, b); });
  std::vector<const ModelInfo*> out;
  out.reserve(keys.size());
  for (const SortKey& k : keys) out.push_back(k.model);
  return out;
}

// Three groups follow one another: measured quality of at least 0.7, no measured quality, then
// quality below 0.7. With three, four and one models in them, the result is all three of the first
// and two of the second.
std::vector<ModelRef> rank_models_for_task(const std::vector<ModelInfo>& models, const Measurements& measurements,
                                           Task task, std::span<const ModelRef> failed) {
  struct Scored {
    const ModelInfo* model;
    double score;
  };
  std::vector<Scored> measured;
  std::vector<const ModelInfo*> unmeasured, weak;
  std::string key;
  for (const ModelInfo* m : eligible_models(models, task, failed)) {
    key.assign(m->provider).push_back('|');
    key.append(m->id);
    const auto it = measurements.find(key);
    const Measure* measure = it == measurements.end() ? nullptr : &it->second;
    if (measure == nullptr || !measure->quality) {
      unmeasured.push_back(m);
    } else if (*measure->quality >= 0.7) {
      // Picture tasks are never sorted by score, so 0 is stored and the order from eligible_models
      // stands.
      measured.push_back({m, is_picture_task(task) ? 0 : candidate_score(task, *m, *measure)});
    } else {
      weak.push_back(m);
    }
  }
  if (!is_picture_task(task))
    std::stable_sort(measured.begin(), measured.end(),
                     [](const Scored& a, const Scored& b) { return before(b.score, a.score); });
  std::vector<ModelRef> out;
  const auto take = [&](const ModelInfo* m) {
    if (out.size() < 5) out.push_back({m->provider, m->id});
  };
  for (const Scored& s : measured) take(s.model);
  for (const ModelInfo* m : unmeasured) take(m);
  for (const ModelInfo* m : weak) take(m);
  return out;
}

// from is cut to the list length, so a start of 1 on an empty list stays in range. Only a provider
// that is both preferred and enabled counts.
void preferred_first(std::vector<ModelRef>& entries, const std::vector<Provider>& providers, std::size_t from) {
  move_first(entries, std::min(from, entries.size()), [&](const ModelRef& r) {
    for (const Provider& p : providers)
      if (p.id == r.provider && p.preferred && p.enabled) return true;
    return false;
  });
}

std::vector<ModelRef> cloud_candidates_for_task(const Workspace& ws, Task task) {
  const auto models = setting_or_empty<std::vector<ModelInfo>>(ws, kModelsKey);
  const auto failed = setting_or_empty<std::vector<ModelRef>>(ws, kFailedKey);
  const auto measurements = setting_or_empty<Measurements>(ws, kMeasurementsKey);
  const auto pinned = setting_or_empty<TaskPins>(ws, kPinnedKey);

  std::vector<ModelRef> out;
  // The pin enters without a look at the failed list, whereas the web choice below is dropped when
  // it has failed.
  if (const auto it = pinned.find(task); it != pinned.end()) out.push_back(it->second);
  const auto web = setting_or_empty<TaskPins>(ws, kWebChoicesKey);
  if (const auto it = web.find(task); it != web.end() && !contains_ref(out, it->second) &&
                                      !in(failed, it->second.provider, it->second.model))
    out.push_back(it->second);
  for (ModelRef& r : rank_models_for_task(models, measurements, task, failed))
    if (!contains_ref(out, r)) out.push_back(std::move(r));

  const auto pinned_again = setting_or_empty<TaskPins>(ws, kPinnedKey);
  // Index 0 holds the pin when there is one, so reordering starts at 1 and a preferred provider
  // does not displace it.
  const std::size_t from = pinned_again.contains(task) ? 1 : 0;
  preferred_first(out, load_cloud_providers(ws), from);
  return out;
}

std::vector<ModelRef> discovery_candidates(const std::vector<ModelInfo>& models, Task task,
                                           std::span<const ModelRef> excluded) {
  std::vector<ModelRef> out;
  for (const ModelInfo* m : eligible_models(models, task, excluded)) {
    if (out.size() == 5) break;
    out.push_back({m->provider, m->id});
  }
  return out;
}

// Asks the ranking alone, so a task served only by a pin or web choice still gives false.
bool task_has_cloud_model(const Workspace& ws, Task task) {
  const auto models = setting_or_empty<std::vector<ModelInfo>>(ws, kModelsKey);
  const auto failed = setting_or_empty<std::vector<ModelRef>>(ws, kFailedKey);
  const auto measurements = setting_or_empty<Measurements>(ws, kMeasurementsKey);
  return !rank_models_for_task(models, measurements, task, failed).empty();
}

std::optional<CloudRoute> first_cloud_route(const Workspace& ws, Task task, const std::vector<Provider>& providers) {
  const auto candidates = cloud_candidates_for_task(ws, task);
  if (candidates.empty()) return std::nullopt;
  const Provider* p = find_provider(providers, candidates.front().provider);
  // Only the front candidate is tried; when its provider is not in the list there is no fallback
  // to the next.
  if (p == nullptr) return std::nullopt;
  return CloudRoute{task, p->endpoint, candidates.front().model};
}

std::optional<std::pair<Task, std::string>> first_cloud_model(const Workspace& ws, Task task) {
  const auto candidates = cloud_candidates_for_task(ws, task);
  if (candidates.empty()) return std::nullopt;
  return std::pair<Task, std::string>{task, candidates.front().model};
}

}  // namespace models
