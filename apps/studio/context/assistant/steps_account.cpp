// The steps that read the brand brain, the brand's knowledge, the usage, credit, storage and model
// prices of the cloud, the cached account view and this PC's model connections. None writes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "context/signin/account_view.hpp"
#include "context/assistant/step_groups.hpp"
#include "core/text.hpp"
#include "lib/errors/cloud.hpp"
#include "models/candidates.hpp"
#include "models/endpoint.hpp"
#include "models/state.hpp"
#include "models/sync_view.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/brain_calls.hpp"
#include "pelmora/scenario_calls.hpp"
#include "core/try.hpp"

namespace studio {

// ---- the builders ----

std::string lookup_or_key(const pelmora::LabelMap& labels, std::string_view code) {
  // A code the map has no label for comes back as it is, so a code the cloud adds later still
  // shows as readable text rather than a blank or an error.
  const auto it = labels.find(std::string(code));
  return it == labels.end() ? std::string(code) : it->second;
}

// Cuts the fraction towards zero, so 12.9 gives 12 and -12.9 gives -12, and holds values outside
// the 64-bit range at its ends. The checks come before the cast because converting NaN or an
// out-of-range double to an integer is undefined behaviour.
std::int64_t whole_seconds(double seconds) noexcept {
  // NaN compares false with both bounds below, so without this test it would reach the cast.
  if (std::isnan(seconds)) return 0;
  // 2^63 is exactly representable; every double below it fits.
  constexpr double kTop = 9223372036854775808.0;
  // The bound itself must be caught too: 2^63 is one more than the largest 64-bit value.
  if (seconds >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (seconds <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

namespace {

// An absent time stays absent; turning it into 0 would show it as the start of 1970.
std::optional<std::int64_t> seconds_if_any(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  return studio::whole_seconds(*seconds);
}

// The label of a code that may be absent: none for an empty code.
std::optional<std::string> label_if_any(const pelmora::LabelMap& labels, const std::string& code) {
  if (code.empty()) return std::nullopt;
  return lookup_or_key(labels, code);
}

// Lets a result tell "nothing to say" from a text. The argument is taken by value, so callers can
// move a field in and get it back without a copy.
std::optional<std::string> text_if_any(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Gives one label for each code in the same order; codes without a label appear as themselves, and
// repeated codes are not merged.
std::vector<std::string> labels_of(const pelmora::LabelMap& labels, const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (const auto& code : codes) out.push_back(lookup_or_key(labels, code));
  return out;
}

// Stands between the two labels of a composed title, in decision_view and knowledge_item_view.
constexpr std::string_view kJoin = " \u2014 ";

}  // namespace

// These labels are kept here, while most others come in the label maps of the cloud's answer.
// playbook_view uses them for the conditions a playbook still misses. An unknown code is returned
// unchanged.
std::string promotion_blocker_label(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"cooling", "دورهٔ سردشدن هنوز تمام نشده"},
      {"reviewed", "بازبینی‌های کافی هنوز جمع نشده"},
      {"executed", "اجرای تأیید‌شدهٔ کافی هنوز انجام نشده"},
      {"agreement", "سهم تصمیم‌های درست کافی نیست"},
      {"violations", "یک تصمیمش از کف انسانی یا رضایت گذشته است"},
      {"complaints", "پس از یک اقدامش لغو یا شکایت رسیده است"},
  };
  for (const auto& [key, text] : kLabels)
    if (key == code) return std::string(text);
  return std::string(code);
}

// Names the level of the scenario matched in a trial message (see tried_view). A playbook's level
// does not pass through here: it takes its label from the answer's own map. An unknown level is
// returned unchanged.
std::string scenario_level_label(std::string_view level) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"suggest", "فقط پیشنهاد"}, {"auto", "خودکار"}, {"off", "خاموش"}, {"ask", "با تأیید یک نفر"}};
  for (const auto& [key, text] : kLabels)
    if (key == level) return std::string(text);
  return std::string(level);
}

// The values are matched to the result's fields by position, so a field added or reordered in the
// result has to be changed here in the same order.
BrainStatusResult brain_status_result(pelmora::BrainStatus s) {
  return {s.platform_enabled, std::move(s.mode), s.paused, s.held, s.floor_acts, s.notes_open, std::move(s.effective)};
}

