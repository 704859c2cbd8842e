/*
 * Adds gateway, model registry and connection routes to a fake cloud, with registries and
 * connections kept per tenant and business. Chat completions are passed on to gateway_, while the
 * other routes work on maps guarded by mutex_. Registry writes and connection changes must name
 * the current revision and raise it by one. Test methods seed, read or replace the same state, and
 * can force failures or make the registry routes report a different revision.
 */
#include "testing/fake_model_cloud.hpp"

namespace testing_support {
namespace {

using nlohmann::json;

// Roles turn into flags, so a role "chat" becomes "chat": true, and no roles give an empty object
// rather than null. The secret is left out, so a listing does not reveal it; a test reads it
// through connections().
json connection_json(const FakeConnection& c) {
  json caps = json::object();
  for (const auto& r : c.roles) caps[r] = true;
  return json{{"id", c.id},       {"name", c.name},           {"mode", c.mode},
              {"endpoint", c.endpoint}, {"model_id", c.model_id}, {"capabilities", caps},
              {"revision", c.revision}, {"status", c.status},     {"health_status", c.health}};
}

json brand_fields(const std::pair<std::string, std::string>& b) {
  return json{{"tenant_id", b.first}, {"business_id", b.second}};
}

void send(httplib::Response& res, const json& body) { res.set_content(body.dump(), "application/json"); }

}  // namespace

// The key is half path, half header: the route's first capture group must be the tenant. A request
// without the header falls under an empty business.
FakeModelCloud::Brand FakeModelCloud::brand_of(const httplib::Request& req, const std::smatch& m) {
  return {m[1].str(), req.get_header_value("X-Business-Id")};
}

FakeModelCloud::FakeModelCloud(FakeCloud& cloud) : cloud_(cloud) {
  // This group takes m[1] in the routes below, so a gateway or connection id is m[2].
  const std::string tenant = "/api/t/([^/]+)";
  cloud_.route("POST", tenant + "/workspace/v1/studio/gateway/([^/]+)/v1/chat/completions",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                 gateway_.note(req);
                 // The script is picked by the gateway id in the path, where FakeModelServer uses
                 // the model in the body.
                 gateway_.answer(req, res, m[2].str(), false);
               });

  const std::string registry = tenant + "/workspace/v1/studio/model-registry";
  cloud_.route("GET", registry, [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    if (registry_failure_ != 0) return FakeCloud::problem(res, registry_failure_, registry_code_);
    const Brand b = brand_of(req, m);
    const auto it = registries_.find(b);
    json body = brand_fields(b);
    // A registry that was never stored reads as revision 0 with null content, and 0 is also what
    // its first PUT has to expect.
    body["revision"] = it == registries_.end() ? 0 : it->second.first;
    body["registry"] = it == registries_.end() ? json(nullptr) : it->second.second;
    if (pull_revision_) body["revision"] = *pull_revision_;
    send(res, body);
  });
  cloud_.route("PUT", registry, [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    // Checked before anything is stored, so a forced failure leaves the registry as it was.
    if (registry_failure_ != 0) return FakeCloud::problem(res, registry_failure_, registry_code_);
    const Brand b = brand_of(req, m);
    const json in = json::parse(req.body, nullptr, false);
    // This creates an entry even if the write is then refused, but revision 0 with null reads the
    // same as no entry.
    auto& stored = registries_[b];
    // A missing revision is treated as a conflict, like a stale one. With 3 stored, a PUT
    // expecting 3 stores 4, and a second one still expecting 3 gets 409.
    if (!in.is_object() || !in.contains("expected_revision") || in["expected_revision"] != stored.first)
      return FakeCloud::problem(res, 409, "registry_conflict");
    stored = {stored.first + 1, in["registry"]};
    json body = brand_fields(b);
    // Only the reply carries the forced number; the next PUT is still checked against the stored
    // one.
    body["revision"] = push_revision_ ? *push_revision_ : stored.first;
    send(res, body);
  });

