/*
 * Stands in for a template service by answering HTTP routes on a FakeCloud from in-memory maps.
 * Clients list and fetch templates, ask for tickets that point at /objects/ URLs, move bytes
 * there, then publish or revoke. Objects are keyed by their SHA-256, so a publish finds its two
 * files through the digests in its manifest. A per-template generation number guards against stale
 * writes, and stored receipts make repeated operations harmless. Route handlers and the direct
 * setters and getters used by tests share one state under mutex_.
 */
#include "testing/fake_template_store.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace testing_support {
namespace {

using nlohmann::json;

// A regex fragment, not a literal path. The tenant segment matches any single path part and has no
// capture group, so m[1] in the handlers is the first group that a route itself adds.
constexpr const char* kBase = "/api/t/[^/]+/media/v1/desktop-templates";
// Copied into each ticket as a constant, which keeps responses repeatable. The object routes never
// compare it with the clock.
constexpr const char* kExpires = "2030-01-01T00:00:00Z";

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Returns the raw 32 bytes, not text. The length is passed to the string constructor because a
// digest may contain zero bytes, which would otherwise cut it short.
std::string digest_bytes(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string hex_of(const std::string& raw) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  // Iterating as unsigned char keeps the shift in 0..15. With a signed char, a byte such as 0xAB
  // would be negative and index outside the table; here it gives 'a' then 'b'.
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string base64_of(const std::string& raw) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. A 32-byte digest needs 4
  // * 11 + 1 = 45 bytes of room, and the call returns 44, to which the string is then trimmed.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(raw.data()),
                                static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Walks nested objects key by key and gives nullptr as soon as a step is missing or not an object.
// That includes the discarded value json::parse yields for a malformed body, so handlers need no
// separate parse check. The result points into j and is valid only while j lives.
const json* at(const json& j, std::initializer_list<const char*> keys) {
  const json* v = &j;
  for (const char* k : keys) {
    if (!v->is_object() || !v->contains(k)) return nullptr;
    v = &(*v)[k];
  }
  return v;
}

std::string text_at(const json& j, std::initializer_list<const char*> keys) {
  const json* v = at(j, keys);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Missing, non-integer and negative values all read as 0. A request without expected_generation
// therefore counts as expecting generation 0.
std::uint64_t number_at(const json& j, std::initializer_list<const char*> keys) {
  const json* v = at(j, keys);
  return v != nullptr && v->is_number_integer() && v->get<std::int64_t>() >= 0 ? v->get<std::uint64_t>() : 0;
}

}  // namespace

std::string FakeTemplateStore::sha256_hex(const std::string& bytes) { return hex_of(digest_bytes(bytes)); }

std::string FakeTemplateStore::sha256_base64(const std::string& bytes) { return base64_of(digest_bytes(bytes)); }

// The handlers registered here capture this, so the store must stay alive at the same address for
// as long as the cloud can call them.
FakeTemplateStore::FakeTemplateStore(FakeCloud& cloud) : cloud_(cloud) {
  const std::string base = kBase;

  cloud_.route("GET", base, [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    // An override from set_etag is used verbatim, while the version gets the quotes an ETag needs.
    // Neither publish nor revoke touches version_, so the tag changes only through the setters.
    const std::string tag = etag_.value_or("\"" + version_ + "\"");
    // Plain string equality with the whole header: a list of tags, or a weak form of the same tag,
    // gets the full catalog.
    if (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == tag) {
      res.status = 304;
      res.set_header("ETag", tag);
      return;
    }
    answer(res, 200, catalog_locked());
    res.set_header("ETag", tag);
  });

  cloud_.route("GET", base + "/([^/]+)", [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    const auto it = templates_.find(m[1]);
    if (it == templates_.end() || it->second.t.status != "ready") return answer(res, 404, {{"code", "not_found"}});
    answer(res, 200, detail_locked(it->second));
  });

  cloud_.route("GET", base + "/manage", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    // Starting from an explicit array makes an empty store answer [] rather than null. Unlike the
    // public catalog, this listing keeps revoked templates.
    json items = json::array();
    for (const std::string& id : order_) {
      const Entry& e = templates_.at(id);
      items.push_back({{"template_id", id},
                       {"title_fa", e.t.title_fa},
                       {"revision", e.t.revision},
                       {"generation", e.t.generation},
                       {"status", e.t.status},
                       {"manifest_sha256", sha256_hex(e.manifest.dump())}});
    }
    answer(res, 200, {{"items", items}, {"storage_configured", storage_}});
  });

  cloud_.route("POST", base + "/([^/]+)/download-tickets",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                 const json body = json::parse(req.body, nullptr, false);
                 std::lock_guard lock(mutex_);
                 const auto it = templates_.find(m[1]);
                 if (it == templates_.end() || it->second.t.status != "ready")
                   return answer(res, 404, {{"code", "not_found"}});
                 const Entry& e = it->second;
                 if (number_at(body, {"expected_generation"}) != e.t.generation)
                   return answer(res, 409, {{"code", "studio_generation_conflict"}});
                 // A default json would serialize as null; this gives download tickets an empty
                 // headers object.
                 const json none = json::object();
                 answer(res, 200,
                        {{"generation", e.t.generation},
                         {"files",
                          {{"source", ticket("GET", sha256_hex(e.t.source), e.t.source.size(),
                                             "image/vnd.adobe.photoshop", none)},
                           {"reference", ticket("GET", sha256_hex(e.t.reference), e.t.reference.size(), "image/png",
                                                none)}}}});
               });