// The decision holds only codes; their labels come from the brain status, which is why
// brain_decisions reads that first. The subject joins two labels, the signal's and the channel's,
// with kJoin between them.
DecisionBrief decision_view(pelmora::BrainDecision d, const pelmora::BrainStatus& words) {
  DecisionBrief out;
  out.at = whole_seconds(d.created);
  out.about = lookup_or_key(words.signals, d.kind);
  out.about += kJoin;
  out.about += lookup_or_key(words.channels, d.channel);
  out.action = lookup_or_key(words.actions, d.action);
  out.why = std::move(d.why);
  out.merged = d.merged;
  return out;
}

// Reports the effective rules, whether or not the brand has a version of its own. The rules are a
// reference into the policy, so the policy has to stay whole until the last field is copied.
ContactPolicyResult contact_policy_result(pelmora::ContactPolicy policy) {
  const pelmora::ContactRules& rules = policy.effective;
  ContactBrief b;
  // Version 0 means the brand has no policy of its own; any other number counts as its own.
  b.own = policy.version != 0;
  b.version = policy.version;
  if (rules.sms_hours) b.sms_hours = std::array<std::uint8_t, 2>{rules.sms_hours->first, rules.sms_hours->second};
  b.closed_weekdays = rules.closed_weekdays;
  b.closed_dates = rules.holidays;
  b.daily_cap = rules.daily_cap;
  b.weekly_cap = rules.weekly_cap;
  // Rounds up to whole minutes so that the gap told is not shorter than the rule: 90 seconds gives
  // 1 + 1 = 2, 120 gives 2 + 0 = 2, and 0 stays 0.
  b.gap_minutes = rules.min_gap_seconds / 60 + (rules.min_gap_seconds % 60 != 0);
  // An absent list leaves the field unset, while a list that is present but empty gives an empty
  // one, so "no such rule" and "none allowed" stay apart. The purposes follow the same way.
  if (rules.allowed_channels) b.channels = labels_of(policy.channels, *rules.allowed_channels);
  if (rules.allowed_purposes) b.purposes = labels_of(policy.purposes, *rules.allowed_purposes);
  return {std::move(b)};
}

