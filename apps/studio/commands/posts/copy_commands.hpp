#pragma once
// The copy commands: the texts of a designed picture's places and the website article.

#include "context/brand/copy_texts.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "records/copy_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<PlaceTexts, CommandError> write_texts(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host,
                                                   PlaceTextsRequest request);
core::Result<SiteArticle, CommandError> write_site_article(workspace::Workspace& ws, Secrets& secrets,
                                                           models::RoutingHost& host, ArticleRequest request);

void register_copy_commands(CommandTable& t);

}  // namespace studio
