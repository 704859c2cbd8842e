/*
 * Imitates the server side of team work on a FakeCloud in two independent classes. FakeTeam covers
 * the account, roles, support grants, invitations and members; FakeCollab covers comments, tasks,
 * workflows, locks, notifications, connections and a change feed. Each constructor fills starting
 * data and then installs routes whose handlers work on JSON kept in memory, while test-side
 * methods read copies or alter the same data under that object's mutex_. In FakeCollab many edits
 * to comments, flows and tasks are reported through push_locked, which wakes polls held by the
 * feed route; the destructor waits for those polls to finish.
 */
#include "testing/fake_team.hpp"

#include <algorithm>
#include <set>

namespace testing_support {
namespace {

using nlohmann::json;
using Req = httplib::Request;
using Res = httplib::Response;
using Match = std::smatch;

// The tenant and brand segments match any value and are not captured. All tenants therefore share
// one set of data, and m[1] is the first group a route adds itself.
constexpr const char* kTenant = "/api/t/[^/]+/";
constexpr const char* kBrand = "/api/t/[^/]+/businesses/[^/]+/";

void answer(Res& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Malformed text gives a discarded value instead of an exception; text_of and is_object checks
// then treat it as having no fields.
json body_of(const Req& req) { return json::parse(req.body, nullptr, false); }

// Missing, non-string and malformed input give the same fallback, so handlers cannot tell these
// cases apart.
std::string text_of(const json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

// Returns the first match or end(). Elements must be objects, because value() throws on other
// types. The iterator is good until the list next changes in size.
json::iterator find_by(json& list, const char* key, const std::string& value) {
  return std::find_if(list.begin(), list.end(), [&](const json& e) { return e.value(key, "") == value; });
}

}  // namespace

// Fills the data before the install calls, so the routes start with a complete state. The handlers
// capture this, which means the object must outlive the requests they serve.
FakeTeam::FakeTeam(FakeCloud& cloud) : cloud_(cloud) {
  // One entry is marked current and survives a password change. The other has no last_seen, so a
  // client also meets a session without that field.
  sessions_ = json::array({
      {{"id", "a1b2c3d4e5f60718"}, {"kind", "desktop"}, {"client", "PelmoraStudio"}, {"ip", "127.0.0.1"},
       {"agent", "PelmoraStudio/0.1.0"}, {"created", 1742400000}, {"last_seen", 1742500000}, {"expires", 1745000000},
       {"current", true}},
      {{"id", "0f1e2d3c4b5a6978"}, {"kind", "web"}, {"client", "browser"}, {"ip", "10.0.0.7"},
       {"agent", "Firefox"}, {"created", 1742300000}, {"expires", 1744000000}, {"current", false}},
  });
  available_ = json::array({{{"id", "tasks.edit"}, {"label_fa", "ویرایش کارها"}, {"human_only", false}},
                            {{"id", "brandbook.edit"}, {"label_fa", "ویرایش کتاب برند"}, {"human_only", false}},
                            {{"id", "team.manage"}, {"label_fa", "مدیریت تیم"}, {"human_only", true}}});
  roles_ = json::array();
  grants_ = json::array();
  my_grants_ = json::array();
  invitations_ = json::array();
  // The single owner; removing it is refused until a second owner is added.
  members_ = json::array({{{"user_id", "mina"}, {"username", "mina"}, {"role", "owner"}, {"source", "brand"}}});
  assignable_ = json::array({{{"id", "editor"}, {"label_fa", "ویرایشگر"}},
                             {{"id", "viewer"}, {"label_fa", "بیننده"}},
                             {{"id", "owner"}, {"label_fa", "مالک"}}});
  // Maps usernames to user ids. Only names found here can be added as members.
  users_ = {{"sara", "u-sara"}, {"reza", "u-reza"}};
  support_people_ = {"support_ali"};
  install_account();
  install_roles();
  install_grants();
  install_invitations();
  install_members();
}

void FakeTeam::set_password(const std::string& password) {
  std::lock_guard lock(mutex_);
  password_ = password;
}
std::string FakeTeam::password() const {
  std::lock_guard lock(mutex_);
  return password_;
}
void FakeTeam::add_user(const std::string& username, const std::string& user_id) {
  std::lock_guard lock(mutex_);
  users_[username] = user_id;
}
void FakeTeam::add_support_person(const std::string& username) {
  std::lock_guard lock(mutex_);
  support_people_.push_back(username);
}
// Kept apart from grants_: a grant made through the brand route does not appear in this list.
void FakeTeam::set_my_grants(json items) {
  std::lock_guard lock(mutex_);
  my_grants_ = std::move(items);
}
// Sets the number that role listings report and that blocks deletion when above zero. Giving a
// member a role does not change it, so a test has to set it.
void FakeTeam::set_role_in_use(const std::string& role_id, std::int64_t uses) {
  std::lock_guard lock(mutex_);
  role_uses_[role_id] = uses;
}
json FakeTeam::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}
json FakeTeam::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}
json FakeTeam::roles() const {
  std::lock_guard lock(mutex_);
  return roles_;
}
json FakeTeam::grants() const {
  std::lock_guard lock(mutex_);
  return grants_;
}
json FakeTeam::invitations() const {
  std::lock_guard lock(mutex_);
  return invitations_;
}
bool FakeTeam::mfa_enabled() const {
  std::lock_guard lock(mutex_);
  return mfa_enabled_;
}

// One counter serves every prefix, so role-4 may be followed by inv-5. Callers must hold mutex_.
std::string FakeTeam::next_id(const std::string& prefix) { return prefix + "-" + std::to_string(++serial_); }

void FakeTeam::install_account() {
  auto mfa_state = [this] {
    return json{{"enabled", mfa_enabled_}, {"pending", mfa_pending_}, {"recovery_left", recovery_left_}};
  };
  cloud_.route("GET", "/api/me/mfa", [this, mfa_state](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, mfa_state());
  });
  cloud_.route("POST", "/api/me/mfa/setup", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    if (text_of(body_of(req), "password") != password_) return FakeCloud::problem(res, 403, "password_invalid");
    // Setup only marks the enrolment as pending; the second factor counts as enabled once a code
    // is confirmed below.
    mfa_pending_ = true;
    answer(res, 200, {{"secret", "JBFHX9CSUMMI2IFV"}, {"uri", "otpauth://totp/Pelmora:mina?secret=JBFHX9CSUMMI2IFV"}});
  });
  cloud_.route("POST", "/api/me/mfa/enable", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    // Success clears the pending flag, so enabling again needs a new setup first.
    if (!mfa_pending_ || text_of(body_of(req), "code") != kOtp) return FakeCloud::problem(res, 422, "code_invalid");
    mfa_enabled_ = true;
    mfa_pending_ = false;
    recovery_left_ = 8;
    json codes = json::array();
    // Yields rc1000 to rc1007, eight codes to agree with recovery_left_.
    for (int i = 0; i < 8; ++i) codes.push_back("rc" + std::to_string(1000 + i));
    answer(res, 200, {{"recovery_codes", codes}});
  });
  cloud_.route("POST", "/api/me/mfa/disable", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    const json body = body_of(req);
    // The password is checked first, so with both wrong the client sees 403.
    if (text_of(body, "password") != password_) return FakeCloud::problem(res, 403, "password_invalid");
    if (text_of(body, "code") != kOtp) return FakeCloud::problem(res, 422, "code_invalid");
    mfa_enabled_ = false;
    recovery_left_ = 0;
    answer(res, 200, json::object());
  });
  cloud_.route("GET", "/api/me/sessions", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", sessions_}});
  });
  cloud_.route("DELETE", "/api/me/sessions/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const json& s) {
      // Both ids are copied and lower-cased, so A1B2 finds a1b2 while the stored id keeps its
      // form.
      std::string a = s.value("id", ""), b = m[1];
      std::transform(a.begin(), a.end(), a.begin(), ::tolower);
      std::transform(b.begin(), b.end(), b.begin(), ::tolower);
      return a == b;
    });
    if (it == sessions_.end()) return FakeCloud::problem(res, 404, "not_found");
    sessions_.erase(it);
    answer(res, 200, json::object());
  });
  cloud_.route("POST", "/api/me/password", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    const json body = body_of(req);
    if (text_of(body, "current_password") != password_) return FakeCloud::problem(res, 403, "password_invalid");
    password_ = text_of(body, "new_password");
    // Taken before the list is replaced, for the count in the answer: with the two starting
    // sessions, 2 - 1 gives 1 closed.
    const auto before = sessions_.size();
    json kept = json::array();
    for (const json& s : sessions_)
      if (s.value("current", false)) kept.push_back(s);
    sessions_ = kept;
    answer(res, 200, {{"other_sessions_closed", before - kept.size()}});
  });
  cloud_.route("GET", "/api/me/support-grants", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", my_grants_}});
  });
}

