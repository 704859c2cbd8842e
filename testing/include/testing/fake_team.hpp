#pragma once
// The team side of the fake cloud, stateful: the person's two-step sign-in, sessions and password
// under "/api/me/", the tenant's custom roles, the brand's support grants, invitations and members,
// and the acceptance of an invitation. Each route keeps what it changed, so that a test (or a road
// through the window) sees its change in the next read. Tests may still replace any route with
// `FakeCloud::answer`, which wins over these.
//
// The service's refusals, as its documentation gives them: a wrong password 403
// "password_invalid"; an unknown user 404 "user_not_found"; an unknown member 404
// "member_not_found"; an unknown invitation 404 "invitation_not_found"; a used or revoked invitation
// 410; a role still in use 409 without a code; an unknown role or grant 404 "not_found"; a second
// membership 409 "already_member"; removing the last owner 409 "last_manager".

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud.hpp"

namespace testing_support {

class FakeTeam {
 public:
  explicit FakeTeam(FakeCloud& cloud);

  // The person's password on the service ("correct horse 1" unless set) and the one-time code that
  // the authenticator would show ("123456").
  void set_password(const std::string& password);
  std::string password() const;
  static constexpr const char* kOtp = "123456";

  // Users the service knows (besides the brand's members), by user name: id.
  void add_user(const std::string& username, const std::string& user_id);
  // Support people who may be granted access.
  void add_support_person(const std::string& username);
  // The grants that name the signed-in person (the answer of "/api/me/support-grants").
  void set_my_grants(nlohmann::json items);
  // Makes a role count as in use (its retirement is then refused).
  void set_role_in_use(const std::string& role_id, std::int64_t uses);

  // Snapshots of the state, for tests.
  nlohmann::json members() const;
  nlohmann::json sessions() const;
  nlohmann::json roles() const;
  nlohmann::json grants() const;
  nlohmann::json invitations() const;  // with their tokens
  bool mfa_enabled() const;

 private:
  void install_account();
  void install_roles();
  void install_grants();
  void install_invitations();
  void install_members();
  std::string next_id(const std::string& prefix);

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::string password_ = "correct horse 1";
  bool mfa_enabled_ = false;
  bool mfa_pending_ = false;
  int recovery_left_ = 0;
  nlohmann::json sessions_;     // array
  nlohmann::json roles_;        // array
  nlohmann::json available_;    // array
  nlohmann::json grants_;       // array
  nlohmann::json my_grants_;    // array
  nlohmann::json invitations_;  // array, with tokens
  nlohmann::json members_;      // array
  nlohmann::json assignable_;   // array
  std::map<std::string, std::string> users_;  // user name -> id
  std::vector<std::string> support_people_;
  std::map<std::string, std::int64_t> role_uses_;
  std::int64_t serial_ = 0;
  double clock_ = 1742500000;
};

}  // namespace testing_support

namespace testing_support {

// The collaboration side of the fake cloud, stateful: presence, edit locks and their holders,
// authors, comments, the person's notifications with read marks, workflow templates and flows, task
// lists, tasks with revisions and leases, the activity log, social connections (attempts whose
// launch page is "<origin>/oauth/launch/<id>", with a settable outcome) and the inbox, and the
// tenant's change feed: a long poll that answers at once with "head" for "after" -1, holds a
// request with nothing newer until a change arrives or the hold ends, and answers the newer changes
// with "next" the last one's seq. Every change made through these routes is also put on the feed.
class FakeCollab {
 public:
  explicit FakeCollab(FakeCloud& cloud);
  ~FakeCollab();
  FakeCollab(const FakeCollab&) = delete;
  FakeCollab& operator=(const FakeCollab&) = delete;

  // Puts a change on the feed (as a colleague's work) and wakes a held poll; returns its seq.
  std::int64_t push_change(const std::string& type, const std::string& object_id, const std::string& action = "changed",
                           const std::string& actor = "u-sara");
  // How long a poll with nothing newer is held (the request's "wait" seconds unless set).
  void set_hold(std::chrono::milliseconds hold);
  // A notification for the person, unread.
  std::string add_notification(const std::string& title, const std::string& kind = "mention");
  // Another person holds the object's lock.
  void lock_by_other(const std::string& object_type, const std::string& object_id, const std::string& holder,
                     const std::string& username);
  // The outcome that attempts report once their launch page was opened ("succeeded" unless set).
  void set_attempt_outcome(const std::string& status);
  void add_inbox_message(nlohmann::json message);
  void add_audit_entry(nlohmann::json entry);

  nlohmann::json tasks() const;
  nlohmann::json comments() const;
  nlohmann::json flows() const;
  std::size_t change_polls() const;

 private:
  void install();
  void install_feed();
  std::string next_id(const std::string& prefix);
  std::int64_t push_locked(const std::string& type, const std::string& object_id, const std::string& action,
                           const std::string& actor);
  nlohmann::json task_answer(const nlohmann::json& task) const;

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::optional<std::chrono::milliseconds> hold_;
  std::int64_t serial_ = 0;
  double clock_ = 1742500000;
  nlohmann::json presence_ = nlohmann::json::array();
  std::map<std::string, nlohmann::json> locks_;  // "type/id" -> lock
  nlohmann::json comments_ = nlohmann::json::array();
  nlohmann::json notifications_ = nlohmann::json::array();
  nlohmann::json templates_ = nlohmann::json::array();
  nlohmann::json flows_ = nlohmann::json::array();
  nlohmann::json lists_ = nlohmann::json::array();
  nlohmann::json tasks_ = nlohmann::json::array();
  nlohmann::json changes_ = nlohmann::json::array();
  nlohmann::json attempts_ = nlohmann::json::object();
  nlohmann::json connections_ = nlohmann::json::array();
  nlohmann::json inbox_ = nlohmann::json::array();
  nlohmann::json audit_ = nlohmann::json::array();
  std::string attempt_outcome_ = "succeeded";
  std::size_t polls_ = 0;
  int held_ = 0;
};

}  // namespace testing_support
