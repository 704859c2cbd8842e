/*
 * Plays the support side of the account API with live state: tickets, help articles, assistant
 * sessions, staged files, notices and contact settings. The constructor fills the settings and
 * install() registers the routes, whose handlers capture this, so the object must stay in place
 * while the cloud can call them. Handlers that touch state and the public readers take the same
 * mutex_, and the readers return copies, so a test can look at the outcome of a request while
 * others run. Files are staged first and then named by id in a ticket, and a session can turn into
 * a ticket through escalation.
 */
#include "testing/fake_care.hpp"

#include <ctime>

namespace testing_support {
namespace {

using nlohmann::json;

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Does not throw on broken JSON but gives a discarded value. json::value() throws on anything but
// an object, so the handlers that use it rely on the client sending one.
json body_of(const httplib::Request& req) { return json::parse(req.body, nullptr, false); }

// Whole seconds, so two events within one second carry the same time and cannot be put in order by
// it.
double now() { return static_cast<double>(std::time(nullptr)); }

// Shared by the index, article and search routes, and never changed, so those need no lock. The
// assistant's first reply cites kb-topup by id and title, so renaming that entry means changing
// the reply too. The empty questions list is written as json::array() because {} would become
// null.
const json kHelp = json::array(
    {{{"id", "kb-topup"}, {"kind", "article"}, {"title", "شارژ کیف پول"}, {"summary", "چطور کیف پول را شارژ کنم"},
      {"feature", "wallet"}, {"body", "از صفحهٔ کیف پول، «افزایش موجودی» را بزنید."},
      {"questions", {"چقدر طول می‌کشد؟"}}},
     {{"id", "kb-plan"}, {"kind", "article"}, {"title", "خرید پلن"}, {"summary", "پلن برند را بخرید"},
      {"feature", "plans"}, {"body", "پلن را از فهرست پلن‌ها انتخاب کنید."}, {"questions", json::array()}}});

}  // namespace

// The settings come before the routes because the verify handler reads email and email_verified
// through a const reference, where operator[] needs the key to exist.
FakeCare::FakeCare(FakeCloud& cloud) : cloud_(cloud) {
  settings_ = {{"prefs", json::object()},
               {"contact", {{"email", "mina@example.com"}, {"phone", ""}, {"email_set", true}, {"phone_set", false},
                            {"email_verified", false}, {"phone_verified", false}, {"channels_connected", {"email"}}}}};
  install();
}

// Returns the stored record, which has the ticket head, its messages and, once rated, the whole
// rating body; an unknown id gives null.
json FakeCare::ticket(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = tickets_.find(id);
  return it == tickets_.end() ? json() : it->second;
}

std::vector<std::string> FakeCare::ticket_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, t] : tickets_) ids.push_back(id);
  return ids;
}

// Includes the uploaded bytes, which no route sends back. Null means the file was never staged or
// has been deleted.
json FakeCare::staged(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(id);
  return it == files_.end() ? json() : it->second;
}

std::size_t FakeCare::staged_count() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

// Goes in at the front, so the notice routes list the latest addition first.
void FakeCare::add_notice(json notice) {
  std::lock_guard lock(mutex_);
  notices_.insert(notices_.begin(), std::move(notice));
}

// An unknown id gives false, just like an unread notice, so false alone does not prove that the
// notice exists.
bool FakeCare::notice_read(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const json& n : notices_)
    if (n.value("id", "") == id) return n.value("read", false);
  return false;
}

// Lets a test read the code that the verify route made, as that route's reply does not carry it.
// Empty before the first request and again after a successful confirm.
std::string FakeCare::email_code() const {
  std::lock_guard lock(mutex_);
  return email_code_;
}

std::map<std::string, int> FakeCare::votes() const {
  std::lock_guard lock(mutex_);
  return votes_;
}