void FakeTeam::install_roles() {
  const std::string base = std::string(kTenant) + "roles";
  cloud_.route("GET", base, [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    // The loop copies each role, so in_use goes into the answer and not into roles_.
    for (json role : roles_) {
      const std::string id = role["id"].get<std::string>();
      // The count test keeps a plain listing from adding zero entries to role_uses_.
      role["in_use"] = role_uses_.count(id) ? role_uses_[id] : 0;
      items.push_back(role);
    }
    answer(res, 200, {{"items", items}, {"available", available_}});
  });
  auto valid = [](const json& body) {
    return body.is_object() && body.contains("label") && body["label"].is_string() && body.contains("permissions") &&
           body["permissions"].is_array();
  };
  cloud_.route("POST", base, [this, valid](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    if (!valid(body)) return FakeCloud::problem(res, 422, "invalid_role");
    std::lock_guard lock(mutex_);
    const std::string id = next_id("role");
    // A null retired marks a live role; update and delete test for it.
    roles_.push_back({{"id", id}, {"label", body["label"]}, {"permissions", body["permissions"]}, {"retired", nullptr}});
    answer(res, 201, {{"id", id}});
  });
  cloud_.route("PUT", base + "/([^/]+)", [this, valid](const Req& req, Res& res, const Match& m) {
    const json body = body_of(req);
    if (!valid(body)) return FakeCloud::problem(res, 422, "invalid_role");
    std::lock_guard lock(mutex_);
    auto it = find_by(roles_, "id", m[1]);
    // An unknown role and a retired one are both answered as gone.
    if (it == roles_.end() || !(*it)["retired"].is_null()) return answer(res, 410, json::object());
    (*it)["label"] = body["label"];
    (*it)["permissions"] = body["permissions"];
    answer(res, 200, {{"id", std::string(m[1])}});
  });
  // Deletion is a mark: the role is kept in the list with its retirement time, so GET goes on
  // returning it.
  cloud_.route("DELETE", base + "/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = find_by(roles_, "id", m[1]);
    if (it == roles_.end() || !(*it)["retired"].is_null()) return answer(res, 410, json::object());
    // Tested after the retired check, so a role already retired gives 410 whatever its use count.
    if (role_uses_[std::string(m[1])] > 0) return answer(res, 409, json::object());
    (*it)["retired"] = clock_;
    answer(res, 200, json::object());
  });
}

