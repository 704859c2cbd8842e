/*
 * Serves documents over HTTP from an in-memory map and lets a test change the same map directly.
 * Routes and direct calls take one mutex, so neither side sees a half-made change. Writes over
 * HTTP must name the revision they expect, while put() and remove() skip that check and carry the
 * name the caller gives. Accepted changes end in change(), which raises the revision and stamps
 * the document; the listing uses those stamps as its cursor.
 */
#include "testing/fake_documents.hpp"

#include <algorithm>
#include <vector>

namespace testing_support {
namespace {

using nlohmann::json;

// There are no capture groups here, so in the routes below m[1] is the kind and m[2] the id.
// Tenant and business are matched but not told apart: requests for different ones reach the same
// documents.
constexpr const char* kBase = "/api/t/[^/]+/businesses/[^/]+/documents";

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

bool known_kind(const std::string& k) { return k == "recipe" || k == "product" || k == "profile"; }

// The expected revision of a write or deletion, or none when the body does not hold one.
std::optional<std::int64_t> expected_of(const json& body) {
  // A body that failed to parse arrives as a discarded value, which is not an object, so it ends
  // here too. A revision of 3.0 or "3" is refused, as neither is stored as an integer.
  if (!body.is_object() || !body.contains("expected_revision") || !body["expected_revision"].is_number_integer())
    return std::nullopt;
  return body["expected_revision"].get<std::int64_t>();
}

}  // namespace

FakeDocuments::FakeDocuments(FakeCloud& cloud) : cloud_(cloud) {
  const std::string base = kBase;

  cloud_.route("GET", base, [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const std::string kind = req.get_param_value("kind");
    if (!known_kind(kind) || !req.has_param("since")) return answer(res, 422, {{"code", "invalid_query"}});
    const double since = std::stod(req.get_param_value("since"));
    std::lock_guard lock(mutex_);
    std::vector<std::pair<const std::string*, const FakeDocument*>> changed;
    // The pointers collected here lead into docs_, so the lock has to be held until the answer is
    // built. Deleted documents are listed as well, which is how a reader learns of a deletion.
    for (const auto& [key, d] : docs_)
      if (key.first == kind && d.updated > since) changed.emplace_back(&key.second, &d);
    // Sorting must come before the cut, or the cursor could pass documents that were not sent.
    // With stamps 3, 4 and 5, since 2 and a page size of 2, the answer holds 3 and 4 with next 4,
    // and the following request gets 5.
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.second->updated < b.second->updated; });
    if (changed.size() > page_size_) changed.resize(page_size_);
    json items = json::array();
    for (const auto& [id, d] : changed)
      items.push_back({{"id", *id},
                       {"kind", kind},
                       {"revision", d->revision},
                       {"deleted", d->deleted},
                       {"updated", d->updated},
                       {"updated_name", d->updated_name},
                       {"body", d->body}});
    // An empty page hands back the caller's own cursor, so polling goes on from the same place.
    answer(res, 200, {{"items", items}, {"next", changed.empty() ? since : changed.back().second->updated}});
  });

  cloud_.route("PUT", base + "/([^/]+)/([^/]+)", [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
    const json body = json::parse(req.body, nullptr, false);
    const auto expected = expected_of(body);
    if (!known_kind(m[1]) || !expected || !body.contains("body") || !body["body"].is_object())
      return answer(res, 422, {{"code", "invalid_document"}});
    std::lock_guard lock(mutex_);
    const auto found = docs_.find({m[1], m[2]});
    // A document that was never stored counts as revision 0, so creating one means expecting 0.
    const std::int64_t current = found == docs_.end() ? 0 : found->second.revision;
    // A deleted document starts a new life from 0.
    const bool revived = found != docs_.end() && found->second.deleted && *expected == 0;
    // A document deleted at revision 4 accepts either 4 or 0. The count is not reset: reviving it
    // with 0 yields revision 5.
    if (current != *expected && !revived)
      return answer(res, 409, {{"code", "revision_conflict"}, {"revision", current}});
    // The entry is created only after the checks, so a refused write leaves nothing behind in the
    // map.
    FakeDocument& d = docs_[{m[1], m[2]}];
    d.body = body["body"];
    d.deleted = false;
    d.updated_name = "me";
    change(d);
    answer(res, 200, {{"id", m[2]}, {"kind", m[1]}, {"revision", d.revision}, {"updated", d.updated}});
  });

  cloud_.route("DELETE", base + "/([^/]+)/([^/]+)",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                 const auto expected = expected_of(json::parse(req.body, nullptr, false));
                 if (!known_kind(m[1]) || !expected) return answer(res, 422, {{"code", "invalid_document"}});
                 std::lock_guard lock(mutex_);
                 const auto it = docs_.find({m[1], m[2]});
                 if (it == docs_.end()) return answer(res, 404, {{"code", "not_found"}});
                 FakeDocument& d = it->second;
                 if (d.revision != *expected) return answer(res, 409, {{"code", "revision_conflict"}, {"revision", d.revision}});
                 // The entry stays as a marker without a body, keeping its revision and letting
                 // the listing report it.
                 d.body = nullptr;
                 d.deleted = true;
                 d.updated_name = "me";
                 change(d);
                 answer(res, 200, {{"id", m[2]}, {"revision", d.revision}});
               });
}

// The caller must hold mutex_. The stamp is the clock before it moves: at 10 the document gets 10
// and the next change 11, so consecutive changes differ and the listing's strict comparison can
// separate them.
void FakeDocuments::change(FakeDocument& d) {
  d.revision += 1;
  d.updated = clock_;
  clock_ += 1;
}

void FakeDocuments::put(const std::string& kind, const std::string& id, nlohmann::json body, const std::string& by) {
  std::lock_guard lock(mutex_);
  FakeDocument& d = docs_[{kind, id}];
  d.body = std::move(body);
  d.deleted = false;
  d.updated_name = by;
  change(d);
}

void FakeDocuments::remove(const std::string& kind, const std::string& id, const std::string& by) {
  std::lock_guard lock(mutex_);
  // Unlike the DELETE route, an unknown id is no error here: it gets an entry already marked
  // deleted.
  FakeDocument& d = docs_[{kind, id}];
  d.body = nullptr;
  d.deleted = true;
  d.updated_name = by;
  change(d);
}

std::optional<FakeDocument> FakeDocuments::get(const std::string& kind, const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = docs_.find({kind, id});
  // A deleted document is still returned, with its flag set; none means the id was never stored.
  if (it == docs_.end()) return std::nullopt;
  return it->second;
}

void FakeDocuments::set_page_size(std::size_t n) {
  std::lock_guard lock(mutex_);
  page_size_ = n;
}

// Moving the clock back gives later changes stamps below cursors already handed out, and a listing
// from such a cursor leaves them out.
void FakeDocuments::set_clock(double next) {
  std::lock_guard lock(mutex_);
  clock_ = next;
}

}  // namespace testing_support