namespace {

// Turns one playbook into its brief, with labels from the maps of the answer it came in. Only
// those maps are read from the second argument, because its list of playbooks is being emptied by
// the caller meanwhile.
PlaybookBrief playbook_view(pelmora::BrainPlaybook p, const pelmora::BrainPlaybooks& words) {
  PlaybookBrief out;
  // The title has to be set before the key is moved out on the next line, since an untitled
  // playbook borrows its key as the title.
  out.title = p.title.empty() ? p.key : std::move(p.title);
  out.key = std::move(p.key);
  out.goal = lookup_or_key(words.goals, p.goal);
  out.level = lookup_or_key(words.levels, p.level);
  // Retired is tested first, so a playbook that is both retired and paused shows as retired.
  out.state = p.retired ? "بازنشسته" : p.paused ? "متوقف" : "فعال";
  out.answers = labels_of(words.signals, p.signals);
  out.does = lookup_or_key(words.actions, p.action);
  // The two known kinds get a label here, another kind shows as its code, and an empty one leaves
  // the field as it was created.
  if (p.kind == "marketing") {
    out.kind = "بازاریابی";
  } else if (p.kind == "service") {
    out.kind = "خدماتی";
  } else if (!p.kind.empty()) {
    out.kind = std::move(p.kind);
  }
  // Progress towards the next level is given only when the cloud sent evidence; otherwise the
  // field stays unset instead of showing zeros.
  if (p.evidence) {
    const pelmora::PlaybookEvidence& e = *p.evidence;
    PlaybookProgress g;
    if (e.target) g.target = lookup_or_key(words.levels, *e.target);
    g.reviewed = e.reviewed;
    g.needs_reviewed = e.needs_reviewed;
    g.agreement_percent = e.agreement_percent;
    g.needs_agreement_percent = e.needs_agreement_percent;
    g.executed = e.executed;
    g.needs_executed = e.needs_executed;
    g.complaints = e.complaints;
    g.cooling_hours_left = e.cooling_hours_left;
    g.needs_cooling_hours = e.needs_cooling_hours;
    for (const auto& code : e.missing) g.missing.push_back(promotion_blocker_label(code));
    g.ready = e.ready;
    out.progress = std::move(g);
  }
  return out;
}

// Serves both the listed items and those found by a search. The view is read for its label maps
// alone, so it may be passed while its items are being moved out.
KnowledgeBrief knowledge_item_view(pelmora::KnowledgeItem item, const pelmora::KnowledgeView& words) {
  KnowledgeBrief out;
  // An answer is titled by its question. Other kinds have no question to show, so their title
  // joins the labels of the attribute and the entity kind.
  if (item.kind == "answer") {
    out.title = std::move(item.question);
  } else {
    out.title = lookup_or_key(words.attributes, item.attribute);
    out.title += kJoin;
    out.title += lookup_or_key(words.entities, item.entity_kind);
  }
  out.body = std::move(item.text);
  out.audience = lookup_or_key(words.audiences, item.audience);
  out.state = lookup_or_key(words.states, item.state);
  out.origin = lookup_or_key(words.origins, item.origin);
  out.at = seconds_if_any(item.updated);
  return out;
}

// Flattens a simulation into the trial's fields. The matched scenario and the answer are each
// optional, and their fields stay unset when they are missing.
ScenarioTrial tried_view(pelmora::Simulation s) {
  ScenarioTrial t;
  t.message = std::move(s.text);
  t.outcome = std::move(s.outcome);
  t.label = std::move(s.outcome_label);
  if (s.scenario) {
    t.scenario = s.scenario->title;
    t.level = scenario_level_label(s.scenario->level);
  }
  for (auto& also : s.also) t.also.push_back(std::move(also.title));
  for (auto& reason : s.reasons) t.reasons.push_back(std::move(reason.label));
  if (s.answer) {
    // Only an answer on the "knowledge" rung carries text that would be said. Any other rung fills
    // the reason and the held codes instead, so a trial has either the words or the explanation,
    // not both.
    if (s.answer->rung == "knowledge") {
      t.said = std::move(s.answer->text);
    } else {
      t.why_not = text_if_any(std::move(s.answer->reason_label));
      t.held = std::move(s.answer->codes);
    }
  }
  t.draft = s.draft;
  t.brain_on = s.brain_on;
  return t;
}

}  // namespace

BrainPlaybooksResult brain_playbooks_result(pelmora::BrainPlaybooks playbooks) {
  BrainPlaybooksResult out;
  // Each playbook is moved out of the same object that is passed along for its labels. This works
  // because playbook_view reads only the label maps, so they must not be moved away before this
  // loop ends.
  for (auto& p : playbooks.playbooks) out.items.push_back(playbook_view(std::move(p), playbooks));
  for (auto& entry : playbooks.library) {
    // Installed entries are skipped before the cap is checked, so they do not use up places: of 25
    // entries with 3 installed, the first 20 of the remaining 22 are listed.
    if (entry.installed) continue;
    if (out.library.size() == 20) break;
    out.library.push_back({std::move(entry.title), entry.marketing});
  }
  out.can_manage = playbooks.can_manage;
  return out;
}

// The flag filters nothing here. It repeats what the approvals were fetched with, so the reader of
// the result knows which list this is.
BrainApprovalsResult brain_approvals_result(pelmora::BrainApprovals approvals, bool all) {
  BrainApprovalsResult out;
  for (auto& a : approvals.approvals) {
    ApprovalBrief v;
    v.at = whole_seconds(a.created);
    // An approval without a title is shown by its playbook's key.
    v.playbook = a.title.empty() ? std::move(a.key) : std::move(a.title);
    v.action = lookup_or_key(approvals.actions, a.action);
    v.state = lookup_or_key(approvals.states, a.state);
    v.reason = label_if_any(approvals.reasons, a.reason);
    v.expires_at = seconds_if_any(a.expires);
    v.decided_at = seconds_if_any(a.decided);
    out.items.push_back(std::move(v));
  }
  out.all = all;
  out.can_decide = approvals.can_decide;
  return out;
}