void FakeTeam::install_grants() {
  const std::string base = std::string(kBrand) + "support-grants";
  cloud_.route("GET", base, [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", grants_}});
  });
  cloud_.route("POST", base, [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string username = text_of(body, "username");
    // Only listed support people can receive a grant; the ordinary users_ table is not consulted.
    if (std::find(support_people_.begin(), support_people_.end(), username) == support_people_.end())
      return FakeCloud::problem(res, 404, "user_not_found");
    // Whole numbers only: 1.5 is refused with 422.
    if (!body.contains("hours") || !body["hours"].is_number_integer()) return FakeCloud::problem(res, 422, "invalid_hours");
    // Clock values are in seconds, so 2 hours adds 7200.
    const double expires = clock_ + body["hours"].get<double>() * 3600;
    grants_.push_back({{"id", next_id("grant")}, {"username", username}, {"note", text_of(body, "note")},
                       {"created", clock_}, {"expires", expires}, {"state", "live"}});
    answer(res, 201, {{"expires", expires}});
  });
  // A revoked grant stays in the list with its new state, unlike a deleted invitation, which is
  // erased.
  cloud_.route("DELETE", base + "/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = find_by(grants_, "id", m[1]);
    if (it == grants_.end()) return FakeCloud::problem(res, 404, "not_found");
    (*it)["state"] = "revoked";
    answer(res, 200, json::object());
  });
}

void FakeTeam::install_invitations() {
  const std::string base = std::string(kBrand) + "invitations";
  cloud_.route("GET", base, [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (json inv : invitations_) {
      // inv is a copy. The token is left out of listings, so the POST answer is the one route that
      // hands it over.
      inv.erase("token");
      items.push_back(inv);
    }
    answer(res, 200, {{"items", items}});
  });
  cloud_.route("POST", base, [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string id = next_id("inv");
    const std::string token = "invite-token-" + id + "-0123456789abcdef";
    // Seven days when the client names none, which adds 604800 seconds.
    const double expires = clock_ + body.value("days", 7) * 86400.0;
    invitations_.push_back({{"id", id}, {"role", text_of(body, "role")}, {"note", text_of(body, "note")},
                            {"created", clock_}, {"expires", expires}, {"state", "open"}, {"token", token}});
    answer(res, 201, {{"id", id}, {"token", token}, {"role", text_of(body, "role")}, {"expires", expires}});
  });
  cloud_.route("DELETE", base + "/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = find_by(invitations_, "id", m[1]);
    if (it == invitations_.end()) return FakeCloud::problem(res, 404, "invitation_not_found");
    invitations_.erase(it);
    answer(res, 200, json::object());
  });
  cloud_.route("POST", "/api/invitations/accept-existing", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    auto it = find_by(invitations_, "token", text_of(body_of(req), "token"));
    // An invitation can be accepted once: it keeps its entry with the state accepted, and a second
    // try gets the same 410 as an unknown token. No member is added here.
    if (it == invitations_.end() || (*it)["state"] != "open") return answer(res, 410, {{"code", "invitation_gone"}});
    (*it)["state"] = "accepted";
    answer(res, 200, {{"ok", true}});
  });
}