void FakeCare::install() {
  auto& c = cloud_;
  const auto head = [](const json& t) { return t["ticket"]; };

  c.route("GET", "/api/me/tickets", [this, head](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    int waiting = 0;
    // Goes from the last id back to the first, so the order follows the ids and not last_activity.
    for (auto it = tickets_.rbegin(); it != tickets_.rend(); ++it) {
      items.push_back(head(it->second));
      // The comparison counts as 0 or 1, so waiting ends as the number of tickets in that status.
      waiting += it->second["ticket"]["status"] == "waiting_customer";
    }
    answer(res, 200, {{"items", items}, {"next", nullptr}, {"waiting_for_me", waiting}});
  });
  c.route("POST", "/api/me/tickets", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    // One counter serves tickets, messages, sessions, files and mail codes, so ids do not run on
    // within a kind. With the counter at 5 the ticket is tk-5, its reference PL-1006, since the
    // counter has moved on by then, and its first message m-6.
    const std::string id = "tk-" + std::to_string(next_id_++);
    json t = {{"id", id}, {"reference", "PL-" + std::to_string(1000 + next_id_)}, {"kind", b.value("kind", "other")},
              {"category", b.value("category", "other")}, {"subject", b.value("subject", "")}, {"status", "open"},
              {"priority", b.value("priority", "normal")}, {"created", now()}, {"last_activity", now()},
              {"tenant_id", b.value("tenant_id", "")}, {"business_id", b.value("business_id", "")}, {"rating", nullptr}};
    json files = json::array();
    // Ids that were never staged are skipped without an error. Name, kind and size are copied, so
    // deleting the staged file later does not change the ticket; the bytes are left out because
    // the message goes into replies.
    for (const json& f : b.value("file_ids", json::array()))
      if (const auto it = files_.find(f.get<std::string>()); it != files_.end())
        files.push_back({{"id", f}, {"name", it->second["name"]}, {"kind", it->second["kind"]}, {"size", it->second["size"]}});
    tickets_[id] = {{"ticket", t},
                    {"messages", {{{"id", "m-" + std::to_string(next_id_++)}, {"side", "customer"},
                                   {"body", b.value("body", "")}, {"created", now()}, {"mine", true}, {"files", files}}}}};
    answer(res, 201, t);
  });
  c.route("GET", "/api/me/tickets/([^/]+)", [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    const auto it = tickets_.find(m[1]);
    if (it == tickets_.end()) return answer(res, 404, {{"code", "not_found"}});
    // Built from the two parts by name, which keeps the stored rating body out of the reply.
    answer(res, 200, {{"ticket", it->second["ticket"]}, {"messages", it->second["messages"]}});
  });
  c.route("POST", "/api/me/tickets/([^/]+)/messages",
          [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            const auto it = tickets_.find(m[1]);
            if (it == tickets_.end()) return answer(res, 404, {{"code", "not_found"}});
            // Tested before anything is added, so a closed ticket keeps its messages and status as
            // they are.
            if (it->second["ticket"]["status"] == "closed") return answer(res, 409, {{"code", "ticket_closed"}});
            it->second["messages"].push_back({{"id", "m-" + std::to_string(next_id_++)}, {"side", "customer"},
                                              {"body", b.value("body", "")}, {"created", now()}, {"mine", true}});
            // Support answers at once.
            it->second["messages"].push_back({{"id", "m-" + std::to_string(next_id_++)}, {"side", "support"},
                                              {"body", "پیام شما رسید؛ بررسی می‌کنیم."}, {"created", now()},
                                              {"mine", false}});
            // One POST thus adds two messages and sets the status from open to answered; the
            // client sees the support message only when it fetches the ticket again, as the reply
            // is an empty object.
            it->second["ticket"]["status"] = "answered";
            it->second["ticket"]["last_activity"] = now();
            answer(res, 201, json::object());
          });
  c.route("POST", "/api/me/tickets/([^/]+)/close",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            const auto it = tickets_.find(m[1]);
            if (it == tickets_.end()) return answer(res, 404, {{"code", "not_found"}});
            // Closing a closed ticket again also gives 200. After this the messages route answers
            // 409, while rating still works.
            it->second["ticket"]["status"] = "closed";
            answer(res, 200, json::object());
          });
  c.route("POST", "/api/me/tickets/([^/]+)/rating",
          [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            const auto it = tickets_.find(m[1]);
            if (it == tickets_.end()) return answer(res, 404, {{"code", "not_found"}});
            // The head gets only the stars, 0 if none are given, and the full body is kept beside
            // it for a test to read through ticket().
            it->second["ticket"]["rating"] = b.value("stars", 0);
            it->second["rating"] = b;
            answer(res, 200, json::object());
          });
  c.route("GET", "/api/public/support/contact", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    answer(res, 200, {{"phone", "021-00000000"}, {"email", "care@pelmora.example"}, {"telegram", "@pelmora_care"},
                      {"hours", "شنبه تا چهارشنبه ۹ تا ۱۷"}, {"note", ""}, {"status_url", "https://status.pelmora.example"}});
  });

  c.route("GET", "/api/me/kb/index", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    json items = json::array();
    // Leaves out body and questions, so a client has to fetch the article for them.
    for (const json& a : kHelp)
      items.push_back({{"id", a["id"]}, {"kind", a["kind"]}, {"title", a["title"]}, {"summary", a["summary"]},
                       {"feature", a["feature"]}});
    answer(res, 200, {{"items", items}, {"features", {{{"key", "wallet"}, {"title", "کیف پول"}}, {{"key", "plans"}, {"title", "پلن‌ها"}}}}});
  });
  c.route("GET", "/api/me/kb/articles/([^/]+)", [](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    for (const json& a : kHelp)
      if (a["id"] == m[1].str())
        return answer(res, 200, a);
    answer(res, 404, {{"code", "not_found"}});
  });
  c.route("GET", "/api/me/kb/search", [](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const std::string q = req.get_param_value("q");
    json hits = json::array();
    // A plain byte match in title or body, case included; the summary is returned as the snippet
    // but not searched. An empty q is found at position 0 of every title, so it returns all
    // articles with confident true.
    for (const json& a : kHelp)
      if (a["title"].get<std::string>().find(q) != std::string::npos || a["body"].get<std::string>().find(q) != std::string::npos)
        hits.push_back({{"id", a["id"]}, {"kind", a["kind"]}, {"title", a["title"]}, {"snippet", a["summary"]}});
    answer(res, 200, {{"items", hits}, {"confident", !hits.empty()}});
  });
  c.route("POST", "/api/me/kb/articles/([^/]+)/feedback",
          [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            // A new id starts at 0, so two helpful votes and one unhelpful one leave 1. The id is
            // not checked against kHelp.
            votes_[m[1]] += b.value("helpful", false) ? 1 : -1;
            answer(res, 200, json::object());
          });

  c.route("GET", "/api/me/support/ai", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    // turns is the same 6 as max_turns in a new session and the limit in the session's messages
    // route; the three have to change together.
    answer(res, 200, {{"on", true}, {"reason", ""}, {"turns", 6}, {"per_day", 10}, {"used_today", 0}});
  });
  // Picks what a client may see: the stored question and file_ids stay behind.
  const auto session_answer = [](const json& s) { return json{{"session", s["session"]}, {"messages", s["messages"]}}; };
  c.route("POST", "/api/me/support/sessions",
          [this, session_answer](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            const std::string id = "ss-" + std::to_string(next_id_++);
            // The opening question counts as the first turn. It is also kept outside the messages
            // because escalation takes the ticket's text from there.
            json s = {{"session", {{"id", id}, {"status", "open"}, {"turns", 1}, {"max_turns", 6}, {"can_continue", true}}},
                      {"messages", {{{"id", "sm-1"}, {"side", "user"}, {"body", b.value("question", "")}},
                                    {{"id", "sm-2"}, {"side", "ai"}, {"body", "راهنمای «شارژ کیف پول» را ببینید."},
                                     {"cited", {{{"id", "kb-topup"}, {"title", "شارژ کیف پول"}, {"kind", "article"}}}}}}},
                      {"question", b.value("question", "")}, {"file_ids", b.value("file_ids", json::array())}};
            sessions_[id] = s;
            answer(res, 201, session_answer(s));
          });
  c.route("POST", "/api/me/support/sessions/([^/]+)/messages",
          [this, session_answer](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(m[1]);
            if (it == sessions_.end()) return answer(res, 404, {{"code", "not_found"}});
            json& s = it->second;
            // A session starts at 1 turn, so the fifth further message makes 6 and turns
            // can_continue false. The flag is only told to the client; a later message is still
            // answered.
            const int turns = s["session"]["turns"].get<int>() + 1;
            s["session"]["turns"] = turns;
            s["session"]["can_continue"] = turns < 6;
            s["messages"].push_back({{"id", "sm-" + std::to_string(next_id_++)}, {"side", "user"}, {"body", b.value("body", "")}});
            s["messages"].push_back({{"id", "sm-" + std::to_string(next_id_++)}, {"side", "ai"},
                                     {"body", "اگر مشکل ماند، آن را به پشتیبانی بسپارید."}, {"needs_human", true}});
            answer(res, 200, session_answer(s));
          });
  c.route("POST", "/api/me/support/sessions/([^/]+)/solved",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(m[1]);
            if (it == sessions_.end()) return answer(res, 404, {{"code", "not_found"}});
            it->second["session"]["status"] = "solved";
            // Set along with the status, since a client may look at either one to decide whether
            // to offer more turns.
            it->second["session"]["can_continue"] = false;
            answer(res, 200, json::object());
          });
  // Builds the preview of a ticket from the stored question, not from later messages. An empty
  // subject, which is also what an absent query parameter gives, is replaced by the default text.
  const auto plan_of = [](const json& s, const std::string& kind, bool transcript, const std::string& subject) {
    return json{{"kind", kind}, {"subject", subject.empty() ? std::string("درخواست از گفت‌وگوی پشتیبانی") : subject},
                {"body", s.value("question", "")}, {"transcript", transcript}, {"truncated", false}, {"ai_consent", true},
                {"files", json::array()}};
  };
  c.route("GET", "/api/me/support/sessions/([^/]+)/escalation",
          [this, plan_of](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(m[1]);
            if (it == sessions_.end()) return answer(res, 404, {{"code", "not_found"}});
            // Only shows what would be sent: no ticket is made and the session stays as it is. The
            // transcript flag is true for the exact text "true" and false for anything else.
            answer(res, 200, plan_of(it->second, req.get_param_value("kind"), req.get_param_value("send_transcript") == "true",
                                     req.get_param_value("subject")));
          });
  c.route("POST", "/api/me/support/sessions/([^/]+)/escalate",
          [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(m[1]);
            if (it == sessions_.end()) return answer(res, 404, {{"code", "not_found"}});
            // Numbered from the same counter and kept in the same map as a ticket made directly,
            // so the ticket routes find it. Its one message is the session's opening question.
            const std::string id = "tk-" + std::to_string(next_id_++);
            json t = {{"id", id}, {"reference", "PL-" + std::to_string(1000 + next_id_)}, {"kind", b.value("kind", "other")},
                      {"category", "technical"}, {"subject", b.value("subject", "درخواست از گفت‌وگوی پشتیبانی")},
                      {"status", "open"}, {"created", now()}, {"last_activity", now()}};
            tickets_[id] = {{"ticket", t},
                            {"messages", {{{"id", "m-" + std::to_string(next_id_++)}, {"side", "customer"},
                                           {"body", it->second.value("question", "")}, {"created", now()}, {"mine", true}}}}};
            // The ticket id is written into the session, so the next reply that carries the
            // session leads to the ticket.
            it->second["session"]["status"] = "escalated";
            it->second["session"]["ticket_id"] = id;
            answer(res, 201, t);
          });
  c.route("POST", "/api/me/support/files", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    // The header must equal this text exactly; a charset or other parameter after it gives 415.
    // Tested first, so a refused upload uses up no id.
    if (req.get_header_value("Content-Type") != "application/octet-stream")
      return answer(res, 415, {{"code", "unsupported_media_type"}});
    const std::string name = req.get_param_value("name");
    // Without a dot rfind gives npos, and npos + 1 is 0, so the whole name is the extension:
    // "notes" ends up as text. "a.b.pdf" gives pdf, while "A.PDF" is text because case counts.
    const std::string ext = name.substr(name.rfind('.') + 1);
    const std::string kind = ext == "pdf" ? "pdf" : (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp") ? "image" : "text";
    std::lock_guard lock(mutex_);
    const std::string id = "f-" + std::to_string(next_id_++);
    // The bytes may not be valid UTF-8, and json::dump() throws on such a string, so this record
    // must not be put into a reply whole; the answer below lists its fields one by one.
    files_[id] = {{"name", name}, {"size", req.body.size()}, {"kind", kind}, {"bytes", req.body}};
    answer(res, 201, {{"id", id}, {"name", name}, {"size", req.body.size()}, {"kind", kind}});
  });
  c.route("DELETE", "/api/me/support/files/([^/]+)",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            // erase gives the number of entries removed, so a second DELETE of the same id gets
            // the 404.
            if (files_.erase(m[1]) == 0) return answer(res, 404, {{"code", "not_found"}});
            answer(res, 200, json::object());
          });

  // Takes no lock itself, so the caller must hold mutex_. unread counts over all notices whatever
  // the filter: with three notices, one of them read, the full page has 3 items, the filtered one
  // 2, and both say unread 2. A notice without a read field counts as unread.
  const auto page = [this](bool unread_only) {
    json items = json::array();
    int unread = 0;
    for (const json& n : notices_) {
      unread += !n.value("read", false);
      if (!unread_only || !n.value("read", false)) items.push_back(n);
    }
    return json{{"items", items}, {"next", nullptr}, {"unread", unread}};
  };
  c.route("GET", "/api/me/notices", [this, page](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, page(req.get_param_value("unread") == "true"));
  });
  c.route("GET", "/api/me/notices/banner", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (const json& n : notices_)
      if (!n.value("read", false) && (n.value("severity", "") == "critical" || n.value("severity", "") == "warn"))
        items.push_back(n);
    answer(res, 200, {{"items", items}});
  });
  c.route("POST", "/api/me/notices/read", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    const json ids = b.value("ids", json());
    for (json& n : notices_)
      if (ids.is_null() || std::find(ids.begin(), ids.end(), n["id"]) != ids.end()) n["read"] = true;
    answer(res, 200, json::object());
  });

  c.route("GET", "/api/me/notice-settings", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, settings_);
  });
  c.route("PUT", "/api/me/notice-settings/prefs", [this](const httplib::Request& req, httplib::Response& res,
                                                         const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    // operator[] makes the category and the channel on first use, so
    // {"category":"offers","channel":"email","enabled":true} gives prefs.offers.email = true even
    // with prefs empty.
    settings_["prefs"][b.value("category", "")][b.value("channel", "")] = b.value("enabled", false);
    answer(res, 200, json::object());
  });
  c.route("PUT", "/api/me/notice-settings/contact", [this](const httplib::Request& req, httplib::Response& res,
                                                           const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    json& contact = settings_["contact"];
    // Only a different address resets the verified flag, so saving the form with the same one
    // keeps it. An absent field leaves the stored value alone.
    if (b.contains("email") && b["email"] != contact["email"]) {
      contact["email"] = b["email"];
      contact["email_set"] = !b["email"].get<std::string>().empty();
      contact["email_verified"] = false;
    }
    if (b.contains("phone")) {
      contact["phone"] = b["phone"];
      contact["phone_set"] = !b["phone"].get<std::string>().empty();
    }
    answer(res, 200, json::object());
  });
  c.route("POST", "/api/me/notice-settings/contact/verify",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
            std::lock_guard lock(mutex_);
            const json& contact = settings_["contact"];
            // The two refusals come before the code is made, so they leave an earlier code and the
            // counter as they were.
            if (contact["email"].get<std::string>().empty()) return answer(res, 422, {{"code", "email_none"}});
            if (contact["email_verified"].get<bool>()) return answer(res, 409, {{"code", "email_confirmed"}});
            // The remainder is 0 to 899999, so the code has six digits and no leading zero: with
            // the counter at 3 it is 100000 + 23757 = 123757. A new request replaces the code
            // before it.
            email_code_ = std::to_string(100000 + (next_id_++ * 7919) % 900000);
            answer(res, 202, json::object());
          });
  c.route("POST", "/api/me/notice-settings/contact/verify/confirm",
          [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            // Must come before the comparison: with no code pending, a body without a code would
            // give "" and equal the empty email_code_. A wrong code leaves the pending one in
            // force, so the client can try again.
            if (email_code_.empty()) return answer(res, 422, {{"code", "email_code_none"}});
            if (b.value("code", "") != email_code_) return answer(res, 422, {{"code", "email_code_wrong"}});
            settings_["contact"]["email_verified"] = true;
            // Makes the code good for one confirm; the next gets email_code_none.
            email_code_.clear();
            answer(res, 200, json::object());
          });
  c.route("GET", "/api/me/sms-notices", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, {{"available", true}, {"enabled", sms_}, {"linked", false}});
  });
  c.route("PUT", "/api/me/sms-notices", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    // The present value is the default, so a body without enabled changes nothing, and the reply
    // shows the state after the change.
    sms_ = b.value("enabled", sms_);
    answer(res, 200, {{"available", true}, {"enabled", sms_}, {"linked", false}});
  });
}

}  // namespace testing_support