// The open and done values are taken from the cloud's answer rather than worked out from the
// listed notes, because the fetch asks for a limited number of them.
BrainNotesResult brain_notes_result(pelmora::BrainNotes notes, bool all) {
  BrainNotesResult out;
  for (auto& n : notes.notes) {
    BrainNoteBrief v;
    v.at = whole_seconds(n.created);
    v.kind = lookup_or_key(notes.kinds, n.kind);
    v.severity = lookup_or_key(notes.severities, n.severity);
    v.reason = label_if_any(notes.reasons, n.reason);
    v.state = lookup_or_key(notes.states, n.state);
    v.done_at = seconds_if_any(n.done);
    out.items.push_back(std::move(v));
  }
  out.all = all;
  out.open = notes.open;
  out.done = notes.done;
  out.can_act = notes.can_act;
  return out;
}

BrandKnowledgeResult brand_knowledge_result(pelmora::KnowledgeView k, std::string state) {
  BrandKnowledgeResult out;
  // The items are taken out first, so each can be consumed while the rest of the view, with its
  // label maps, is still lent to knowledge_item_view.
  std::vector<pelmora::KnowledgeItem> items = std::move(k.items);
  for (auto& item : items) out.items.push_back(knowledge_item_view(std::move(item), k));
  out.state = std::move(state);
  // The codes come in ascending order: of two codes with one label the later one's count stays.
  for (const auto& [code, count] : k.counts) out.counts[lookup_or_key(k.states, code)] = count;
  out.review_open = k.review_open;
  out.platform_enabled = k.platform_enabled;
  out.enabled = k.enabled;
  out.active = k.active;
  // The question, verdict and matches are set only when the answer has a search part; a plain
  // listing leaves them unset. The matches may be moved out one by one because only the label maps
  // of the view are read.
  if (k.search) {
    KnowledgeAnswer asked;
    asked.question = std::move(k.search->q);
    asked.verdict = lookup_or_key(k.verdicts, k.search->verdict);
    for (auto& item : k.search->items) asked.items.push_back(knowledge_item_view(std::move(item), k));
    out.asked = std::move(asked);
  }
  return out;
}

// Readiness is reported in every case, the trial only when the check includes a simulation.
BrainScenariosResult brain_scenarios_result(pelmora::ScenarioCheck check) {
  BrainScenariosResult out;
  out.ready = check.readiness.ready;
  for (auto& step : check.readiness.steps) out.steps.push_back({std::move(step.label), step.ok, step.have, step.want});
  if (check.simulation) out.tried = tried_view(std::move(*check.simulation));
  return out;
}

BrainWorkResult brain_work_result(pelmora::BrainActions work, std::string state) {
  BrainWorkResult out;
  for (auto& a : work.actions) {
    BrainWorkItem v;
    v.at = whole_seconds(a.created);
    // Two similar names: actions is the list being walked, actions_labels is the map that names
    // the action codes.
    v.action = lookup_or_key(work.actions_labels, a.action);
    // Prefers the title, then the playbook; when both are empty the field is left unset.
    v.playbook = text_if_any(!a.title.empty() ? std::move(a.title) : std::move(a.playbook));
    v.way = lookup_or_key(work.ways, a.way);
    v.responsible = text_if_any(std::move(a.responsible));
    v.state = lookup_or_key(work.states, a.state);
    v.reason = label_if_any(work.reasons, a.reason);
    out.items.push_back(std::move(v));
  }
  out.state = std::move(state);
  return out;
}

namespace {

// Dollars as billionths, halves away from zero, held at the 64-bit ends; not a number gives 0.
std::optional<std::int64_t> billionths(const std::optional<double>& dollars) {
  if (!dollars) return std::nullopt;
  // Rounding comes before the cast, which only cuts: 0.0000025 dollars is 2500 billionths, and a
  // product that lands at 2499.9999 would otherwise become 2499.
  const double n = std::round(*dollars * 1e9);
  if (std::isnan(n)) return 0;
  // Used here for its range-checked cast alone; the number is billionths of a dollar, not seconds.
  // An infinite price ends at the 64-bit limit.
  return studio::whole_seconds(n);
}

}  // namespace

// Lists at most the first 60 models in catalog order. Values are copied, not moved, because
// pricing_models goes on to read the same catalog for the routes.
std::vector<ModelPrice> model_price_rows(const std::vector<pelmora::CatalogModelRow>& models) {
  std::vector<ModelPrice> rows;
  const std::size_t n = std::min<std::size_t>(models.size(), 60);
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& m = models[i];
    rows.push_back({m.id, m.title_fa.empty() ? m.title : m.title_fa, m.maker, m.kind, billionths(m.input),
                    billionths(m.output), billionths(m.per_image)});
  }
  return rows;
}

