#pragma once
// The background task of one catalogue make job: product after product, each product's outputs
// made one at a time, every outcome recorded in the progress record and the job's item rows, and
// the job ended with its model-call count and final state, whether it ran through or was canceled.

#include <memory>

#include "context/catalog/catalog_make_plan.hpp"
#include "lib/app_handle.hpp"

namespace studio {

// The maker the program gives `MakeJobs`: started only by `plan_make_job`; empties the run slot
// of `MakeJobs` when it ends.
void catalog_make_job(AppHandle& app, std::shared_ptr<MakeJob> job);

}  // namespace studio
