// Moving and destroying a step result (see records.cpp).

#include "context/assistant/records.hpp"

#include <memory>
#include <type_traits>

namespace studio {

// Assignment destroys and moves in: the variant's own assignment would compile, for each
// alternative it meets, the code of every alternative it may hold.
static_assert(std::is_nothrow_move_constructible_v<StepResult::Alternatives>);

StepResult::StepResult(StepResult&&) noexcept = default;
StepResult& StepResult::operator=(StepResult&& other) noexcept {
  if (this != &other) {
    std::destroy_at(&alt_);
    std::construct_at(&alt_, std::move(other.alt_));
  }
  return *this;
}
StepResult::~StepResult() = default;

}  // namespace studio