// Gives one row for each purpose that has a model, in the order of kCatalogTasks; a purpose
// without one is left out.
std::vector<RouteRow> purpose_routes(const pelmora::AiCatalogView& catalog) {
  static constexpr std::string_view kSources[] = {"mine", "brand", "default"};
  std::vector<RouteRow> rows;
  for (std::string_view purpose : pelmora::kCatalogTasks) {
    const auto pick = pelmora::catalog_model_for_task(catalog, purpose);
    if (!pick) continue;
    // The source is a number used as an index: 0 is "mine", 1 is "brand", and 2 or more is held at
    // 2, "default", so a larger value cannot read past the array.
    rows.push_back({std::string(purpose), pick->model.id, std::string(kSources[std::min<std::uint8_t>(pick->source, 2)])});
  }
  return rows;
}

// The UTC date that lies the given days before now, as year-month-day. For now = 1700000000 and 7
// days, 604800 is taken off, leaving 1699395200, which gives 2023-11-07.
std::string usage_since(std::int64_t now, std::uint32_t days) {
  using namespace std::chrono;
  // The days are widened before multiplying, since in 32 bits the product would wrap from 49711
  // days on. A result before 1970 is held at 0 and gives 1970-01-01.
  const std::int64_t at = std::max<std::int64_t>(0, now - static_cast<std::int64_t>(days) * 86400);
  const year_month_day day{floor<std::chrono::days>(sys_seconds{seconds{at}})};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

// ---- the steps ----

namespace {

using agent::call_index;

// One cloud read of the brand brain or the account, its failure through the common kind table.
template <class F>
StepOutcome cloud_read(StepFrame& f, F&& read) {
  // The read runs before this returns, so the lambdas passed in may hold references to the call's
  // arguments.
  return on_cloud(f, &cloud_error_to_ipc, std::forward<F>(read));
}

StepOutcome brain_decisions(StepFrame& f, const agent::BrainDecisionsArgs& a) {
  return cloud_read(f, [&](const pelmora::CloudClient& c) -> pelmora::ClientResult<StepResult> {
    // The status is read for its label maps. If either read fails, the whole step fails, and no
    // decisions are shown with bare codes.
    auto status = PELMORA_TRY(pelmora::fetch_brain_status(c));
    auto decisions = PELMORA_TRY(pelmora::fetch_brain_decisions(c, 20, a.only_actions));
    BrainDecisionsResult r;
    for (auto& d : decisions.decisions) r.items.push_back(decision_view(std::move(d), status));
    return make_result<ResultKind::BrainDecisions>(std::move(r));
  });
}

StepOutcome usage(StepFrame& f, const agent::UsageArgs& a, bool mine) {
  return cloud_read(f, [&](const pelmora::CloudClient& c) -> pelmora::ClientResult<StepResult> {
    pelmora::UsageSummaryQuery query;
    // Without a grouping the usage is split by kind, and without a number of days it covers the
    // last 7. The grouping in use is also put in the result.
    query.by = a.by.empty() ? "kind" : a.by;
    query.business = c.business_id;
    query.since = usage_since(core::unix_now(), a.days.value_or(7));
    query.mine = mine;
    auto summary = PELMORA_TRY(pelmora::fetch_usage_summary(c, query));
    UsageResult r;
    r.scope = mine ? "mine" : "brand";
    r.by = query.by;
    r.total = summary.total;
    // At most 20 rows are kept, while the total is the one the cloud gives, so the rows may add up
    // to less than it.
    for (std::size_t i = 0; i < summary.items.size() && i < 20; ++i) {
      auto& row = summary.items[i];
      // Units are held at 0 before the cast to unsigned; -5 would otherwise turn into
      // 18446744073709551611. A row without a name shows its key.
      r.rows.emplace_back(row.name.empty() ? std::move(row.key) : std::move(row.name),
                          static_cast<std::uint64_t>(std::max<std::int64_t>(row.units, 0)));
    }
    // Limits are read only for the person's own usage, with a second request. If that one fails
    // the step fails, even though the summary has arrived.
    if (mine) {
      auto status = PELMORA_TRY(pelmora::fetch_usage_status(c));
      for (auto& q : status)
        r.limits.emplace_back(std::move(q.kind), std::move(q.period), q.limit_units, q.used, std::move(q.level));
    }
    return make_result<ResultKind::Usage>(std::move(r));
  });
}

StepOutcome credit_left(StepFrame& f) {
  return cloud_read(f, [](const pelmora::CloudClient& c) {
    // The transform runs only on success; a failed fetch passes through unchanged for cloud_read
    // to translate.
    return pelmora::fetch_allowance_summary(c, c.tenant_id, c.business_id)
        .transform([](std::vector<pelmora::AllowanceLine> lines) {
          CreditLeftResult r;
          for (std::size_t i = 0; i < lines.size() && i < 20; ++i) {
            auto& l = lines[i];
            r.items.emplace_back(l.label_fa.empty() ? std::move(l.key) : std::move(l.label_fa), std::move(l.unit), l.left,
                                 seconds_if_any(l.renews_at));
          }
          return make_result<ResultKind::CreditLeft>(std::move(r));
        });
  });
}

StepOutcome storage_space(StepFrame& f) {
  return cloud_read(f, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_brand_storage(c, c.tenant_id, c.business_id).transform([](pelmora::BrandStorageView s) {
      return make_result<ResultKind::StorageSpace>(
          StorageSpaceResult{s.objects, s.read_only, std::move(s.phase), s.days_left, seconds_if_any(s.delete_at)});
    });
  });
}

StepOutcome pricing_models(StepFrame& f) {
  return cloud_read(f, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_ai_catalog(c, c.business_id).transform([](pelmora::AiCatalogView catalog) {
      // The price rows stop at 60 models but the routes are worked out from the whole catalog, so
      // a route can name a model that has no price row.
      return make_result<ResultKind::AiModels>(AiModelsResult{model_price_rows(catalog.models), purpose_routes(catalog)});
    });
  });
}

