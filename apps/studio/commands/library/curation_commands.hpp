#pragma once
// The review of the templates in the selected brand's cache: listing by status and the three
// status changes; publishing a manifest is not available in this version.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/library_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::vector<ReviewTemplateRow>, CommandError> get_templates_by_status(
    workspace::Workspace& ws, const std::optional<std::string>& status);

void register_curation_commands(CommandTable& t);

}  // namespace studio
