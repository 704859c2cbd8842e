#pragma once
// The occasions calendar as the studio's areas use it: today's local date (context/common/
// local_today.hpp), the selected brand's upcoming occasions, and the built-in occasions handed to
// the template classification.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "context/common/local_today.hpp"
#include "context/templates/template_rank.hpp"
#include "ipc/ipc_error.hpp"
#include "core/result.hpp"
#include "production/occasions.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The selected brand's occasions from today within the horizon (bounded to 1..365 days) with the
// brand book's choices and own occasions (the default book when the stored one is missing or
// invalid), whether the built-in dates run out this year, and their last year. The brand scope's
// error when no brand is selected.
core::Result<production::UpcomingOccasions, ipc::IpcError> upcoming_occasions(const workspace::Workspace& ws,
                                                                              std::int64_t horizon_days);

// The built-in occasions as the template classification knows them: for each listed date D the
// window [D - lead_days, D + length), length being a season's span (at least 1) or 1.
std::vector<TemplateOccasion> builtin_template_occasions();

}  // namespace studio
