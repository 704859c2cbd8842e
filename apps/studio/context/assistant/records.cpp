// The step result's JSON table. With step_result_copy.cpp and step_result_move.cpp, the only files
// that compile code over all of its alternatives (each part on its own keeps a file's compile small).

#include "context/assistant/records.hpp"

#include <array>

namespace studio {

namespace {

constexpr auto kStepResultDesc = pjson::variants<StepResult>(
    "StepResult", pjson::internally("kind")
#define STEP_RESULT(kind, record, spelling) , pjson::alt<record>(spelling)
#include "context/assistant/step_results.inc"
);
static_assert(kStepResultDesc.alts.size() == StepResult::kKinds);

using Emplace = void* (*)(StepResult::Alternatives&);

template <std::size_t... I>
constexpr std::array<Emplace, sizeof...(I)> emplacers(std::index_sequence<I...>) {
  return {[](StepResult::Alternatives& v) -> void* { return &v.template emplace<I>(); }...};
}
constexpr auto kEmplace = emplacers(std::make_index_sequence<StepResult::kKinds>{});

}  // namespace

}  // namespace studio

void* pjson::VariantLike<studio::StepResult>::emplace(studio::StepResult& r, std::size_t alt) {
  return studio::kEmplace[alt](r.alternatives());
}

const void* pjson::VariantLike<studio::StepResult>::content(const studio::StepResult& r) noexcept {
  return std::visit([](const auto& a) -> const void* { return &a; }, r.alternatives());
}

constinit const pjson::VariantTable pjson::VariantLike<studio::StepResult>::table =
    pjson::variant_like_table(studio::kStepResultDesc);
