#pragma once
// The care side of the fake cloud, with state: the person's tickets with their messages, replies,
// closing and rating; files staged for support (kept by id with their name and bytes until
// discarded); AI support sessions that answer each turn and hand over to a ticket; the help centre
// (index, articles, search and votes); notices with their read marks and banner; the notice
// settings with the contact, the e-mail code (sent, then confirmed with the code the test reads)
// and the SMS switch; and the public support contact. Installed on a FakeCloud; faults and the
// journal stay the cloud's.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

class FakeCare {
 public:
  explicit FakeCare(FakeCloud& cloud);

  nlohmann::json ticket(const std::string& id) const;  // {"ticket", "messages", "rating"}; null when unknown
  std::vector<std::string> ticket_ids() const;
  // The staged file of that id ({"name", "size", "kind", "bytes"}); null when none.
  nlohmann::json staged(const std::string& id) const;
  std::size_t staged_count() const;
  // Adds a notice (members as the service sends them); the newest first in the list.
  void add_notice(nlohmann::json notice);
  bool notice_read(const std::string& id) const;
  // The e-mail code last sent; empty until one was asked for.
  std::string email_code() const;
  std::map<std::string, int> votes() const;  // article id -> helpful minus unhelpful

 private:
  void install();

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  int next_id_ = 1;
  std::map<std::string, nlohmann::json> tickets_;
  std::map<std::string, nlohmann::json> files_;
  std::map<std::string, nlohmann::json> sessions_;
  std::vector<nlohmann::json> notices_;
  nlohmann::json settings_;
  bool sms_ = true;
  std::string email_code_;
  std::map<std::string, int> votes_;
};

}  // namespace testing_support
