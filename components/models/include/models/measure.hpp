#pragma once
// Measurements of the models the studio used ("cloud_measurements"), the two capability probes of
// discovery and the scores of their answers, and the option rows with their tiers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// The Measure kept for the pair, or the empty one.
Measure measurement_for(const Measurements& measurements, const ModelRef& ref);

// Each of these reads the map, changes one entry and writes it back in one transaction; a failed
// read or write is dropped.
void record_measurement(const Workspace& ws, const ModelRef& ref, double latency_ms, bool success);
void record_quality(const Workspace& ws, const ModelRef& ref, double score, std::int64_t now);
void adopt_measurement(const Workspace& ws, const ModelRef& ref, std::optional<double> latency_ms,
                       std::optional<double> success, std::uint64_t calls, std::optional<double> quality);
// The changes alone, on one entry.
void apply_measurement(Measure& m, double latency_ms, bool success);
bool apply_adoption(Measure& m, std::optional<double> latency_ms, std::optional<double> success, std::uint64_t calls,
                    std::optional<double> quality);

// The part of an answer from its first "{" to its last "}" when both exist in that order, else the
// answer; trimmed of white space either way.
std::string_view extract_json_object(std::string_view answer) noexcept;
// Standard base64 with padding.
std::string base64(std::string_view bytes);

nlohmann::json vision_probe_messages();
nlohmann::json copy_probe_messages();
double score_vision_answer(std::string_view answer);
double score_copy_answer(std::string_view answer);

// One option row per candidate, in candidate order, with the tiers won among `eligible` (the
// task's usable fitting models in the task's order).
std::vector<OptionRow> measurement_rows(const std::vector<ModelRef>& candidates, const std::vector<ModelInfo>& models,
                                        const Measurements& measurements, const std::vector<const ModelInfo*>& eligible);

}  // namespace models