void FakeTeam::install_members() {
  const std::string base = std::string(kBrand) + "members";
  cloud_.route("GET", base, [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"members", members_}, {"assignable_roles", assignable_}, {"can_manage", true}});
  });
  cloud_.route("POST", base, [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string username = text_of(body, "username");
    const auto user = users_.find(username);
    if (user == users_.end()) return FakeCloud::problem(res, 404, "user_not_found");
    // Compared by user id, so two usernames mapped to one id cannot both join.
    if (find_by(members_, "user_id", user->second) != members_.end()) return FakeCloud::problem(res, 409, "already_member");
    json member{{"user_id", user->second}, {"username", username}, {"role", text_of(body, "role")}, {"source", "brand"}};
    // 30 days adds 2592000 seconds. Without the field the member has no expires key at all.
    if (body.contains("expires_days")) member["expires"] = clock_ + body["expires_days"].get<double>() * 86400;
    members_.push_back(member);
    answer(res, 201, json::object());
  });
  cloud_.route("PATCH", base + "/([^/]+)", [this](const Req& req, Res& res, const Match& m) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    auto it = find_by(members_, "user_id", m[1]);
    if (it == members_.end()) return FakeCloud::problem(res, 404, "member_not_found");
    if (body.contains("role")) (*it)["role"] = body["role"];
    // Erased before expires_days is read, so when a request has both, the new expiry stands.
    if (body.value("no_expiry", false)) it->erase("expires");
    if (body.contains("expires_days")) (*it)["expires"] = clock_ + body["expires_days"].get<double>() * 86400;
    answer(res, 200, json::object());
  });
  cloud_.route("DELETE", base + "/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = find_by(members_, "user_id", m[1]);
    if (it == members_.end()) return FakeCloud::problem(res, 404, "member_not_found");
    // The count includes the member being removed. With one owner the request gets 409; with two,
    // either can go.
    const auto owners = std::count_if(members_.begin(), members_.end(), [](const json& e) { return e.value("role", "") == "owner"; });
    if ((*it)["role"] == "owner" && owners == 1) return FakeCloud::problem(res, 409, "last_manager");
    members_.erase(it);
    answer(res, 200, json::object());
  });
}

}  // namespace testing_support

namespace testing_support {
namespace {

// The object types for which presence is accepted; the lock and comment routes do not check
// against it.
const std::set<std::string> kObjectTypes = {"work",     "task",     "draft",    "asset",    "other",
                                            "product",  "delivery", "campaign", "workflow", "brand_book"};

// Both helpers build the same "type/id" key, such as task/task-1, because a lock is stored from a
// request body but looked up from query parameters. lock_by_other uses this form too.
std::string object_key(const json& body) { return text_of(body, "object_type") + "/" + text_of(body, "object_id"); }
std::string query_key(const Req& req) { return req.get_param_value("object_type") + "/" + req.get_param_value("object_id"); }

}  // namespace

// The two audit entries differ in actor, actor_kind and via, so the audit filters have something
// to separate. The routes are installed last and capture this.
FakeCollab::FakeCollab(FakeCloud& cloud) : cloud_(cloud) {
  audit_ = json::array({{{"seq", 1}, {"at", 1742400000}, {"business_id", "b1"}, {"actor_id", "mina"}, {"username", "mina"},
                         {"actor_kind", "user"}, {"via", "desktop"}, {"action", "member.add"}, {"target_type", "member"},
                         {"target_id", "u-reza"}, {"result", "ok"}, {"classification", "team"}, {"ip", "127.0.0.1"},
                         {"detail", "عضو تازه"}},
                        {{"seq", 2}, {"at", 1742400100}, {"business_id", "b1"}, {"actor_id", "u-sara"}, {"username", "sara"},
                         {"actor_kind", "assistant"}, {"via", "assistant"}, {"action", "task.create"}, {"target_type", "task"},
                         {"target_id", "task-0"}, {"result", "ok"}, {"classification", "work"}, {"ip", ""}, {"detail", ""}}});
  install();
  install_feed();
}

// stopping_ is set and the sleepers woken first, so held polls return at once instead of running
// out their hold time. The wait then gives up mutex_, which those polls need to finish.
FakeCollab::~FakeCollab() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // A held poll still runs on the server's thread: wait until it has answered.
  changed_.wait(lock, [this] { return held_ == 0; });
}

std::string FakeCollab::next_id(const std::string& prefix) { return prefix + "-" + std::to_string(++serial_); }

// Needs mutex_ held. Entries are not removed from changes_, so its size gives rising numbers: the
// first change is 101, the second 102. The feed reports 100 as head while empty, and the two must
// agree.
std::int64_t FakeCollab::push_locked(const std::string& type, const std::string& object_id, const std::string& action,
                                     const std::string& actor) {
  const std::int64_t seq = 100 + static_cast<std::int64_t>(changes_.size()) + 1;
  changes_.push_back({{"seq", seq}, {"business_id", "b1"}, {"type", type}, {"object_id", object_id},
                      {"action", action}, {"actor_id", actor}});
  changed_.notify_all();
  return seq;
}

