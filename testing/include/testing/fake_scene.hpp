#pragma once
// The person's home scene on the fake cloud, with state: the desk companion's settings (a PUT
// merges its members and answers the whole settings with the known looks and corners), the scene
// choice, the day's scene the test sets, and every moment mark in the order received. Installed on
// a FakeCloud; faults and the journal stay the cloud's, and a test's own `answer` for a path wins.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

class FakeScene {
 public:
  explicit FakeScene(FakeCloud& cloud);

  nlohmann::json pet() const;
  std::string scene() const;
  // The answer of "secretary/today" ("scene" is filled in from the choice when absent).
  void set_today(nlohmann::json today);
  // (moment id, action) of each mark, oldest first.
  std::vector<std::pair<std::string, std::string>> marks() const;

 private:
  void install();

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  nlohmann::json pet_;
  std::string scene_ = "daily";
  nlohmann::json today_ = nlohmann::json::object();
  std::vector<std::pair<std::string, std::string>> marks_;
};

}  // namespace testing_support