  const std::string marketing = tenant + "/marketing/v1";
  cloud_.route("GET", marketing + "/knowledge/embedding",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                 std::lock_guard lock(mutex_);
                 // The forced failure touches this listing alone; creating, rotating and revoking
                 // still work.
                 if (connections_failure_ != 0) return FakeCloud::problem(res, connections_failure_, connections_code_);
                 const Brand b = brand_of(req, m);
                 json list = json::array();
                 for (const auto& c : connections_[b]) list.push_back(connection_json(c));
                 json body = brand_fields(b);
                 body["connections"] = std::move(list);
                 send(res, body);
               });
  cloud_.route("POST", marketing + "/model-connections",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                 std::lock_guard lock(mutex_);
                 const Brand b = brand_of(req, m);
                 const json in = json::parse(req.body, nullptr, false);
                 if (!in.is_object()) return FakeCloud::problem(res, 400, "invalid");
                 FakeConnection c;
                 // The counter is shared by all businesses and with add_connection(), so generated
                 // ids do not repeat.
                 c.id = "conn-" + std::to_string(next_id_++);
                 c.name = in.value("name", "");
                 c.endpoint = in.value("endpoint", "");
                 c.model_id = in.value("model_id", "");
                 // The request names a single role, which becomes a list of one. Status, health
                 // and revision keep the defaults of FakeConnection.
                 c.roles = {in.value("role", "")};
                 c.secret = in.value("secret", "");
                 connections_[b].push_back(c);
                 json body = brand_fields(b);
                 body["id"] = c.id;
                 send(res, body);
               });
  // Builds the handler for both routes below. The returned lambda holds its own copies of this and
  // revoke, as it outlives the constructor's locals.
  const auto change = [this](bool revoke) {
    return [this, revoke](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
      std::lock_guard lock(mutex_);
      const Brand b = brand_of(req, m);
      const json in = json::parse(req.body, nullptr, false);
      for (auto& c : connections_[b]) {
        if (c.id != m[2].str()) continue;
        // This test comes before the revision, so revoking twice reports connection_disabled and
        // not a revision conflict.
        if (c.status != "active") return FakeCloud::problem(res, 409, "connection_disabled");
        // A body without the field counts as -1, which matches no revision counted up from zero.
        if (!in.is_object() || in.value("expected_revision", std::int64_t{-1}) != c.revision)
          return FakeCloud::problem(res, 409, "revision_conflict");
        if (revoke) {
          // The last refusal still comes before any change, so a missing confirmation leaves
          // status and revision alone.
          if (in.value("confirm", "") != "disable") return FakeCloud::problem(res, 400, "invalid");
          c.status = "disabled";
        } else {
          c.secret = in.value("secret", "");
        }
        ++c.revision;
        json body = brand_fields(b);
        body["id"] = c.id;
        body["revision"] = c.revision;
        return send(res, body);
      }
      // Reached only when no connection of this business has the id; one that belongs to another
      // business is not found either.
      FakeCloud::problem(res, 404, "not_found");
    };
  };
  cloud_.route("POST", marketing + "/model-connections/([^/]+)/rotate-key", change(false));
  cloud_.route("POST", marketing + "/model-connections/([^/]+)/revoke", change(true));
}

// Stores any revision without a check; the next PUT must then expect exactly this one.
void FakeModelCloud::set_registry(const std::string& tenant, const std::string& brand, std::int64_t revision,
                                  json registry) {
  std::lock_guard lock(mutex_);
  registries_[{tenant, brand}] = {revision, std::move(registry)};
}

std::pair<std::int64_t, json> FakeModelCloud::registry(const std::string& tenant, const std::string& brand) const {
  std::lock_guard lock(mutex_);
  const auto it = registries_.find({tenant, brand});
  // Gives the same 0 and null as the GET route for an unknown registry, without creating an entry.
  return it == registries_.end() ? std::pair<std::int64_t, json>{0, nullptr} : it->second;
}

// Applies to both GET and PUT of the registry until it is set back to 0.
void FakeModelCloud::fail_registry(int status, std::string code) {
  std::lock_guard lock(mutex_);
  registry_failure_ = status;
  registry_code_ = std::move(code);
}

// The value is JSON, so a pull can also report a revision that is not a number. An empty optional
// brings back the stored one.
void FakeModelCloud::force_pull_revision(std::optional<json> revision) {
  std::lock_guard lock(mutex_);
  pull_revision_ = std::move(revision);
}

void FakeModelCloud::force_push_revision(std::optional<std::int64_t> revision) {
  std::lock_guard lock(mutex_);
  push_revision_ = revision;
}

std::string FakeModelCloud::add_connection(const std::string& tenant, const std::string& brand, FakeConnection c) {
  std::lock_guard lock(mutex_);
  // An id given by the caller is kept as it is; only an empty one is generated.
  if (c.id.empty()) c.id = "conn-" + std::to_string(next_id_++);
  connections_[{tenant, brand}].push_back(c);
  return c.id;
}

// Hands out copies, secrets included; to change a connection, pass an edited copy to
// update_connection().
std::vector<FakeConnection> FakeModelCloud::connections(const std::string& tenant, const std::string& brand) const {
  std::lock_guard lock(mutex_);
  const auto it = connections_.find({tenant, brand});
  return it == connections_.end() ? std::vector<FakeConnection>{} : it->second;
}

// Replaces the whole record, status and revision included, and does not raise the revision itself.
// An unknown id changes nothing.
void FakeModelCloud::update_connection(const std::string& tenant, const std::string& brand, const FakeConnection& c) {
  std::lock_guard lock(mutex_);
  for (auto& existing : connections_[{tenant, brand}])
    if (existing.id == c.id) existing = c;
}

void FakeModelCloud::fail_connections(int status, std::string code) {
  std::lock_guard lock(mutex_);
  connections_failure_ = status;
  connections_code_ = std::move(code);
}

}  // namespace testing_support
