#pragma once
// The drawing's jobs are shared out by the core's loop.

#include "core/parallel_for.hpp"

namespace layers::detail {

using core::in_parallel;
using core::in_parallel_with;

}  // namespace layers::detail
