#pragma once
// Captions: writing one with a language model (three variants, checked against the format and the
// brand, corrected once), checking one the person typed, the platform format table, and the key
// of the developer's own model endpoint.

#include <string>
#include <vector>

#include "brand/formats.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "records/copy_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The caption, its variants, figures and issues; the draft is logged for the caption learning.
core::Result<GeneratedCaption, CommandError> write_caption(const workspace::Workspace& ws, const Secrets& secrets,
                                                           models::RoutingHost& host,
                                                           const GenerateCaptionRequest& request);

core::Result<GeneratedCaption, CommandError> generate_caption(workspace::Workspace& ws, Secrets& secrets,
                                                              models::RoutingHost& host,
                                                              GenerateCaptionRequest request);
core::Result<std::vector<TextIssue>, CommandError> check_post_caption(workspace::Workspace& ws, CaptionRequest request);
brand::FormatTable get_platform_formats();

// Storing and removing need the developer switch (PELMORA_STUDIO_DEVELOPER exactly "1"); the key
// is never answered back.
core::Result<ModelKeyStatus, CommandError> set_model_key(workspace::Workspace& ws, Secrets& secrets, std::string key);
core::Result<ModelKeyStatus, CommandError> model_key_status(workspace::Workspace& ws, Secrets& secrets);
core::Result<ModelKeyStatus, CommandError> clear_model_key(workspace::Workspace& ws, Secrets& secrets);

}  // namespace studio
