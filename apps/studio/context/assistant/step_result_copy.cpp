// Copying a step result (see records.cpp).

#include "context/assistant/records.hpp"

namespace studio {

StepResult::StepResult() = default;
StepResult::StepResult(const StepResult&) = default;
StepResult& StepResult::operator=(const StepResult& other) {
  if (this != &other) *this = StepResult(other);
  return *this;
}

}  // namespace studio
