#pragma once
// What every template command starts from: the opened cloud client of the selected brand, the
// brand's template cache, the busy set of template projects, and two small readers shared with the
// production and writing commands (the template query of an ad scenario, a text member of a
// language model's answer).

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/client.hpp"
#include "template/cache.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// ---- cloud client ----

// The session token of the context (as the sign-in stored it) and the session opened with it for
// the context's origin, tenant and brand: "secret.store", "auth.required", or the client kind's
// code ("server.unreachable" when the server cannot be reached).
core::Result<pelmora::CloudClient, CommandError> connect_cloud_client(const CloudContext& ctx, const Secrets& secrets);

// The brand's template cache scope of the context: "auth.brand_unavailable" when the scope is refused.
core::Result<tmpl::CacheScope, CommandError> brand_cache_scope(const CloudContext& ctx);

// "desktop_catalog:" and the 64 lower-case hexadecimal digits of the SHA-256 of the compact array
// [origin, tenant id, brand id]: where the brand's last desktop catalogue is kept.
std::string desktop_catalog_key(const CloudContext& ctx);

// ---- template cache ----

// The brand's cache; a cache error through the cache table.
core::Result<tmpl::TemplateCache, CommandError> open_brand_template_cache(const tmpl::CacheScope& scope,
                                                                          const workspace::Workspace& ws);
// Whether the brand has the template installed: a head with a version (a cleared head is not).
core::Result<bool, CommandError> brand_cache_head(const tmpl::CacheScope& scope, const workspace::Workspace& ws,
                                                  std::string_view template_id);

// ---- busy projects ----

class ProjectClaim;
class ProjectRenders;
// Claims the project at once, or "template.project_busy": no waiting.
core::Result<ProjectClaim, CommandError> claim_template_project(ProjectRenders& renders, std::string_view project_id);

// The ids of the template projects some command works on (compared byte for byte). Managed state.
class ProjectRenders {
 public:
  bool contains(std::string_view id) const;

 private:
  friend class ProjectClaim;
  friend core::Result<ProjectClaim, CommandError> claim_template_project(ProjectRenders&, std::string_view);
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

// A command's hold on one project; dropping it frees the project.
class ProjectClaim {
 public:
  ProjectClaim(ProjectClaim&& other) noexcept : id_(std::move(other.id_)), renders_(other.renders_) {
    other.renders_ = nullptr;
  }
  ProjectClaim& operator=(ProjectClaim&&) = delete;
  ProjectClaim(const ProjectClaim&) = delete;
  ~ProjectClaim() { release(); }
  const std::string& id() const { return id_; }

 private:
  friend core::Result<ProjectClaim, CommandError> claim_template_project(ProjectRenders&, std::string_view);
  ProjectClaim(std::string id, ProjectRenders& renders) : id_(std::move(id)), renders_(&renders) {}
  void release() noexcept;
  std::string id_;
  ProjectRenders* renders_;
};

// ---- scenario template query ----

// The template part of an ad scenario: its occasion may be the marker "from_need", which names the
// job's need value "occasion".
struct TemplateQuery {
  std::vector<std::string> roles_required;
  bool promotion = false;
  std::optional<std::string> occasion;
};
struct ScenarioTemplateQuery {
  std::optional<std::string> occasion;
  bool promotion = false;
  friend bool operator==(const ScenarioTemplateQuery&, const ScenarioTemplateQuery&) = default;
};
inline constexpr std::string_view kOccasionFromNeed = "from_need";

ScenarioTemplateQuery scenario_template_query(const TemplateQuery& query,
                                              const std::map<std::string, std::string, std::less<>>& needs);

}  // namespace studio

template <>
struct pjson::Describe<studio::TemplateQuery> {
  using R = studio::TemplateQuery;
  static constexpr auto desc = pjson::record<R>(
      "TemplateQuery", pjson::Unknown::Skip, pjson::fld<&R::roles_required>("roles_required", pjson::defaulted),
      pjson::fld<&R::promotion>("promotion", pjson::defaulted), pjson::fld<&R::occasion>("occasion", pjson::optional_default));
};
