#pragma once
// A brand as the studio's model prompts name it: its label and its writing policy's lines.

#include <string>
#include <string_view>

#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The prompt lines of a brand's writing policy (empty without a policy).
std::string brand_policy_lines(const Brand& brand);
// The saved brand's name, a space, and with a writing policy its tone, a space and its
// instructions; empty when the brand is not saved. Put into model prompts.
std::string brand_label(const workspace::Workspace& ws, std::string_view brand_id);

}  // namespace studio