  cloud_.route("POST", base + "/upload-tickets",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                 const json body = json::parse(req.body, nullptr, false);
                 const json* manifest = at(body, {"manifest"});
                 if (manifest == nullptr || text_at(*manifest, {"template_id"}).empty())
                   return answer(res, 422, {{"code", "invalid_manifest"}});
                 std::lock_guard lock(mutex_);
                 // Only ticket issuing depends on this flag. Publishing checks just whether the
                 // objects are present.
                 if (!storage_) return answer(res, 409, {{"code", "studio_storage_unavailable"}});
                 // An unknown id has generation 0, so a first upload expects 0. Nothing is
                 // reserved here, and publish compares the generation again.
                 if (number_at(body, {"expected_generation"}) != generation_locked(text_at(*manifest, {"template_id"})))
                   return answer(res, 409, {{"code", "studio_generation_conflict"}});
                 const auto put = [this](const std::string& sha, std::uint64_t bytes, const std::string& mime) {
                   // These are the headers the object PUT route verifies: a non-empty content
                   // type, the "*" precondition and the base64 checksum. Changing one side means
                   // changing the other.
                   const json headers = {{"content-type", mime},
                                         {"content-length", std::to_string(bytes)},
                                         {"if-none-match", "*"},
                                         {"x-amz-checksum-sha256", base64_of_hex(sha)}};
                   return ticket("PUT", sha, bytes, mime, headers);
                 };
                 answer(res, 200,
                        {{"files",
                          {{"source", put(text_at(*manifest, {"source", "sha256"}), number_at(*manifest, {"source", "bytes"}),
                                          "image/vnd.adobe.photoshop")},
                           {"reference", put(text_at(*manifest, {"reference_render", "sha256"}),
                                             number_at(body, {"reference_bytes"}), "image/png")}}}});
               });

  cloud_.route("POST", base + "/publish", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json body = json::parse(req.body, nullptr, false);
    const json* manifest = at(body, {"manifest"});
    const std::string op = text_at(body, {"operation_id"});
    const std::string id = manifest != nullptr ? text_at(*manifest, {"template_id"}) : std::string();
    if (id.empty() || op.empty()) return answer(res, 422, {{"code", "invalid_manifest"}});
    std::lock_guard lock(mutex_);
    // Must come before the generation check. If a publish expecting 0 succeeded and made
    // generation 1, a retry still expecting 0 gets the stored receipt instead of a conflict.
    // Revoke shares this map, so operation ids must be unique across both. Failures are not stored
    // and may be retried under the same id.
    if (const auto known = receipts_.find(op); known != receipts_.end()) return answer(res, 200, known->second);
    if (number_at(body, {"expected_generation"}) != generation_locked(id))
      return answer(res, 409, {{"code", "studio_generation_conflict"}});
    const std::string source_sha = text_at(*manifest, {"source", "sha256"});
    const std::string reference_sha = text_at(*manifest, {"reference_render", "sha256"});
    if (!objects_.count(source_sha) || !objects_.count(reference_sha))
      return answer(res, 409, {{"code", "studio_object_unverified"}});
    // Creates the entry if the id is new, so it follows all the checks; a rejected publish leaves
    // no trace. An empty t.id marks a fresh entry, which joins order_ once and starts at 0, so the
    // increment below makes it 1.
    Entry& e = templates_[id];
    if (e.t.id.empty()) {
      order_.push_back(id);
      e.t.generation = 0;
    }
    e.t.id = id;
    e.t.title_fa = text_at(*manifest, {"title_fa"}).empty() ? id : text_at(*manifest, {"title_fa"});
    // A manifest with no usable revision reads as 0 and is raised to 1.
    e.t.revision = std::max<std::uint64_t>(1, number_at(*manifest, {"revision"}));
    e.t.generation += 1;
    e.t.status = "ready";
    // Both digests were found under this same lock, so the lookups cannot insert empty objects.
    e.t.source = objects_[source_sha];
    e.t.reference = objects_[reference_sha];
    e.manifest = *manifest;
    json receipt = {{"template_id", id}, {"generation", e.t.generation}, {"status", "ready"}};
    receipts_[op] = receipt;
    answer(res, 200, receipt);
  });

  cloud_.route("POST", base + "/([^/]+)/revoke",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                 const json body = json::parse(req.body, nullptr, false);
                 const std::string op = text_at(body, {"operation_id"});
                 std::lock_guard lock(mutex_);
                 if (const auto known = receipts_.find(op); known != receipts_.end())
                   return answer(res, 200, known->second);
                 const auto it = templates_.find(m[1]);
                 if (it == templates_.end()) return answer(res, 404, {{"code", "not_found"}});
                 if (number_at(body, {"expected_generation"}) != it->second.t.generation)
                   return answer(res, 409, {{"code", "studio_generation_conflict"}});
                 // The entry stays, and its generation moves on: revoking generation 2 leaves 3,
                 // and a later publish must expect 3.
                 it->second.t.generation += 1;
                 it->second.t.status = "revoked";
                 json receipt = {{"template_id", it->first}, {"generation", it->second.t.generation}, {"status", "revoked"}};
                 // The operation id is optional here, unlike in publish. Storing a blank one would
                 // make every later revoke without an id replay this receipt.
                 if (!op.empty()) receipts_[op] = receipt;
                 answer(res, 200, receipt);
               });

  cloud_.route(
      "PUT", "/objects/([a-f0-9]{64})",
      [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
        ObjectPut put{m[1], {}, req.body.size(), 0};
        // httplib adds these four entries to the request headers itself; skipping them leaves what
        // the client sent.
        for (const auto& [k, v] : req.headers)
          if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") put.headers.emplace_back(k, v);
        const std::string raw = digest_bytes(req.body);
        // The body must match both the checksum header and the digest in the URL. A mismatch
        // answers 400 even when the object already exists; a valid repeat gets 412, as
        // "If-None-Match: *" demands.
        const bool ok = !req.get_header_value("Content-Type").empty() && req.get_header_value("If-None-Match") == "*" &&
                        req.get_header_value("x-amz-checksum-sha256") == base64_of(raw) && hex_of(raw) == put.sha256;
        std::lock_guard lock(mutex_);
        if (!ok) {
          put.status = 400;
          answer(res, 400, {{"code", "BadDigest"}});
        } else if (objects_.count(put.sha256)) {
          put.status = 412;
          res.status = 412;
        } else {
          objects_[put.sha256] = req.body;
          put.status = 200;
          res.status = 200;
        }
        // Rejected attempts are recorded too, with their status.
        puts_.push_back(std::move(put));
      },
      /*open=*/true);

  cloud_.route(
      "GET", "/objects/([a-f0-9]{64})",
      [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
        std::lock_guard lock(mutex_);
        const auto it = objects_.find(m[1]);
        if (it == objects_.end()) return answer(res, 404, {{"code", "NoSuchKey"}});
        // Types are recorded only by add, so uploaded objects are served as
        // application/octet-stream unless an override names a type.
        const auto type = object_types_.find(m[1]);
        ObjectServing serving;
        if (const auto s = serving_.find(m[1]); s != serving_.end()) serving = s->second;
        const std::string content_type =
            serving.content_type.value_or(type == object_types_.end() ? "application/octet-stream" : type->second);
        // Sets the header only; the bytes are not encoded to match.
        if (serving.content_encoding) res.set_header("Content-Encoding", *serving.content_encoding);
        if (!serving.chunked && serving.extra.empty()) return res.set_content(it->second, content_type);
        // The provider runs after this handler has returned and released the lock, so it shares
        // ownership of its own copy. Extra bytes are appended to that copy, leaving the stored
        // object unchanged.
        auto body = std::make_shared<std::string>(it->second + serving.extra);
        if (!serving.chunked) return res.set_content(*body, content_type);
        res.set_chunked_content_provider(content_type, [body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          // Sends at most 65536 bytes per call: a 150000-byte body goes out as 65536, 65536 and
          // 18928, and the next call reaches the end and finishes.
          const std::size_t n = std::min<std::size_t>(65536, body->size() - offset);
          return sink.write(body->data() + offset, n);
        });
      },
      /*open=*/true);
}

