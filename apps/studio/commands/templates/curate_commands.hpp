#pragma once
// The curation commands: the layered files of a granted folder, opening one as a draft, the drafts
// list, loading, discarding, checking an edited proposal and finishing a draft into a template.

#include <string>
#include <vector>

#include "context/templates/curation.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// The licence a curator asks for ("brand_private" or "cleared") as the account may give it, with
// the signed-in name as the one who vouches: "curate.not_allowed" or "auth.required".
core::Result<FinishLicence, CommandError> finish_licence(const workspace::Workspace& ws, std::string_view licence,
                                                         std::string_view tenant_id, std::string_view brand_id);

// The template files of a granted folder; "workspace.io" when the folder, or an entry it lists,
// cannot be read.
core::Result<std::vector<CurationFile>, CommandError> curate_files(workspace::Workspace& ws, const AbsolutePath& folder);
core::Result<CurationDraft, CommandError> curate_open(AppHandle& app, workspace::Workspace& ws,
                                                      const AbsolutePath& folder, const RelativePath& rel_path);
std::vector<DraftSummary> curate_drafts(AppHandle& app, workspace::Workspace& ws);
core::Result<CurationDraft, CommandError> curate_load(AppHandle& app, workspace::Workspace& ws, const std::string& id);
void curate_discard(workspace::Workspace& ws, const std::string& id);
core::Result<CurationDraft, CommandError> curate_check(AppHandle& app, workspace::Workspace& ws, const std::string& id,
                                                       const tmpl::Proposal& proposal, bool accepted_fonts);
core::Result<FinishResult, CommandError> curate_finish(workspace::Workspace& ws, const std::string& id,
                                                       const std::string& licence, bool accepted_fonts);

void register_curate_commands(CommandTable& t);

}  // namespace studio
