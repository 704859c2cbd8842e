// Fuzzes the readers of cloud answers: the session answer, the error body's code, the value tree
// and the declared records read leniently from random trees (no crash, and every bound holds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "answers.hpp"
#include "json/engine.hpp"
#include "pelmora/access_records.hpp"
#include "pelmora/errors.hpp"
#include "pelmora/money_records.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/order_records.hpp"
#include "pelmora/org_records.hpp"
#include "pelmora/scene_records.hpp"
#include "pelmora/team_records.hpp"

// The second family of records (records_fuzz.cpp).
void read_second_records(const nlohmann::json& tree);
// The readers and checks of the per-area calls (calls_fuzz.cpp).
void read_call_answers(const nlohmann::json& tree);
void read_call_text(std::string_view body);

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool chars_at_most(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  return chars <= n;
}

void read_records(const nlohmann::json& tree) {
  if (auto a = pelmora::read_access(tree)) {
    require(a->roles.size() <= 16 && a->permissions.size() <= 128 && a->human_only.size() <= 64);
    require(a->level >= -1 && a->level <= 2);
    require(!a->brand_role || (!a->brand_role->empty() && chars_at_most(*a->brand_role, 40)));
  }
  if (auto t = pelmora::read_tenant_access(tree)) {
    require(t->brands.size() <= 500);
    for (const auto& [id, access] : t->brands) require(pelmora::is_valid_cloud_id(id));
  }
  if (auto m = pelmora::read_team_members(tree)) {
    require(m->size() <= 500);
    for (const auto& x : *m) require(pelmora::is_valid_cloud_id(x.user_id) && chars_at_most(x.username, 100));
  }
  if (auto u = pelmora::read_entitlement_usage(tree)) require(u->limits.size() <= 64 && u->models.size() <= 64);
  if (auto p = pelmora::read_entitlement(tree)) require(p->quotas.size() <= 64 && p->modes.size() <= 3);
  if (auto w = pelmora::read_wallet(tree)) {
    require(w->brands.size() <= 200 && w->history.size() <= 200 && w->topups.size() <= 200);
    for (const auto& b : w->brands) require(b.ai_total_n >= 0 && (!b.plan_ends || *b.plan_ends > 0));
  }
  if (auto p = pelmora::read_allowances(tree)) require(p->items.size() <= 20);
  if (auto r = pelmora::read_renewals(tree)) require(r->items.size() <= 100 && r->days >= 1);
  if (auto l = pelmora::read_locales(tree)) {
    require(l->languages.size() <= 200 && l->currencies.size() <= 200);
    for (const auto& c : l->currencies) require(c.decimals <= 6 && pelmora::is_currency_code(c.code));
  }
  if (auto p = pelmora::read_store_plans(tree)) {
    for (const auto& o : p->items) require(o.features.size() <= 20 && o.promise.size() <= 20);
  }
  (void)pelmora::read_brand_account(tree);
  (void)pelmora::read_brand_storage(tree);
  (void)pelmora::read_exchange_rate(tree);
  (void)pelmora::read_topup_answer(tree);
  (void)pelmora::read_plan_purchase(tree);
  (void)pelmora::read_work_estimate(tree);
  require(pelmora::read_allowance_summary(tree).size() <= 20);
  if (auto t = pelmora::read_collab_task(tree)) require(t->priority >= 0 && t->priority <= 3 && t->revision >= 1);
  if (auto p = pelmora::read_presence_list(tree)) require(p->size() <= 200);
  require(pelmora::read_workflow_steps(&tree).size() <= 12);
  if (auto v = pelmora::read_team_members_view(tree)) require(v->members.size() <= 500);
  if (auto c = pjson::from_answer<pelmora::CommentsView>(tree)) {
    require(c->items.size() <= 200);
    for (const auto& x : c->items) require(x.mentions.size() <= 20);
  }
  if (auto r = pjson::from_answer<pelmora::CustomRolesView>(tree)) {
    for (const auto& x : r->items) require(x.role == "custom:" + x.id);
  }
  if (auto m = pjson::from_answer<pelmora::MfaStateView>(tree)) require(m->recovery_left <= 1000);
  (void)pjson::from_answer<pelmora::NotificationsView>(tree);
  (void)pjson::from_answer<pelmora::InviteView>(tree);
  (void)pjson::from_answer<pelmora::MfaSetupView>(tree);
  if (auto o = pelmora::read_order(tree)) {
    require(o->lines.size() <= 20 && o->timeline.size() <= 60 && o->created >= 0);
    require(o->checkout_url.empty() || pelmora::is_checkout_url(o->checkout_url));
    for (const auto& l : o->lines) require(l.quantity >= 1 && (!l.promotion || l.promotion->discount_n < l.promotion->list_n));
  }
  if (auto p = pelmora::read_order_page(tree)) require(p->items.size() <= 100);
  if (auto r = pelmora::read_work_receipt_page(tree)) require(r->items.size() <= 50);
  if (auto a = pelmora::read_audit_page(tree)) require(a->items.size() <= 200);
  require(pelmora::read_addon_page(tree).size() <= 50);
  if (auto n = pelmora::read_node_authority(tree)) {
    require(n->roster.size() <= 100 && n->kinds.size() <= 100 && n->levels.size() <= 10 && n->version <= 1000000000);
    for (const auto& k : n->kinds) require(!k.kind.empty() && k.ceiling <= 10000000000000ULL);
  }
  if (auto h = pelmora::read_phone_hub(tree, &tree)) require(h->recent.size() <= 20 && h->voicemails <= 100);
  const auto moments = pjson::from_answer_with<std::vector<pelmora::SceneMoment>>(pcr::moments, &tree);
  if (moments) require(moments->size() <= 20);
  if (auto b = pjson::from_answer<pelmora::SceneBrand>(tree)) require(!b->used_pct || (*b->used_pct >= 0 && *b->used_pct <= 100));
  read_second_records(tree);
  read_call_answers(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool session = pelmora::read_session(body).has_value();
  read_call_text(body);
  const auto code = pelmora::problem_code(body);
  if (code) {
    (void)pelmora::kind_for_status(409, *code);
    (void)pelmora::failed_answer_line(409, code, "/api/session");
  }
  // Whatever reads as a record is also one well-formed JSON value.
  const auto value = pelmora::read_json_value(body);
  if ((session || code) && !value) std::abort();
  if (value) {
    read_records(*value);
    // The answer itself is often one member down ("members", "brands", ...).
    if (value->is_object())
      for (const auto& [key, v] : value->items()) read_records(v);
  }
  return 0;
}