// Converts the digest's bytes, not its hex text: "0aff" becomes "Cv8=". Input must be hex digits,
// since std::stoi throws on a pair it cannot parse, and an odd last digit is dropped.
std::string FakeTemplateStore::base64_of_hex(const std::string& hex) {
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return base64_of(raw);
}

// Seeds a template directly, with no generation check or receipt, keeping the caller's status and
// generation. A manifest is built only when the caller left it null. Re-adding an id replaces its
// entry but keeps its place in the listing.
void FakeTemplateStore::add(FakeTemplate t) {
  json manifest = t.manifest;
  if (manifest.is_null())
    manifest = {{"template_id", t.id},
                {"revision", t.revision},
                {"title_fa", t.title_fa},
                {"source", {{"bytes", t.source.size()}, {"sha256", sha256_hex(t.source)}}},
                {"reference_render", {{"sha256", sha256_hex(t.reference)}}}};
  std::lock_guard lock(mutex_);
  objects_[sha256_hex(t.source)] = t.source;
  objects_[sha256_hex(t.reference)] = t.reference;
  object_types_[sha256_hex(t.source)] = "image/vnd.adobe.photoshop";
  object_types_[sha256_hex(t.reference)] = "image/png";
  if (!templates_.count(t.id)) order_.push_back(t.id);
  // The copy is needed because an assignment evaluates its right side first, so t.id would already
  // be moved from when used as the key.
  const std::string id = t.id;
  templates_[id] = Entry{std::move(t), std::move(manifest)};
}

