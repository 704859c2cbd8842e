#pragma once
// The outbox side of the fake cloud, under "/api/t/{tenant}/workspace/v1/": POST "assets" (a
// multipart form of "operation_id" then "file"), GET "operations/{id}", POST "works" and POST
// "drafts/preflight". Installed on a FakeCloud; faults, holds and the journal stay the cloud's.
//
// Like the service, it keeps the outcome of every upload and work by the operation id the request
// carried: the same id with the same payload answers the stored result without a second change,
// another payload answers 409 "operation_conflict", and asking for an id it does not hold answers
// 404 "receipt_missing". An asset's size and SHA-256 are computed from the bytes, its width and
// height read from the picture's JPEG frame header.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

struct FakeAsset {
  std::string id;
  std::string mime;
  std::uint64_t size = 0;
  std::string sha256;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class FakeOutbox {
 public:
  explicit FakeOutbox(FakeCloud& cloud);

  // Called when a request reaches a route ("assets", "works", "operations" or "preflight"), before
  // the fake changes anything, with the operation id it carries (empty for "preflight").
  using Arrival = std::function<void(const std::string& call, const std::string& operation_id)>;
  void on_arrival(Arrival hook);

  // The operation will never complete: asking for it answers "abandoned".
  void abandon(const std::string& operation_id);
  // What the pre-flight says of a draft from now on; new drafts are ready at revision 1 unless
  // `set_new_drafts_ready(false)`.
  void set_draft(const std::string& draft_id, std::uint64_t revision, bool ready);
  void set_new_drafts_ready(bool ready);
  // Changes each stored result as it is made (an asset object, a work result), to give answers
  // the client must refuse.
  void tamper_assets(std::function<void(nlohmann::json&)> fn);
  void tamper_works(std::function<void(nlohmann::json&)> fn);

  std::vector<FakeAsset> assets() const;
  // The work requests that made a work, as received.
  std::vector<nlohmann::json> works() const;
  // Every operation id that reached "assets" or "works" (`call`), in arrival order, repeats included.
  std::vector<std::string> operations_seen(const std::string& call) const;

 private:
  struct Operation {
    std::string call;
    std::string fingerprint;  // what was asked: the picture's digest or the work request
    nlohmann::json result;
    bool abandoned = false;
  };
  struct Draft {
    std::uint64_t revision = 1;
    bool ready = true;
  };
  // Answers a repeated operation; false when the id is new.
  bool answer_known(const std::string& id, const std::string& call, const std::string& fingerprint,
                    httplib::Response& res);
  void arrived(const std::string& call, const std::string& operation_id);

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  Arrival arrival_;
  std::map<std::string, Operation> operations_;
  std::vector<FakeAsset> assets_;
  std::vector<nlohmann::json> works_;
  std::map<std::string, Draft> drafts_;
  std::map<std::string, std::vector<std::string>> seen_;
  bool new_ready_ = true;
  std::function<void(nlohmann::json&)> tamper_asset_, tamper_work_;
};

// The bytes of a small JPEG stream with the given size in its frame header; `tag` goes into an
// application segment, so that pictures of one size differ.
std::string test_jpeg(std::uint16_t width, std::uint16_t height, const std::string& tag);

}  // namespace testing_support
