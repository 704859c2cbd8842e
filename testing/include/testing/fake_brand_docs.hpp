#pragma once
// The brand documents of the fake cloud: the brand book and the fix memory of each tenant's
// business (GET and PUT on ".../workspace/v1/studio/brand-book" and ".../fix-memory"), each with
// its revision counter, `null` until the first PUT, a PUT naming a stale `expected_revision`
// answered 409 "brand_book_conflict" / "fix_memory_conflict", and a switch that makes the next PUTs
// conflict; the brand profile ("/workspace/v1/profile"). The business is the request's
// X-Business-Id. Installed on a FakeCloud; faults and the journal stay the cloud's.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

enum class BrandDoc { Book, FixMemory };

class FakeBrandDocs {
 public:
  explicit FakeBrandDocs(FakeCloud& cloud);

  // The document and its revision as the service holds them (the document null when none).
  std::pair<std::uint64_t, nlohmann::json> get(BrandDoc doc, const std::string& tenant, const std::string& business) const;
  void set(BrandDoc doc, const std::string& tenant, const std::string& business, std::uint64_t revision,
           nlohmann::json value);
  // The next `n` PUTs of the kind answer 409 with the conflict code, whatever their revision.
  void force_conflicts(BrandDoc doc, int n);
  // Replaces the answer of the next GET or successful PUT of the kind (raw JSON value, status 200).
  void set_get_answer(BrandDoc doc, std::optional<nlohmann::json> answer);
  void set_put_answer(BrandDoc doc, std::optional<nlohmann::json> answer);
  int puts(BrandDoc doc) const;

  // The brand profile of a tenant's "/workspace/v1/profile" (the whole answer); absent: 404.
  void set_profile_answer(const std::string& tenant, nlohmann::json answer);

  // The plan routes: GET ".../brands/<b>/addons", ".../brands/<b>/allowances",
  // ".../businesses/<b>/storage", "/api/me/renewals", and PUT ".../auto-renew", each answered 200
  // with the value set for its path (without the query); a path without one answers 404.
  void set_plan_answer(const std::string& path, nlohmann::json answer);

 private:
  struct Slot {
    std::uint64_t revision = 0;
    nlohmann::json value;  // null until the first PUT
  };
  struct Kind {
    std::map<std::pair<std::string, std::string>, Slot> slots;
    int conflicts = 0;
    int puts = 0;
    std::optional<nlohmann::json> get_answer, put_answer;
  };
  Kind& kind(BrandDoc doc) { return doc == BrandDoc::Book ? book_ : memory_; }
  const Kind& kind(BrandDoc doc) const { return doc == BrandDoc::Book ? book_ : memory_; }

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  Kind book_, memory_;
  std::map<std::string, nlohmann::json> profiles_;
  std::map<std::string, nlohmann::json> plan_answers_;
};

}  // namespace testing_support
