#pragma once
// The shared documents of the fake cloud, under "/api/t/{tenant}/businesses/{brand}/documents":
// pages of the documents of a kind changed after "since" (oldest change first, with "next" the
// last change's time), guarded writes and deletions. A write or deletion whose expected revision
// is not the document's answers 409 "revision_conflict" (a deleted document may be written again
// with 0); deleting a document the store never had
// answers 404 "not_found". Every change takes the next time of the store's clock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

struct FakeDocument {
  std::int64_t revision = 0;
  bool deleted = false;
  double updated = 0;
  std::string updated_name;
  nlohmann::json body;  // null once deleted
};

class FakeDocuments {
 public:
  explicit FakeDocuments(FakeCloud& cloud);

  // Writes a document as a colleague would (the next revision, the next time).
  void put(const std::string& kind, const std::string& id, nlohmann::json body, const std::string& by = "Sara");
  // Deletes a document as a colleague would (the next revision, marked deleted).
  void remove(const std::string& kind, const std::string& id, const std::string& by = "Sara");
  std::optional<FakeDocument> get(const std::string& kind, const std::string& id) const;
  // At most this many entries a page (500 unless set).
  void set_page_size(std::size_t n);
  // The time the next change takes (the clock starts at 1000 and steps by 1).
  void set_clock(double next);

 private:
  void change(FakeDocument& d);

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, FakeDocument> docs_;  // (kind, id)
  std::size_t page_size_ = 500;
  double clock_ = 1000;
};

}  // namespace testing_support
