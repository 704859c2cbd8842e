#pragma once
// The desktop template store of the fake cloud, under "/api/t/{tenant}/media/v1/desktop-templates",
// with the object store its tickets point at ("/objects/<sha256>" on the fake itself).
//
// The store keeps templates with their manifests and generations: the catalogue (its ready
// templates, with an ETag; a 304 to a matching If-None-Match), a template's detail, download
// tickets, upload tickets, publication ("/publish") and withdrawal ("/{id}/revoke") with their
// receipts, and the managed list. The object store is open (the ticket's address alone authorises
// it): a PUT must carry the content type, "if-none-match: *" and the Base64 SHA-256 of its bytes
// under the digest of its path, answers 412 when it holds the object already and is journalled;
// a GET serves the object. Faults, holds and the request journal stay the cloud's.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

struct FakeTemplate {
  std::string id;
  std::string title_fa = "قالب آزمایشی";
  std::uint64_t revision = 1;
  std::uint64_t generation = 1;
  std::string status = "ready";  // "ready", "revoked" or "storage_changed"
  std::vector<std::string> formats{"post"};
  double updated = 1700000000;
  std::string source;     // the bytes of the PSD
  std::string reference;  // the bytes of the PNG
  // When null the store writes one: template_id, revision, source {bytes, sha256} and
  // reference_render {sha256}.
  nlohmann::json manifest;
};

// One PUT that reached the object store.
struct ObjectPut {
  std::string sha256;                                        // of the path
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in name order
  std::size_t size = 0;
  int status = 0;
};

// How the object store serves one object instead of its plain form: another content type, a
// content encoding, bytes added after the object, a body sent in chunks without a length.
struct ObjectServing {
  std::optional<std::string> content_type;
  std::optional<std::string> content_encoding;
  std::string extra;
  bool chunked = false;
};

class FakeTemplateStore {
 public:
  explicit FakeTemplateStore(FakeCloud& cloud);

  // Adds (or replaces) a template; its two objects go into the object store.
  void add(FakeTemplate t);
  // The manifest the store holds for a template (its written one when none was given).
  nlohmann::json manifest_of(const std::string& id) const;
  std::optional<FakeTemplate> find(const std::string& id) const;

  void set_catalog_version(std::string version);
  // The ETag of the catalogue (by default the version in quotes), sent as it is.
  void set_etag(std::string etag);
  std::string etag() const;
  void set_storage_configured(bool configured);

  // The object store.
  void put_object(const std::string& bytes);
  std::optional<std::string> object(const std::string& sha256) const;
  std::string object_url(const std::string& sha256) const;
  std::vector<ObjectPut> puts() const;
  // A template's source is served as "image/vnd.adobe.photoshop" and its reference as "image/png";
  // other objects as "application/octet-stream".
  void serve_object_as(const std::string& sha256, ObjectServing serving);

  static std::string sha256_hex(const std::string& bytes);
  // Standard Base64 of the digest's 32 bytes.
  static std::string sha256_base64(const std::string& bytes);

 private:
  struct Entry {
    FakeTemplate t;
    nlohmann::json manifest;
  };
  nlohmann::json catalog_locked() const;
  nlohmann::json detail_locked(const Entry& e) const;
  nlohmann::json ticket(const std::string& method, const std::string& sha, std::uint64_t bytes,
                        const std::string& mime, const nlohmann::json& headers) const;
  std::uint64_t generation_locked(const std::string& id) const;
  static std::string base64_of_hex(const std::string& hex);

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // template ids in the order added
  std::map<std::string, Entry> templates_;
  std::map<std::string, std::string> objects_;  // sha256 -> bytes
  std::map<std::string, nlohmann::json> receipts_;  // operation id -> receipt
  std::vector<ObjectPut> puts_;
  std::map<std::string, std::string> object_types_;  // sha256 -> content type
  std::map<std::string, ObjectServing> serving_;
  std::string version_ = "v1";
  std::optional<std::string> etag_;
  bool storage_ = true;
};

}  // namespace testing_support
