#pragma once
// The studio's library job (its folder install) run in this process over a workspace folder, as
// its start makes it, for the curator's tests beside it.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/templates/curate_library_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/template_context.hpp"
#include "core/text.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/workspace.hpp"

namespace shelvane::test {

// The studio's library job over every file of the folder, as its start makes it; its last event.
// `accept_substitutes` as the person ticks it on the page.
// `files`, when given, as the job's start listed them (they may have gone since).
// The job as its start makes it over `library` in the workspace `ws` of `app`, registered in `jobs`.
inline studio::LibraryJob started_job(const workspace::Workspace& ws, studio::CurationJobs& jobs,
                                      const std::filesystem::path& library, bool accept_substitutes = true,
                                      const std::optional<std::vector<studio::CurationFile>>& files = std::nullopt) {
  const auto ctx = studio::current_cloud_context(ws).value();
  auto licence = studio::library_licence(ws, ctx.tenant_id, ctx.brand_id).value();
  const std::string id = core::uuid_v4();
  auto cancel = jobs.start({}, id).value();
  return studio::LibraryJob{library,          files ? *files : studio::read_curation_files(library).value(),
                            studio::brand_cache_scope(ctx).value(),
                            ctx.tenant_id,    ctx.brand_id,
                            licence.license,  licence.reviewer,
                            accept_substitutes, id,
                            std::move(cancel)};
}

inline nlohmann::json run_job(const std::filesystem::path& root, const std::filesystem::path& library,
                              bool accept_substitutes = true,
                              const std::optional<std::vector<studio::CurationFile>>& files = std::nullopt) {
  auto opened = workspace::Workspace::open(root);
  if (!opened) return nlohmann::json();
  auto own = std::make_shared<workspace::Workspace>(std::move(*opened));
  studio::test::FakeApp app;
  app.state().manage(own);
  auto jobs = std::make_shared<studio::CurationJobs>();
  const studio::LibraryJob job = started_job(*own, *jobs, library, accept_substitutes, files);
  studio::library_curation_job(app, jobs, job);
  const auto events = app.events_snapshot();
  return events.empty() ? nlohmann::json() : events.back().second;
}

}  // namespace shelvane::test
