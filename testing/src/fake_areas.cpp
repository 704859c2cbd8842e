/*
 * Loads a FakeCloud with fixed replies for the workspace and account API, each made of a method, a
 * path pattern, a status and a JSON text. install_area_answers runs the per-area functions one
 * after another, and install_research_answers can also be called alone for just that area. Nothing
 * here keeps state: a POST has its set reply and the GET lists stay as they were. The texts share
 * ids such as u1, u2, b1 and d-1, so a change to one has to be carried through the others.
 */
#include "testing/fake_areas.hpp"

#include <string>

namespace testing_support {
namespace {

// "[^/]+" takes one path segment, so any tenant id fits, and kBiz adds a second one for the
// business. Both end in a slash, so what is appended must not begin with one.
const std::string kTenant = "/api/t/[^/]+/";
const std::string kBiz = "/api/t/[^/]+/businesses/[^/]+/";

// The pieces are adjacent literals that the compiler joins, so the comma ending a piece belongs to
// the JSON. The text is a bare object, which lets collaboration() wrap it as {"task":...} for the
// POST and as the one item of the GET list.
constexpr const char* kTask = R"({"id":"task-1","kind":"task","title":"عکس محصول تازه","detail":"","status":"open",)"
                              R"("priority":2,"assignee_kind":"user","assignee":"u1","assignee_name":"سارا",)"
                              R"("created_by":"u2","created_name":"علی","created_via":"studio","object_type":"draft",)"
                              R"("object_id":"d-1","revision":3,"created":1742500000,"updated":1742500300})";

void collaboration(FakeCloud& c) {
  // The new comment is cm-9 while the list below holds only cm-1: a client that adds the reply to
  // its own list shows two, one that reloads shows one.
  c.answer("POST", kBiz + "comments", 201,
           R"({"comment":{"id":"cm-9","kind":"comment","body":"تأیید شد","author":"u1","created":1742500400}})");
  c.answer("POST", kBiz + "tasks", 201, std::string(R"({"task":)") + kTask + "}");
  // Carries the same task-1 as the POST, so a reload after creating finds the task just returned.
  c.answer("GET", kBiz + "tasks", 200, std::string(R"({"items":[)") + kTask + "]}");
  c.answer("GET", kBiz + "task-lists", 200,
           R"({"items":[{"id":"list-1","title":"کارهای هفته","kind":"tasks"},{"id":"list-2","title":"تأییدها","kind":"approvals"}]})");
  // unread is the number of items whose read is false, here 1, so an added item may have to raise
  // it.
  c.answer("GET", kTenant + "notifications", 200,
           R"({"items":[{"id":"nt-1","kind":"mention","title":"سارا شما را نام برد","business_id":"b1",)"
           R"("object_type":"draft","object_id":"d-1","created":1742500500,"read":false}],"unread":1})");
  c.answer("GET", kBiz + "workflows/templates", 200,
           R"({"items":[{"id":"wf-1","name":"تأیید پست","version":2,"steps":[{"title":"بازبینی متن",)"
           R"("assignee":{"kind":"role","id":"approver"},"due_days":2,"approval":true}]}]})");
  c.answer("GET", kBiz + "workflows/flows", 200,
           R"({"items":[{"id":"flow-1","template_name":"تأیید پست","template_version":2,"subject_type":"draft",)"
           R"("subject_id":"d-1","status":"running","current":0,"steps":[{"title":"بازبینی متن",)"
           R"("assignee":{"kind":"role","id":"approver"},"approval":true}],"started":1742500600}]})");
  c.answer("GET", kBiz + "comments", 200,
           R"({"items":[{"id":"cm-1","kind":"comment","body":"رنگ پس‌زمینه روشن‌تر شود","author":"u2",)"
           R"("author_name":"علی","author_via":"studio","mentions":["u1"],"created":1742500700}],"can_note":true})");
  c.answer("GET", kBiz + "locks", 200, R"({"lock":{"holder":"u2","username":"علی","expires":1742501000}})");
}

void team(FakeCloud& c) {
  c.answer("GET", "/api/me/mfa", 200, R"({"enabled":true,"pending":false,"recovery_left":8})");
  c.answer("GET", kBiz + "invitations", 200,
           R"({"items":[{"id":"inv-1","role":"editor","note":"به تیم خوش آمدید","created":1742400000,)"
           R"("expires":1743000000,"state":"open"}]})");
  // The ids u1 and u2 and their display names are the ones collaboration() uses for assignee,
  // creator and comment author.
  c.answer("GET", kBiz + "members", 200,
           R"({"members":[{"user_id":"u1","username":"sara","display_name":"سارا","role":"owner","level":2},)"
           R"({"user_id":"u2","username":"ali","display_name":"علی","role":"editor","level":1}],)"
           R"("assignable_roles":[{"id":"editor","label_fa":"ویرایشگر"},{"id":"viewer","label_fa":"بیننده"}],"can_manage":true})");
  c.answer("GET", "/api/me/sessions", 200,
           R"({"items":[{"id":"8f14e45fceea167a","kind":"desktop","client":"PelmoraStudio","ip":"10.0.0.7",)"
           R"("agent":"PelmoraStudio/0.1.0","created":1742300000,"last_seen":1742500000,"expires":1745000000,"current":true}]})");
}

void calendar(FakeCloud& c) {
  // The later item comes first, 15:30 before 09:30, so a client that wants time order has to sort.
  // generated_at carries +03:30 while the items use Z: its 23:30 is 20:00 UTC.
  c.answer("GET", kTenant + "workspace/v1/timeline", 200,
           R"({"generated_at":"2025-03-20T23:30:00+03:30","items":[)"
           R"({"at":"2025-03-22T15:30:00Z","network":"instagram","content_format":"post"},)"
           R"({"at":"2025-03-22T09:30:00Z","network":"instagram","content_format":"story"}]})");
}

void brain(FakeCloud& c) {
  const std::string b = kBiz + "brain";
  c.answer("GET", b, 200,
           R"({"platform_enabled":true,"mode":"suggest","paused":false,"notes_open":2,"effective":"suggest",)"
           R"("words":{"signals":{"late_reply":"پاسخ دیر"},"channels":{"instagram":"اینستاگرام"},"actions":{"reply":"پاسخ"}}})");
  // The lists below send words empty; a label for late_reply is given only by the reply above.
  c.answer("GET", b + "/notes", 200,
           R"({"notes":[{"id":"bn-1","kind":"late_reply","severity":"warn","reason":"پیام بی‌پاسخ","state":"open",)"
           R"("created":1742500000}],"open":1,"done":0,"can_act":true,"words":{}})");
  c.answer("GET", b + "/approvals", 200, R"({"approvals":[{"id":"ba-1","created":1742500000}],"words":{}})");
  c.answer("GET", b + "/decisions", 200, R"({"decisions":[{"id":"bd-1","created":1742500000,"kind":"reply"}],"words":{}})");
  c.answer("GET", b + "/actions", 200, R"({"actions":[{"id":"bx-1","created":1742500000}],"words":{}})");
  c.answer("GET", b + "/playbooks", 200,
           R"({"playbooks":[{"key":"late_reply","revision":1}],"library":[{"key":"welcome"}],"can_manage":true,"words":{}})");
  // The start, 22, is greater than the end, 8, so the span wraps: a plain start <= h < end test
  // would never hold.
  c.answer("GET", kBiz + "contact-policy", 200, R"({"effective":{"quiet_start":22,"quiet_end":8},"words":{}})");
  // One step is met, 12 of 10, and one is not, 0 of 1, so ready is false. The 12 equals the
  // approved count in knowledge().
  c.answer("GET", kBiz + "brain/readiness", 200,
           R"({"ready":false,"steps":[{"id":"knowledge.base","label":"پایگاه دانش","area":"knowledge","ok":true,"have":12,"want":10},)"
           R"({"id":"hours.set","label":"ساعت کاری","area":"profile","ok":false,"have":0,"want":1}]})");
  c.answer("POST", kBiz + "brain/simulate", 200,
           R"({"outcome":"scenario","outcome_label":"سناریو","action":"reply","scenario":{"key":"order.late",)"
           R"("title":"سفارش دیرکرد","level":"auto"},"also":[{"key":"order.status","title":"وضعیت سفارش"}],)"
           R"("reasons":[{"id":"match.keyword","label":"کلمه کلیدی"}],"draft":true,"brain_on":true})");
}

void knowledge(FakeCloud& c) {
  const std::string k = kBiz + "knowledge";
  c.answer("GET", k, 200,
           R"({"counts":{"approved":12,"candidate":3},"review_open":1,"enabled":true,"active":true,"can_propose":true,)"
           R"("words":{"states":{"approved":"تأییدشده"}}})");
  c.answer("GET", k + "/items", 200,
           R"({"items":[{"id":"kn-1","kind":"faq","state":"approved","question":"ساعت کاری؟","answer":"۹ تا ۱۸"}]})");
  // The hit is kn-1 from the item list, without its question and answer, so a client has to fetch
  // those from the list.
  c.answer("GET", k + "/search", 200, R"({"verdict":"found","items":[{"id":"kn-1","kind":"faq","state":"approved"}]})");
}

}  // namespace

// Stands outside the unnamed namespace, which gives it external linkage so that other files can
// call it; that is why the namespace closes above and opens again below.
void install_research_answers(FakeCloud& c) {
  c.answer("GET", kTenant + "workspace/v1/research", 200,
           R"({"competitors":[{"id":"comp-1","name":"کافه روبه‌رو","website":"https://rival.example/","revision":2}],)"
           R"("evidence":[{"id":"ev-1","subject":{"type":"price","text":"قیمت قهوه"},"summary":"ارزان‌تر است",)"
           R"("source_url":"https://rival.example/menu","assumption":false,"observed_at":1742000000,"collected_by":"assistant"}]})");
  // The first account has a change and an observed time and the second has neither, so a reader
  // must take both as optional. The -12 needs a signed type.
  c.answer("GET", kTenant + "workspace/v1/account-stats", 200,
           R"({"items":[{"id":"acc-1","platform":"instagram","label":"@naranj.cafe","observed":1742500000,)"
           R"("stats":{"followers":1520,"posts":84,"views":40200},"change":{"followers":-12}},)"
           R"({"id":"acc-2","platform":"telegram","label":"کانال نارنج","stats":{"followers":310}}]})");
  c.answer("POST", kTenant + "workspace/v1/research/evidence", 201,
           R"({"evidence":{"id":"ev-2","subject":{"type":"brand","text":""},"summary":"ثبت شد","revision":1}})");
  c.answer("POST", kTenant + "workspace/v1/research/competitors", 201,
           R"({"competitor":{"id":"comp-2","name":"رقیب تازه","website":"","origin":"customer","revision":1}})");
}

namespace {

void account(FakeCloud& c) {
  // balance_n does not fit in 32 bits, whose limit is about 4.29 billion, so a reader needs a
  // 64-bit integer.
  c.answer("GET", "/api/me/wallet", 200,
           R"({"balance_n":250000000000,"brands":[{"tenant_id":"t1","business_id":"b1","name":"کافه","active":true}],)"
           R"("history":[],"topups":[]})");
  c.answer("GET", kTenant + "brands/[^/]+/allowances", 200,
           R"({"items":[{"key":"ai_jobs","label_fa":"کار هوش مصنوعی","unit":"job","left":40,"renews_at":1743000000}]})");
  c.answer("GET", kBiz + "storage", 200, R"({"objects":120,"state":"ok","active":true,"read_only":false})");
  c.answer("GET", kTenant + "ai/models", 200,
           R"({"items":[{"id":"m-chat","title":"چت","maker":"pelmora","kind":"chat","input_n":100,"output_n":300}],)"
           R"("currency":"USD","preferences":{"mine":{"text":"m-chat"},"brand":{}}})");
  c.answer("GET", "/api/me/orders/[^/]+", 200, R"({"id":"o-1","status":"awaiting_payment","lines":[]})");
  // FakeCare routes this path too, as well as the help search and the notice settings, with
  // replies that follow its state; FakeBrandDocs does the same for storage, allowances and
  // profile. A cloud given both has two handlers for each of these.
  c.answer("GET", "/api/me/tickets", 200,
           R"({"items":[{"id":"tk-1","subject":"مشکل پرداخت","status":"open"}],"waiting_for_me":1})");
  c.answer("GET", "/api/me/notice-settings", 200,
           R"({"prefs":{"offers":{"email":false,"sms":false}},"contact":{"email":"sara@example.com","email_set":true}})");
  c.answer("GET", "/api/me/kb/search", 200,
           R"({"items":[{"id":"h1","kind":"article","title":"پرداخت","summary":"راهنمای پرداخت"}],"confident":true})");
  c.answer("GET", "/api/me/secretary/summary", 200,
           R"({"brands":[{"id":"b1","name":"کافه","posts_next_7_days":3}],"moments":[],"notices":[]})");
  // percent is used over limit_units: 40 of 100 gives 40, below the warn_pct of 80, so level is
  // ok. The usage/report reply has 450 of 500, which is 90, so its level is warn.
  c.answer("GET", kTenant + "usage/status", 200,
           R"({"items":[{"kind":"ai_jobs","scope":"brand","scope_id":"b1","period":"month","limit_units":100,)"
           R"("used":40,"warn_pct":80,"percent":40,"level":"ok"}]})");
  c.answer("GET", kTenant + "usage/summary", 200, R"({"items":[{"key":"ai_jobs","units":40}],"total":40})");
  c.answer("POST", kTenant + "usage/report", 200,
           R"({"accepted":1,"status":[{"kind":"local_images","scope":"brand","scope_id":"b1","period":"month",)"
           R"("limit_units":500,"used":450,"warn_pct":80,"percent":90,"level":"warn"}]})");
  c.answer("GET", kTenant + "audit", 200,
           R"({"items":[{"seq":41,"at":1742500000,"business_id":"b1","actor_id":"u1","username":"sara",)"
           R"("actor_kind":"user","via":"studio","action":"brand.edit","result":"ok"}],"next":40})");
  c.answer("GET", kBiz + "voice", 200, R"({"hub_open":true,"account_features":true,"connected":true,"voicemails":2})");
  c.answer("GET", kBiz + "voice/actions", 200, R"({"ledger_entries":1,"recent":[]})");
  c.answer("GET", kBiz + "node-authority", 200,
           R"({"document":{"version":1},"kinds":{"refund":{"ceiling":500000}},"roster":[],"levels":[]})");
  c.answer("GET", kTenant + "workspace/v1/profile", 200,
           R"({"profile":{"name":"کافه نارنج","website":"https://naranj.example","description":"قهوه و کیک خانگی",)"
           R"("tone":"گرم و صمیمی"}})");
}

}  // namespace

// A new area needs its own function and a call here; without the call its paths are not
// registered.
void install_area_answers(FakeCloud& cloud) {
  collaboration(cloud);
  team(cloud);
  calendar(cloud);
  brain(cloud);
  knowledge(cloud);
  install_research_answers(cloud);
  account(cloud);
}

}  // namespace testing_support
