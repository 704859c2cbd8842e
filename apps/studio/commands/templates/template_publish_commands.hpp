#pragma once
// Publishing the brand's local templates to its cloud template store, and taking a template away
// from the brand (revoked in the store when the owner published it, then withdrawn on this PC).
//
// `templates_publish` answers at once; its run reports to the page with the event
// "template-publish" (a `PublishProgress`), one event as the list is known, one as each template
// starts, and a last one with `finished` true. One run at a time in the process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "template/cache.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;
class BackgroundSyncs;

struct PublishFailure {
  std::string template_id;
  std::string title;
  std::string code;  // a dotted IpcError code
  friend bool operator==(const PublishFailure&, const PublishFailure&) = default;
};

struct PublishProgress {
  std::uint64_t done = 0;    // templates finished, whatever came of them
  std::uint64_t total = 0;   // local templates installed in the brand's cache
  std::optional<std::string> current;  // the title being worked on
  std::vector<std::string> published;
  std::uint64_t already = 0;  // held by the store at the same or a higher revision
  std::vector<std::string> removed;  // revoked in the store, so withdrawn here
  std::vector<PublishFailure> failed;
  bool finished = false;
  std::optional<std::string> error;  // the code that stopped the run before any template
  friend bool operator==(const PublishProgress&, const PublishProgress&) = default;
};

// Starts the run for the brand's owner: "template.publish_owner_only" for anyone else,
// "template.publish_busy" while a run goes on, the context's error without a brand.
core::Result<void, CommandError> templates_publish(AppHandle& app, workspace::Workspace& ws, BackgroundSyncs& runs);

// The run itself, to its end (the last event is the caller's to send).
PublishProgress publish_local_templates(AppHandle& app, const CloudContext& ctx, const workspace::Workspace& ws,
                                        const Secrets& secrets);

// Takes the template away from the selected brand; see the file comment.
core::Result<void, CommandError> template_remove(workspace::Workspace& ws, Secrets& secrets,
                                                 const std::string& template_id);

void register_template_publish_commands(CommandTable& t);

}  // namespace studio

template <>
struct pjson::Describe<studio::PublishFailure> {
  using R = studio::PublishFailure;
  static constexpr auto desc =
      pjson::record<R>("PublishFailure", pjson::Unknown::Skip, pjson::fld<&R::template_id>("template_id"),
                       pjson::fld<&R::title>("title"), pjson::fld<&R::code>("code"));
};
template <>
struct pjson::Describe<studio::PublishProgress> {
  using R = studio::PublishProgress;
  static constexpr auto desc = pjson::record<R>(
      "PublishProgress", pjson::Unknown::Skip, pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"),
      pjson::fld<&R::current>("current"), pjson::fld<&R::published>("published"), pjson::fld<&R::already>("already"),
      pjson::fld<&R::removed>("removed"), pjson::fld<&R::failed>("failed"), pjson::fld<&R::finished>("finished"),
      pjson::fld<&R::error>("error"));
};