// Entry point for tests, which do not hold the lock; handlers that do hold it call push_locked
// directly.
std::int64_t FakeCollab::push_change(const std::string& type, const std::string& object_id, const std::string& action,
                                     const std::string& actor) {
  std::lock_guard lock(mutex_);
  return push_locked(type, object_id, action, actor);
}

// Replaces the wait time asked for by the client. A hold of zero makes each poll answer at once.
void FakeCollab::set_hold(std::chrono::milliseconds hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

// Puts the newest first, and advances clock_ so that later notifications carry later times. The
// object is the fixed task-1, which need not exist.
std::string FakeCollab::add_notification(const std::string& title, const std::string& kind) {
  std::lock_guard lock(mutex_);
  const std::string id = next_id("note");
  notifications_.insert(notifications_.begin(), json{{"id", id}, {"kind", kind}, {"title", title}, {"business_id", "b1"},
                                                     {"object_type", "task"}, {"object_id", "task-1"}, {"created", clock_++},
                                                     {"read", nullptr}});
  return id;
}

// Overwrites any lock on the object. With a holder other than the routes' fixed user, lock
// requests get 409 and an unlock leaves this entry alone.
void FakeCollab::lock_by_other(const std::string& object_type, const std::string& object_id, const std::string& holder,
                               const std::string& username) {
  std::lock_guard lock(mutex_);
  locks_[object_type + "/" + object_id] = {{"holder", holder}, {"username", username}, {"expires", clock_ + 600}};
}

// Read when the launch page is opened, not when the attempt is started, so it can be set in
// between.
void FakeCollab::set_attempt_outcome(const std::string& status) {
  std::lock_guard lock(mutex_);
  attempt_outcome_ = status;
}

void FakeCollab::add_inbox_message(json message) {
  std::lock_guard lock(mutex_);
  inbox_.push_back(std::move(message));
}

void FakeCollab::add_audit_entry(json entry) {
  std::lock_guard lock(mutex_);
  audit_.push_back(std::move(entry));
}

json FakeCollab::tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_;
}
json FakeCollab::comments() const {
  std::lock_guard lock(mutex_);
  return comments_;
}
json FakeCollab::flows() const {
  std::lock_guard lock(mutex_);
  return flows_;
}
// Counts requests to the feed, including those that just ask for the head.
std::size_t FakeCollab::change_polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

json FakeCollab::task_answer(const json& task) const { return {{"task", task}}; }

