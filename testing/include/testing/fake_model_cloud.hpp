#pragma once
// The model side of the fake cloud service, added to a FakeCloud: the model gateway under each
// tenant (the chat answers of ChatScripts, keyed by the role in the path), the brand's model
// registry with revisions, and the brand's model connections of the marketing API (list, create,
// rotate-key, revoke). The brand of a request is its tenant path and its "X-Business-Id".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_cloud.hpp"
#include "testing/fake_models.hpp"

namespace testing_support {

struct FakeConnection {
  std::string id{};
  std::string name{};
  std::string mode = "byok";
  std::string endpoint{};
  std::string model_id{};
  std::vector<std::string> roles{};
  std::int64_t revision = 1;
  std::string status = "active";
  std::string health = "closed";
  std::string secret{};  // the key the studio sent last
};

class FakeModelCloud {
 public:
  explicit FakeModelCloud(FakeCloud& cloud);

  ChatScripts& gateway() { return gateway_; }

  // The stored registry of a brand: its revision and document (null: none yet).
  void set_registry(const std::string& tenant, const std::string& brand, std::int64_t revision, nlohmann::json registry);
  std::pair<std::int64_t, nlohmann::json> registry(const std::string& tenant, const std::string& brand) const;
  // Answers every registry request with this status and {"code": code} (0: answer normally).
  void fail_registry(int status, std::string code = {});
  // The pull answers this revision, whatever is stored (for out-of-range revisions).
  void force_pull_revision(std::optional<nlohmann::json> revision);
  // The push answers this revision instead of the new one.
  void force_push_revision(std::optional<std::int64_t> revision);

  // A connection of the brand as the web panel or another computer made it; returns its id.
  std::string add_connection(const std::string& tenant, const std::string& brand, FakeConnection connection);
  std::vector<FakeConnection> connections(const std::string& tenant, const std::string& brand) const;
  void update_connection(const std::string& tenant, const std::string& brand, const FakeConnection& connection);
  // Answers the connection list with this status and {"code": code} (0: answer normally).
  void fail_connections(int status, std::string code = {});

 private:
  using Brand = std::pair<std::string, std::string>;
  static Brand brand_of(const httplib::Request& req, const std::smatch& m);
  FakeCloud& cloud_;
  ChatScripts gateway_;
  mutable std::mutex mutex_;
  std::map<Brand, std::pair<std::int64_t, nlohmann::json>> registries_;
  std::map<Brand, std::vector<FakeConnection>> connections_;
  int registry_failure_ = 0;
  std::string registry_code_;
  int connections_failure_ = 0;
  std::string connections_code_;
  std::optional<nlohmann::json> pull_revision_;
  std::optional<std::int64_t> push_revision_;
  int next_id_ = 1;
};

}  // namespace testing_support
