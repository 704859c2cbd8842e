// The usage, catalogue, brain, knowledge, support, notice, home and scenario records read from
// random trees: no crash, and every bound and rule holds on what reads.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"
#include "pelmora/brain_records.hpp"
#include "pelmora/catalog_records.hpp"
#include "pelmora/home_records.hpp"
#include "pelmora/knowledge_records.hpp"
#include "pelmora/notice_records.hpp"
#include "pelmora/scenario_records.hpp"
#include "pelmora/support_records.hpp"
#include "pelmora/usage_records.hpp"

namespace {

// Uses abort() and not assert(), so a broken rule also ends the run in a build with NDEBUG
// defined.
void require(bool ok) {
  if (!ok) std::abort();
}

// Writes the record as JSON text and parses that text again. It proves that the output is
// well-formed JSON; the values are not compared with the record's.
template <class T>
bool written(const T& record) {
  return pjson::parse_value(pjson::to_text(record)).has_value();
}

}  // namespace

// Gives one tree to every reader in turn. A refused read is a normal outcome, so the checks sit
// inside the if and test what was accepted; calls cast to void are made just to see that they
// return without crashing.
void read_second_records(const nlohmann::json& tree) {
  if (auto q = pelmora::read_usage_quotas(tree)) {
    require(q->items.size() <= 400);
    for (const auto& x : q->items) require(pelmora::is_known_usage_kind(x.kind) && x.warn_pct >= 1 && x.warn_pct <= 100);
    // The first wanted amount is the largest 32-bit unsigned value, which pushes the subtraction
    // behind `remaining` to its extreme; the second is the small case.
    const pelmora::WantedUsage wanted[] = {{"ai_jobs", 4294967295u}, {"llm_tokens", 1}};
    // An absent `remaining` is accepted, but one that is present must not have gone below zero.
    for (const auto& line : pelmora::estimate_each(wanted, q->items)) require(!line.remaining || *line.remaining >= 0);
  }
  // This reader returns a plain list and no optional, so the bound is checked even when the tree
  // is nothing like a list.
  require(pelmora::read_list_max400(&tree).size() <= 400);
  if (auto c = pelmora::read_costs_report(tree)) {
    require(c->by_day.size() <= 400 && c->by_model.size() <= 400 && c->by_user.size() <= 400 && written(*c));
    for (const auto& s : c->by_user) require(s.share_bp >= 0 && s.share_bp <= 10000);
  }
  if (auto w = pelmora::read_work_report(tree)) require(w->by_via.size() <= 400 && w->done >= 0 && written(*w));
  if (auto l = pelmora::read_work_log(tree)) require(l->items.size() <= 400);
  (void)pelmora::read_usage_statement(tree);
  if (auto k = pelmora::read_work_check(tree)) (void)pelmora::work_refusal_kind(*k);
  if (auto a = pelmora::read_ai_catalog(tree)) {
    require(a->models.size() <= 200 && a->decimals >= 0 && a->decimals <= 6 && a->choices.mine.size() <= 5 && written(*a));
    for (const auto& m : a->models) require(m.abilities.size() <= 10 && (!m.input || *m.input >= 0));
    (void)pelmora::catalog_model_for_task(*a, "text");
  }
  if (auto n = pelmora::read_brain_notes(tree)) require(n->notes.size() <= 100 && n->open <= 1000000);
  (void)pelmora::read_brain_status(tree);
  (void)pelmora::read_brain_approvals(tree);
  (void)pelmora::read_brain_decisions(tree);
  (void)pelmora::read_brain_actions(tree);
  if (auto p = pelmora::read_brain_playbooks(tree)) {
    for (const auto& b : p->playbooks) {
      // Revision 0 is the struct's default, so finding it here would mean that a playbook was
      // accepted without its required revision.
      require(b.revision >= 1 && b.signals.size() <= 8);
      if (b.evidence) require(b.evidence->agreement_percent <= 100 && b.evidence->cooling_hours_left <= 8784);
    }
  }
  if (auto c = pelmora::read_contact_policy(tree)) {
    const auto& d = c->effective.closed_weekdays;
    // Strictly ascending also rules out repeats: 1, 3 passes, while 3, 1 and 1, 1 abort. The i ==
    // 0 test comes first because i - 1 would wrap round for the first entry.
    for (std::size_t i = 0; i < d.size(); ++i) require(d[i] < 7 && (i == 0 || d[i - 1] < d[i]));
    // The second hour may be 24 itself, so a window can run to the end of the day.
    require(c->effective.holidays <= 400 && (!c->effective.sms_hours || c->effective.sms_hours->second <= 24));
  }
  if (auto k = pelmora::read_knowledge_summary(tree)) require(k->counts.size() <= 80 && k->states.size() <= 80);
  (void)pelmora::read_knowledge_items(tree);
  if (auto t = pelmora::read_ticket_page(tree)) {
    require(t->items.size() <= 100 && written(*t));
    for (const auto& x : t->items) require(pelmora::is_valid_cloud_id(x.id) && (!x.rating || (*x.rating >= 1 && *x.rating <= 5)));
  }
  if (auto t = pelmora::read_ticket_thread(tree))
    for (const auto& m : t->messages) require(m.files.size() <= 20 && (m.side == "support" || m.side == "customer"));
  if (auto s = pelmora::read_support_session(tree)) {
    require(s->messages.size() <= 100 && pelmora::is_valid_cloud_id(s->id));
    for (const auto& m : s->messages) require(m.cited.size() <= 8 && m.files.size() <= 20);
  }
  (void)pelmora::read_support_ai_state(tree);
  (void)pelmora::read_escalation_plan(tree);
  if (auto h = pelmora::read_help_index(tree)) require(h->items.size() <= 100);
  if (auto h = pelmora::read_help_search(tree)) require(h->hits.size() <= 100);
  if (auto h = pelmora::read_help_article(tree)) require(h->questions.size() <= 12 && !h->item.title.empty());
  if (auto b = pelmora::read_notice_banner(tree)) require(b->size() <= 100);
  // An exact count and not an upper bound: settings that read hold 8 preferences, neither fewer
  // nor more.
  if (auto s = pelmora::read_notice_settings(tree)) require(s->prefs.size() == 8 && written(*s));
  (void)pelmora::read_sms_notices(tree);
  (void)pelmora::read_support_contact(tree);
  if (auto s = pelmora::read_today_scene(tree)) require(s->moments.size() <= 20 && s->notices.size() <= 5 && written(*s));
  // size() counts bytes, and a UTF-8 character takes up to four, so 24 characters can fill 96
  // bytes.
  if (auto p = pelmora::read_pet_settings(tree)) require(p->name.size() <= 24 * 4);
  (void)pelmora::read_scene_choice(tree);
  if (auto s = pelmora::read_secretary_summary(tree)) require(s->brands.size() <= 20);
  require(pelmora::read_readiness_steps(&tree).size() <= 20);
  require(pelmora::read_scenario_also(&tree).size() <= 20);
}