void FakeCollab::install() {
  const std::string brand = kBrand;
  const std::string tenant = kTenant;
  // Tests for a known object type and a non-empty id; locks play no part.
  auto unlocked_object = [](const json& body) {
    return kObjectTypes.count(text_of(body, "object_type")) > 0 && !text_of(body, "object_id").empty();
  };

  // Presence and locks.
  cloud_.route("PUT", brand + "presence", [this, unlocked_object](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    if (!unlocked_object(body)) return FakeCloud::problem(res, 422, "invalid_object");
    std::lock_guard lock(mutex_);
    // The caller is put first whether or not anyone else is present. The visit is not stored, so
    // DELETE has nothing to undo.
    json here = json::array({{{"user_id", "mina"}, {"username", "mina"}, {"object_type", body["object_type"]},
                              {"object_id", body["object_id"]}}});
    for (const json& p : presence_)
      if (p["object_type"] == body["object_type"] && p["object_id"] == body["object_id"]) here.push_back(p);
    answer(res, 200, {{"here", here}});
  });
  cloud_.route("DELETE", brand + "presence", [](const Req&, Res& res, const Match&) { answer(res, 200, json::object()); });
  cloud_.route("POST", brand + "locks", [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    auto it = locks_.find(object_key(body));
    // The same holder may ask again, which renews the lock for another 300 seconds.
    if (it != locks_.end() && it->second["holder"] != "mina") return FakeCloud::problem(res, 409, "locked_by_other");
    locks_[object_key(body)] = {{"holder", "mina"}, {"username", "mina"}, {"expires", clock_ + 300}};
    answer(res, 200, json::object());
  });
  cloud_.route("GET", brand + "locks", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    auto it = locks_.find(query_key(req));
    answer(res, 200, {{"lock", it == locks_.end() ? json(nullptr) : it->second}});
  });
  cloud_.route("DELETE", brand + "locks", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    auto it = locks_.find(query_key(req));
    // A lock held by someone else stays, though the answer is still 200.
    if (it != locks_.end() && it->second["holder"] == "mina") locks_.erase(it);
    answer(res, 200, json::object());
  });
  cloud_.route("GET", brand + "authors", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::object();
    for (const json& t : tasks_)
      items[t["id"].get<std::string>()] = {{"created_name", t["created_name"]}, {"updated_name", "mina"},
                                           {"created", t["created"]}, {"updated", t["updated"]}};
    answer(res, 200, {{"items", items}});
  });

  // Comments.
  cloud_.route("GET", brand + "comments", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (const json& c : comments_)
      if (c["object_type"] == req.get_param_value("object_type") && c["object_id"] == req.get_param_value("object_id"))
        items.push_back(c);
    answer(res, 200, {{"items", items}, {"can_note", true}});
  });
  cloud_.route("POST", brand + "comments", [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string id = next_id("comment");
    comments_.push_back({{"id", id}, {"object_type", body["object_type"]}, {"object_id", body["object_id"]},
                         {"kind", body["kind"]}, {"body", body["body"]}, {"author", "mina"}, {"author_name", "mina"},
                         {"author_via", "desktop"}, {"mentions", body["mentions"]}, {"created", clock_++}});
    // Wakes held polls, which can go on once this handler releases mutex_.
    push_locked("comment", id, "created", "mina");
    answer(res, 201, {{"id", id}});
  });
  // Builds the handlers for both edit and delete, which differ in the middle step and the reported
  // action.
  auto comment_change = [this](bool remove) {
    return [this, remove](const Req& req, Res& res, const Match& m) {
      const json body = body_of(req);
      std::lock_guard lock(mutex_);
      auto it = find_by(comments_, "id", m[1]);
      if (it == comments_.end()) return FakeCloud::problem(res, 404, "not_found");
      if (remove) {
        comments_.erase(it);
      } else {
        (*it)["body"] = body["body"];
        (*it)["edited"] = clock_++;
      }
      // Takes the id from the path: the iterator is invalid after erase.
      push_locked("comment", std::string(m[1]), remove ? "deleted" : "edited", "mina");
      answer(res, 200, json::object());
    };
  };
  cloud_.route("PATCH", brand + "comments/([^/]+)", comment_change(false));
  cloud_.route("DELETE", brand + "comments/([^/]+)", comment_change(true));

  // Notifications.
  auto unread_count = [this] {
    // A null read time means unread. Called with mutex_ held.
    return std::count_if(notifications_.begin(), notifications_.end(), [](const json& n) { return n["read"].is_null(); });
  };
  cloud_.route("GET", tenant + "notifications", [this, unread_count](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (const json& n : notifications_)
      if (req.get_param_value("unread") != "true" || n["read"].is_null()) items.push_back(n);
    // The unread number covers all notifications, also when items has been filtered.
    answer(res, 200, {{"items", items}, {"unread", unread_count()}});
  });
  cloud_.route("POST", tenant + "notifications/read", [this, unread_count](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    const bool all = body.value("all", false);
    for (json& n : notifications_) {
      // An id that matches nothing is ignored, and all takes in every entry whatever ids says.
      const bool named = body.contains("ids") && std::find(body["ids"].begin(), body["ids"].end(), n["id"]) != body["ids"].end();
      if (all || named) n["read"] = clock_;
    }
    answer(res, 200, {{"unread", unread_count()}});
  });

  // Workflows.
  cloud_.route("GET", brand + "workflows/templates", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", templates_}});
  });
  // Serves POST and PUT. The POST path has no capture group, so m has one element and a new id is
  // made; it starts at version 0 and the shared code below raises it to 1, just as it raises 1 to
  // 2 on an edit.
  auto save_template = [this](const Req& req, Res& res, const Match& m) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    std::string id = m.size() > 1 ? std::string(m[1]) : "";
    if (id.empty()) {
      id = next_id("wft");
      templates_.push_back({{"id", id}, {"version", 0}});
    }
    // Looked up after the push_back, which may move the elements and invalidate an earlier
    // iterator.
    auto it = find_by(templates_, "id", id);
    if (it == templates_.end()) return FakeCloud::problem(res, 404, "not_found");
    (*it)["name"] = body["name"];
    (*it)["steps"] = body["steps"];
    (*it)["version"] = (*it)["version"].get<int>() + 1;
    answer(res, 200, {{"id", id}});
  };
  cloud_.route("POST", brand + "workflows/templates", save_template);
  cloud_.route("PUT", brand + "workflows/templates/([^/]+)", save_template);
  cloud_.route("GET", brand + "workflows/flows", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", flows_}});
  });
  cloud_.route("POST", brand + "workflows/flows", [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    auto tpl = find_by(templates_, "id", text_of(body, "template_id"));
    if (tpl == templates_.end()) return FakeCloud::problem(res, 404, "not_found");
    const std::string id = next_id("flow");
    // Name, version and steps are copied from the template, so a later edit of it does not change
    // a flow already started.
    flows_.push_back({{"id", id}, {"template_name", (*tpl)["name"]}, {"template_version", (*tpl)["version"]},
                      {"subject_type", body["subject_type"]}, {"subject_id", body["subject_id"]}, {"status", "running"},
                      {"current", 0}, {"steps", (*tpl)["steps"]}, {"started", clock_++}, {"finished", nullptr}});
    push_locked("workflow", id, "started", "mina");
    answer(res, 201, {{"id", id}});
  });
  cloud_.route("POST", brand + "workflows/flows/([^/]+)/cancel", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = find_by(flows_, "id", m[1]);
    if (it == flows_.end()) return FakeCloud::problem(res, 404, "not_found");
    (*it)["status"] = "cancelled";
    (*it)["finished"] = clock_++;
    push_locked("workflow", std::string(m[1]), "cancelled", "mina");
    answer(res, 200, json::object());
  });

  // Task lists and tasks.
  cloud_.route("GET", brand + "task-lists", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", lists_}});
  });
  cloud_.route("POST", brand + "task-lists", [this](const Req& req, Res& res, const Match&) {
    const json body = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string id = next_id("list");
    lists_.push_back({{"id", id}, {"title", body["title"]}, {"kind", body["kind"]}});
    answer(res, 201, {{"id", id}});
  });
  cloud_.route("GET", brand + "tasks", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (const json& t : tasks_) {
      bool keep = true;
      // Filters add up: a task must match each one given, and a task lacking the field is dropped.
      // The parameter is text, so a number or null in the field does not match.
      for (const char* f : {"status", "assignee", "kind", "list_id", "object_type", "object_id"})
        if (req.has_param(f) && (!t.contains(f) || t[f] != req.get_param_value(f))) keep = false;
      if (keep) items.push_back(t);
    }
    answer(res, 200, {{"items", items}});
  });
  cloud_.route("POST", brand + "tasks", [this](const Req& req, Res& res, const Match&) {
    json task = body_of(req);
    std::lock_guard lock(mutex_);
    // The client's body is the base, and these assignments then replace whatever it sent for the
    // same keys, so it cannot choose its id or revision.
    task["id"] = next_id("task");
    task["status"] = "open";
    task["revision"] = 1;
    task["created_by"] = "mina";
    task["created_name"] = "mina";
    task["created_via"] = "desktop";
    task["created"] = clock_;
    task["updated"] = clock_++;
    tasks_.push_back(task);
    push_locked("task", task["id"].get<std::string>(), "created", "mina");
    answer(res, 201, task_answer(task));
  });
  cloud_.route("PATCH", brand + "tasks/([^/]+)", [this](const Req& req, Res& res, const Match& m) {
    const json change = body_of(req);
    std::lock_guard lock(mutex_);
    auto it = find_by(tasks_, "id", m[1]);
    if (it == tasks_.end()) return FakeCloud::problem(res, 404, "not_found");
    // Guards against lost updates. At revision 3 an edit expecting 3 succeeds and makes it 4;
    // another expecting 3 gets 409. A request without the field uses -1, which matches no task,
    // since revisions start at 1 and rise.
    if (change.value("expected_revision", -1) != (*it)["revision"]) return FakeCloud::problem(res, 409, "revision_conflict");
    // Other keys in the request are not copied, so id and the created fields cannot be edited.
    for (const char* f : {"title", "detail", "status", "priority", "due", "assignee_kind", "assignee"})
      if (change.contains(f)) (*it)[f] = change[f];
    // Comes after the copy, so it wins over a due sent in the same request.
    if (change.value("clear_due", false)) it->erase("due");
    if ((*it)["status"] == "done") (*it)["done_at"] = clock_;
    (*it)["revision"] = (*it)["revision"].get<int>() + 1;
    (*it)["updated"] = clock_++;
    push_locked("task", std::string(m[1]), "changed", "mina");
    answer(res, 200, task_answer(*it));
  });
  cloud_.route("POST", brand + "tasks/([^/]+)/lease", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    auto it = find_by(tasks_, "id", m[1]);
    if (it == tasks_.end()) return FakeCloud::problem(res, 404, "not_found");
    // Someone else's lease blocks only while it lasts; an own lease is renewed. Such a foreign
    // lease can come in with the posted task body, whose extra keys are kept.
    if (it->contains("lease_by") && (*it)["lease_by"] != "mina" && (*it)["lease_until"].get<double>() > clock_)
      return FakeCloud::problem(res, 409, "locked_by_other");
    (*it)["lease_by"] = "mina";
    (*it)["lease_until"] = clock_ + 900;
    (*it)["revision"] = (*it)["revision"].get<int>() + 1;
    // The raised revision makes an edit based on the earlier one fail with 409. No change is
    // pushed, so held polls sleep on.
    answer(res, 200, task_answer(*it));
  });

  // Activity log.
  cloud_.route("GET", tenant + "audit", [this](const Req& req, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (const json& e : audit_) {
      if (req.has_param("business") && e.value("business_id", "") != req.get_param_value("business")) continue;
      // Matches the username, not actor_id. All given filters have to agree.
      if (req.has_param("actor") && e.value("username", "") != req.get_param_value("actor")) continue;
      if (req.has_param("via") && e.value("via", "") != req.get_param_value("via")) continue;
      items.push_back(e);
    }
    answer(res, 200, {{"items", items}});
  });
  cloud_.route("GET", tenant + "audit/verify", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"ok", true}, {"checked", audit_.size()}});
  });

  // Social connections and the inbox.
  auto begin = [this](const std::string& platform) {
    return [this, platform](const Req& req, Res& res, const Match& m) {
      const json body = body_of(req);
      // A platform fixed at installation is used as it is; otherwise the name comes from the path.
      const std::string name = platform.empty() ? std::string(m[1]) : platform;
      std::lock_guard lock(mutex_);
      const std::string id = next_id("attempt");
      attempts_[id] = {{"platform", name}, {"status", "pending"}, {"label", text_of(body, "expected_username")}};
      // The Host header leads the browser back to the address the client used, whatever port the
      // server runs on.
      answer(res, 201, {{"attempt_id", id}, {"url", "http://" + req.get_header_value("Host") + "/oauth/launch/" + id}});
    };
  };
  cloud_.route("POST", tenant + "brokers/composio/instagram/start", begin("instagram"));
  cloud_.route("POST", tenant + "oauth/([a-z]+)", begin(""));
  cloud_.route("GET", "/oauth/launch/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    const std::string id = m[1];
    if (!attempts_.contains(id)) return FakeCloud::problem(res, 404, "not_found");
    json& attempt = attempts_[id];
    // Opening the page settles the attempt; until then the status route says pending.
    attempt["status"] = attempt_outcome_;
    // A connection is added for success alone, one for each opening of the page.
    if (attempt_outcome_ == "succeeded")
      connections_.push_back({{"id", next_id("conn")}, {"platform", attempt["platform"]}, {"label", attempt["label"]},
                              {"status", "connected"}, {"broker", attempt["platform"] == "instagram" ? "composio" : ""},
                              {"capabilities", {{"inbox", true}, {"publish", "verified"}, {"insights", false}}}});
    res.status = 200;
    res.set_content("<html><body>connected</body></html>", "text/html");
  }, true);
  cloud_.route("GET", tenant + "connection-attempts/([^/]+)", [this](const Req&, Res& res, const Match& m) {
    std::lock_guard lock(mutex_);
    const std::string id = m[1];
    if (!attempts_.contains(id)) return FakeCloud::problem(res, 404, "not_found");
    answer(res, 200, {{"status", attempts_[id]["status"]}});
  });
  cloud_.route("GET", tenant + "marketing/v1/connections", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", connections_}});
  });
  cloud_.route("GET", tenant + "marketing/v1/inbox", [this](const Req&, Res& res, const Match&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"items", inbox_}});
  });
}