// Uses the cached view and opens no cloud session, so unlike its neighbours it has no failure to
// return.
StepOutcome account_usage(StepFrame& f) {
  AccountView view = cached_account_view(f.ctx.ws);
  AccountBrief b;
  b.role = std::move(view.role);
  if (view.plan) b.plan = view.plan->name.empty() ? std::move(view.plan->code) : std::move(view.plan->name);
  b.limits = std::move(view.limits);
  b.storage_near_full = view.storage_near_full;
  b.own_keys_allowed = view.own_keys_allowed;
  b.at = view.at;
  return make_result<ResultKind::Account>(AccountResult{std::move(b)});
}

// Whether a key is kept for the endpoint; the key itself is wiped at once and a failing store
// counts as none.
bool key_saved(const Secrets& secrets, std::string_view endpoint) {
  // The key is looked up under the normalized endpoint; an endpoint that cannot be normalized
  // counts as having no key.
  const auto normalized = models::normalize_model_endpoint(endpoint);
  if (!normalized) return false;
  auto key = models::read_model_key(secrets, *normalized);
  // There are two levels to test: the read itself may have failed, or it succeeded and no key is
  // kept.
  if (!key || !*key) return false;
  secret_store::wipe_secret(**key);
  return true;
}

StepOutcome model_connections(StepFrame& f) {
  const workspace::Workspace& ws = f.ctx.ws;
  ModelsResult r;
  // The result tells only whether a key is kept for the provider, not the key itself.
  for (const models::Provider& p : models::load_cloud_providers(ws))
    r.providers.push_back({p.name, p.endpoint, p.enabled, key_saved(f.ctx.secrets, p.endpoint), p.shared, p.origin == "pelmora"});
  for (models::Task t : models::kTasks) {
    const auto candidates = models::cloud_candidates_for_task(ws, t);
    // The first candidate is reported as the task's model; a task with no candidates gets no
    // entry.
    if (!candidates.empty()) r.tasks[t] = candidates.front().model;
  }
  // Without a routing host the sync state and the synced connections keep their initial values,
  // and the providers and tasks above are still reported.
  if (models::RoutingHost* host = f.ctx.host.routing()) {
    r.sync = models::load_model_sync_state(ws, *host);
    for (models::Task t : models::kTasks)
      if (auto synced = models::synced_connection_for(ws, *host, t)) r.via_pelmora[t] = std::move(synced->second);
  }
  return make_result<ResultKind::Models>(std::move(r));
}

}  // namespace

