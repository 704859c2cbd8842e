#pragma once
// The selected brand's research kept in the cloud: its overview, the account figures, and new
// findings and competitors. Every request is marked as made by the assistant; a refused write is
// "research.invalid".

#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/research_calls.hpp"
#include "workspace/workspace.hpp"

namespace studio {

core::Result<pelmora::ResearchOverview, CommandError> research_overview(const workspace::Workspace& ws,
                                                                       const Secrets& secrets);
core::Result<std::vector<pelmora::AccountStatsItem>, CommandError> research_account_insights(
    const workspace::Workspace& ws, const Secrets& secrets);
core::Result<pelmora::NewResearchId, CommandError> research_add_finding(const workspace::Workspace& ws,
                                                                        const Secrets& secrets,
                                                                        pelmora::FindingInput finding);
core::Result<pelmora::NewResearchId, CommandError> research_add_competitor(const workspace::Workspace& ws,
                                                                           const Secrets& secrets,
                                                                           pelmora::CompetitorInput competitor);

}  // namespace studio