void FakeCollab::install_feed() {
  cloud_.route("GET", std::string(kTenant) + "changes", [this](const Req& req, Res& res, const Match&) {
    // Without after the value is -1, which asks for the current head and no items, without
    // waiting.
    const std::int64_t after = req.has_param("after") ? std::stoll(req.get_param_value("after")) : -1;
    const int wait = req.has_param("wait") ? std::stoi(req.get_param_value("wait")) : 0;
    std::unique_lock lock(mutex_);
    ++polls_;
    if (stopping_) return answer(res, 503, json::object());
    auto head = [this] { return changes_.empty() ? std::int64_t{100} : changes_.back()["seq"].get<std::int64_t>(); };
    if (after < 0) return answer(res, 200, {{"items", json::array()}, {"head", head()}, {"next", head()}});
    const auto hold = hold_.value_or(std::chrono::seconds(wait));
    // The destructor waits for this count to return to zero.
    ++held_;
    // Returns at once if newer changes exist. With after=101 and head 101 it sleeps until 102 is
    // pushed, the hold runs out or the object is stopping; mutex_ is free meanwhile, so other
    // handlers can push.
    changed_.wait_for(lock, hold, [&] { return stopping_ || head() > after; });
    --held_;
    // Tells a waiting destructor. It can resume only when this handler lets go of mutex_, after
    // the answer is written.
    changed_.notify_all();
    json items = json::array();
    for (const json& c : changes_)
      if (c["seq"].get<std::int64_t>() > after) items.push_back(c);
    // With no items next stays at after, so the client asks again from the same place; otherwise
    // it moves to the last change sent.
    answer(res, 200, {{"items", items}, {"head", head()}, {"next", items.empty() ? after : head()}});
  });
}

}  // namespace testing_support