// Picks the step by the tool's index. Each case reads its arguments with the same index it matched
// on, so a new case has to change both together.
std::optional<StepOutcome> account_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("brain.status"):
      return cloud_read(f, [](const pelmora::CloudClient& c) {
        return pelmora::fetch_brain_status(c).transform(
            [](pelmora::BrainStatus s) { return make_result<ResultKind::BrainStatus>(brain_status_result(std::move(s))); });
      });
    case call_index("brain.decisions"):
      return brain_decisions(f, get<call_index("brain.decisions")>(call));
    case call_index("brain.contact_policy"):
      return cloud_read(f, [](const pelmora::CloudClient& c) {
        return pelmora::fetch_contact_policy(c).transform([](pelmora::ContactPolicy p) {
          return make_result<ResultKind::ContactPolicy>(contact_policy_result(std::move(p)));
        });
      });
    case call_index("brain.playbooks"):
      return cloud_read(f, [](const pelmora::CloudClient& c) {
        return pelmora::fetch_brain_playbooks(c).transform([](pelmora::BrainPlaybooks p) {
          return make_result<ResultKind::BrainPlaybooks>(brain_playbooks_result(std::move(p)));
        });
      });
    case call_index("brain.approvals"): {
      // Copied into both lambdas, as it is needed once for the fetch and again for the result.
      const bool all = get<call_index("brain.approvals")>(call).all;
      return cloud_read(f, [all](const pelmora::CloudClient& c) {
        return pelmora::fetch_brain_approvals(c, 20, all).transform([all](pelmora::BrainApprovals a) {
          return make_result<ResultKind::BrainApprovals>(brain_approvals_result(std::move(a), all));
        });
      });
    }
    case call_index("brain.notes"): {
      const bool all = get<call_index("brain.notes")>(call).all;
      return cloud_read(f, [all](const pelmora::CloudClient& c) {
        return pelmora::fetch_brain_notes(c, 20, all).transform([all](pelmora::BrainNotes n) {
          return make_result<ResultKind::BrainNotes>(brain_notes_result(std::move(n), all));
        });
      });
    }
    case call_index("brain.actions"): {
      // A reference into the call is enough: both lambdas finish before cloud_read returns, while
      // the call is still alive.
      const std::string& state = get<call_index("brain.actions")>(call).state;
      return cloud_read(f, [&state](const pelmora::CloudClient& c) {
        return pelmora::fetch_brain_actions(c, state, 20).transform([&state](pelmora::BrainActions a) {
          return make_result<ResultKind::BrainWork>(brain_work_result(std::move(a), state));
        });
      });
    }
    case call_index("brand.knowledge"): {
      const auto& a = get<call_index("brand.knowledge")>(call);
      return cloud_read(f, [&a](const pelmora::CloudClient& c) {
        return pelmora::fetch_knowledge(c, a.state, a.ask, 20).transform([&a](pelmora::KnowledgeView k) {
          return make_result<ResultKind::BrandKnowledge>(brand_knowledge_result(std::move(k), a.state));
        });
      });
    }
    case call_index("brain.scenarios"): {
      const std::string& ask = get<call_index("brain.scenarios")>(call).ask;
      return cloud_read(f, [&ask](const pelmora::CloudClient& c) {
        return pelmora::fetch_scenario_readiness(c, ask).transform([](pelmora::ScenarioCheck check) {
          return make_result<ResultKind::BrainScenarios>(brain_scenarios_result(std::move(check)));
        });
      });
    }
    case call_index("usage.mine"):
      return usage(f, get<call_index("usage.mine")>(call), true);
    case call_index("usage.brand"):
      return usage(f, get<call_index("usage.brand")>(call), false);
    case call_index("credit.left"):
      return credit_left(f);
    case call_index("storage.space"):
      return storage_space(f);
    case call_index("pricing.models"):
      return pricing_models(f);
    case call_index("account.usage"):
      return account_usage(f);
    case call_index("models.connections"):
      return model_connections(f);
    default:
      // No value means the tool is not of this group, which lets tool_step go on to its own
      // switch; an error here would end the search instead.
      return std::nullopt;
  }
}

}  // namespace studio