// Gives a null json for an unknown id; revoked templates are still found.
nlohmann::json FakeTemplateStore::manifest_of(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = templates_.find(id);
  return it == templates_.end() ? json() : it->second.manifest;
}

std::optional<FakeTemplate> FakeTemplateStore::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = templates_.find(id);
  if (it == templates_.end()) return std::nullopt;
  return it->second.t;
}

void FakeTemplateStore::set_catalog_version(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

// Once set, the override outlasts later set_catalog_version calls, which then change only the
// version in the catalog body.
void FakeTemplateStore::set_etag(std::string etag) {
  std::lock_guard lock(mutex_);
  etag_ = std::move(etag);
}

std::string FakeTemplateStore::etag() const {
  std::lock_guard lock(mutex_);
  return etag_.value_or("\"" + version_ + "\"");
}

void FakeTemplateStore::set_storage_configured(bool configured) {
  std::lock_guard lock(mutex_);
  storage_ = configured;
}

// Stores bytes without an upload, so nothing appears in puts(), yet publish accepts their digest.
void FakeTemplateStore::put_object(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  objects_[sha256_hex(bytes)] = bytes;
}

std::optional<std::string> FakeTemplateStore::object(const std::string& sha256) const {
  std::lock_guard lock(mutex_);
  const auto it = objects_.find(sha256);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

std::string FakeTemplateStore::object_url(const std::string& sha256) const { return cloud_.origin() + "/objects/" + sha256; }

// May be called before the object exists; the override applies once there are bytes to serve, and
// a later call replaces it.
void FakeTemplateStore::serve_object_as(const std::string& sha256, ObjectServing serving) {
  std::lock_guard lock(mutex_);
  serving_[sha256] = std::move(serving);
}

std::vector<ObjectPut> FakeTemplateStore::puts() const {
  std::lock_guard lock(mutex_);
  return puts_;
}

// Reads guarded state without locking, as do the other _locked methods, so the caller must hold
// mutex_.
nlohmann::json FakeTemplateStore::catalog_locked() const {
  json items = json::array();
  for (const std::string& id : order_) {
    const Entry& e = templates_.at(id);
    if (e.t.status != "ready") continue;
    items.push_back({{"template_id", id},
                     {"title_fa", e.t.title_fa},
                     {"revision", e.t.revision},
                     {"generation", e.t.generation},
                     {"status", e.t.status},
                     {"manifest_sha256", sha256_hex(e.manifest.dump())},
                     {"updated", e.t.updated},
                     {"formats", e.t.formats},
                     {"source_bytes", e.t.source.size()}});
  }
  return {{"items", items}, {"catalog_version", version_}};
}

nlohmann::json FakeTemplateStore::detail_locked(const Entry& e) const {
  return {{"manifest", e.manifest},
          {"manifest_sha256", sha256_hex(e.manifest.dump())},
          {"reference_bytes", e.t.reference.size()},
          {"generation", e.t.generation}};
}

nlohmann::json FakeTemplateStore::ticket(const std::string& method, const std::string& sha, std::uint64_t bytes,
                                         const std::string& mime, const nlohmann::json& headers) const {
  return {{"url", object_url(sha)}, {"method", method}, {"headers", headers}, {"expires_at", kExpires},
          {"bytes", bytes},         {"sha256", sha},    {"mime", mime}};
}

std::uint64_t FakeTemplateStore::generation_locked(const std::string& id) const {
  const auto it = templates_.find(id);
  return it == templates_.end() ? 0 : it->second.t.generation;
}

}  // namespace testing_support
