#pragma once
// The templates made or installed on this computer, per brand: a list of template ids kept under
// "local_templates:" + the brand's scope key, in the order added, without repeats.

#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

// The brand's list; empty when absent or null. A value that is not a list of texts is Data.
WsResult<std::vector<std::string>> read_local_templates(const Workspace& ws, std::string_view scope_key);
// Adds the id unless the list holds it (then nothing is written); read, change and write are one
// transaction.
WsResult<void> add_local_template(const Workspace& ws, std::string_view scope_key, std::string_view template_id);
// Removes every copy of the id, keeping the others in their order; writes nothing when the id is
// not listed. One transaction, like adding.
WsResult<void> remove_local_template(const Workspace& ws, std::string_view scope_key, std::string_view template_id);

}  // namespace workspace
